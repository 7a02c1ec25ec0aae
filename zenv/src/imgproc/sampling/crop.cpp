// Regions of interest from geometry shapes (zenv/imgproc/crop.h), on the
// shared shape coverage (the 33-shape rule).

#include "zenv/imgproc/crop.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "core/mat/dest.h"
#include "imgproc/sampling/shape_cover.h"
#include "zenv/imgproc/detail/pixel_runs.h"

namespace zenv {

// Rasterises a geometry shape into a 0/255 mask the size of the source, then copies out the pixels
// and the mask over either the shape's bounding box or the whole image. Inversion changes the mask
// after the box is found, so zeroing follows the inverted mask while the crop keeps its extent.
// Every rejection comes before the results are delivered, so a false return leaves dst and mask
// untouched.
bool crop_roi(const Mat& src, const lumenfold::geometry::IGeometry& region, Mat& dst, Mat& mask, bool zero_outside,
              bool full_frame, bool invert, bool connected8) {
    if (src.empty() || src.dims != 2) return false;
    Mat cover(src.rows, src.cols, ZN_8UC1, Scalar(0));
    runs::PixelSet covered;
    if (!cover::shape_pixels(region, Rect(0, 0, src.cols, src.rows), connected8, covered)) return false;
    runs::paint(covered, cover, 255);
    // The covered pixels' bounding box.
    int x0 = src.cols, x1 = -1, y0 = src.rows, y1 = -1;
    for (int y = 0; y < src.rows; ++y) {
        const uchar* m = cover.ptr(y);
        int first = -1, last = -1;
        for (int x = 0; x < src.cols; ++x)
            if (m[x]) {
                if (first < 0) first = x;
                last = x;
            }
        if (first < 0) continue;
        x0 = std::min(x0, first);
        x1 = std::max(x1, last);
        y0 = std::min(y0, y);
        // Rows ascend, so the last covered one seen is the maximum.
        y1 = y;
    }
    if (x1 < 0) return false;
    // Ranges exclude their end: covered columns 3 to 5 become Range(3, 6), three wide.
    const Range rows = full_frame ? Range(0, src.rows) : Range(y0, y1 + 1);
    const Range cols = full_frame ? Range(0, src.cols) : Range(x0, x1 + 1);
    Mat out_mask = cover(rows, cols).clone();
    if (invert) {
        for (int y = 0; y < out_mask.rows; ++y) {
            uchar* m = out_mask.ptr(y);
            for (int x = 0; x < out_mask.cols; ++x) m[x] = static_cast<uchar>(255 - m[x]);
        }
    }
    // The clone keeps the zeroing below from writing into the source.
    Mat out = src(rows, cols).clone();
    if (zero_outside) {
        const size_t esz = out.elem_size();
        for (int y = 0; y < out.rows; ++y) {
            uchar* p = out.ptr(y);
            const uchar* m = out_mask.ptr(y);
            for (int x = 0; x < out.cols; ++x)
                if (!m[x]) std::fill(p + x * esz, p + (x + 1) * esz, uchar(0));
        }
    }
    detail::deliver(out, dst);
    detail::deliver(out_mask, mask);
    return true;
}

}  // namespace zenv
