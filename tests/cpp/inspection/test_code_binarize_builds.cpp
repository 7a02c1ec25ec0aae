// The builds of the local-average binarisation's row loops give the same
// bits: noise, flat patches with blocks of contrast here and there (blocks
// without a threshold of their own take the next one's), gradients with
// small print, at widths on and off a multiple of 32, as views with a row
// stride of their own, with and without the third-size copy.

#include <string>
#include <vector>

#include "expect.h"
#include "inspection/codes/engine.h"
#include "zenv/core/mat.h"

namespace {

using zn_test::expect;
using zn_test::next;
namespace codes = zenv::codes;

// One of three kinds of content into a w x h image.
void fill(zenv::Mat& img, int kind, std::uint32_t& seed) {
    for (int y = 0; y < img.rows; ++y)
        for (int x = 0; x < img.cols; ++x) {
            uchar v = 0;
            if (kind == 0) {
                v = uchar(next(seed));
            } else if (kind == 1) {
                // Flat but for some 8 x 8 cells of contrast.
                const std::uint32_t cell = std::uint32_t(x / 8) * 7919u + std::uint32_t(y / 8) * 104729u;
                v = uchar(cell % 5 == 0 ? next(seed) % 256 : 120 + (cell % 3));
            } else {
                v = uchar((x * 255) / img.cols);
                if ((x / 3 + y / 5) % 4 == 0) v = uchar(v / 3);
            }
            img.ptr(y)[x] = v;
        }
}

bool same(const zenv::Mat& a, const zenv::Mat& b) {
    if (a.rows != b.rows || a.cols != b.cols) return false;
    for (int y = 0; y < a.rows; ++y)
        for (int x = 0; x < a.cols; ++x)
            if (a.ptr(y)[x] != b.ptr(y)[x]) return false;
    return true;
}

void test_builds() {
    std::uint32_t seed = 5;
    int compared = 0;
    for (const auto& size : {std::pair<int, int>{40, 40}, {41, 57}, {64, 64}, {95, 43}, {333, 201}, {640, 480}}) {
        for (int kind = 0; kind < 3; ++kind) {
            for (const bool view : {false, true}) {
                // A view: the image inside a wider one.
                zenv::Mat outer(size.second, size.first + (view ? 13 : 0), ZN_8UC1);
                zenv::Mat img = view ? outer(zenv::Rect(5, 0, size.first, size.second)) : outer;
                fill(img, kind, seed);
                for (const bool with_third : {false, true}) {
                    zenv::Mat bin[2], third[2];
                    bool made[2];
                    for (int build = 0; build < 2; ++build) {
                        codes::set_binarize_avx2(build == 1);
                        made[build] = codes::binarize_blocks(img, bin[build], with_third ? &third[build] : nullptr);
                    }
                    codes::set_binarize_avx2(true);
                    const std::string what = std::to_string(size.first) + "x" + std::to_string(size.second) +
                                             " kind " + std::to_string(kind) + (view ? " view" : "") +
                                             (with_third ? " with third" : "");
                    expect(made[0] && made[1], what + ": binarised");
                    expect(same(bin[0], bin[1]), what + ": the same black and white");
                    expect(!with_third || same(third[0], third[1]), what + ": the same third-size copy");
                    ++compared;
                }
            }
        }
    }
    expect(compared == 72, "every image compared");
}

}  // namespace

int main() {
    test_builds();
    return zn_test::report();
}
