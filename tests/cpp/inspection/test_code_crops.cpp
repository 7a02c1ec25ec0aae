// Crops of boxes along the image's axes at its own scale, each crop pixel on
// an image pixel, are the image's rows copied: the same bits as the sampler
// gives them, for boxes inside the image, over its edges, larger than it and
// beyond it, with margins, and on images of one pixel (and the other crops,
// half a pixel off or turned a half turn, sampled). The pyramid's copies at
// a third are the rounded means of their blocks.

#include <string>

#include "expect.h"
#include "imgproc/sampling/sampling.h"
#include "inspection/codes/engine.h"
#include "zenv/imgproc/defs.h"

namespace {

using zn_test::expect;
using zn_test::next;
namespace codes = zenv::codes;

void test_crops() {
    std::uint32_t seed = 11;
    int compared = 0, copied = 0;
    for (const auto& size : {std::pair<int, int>{1, 1}, {7, 5}, {64, 48}, {33, 90}}) {
        zenv::Mat gray(size.second, size.first, ZN_8UC1);
        for (int y = 0; y < gray.rows; ++y)
            for (int x = 0; x < gray.cols; ++x) gray.ptr(y)[x] = uchar(next(seed));
        for (int trial = 0; trial < 60; ++trial) {
            codes::Box box;
            // Whole and half pixels: the crop's pixels fall on image pixels
            // where the centre is half a pixel off for an even size.
            box.length = 1 + int(next(seed) % 80);
            box.across = 1 + int(next(seed) % 80);
            box.cx = 0.5 * (int(next(seed) % 200) - 60);
            box.cy = 0.5 * (int(next(seed) % 200) - 60);
            box.angle = trial % 4 == 3 ? 3.141592653589793 : 0;
            codes::CropLayout layout;
            layout.margin = int(next(seed) % 20);
            layout.margin_across = trial % 2 ? layout.margin : int(next(seed) % 20);
            layout.pad = uchar(next(seed));
            codes::Crop crop;
            const bool made = codes::sample_crop(gray, box, layout, crop);
            zenv::Mat sampled;
            const bool ref = zenv::detail::sample_affine(gray, sampled, crop.image.cols, crop.image.rows, crop.m,
                                                         zenv::kInterLinear, zenv::kBorderConstant,
                                                         zenv::Scalar(layout.pad, layout.pad, layout.pad, layout.pad));
            bool same = made && ref && sampled.rows == crop.image.rows && sampled.cols == crop.image.cols;
            for (int y = 0; same && y < sampled.rows; ++y)
                for (int x = 0; x < sampled.cols; ++x) same = same && sampled.ptr(y)[x] == crop.image.ptr(y)[x];
            expect(same, std::to_string(gray.cols) + "x" + std::to_string(gray.rows) + " trial " +
                             std::to_string(trial) + ": the sampler's bits");
            ++compared;
            copied += crop.m[0] == 1 && crop.m[4] == 1 && crop.m[2] == int(crop.m[2]) && crop.m[5] == int(crop.m[5]);
        }
    }
    expect(compared == 240, "every crop compared");
    expect(copied >= 40, "crops on image pixels among them: " + std::to_string(copied));
}

}  // namespace

// The library's pyramid copy (codes::shrink3): each pixel the rounded mean
// (sum + 4) / 9 of its 3 x 3 block, for widths from 3 about the eight-pixel groups
// and heights not a multiple of three, of images cut out of larger ones, of
// noise, of one level and of the extremes 0 and 255.
void test_shrink3() {
    std::uint32_t seed = 5;
    int compared = 0;
    for (int cols = 3; cols <= 60; cols += cols < 30 ? 1 : 7)
        for (const int rows : {3, 5, 10})
            for (int kind = 0; kind < 3; ++kind) {
                zenv::Mat big(rows + 2, cols + 9, ZN_8UC1);
                for (int y = 0; y < big.rows; ++y)
                    for (int x = 0; x < big.cols; ++x)
                        big.ptr(y)[x] = uchar(kind == 0 ? next(seed) : kind == 1 ? 255 : (next(seed) & 1) * 255);
                const zenv::Mat image = big(zenv::Rect(4, 1, cols, rows));
                zenv::Mat third;
                codes::shrink3(image, third);
                bool same = third.cols == cols / 3 && third.rows == rows / 3;
                for (int y = 0; same && y < third.rows; ++y)
                    for (int x = 0; x < third.cols; ++x) {
                        int sum = 4;
                        for (int dy = 0; dy < 3; ++dy)
                            for (int dx = 0; dx < 3; ++dx) sum += image.ptr(3 * y + dy)[3 * x + dx];
                        same = same && third.ptr(y)[x] == sum / 9;
                    }
                expect(same, std::to_string(cols) + "x" + std::to_string(rows) + " kind " + std::to_string(kind) +
                                 ": the rounded means of the blocks");
                ++compared;
            }
    expect(compared == 32 * 9, "every copy compared: " + std::to_string(compared));
}

int main() {
    test_crops();
    test_shrink3();
    return zn_test::report();
}
