// Rectangle extraction at sub-pixel positions
// (zenv/imgproc/subpix.h), over the sampling engine.

#include "zenv/imgproc/subpix.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "raise.h"
#include "sampling.h"
#include "zenv/imgproc/defs.h"

namespace zenv {

namespace {

// Cuts a patch of given size around a fractional centre by bilinear sampling, with replicated
// edges. The public function validates everything and settles the output depth; rect_patch then
// turns the centre into a top-left origin, converts the needed part of the image if the depth
// differs, and samples it with a pure translation.
const char kFile[] = "zenv/src/subpix.cpp";

[[noreturn]] void refuse(const std::string& msg, const char* func, int line) {
    detail::throw_library_error<exceptions::ArgumentsError>(msg, func, kFile, line);
}

bool depth_ok(int d) { return d == ZN_8U || d == ZN_16U || d == ZN_16S || d == ZN_32F || d == ZN_64F; }

// The rectangle sampler without argument checks: the patch of `depth`.
void rect_patch(const Mat& image, int w, int h, double cx, double cy, int depth, Mat& patch) {
    // Half of the distance between the first and last pixel centres: for cx = 10, a width of 3
    // starts at 9 and a width of 4 at 8.5.
    double ox = cx - (w - 1) / 2.0, oy = cy - (h - 1) / 2.0;
    Mat source = image;
    if (depth != image.depth()) {
        // Only the part of the image the taps reach is converted; clamped to
        // the image, so its edges replicate as the image's own do.
        const double lim = 1 << 30;
        auto span = [&](double o, int len, int n, int& lo, int& hi) {
            const double a = std::min(std::max(std::floor(o), -lim), lim);
            // One past the right neighbour of the last sample: o = 8.5 and n = 4 give last
            // position 11.5, neighbours 11 and 12, and an end of 13.
            const double b = std::min(std::max(std::floor(o + n - 1) + 2, -lim), lim);
            lo = static_cast<int>(std::min(std::max(a, 0.0), static_cast<double>(len - 1)));
            // At least one pixel remains even if the patch lies wholly outside: o = -20 and n = 4
            // give the range 0 to 1, the edge pixel to replicate.
            hi = static_cast<int>(std::min(std::max(b, static_cast<double>(lo + 1)), static_cast<double>(len)));
        };
        int x0, x1, y0, y1;
        span(ox, image.cols, w, x0, x1);
        span(oy, image.rows, h, y0, y1);
        image(Range(y0, y1), Range(x0, x1)).convert_to(source, depth);
        // The origin must follow the crop, since source now starts at x0, y0 of the image.
        ox -= x0;
        oy -= y0;
    }
    const double m[6] = {1, 0, ox, 0, 1, oy};
    detail::sample_affine(source, patch, w, h, m, kInterLinear, kBorderReplicate | kBorderIsolated, Scalar());
}

}  // namespace

void get_rect_sub_pix(const Mat& image, Size patch_size, Point2f center, Mat& patch, int patch_type) {
    const char* func = "get_rect_sub_pix";
    if (!detail::sampling_source_ok(image))
        refuse("the image must be a non-empty 2-D matrix of depth 8U, 16U, 16S, 32F or 64F with 1 to 4 channels",
               func, __LINE__);
    if (patch_size.width < 1 || patch_size.height < 1) refuse("patch_size must be at least 1 x 1", func, __LINE__);
    detail::check_raster_size(patch_size.width, patch_size.height, "patch_size", func);
    // Rejected here because rect_patch casts values derived from the centre to int, which is
    // undefined for NaN.
    if (!std::isfinite(center.x) || !std::isfinite(center.y)) refuse("the centre must be finite", func, __LINE__);
    int depth = image.depth();
    if (patch_type >= 0) {
        depth = ZN_MAT_DEPTH(patch_type);
        const int cn = ZN_MAT_CN(patch_type);
        // A bare depth decodes as one channel, so 1 is accepted for any image; the count is only
        // checked, and just the depth is passed on.
        if (patch_type >= (ZN_CN_MAX << ZN_CN_SHIFT) || !depth_ok(depth) || (cn != 1 && cn != image.channels()))
            refuse("patch_type must be -1 or a depth of 8U, 16U, 16S, 32F or 64F", func, __LINE__);
    }
    rect_patch(image, patch_size.width, patch_size.height, center.x, center.y, depth, patch);
}

}  // namespace zenv
