// Crops of boxes along the image's axes at its own scale, each crop pixel on
// an image pixel, are the image's rows copied: the same bits as the sampler
// gives them, for boxes inside the image, over its edges, larger than it and
// beyond it, with margins, and on images of one pixel (and the other crops,
// half a pixel off or turned a half turn, sampled).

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

int main() {
    test_crops();
    return zn_test::report();
}
