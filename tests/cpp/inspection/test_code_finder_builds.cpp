// The builds of the 2-D finder check give the same answers (the AVX2 one
// reads its rows as packed bits and its columns from the box transposed, the
// baseline one pixel by pixel):
// binarised textures (blobs of many sizes, stripes, noise) and finder
// patterns drawn at several sizes and turns among them, over the whole
// image and over boxes inside it, at widths on and off a multiple of 64, as
// views with a row stride of their own, for QR codes, Micro QR and Data
// Matrix in either polarity.

#include <cmath>
#include <string>
#include <vector>

#include "expect.h"
#include "inspection/codes/engine.h"
#include "zenv/core/mat.h"

namespace {

using zn_test::expect;
using zn_test::next;
namespace codes = zenv::codes;

// Black (0) or white (255) content of one of three kinds into the image.
void fill(zenv::Mat& img, int kind, std::uint32_t& seed) {
    const int cell = 2 + int(next(seed) % 9);
    std::vector<std::uint32_t> grid(std::size_t(img.rows / cell + 2) * std::size_t(img.cols / cell + 2));
    for (std::uint32_t& g : grid) g = next(seed);
    const double a = double(next(seed) % 180) * M_PI / 180, period = 3 + double(next(seed) % 12);
    for (int y = 0; y < img.rows; ++y)
        for (int x = 0; x < img.cols; ++x) {
            bool dark = false;
            if (kind == 0) {
                // Blobs: cells of a coarse grid, their edges jittered.
                const int gx = (x + int(next(seed) % 2)) / cell, gy = (y + int(next(seed) % 2)) / cell;
                dark = grid[std::size_t(gy) * std::size_t(img.cols / cell + 2) + std::size_t(gx)] % 2 == 0;
            } else if (kind == 1) {
                // Stripes at an angle, with salt and pepper.
                dark = std::fmod(std::fabs(std::cos(a) * x + std::sin(a) * y), period) < 0.5 * period;
                if (next(seed) % 23 == 0) dark = !dark;
            } else {
                dark = next(seed) % 2 == 0;
            }
            img.ptr(y)[x] = dark ? 0 : 255;
        }
}

// A finder pattern of 7 x 7 modules of `module` pixels, turned by `turn`
// radians about (cx, cy); light modules on dark where `light`.
void draw_finder(zenv::Mat& img, double cx, double cy, double module, double turn, bool light) {
    const double reach = 5 * module;
    for (int y = std::max(0, int(cy - reach)); y < std::min(img.rows, int(cy + reach) + 1); ++y)
        for (int x = std::max(0, int(cx - reach)); x < std::min(img.cols, int(cx + reach) + 1); ++x) {
            const double u = (std::cos(turn) * (x - cx) + std::sin(turn) * (y - cy)) / module;
            const double v = (-std::sin(turn) * (x - cx) + std::cos(turn) * (y - cy)) / module;
            const double d = std::max(std::fabs(u), std::fabs(v));
            if (d > 4.5) continue;
            const bool dark = d <= 1.5 || (d > 2.5 && d <= 3.5);
            img.ptr(y)[x] = (dark != light) ? 0 : 255;
        }
}

void test_builds() {
    std::uint32_t seed = 11;
    int compared = 0, found = 0;
    for (const auto& size : {std::pair<int, int>{40, 40}, {64, 37}, {97, 61}, {128, 128}, {203, 150}, {640, 480}}) {
        for (int kind = 0; kind < 3; ++kind) {
            for (const bool view : {false, true}) {
                zenv::Mat outer(size.second, size.first + (view ? 13 : 0), ZN_8UC1);
                zenv::Mat bin = view ? outer(zenv::Rect(7, 0, size.first, size.second)) : outer;
                fill(bin, kind, seed);
                // Three finder patterns in all but the first of each kind.
                if (view)
                    for (int f = 0; f < 3; ++f)
                        draw_finder(bin, next(seed) % std::uint32_t(size.first), next(seed) % std::uint32_t(size.second),
                                    1 + double(next(seed) % 40) / 10, double(next(seed) % 90) * M_PI / 180,
                                    next(seed) % 2 == 0);
                std::vector<codes::Box> boxes(1);
                boxes[0].cx = 0.5 * (size.first - 1);
                boxes[0].cy = 0.5 * (size.second - 1);
                boxes[0].length = size.first;
                boxes[0].across = size.second;
                for (int b = 0; b < 4; ++b) {
                    codes::Box box;
                    box.cx = next(seed) % std::uint32_t(size.first);
                    box.cy = next(seed) % std::uint32_t(size.second);
                    box.length = 8 + next(seed) % std::uint32_t(size.first);
                    box.across = 8 + next(seed) % std::uint32_t(size.second);
                    box.angle = double(next(seed) % 180) * M_PI / 180;
                    boxes.push_back(box);
                }
                for (const codes::Box& box : boxes)
                    for (int formats : {codes::format_qr(), codes::format_qr() | codes::format_micro_qr(), codes::format_dm()})
                        for (int polarity : {0, 1, 2}) {
                            codes::MatrixSettings settings;
                            settings.formats = formats;
                            settings.dm = formats == codes::format_dm();
                            settings.polarity = polarity;
                            bool answer[2];
                            for (int build = 0; build < 2; ++build) {
                                codes::set_finder_avx2(build == 1);
                                answer[build] = codes::finder_in(bin, box, settings);
                            }
                            codes::set_finder_avx2(true);
                            expect(answer[0] == answer[1],
                                   std::to_string(size.first) + "x" + std::to_string(size.second) + " kind " +
                                       std::to_string(kind) + (view ? " with patterns" : "") + " box at " +
                                       std::to_string(box.cx) + "," + std::to_string(box.cy) + " formats " +
                                       std::to_string(formats) + " polarity " + std::to_string(polarity) +
                                       ": the same answer");
                            found += answer[0];
                            ++compared;
                        }
            }
        }
    }
    expect(compared == 6 * 3 * 2 * 5 * 3 * 3, "every box compared");
    // Both answers come up.
    expect(found > 0 && found < compared, "finder patterns found in some boxes only");
}

}  // namespace

int main() {
    test_builds();
    return zn_test::report();
}
