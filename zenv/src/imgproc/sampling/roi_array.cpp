// Arrays of rotated regions (zenv/imgproc/roi_array.h).

#include "zenv/imgproc/roi_array.h"

#include <cmath>

#include "lumenfold/geometry/rect.h"
#include "zenv/imgproc/defs.h"
#include "imgproc/sampling/sampling.h"

namespace zenv {

// Lays out a grid of equal rotated rectangles from one seed, and cuts one patch per rectangle out
// of an image. Patches are either resampled so that the rectangle stands axis-aligned, or copied
// unrotated from its bounding box. Both methods check their input first and build into a local
// vector that is swapped in at the end, so a false return leaves the caller's vector as it was.
// Grid rectangles come out row by row, the one at column i and row j at index j * cols + i.
bool ROIArray::gen_rrect_array(const lumenfold::geometry::RotateRect2f& seed, int cols, int rows, int x_step,
                               int y_step, const lumenfold::geometry::Radian& angle,
                               std::vector<lumenfold::geometry::RotateRect2f>& rects) {
    if (cols < 1 || rows < 1) return false;
    if (!std::isfinite(angle.radian) || !std::isfinite(seed.radian.radian) || !std::isfinite(seed.center.x) ||
        !std::isfinite(seed.center.y))
        return false;
    detail::check_raster_size(cols, rows, "cols and rows", "ROIArray::gen_rrect_array");
    const double c = std::cos(static_cast<double>(angle.radian)), s = std::sin(static_cast<double>(angle.radian));
    std::vector<lumenfold::geometry::RotateRect2f> out;
    out.reserve(static_cast<size_t>(cols) * rows);
    const lumenfold::geometry::Radian turned(seed.radian.radian + angle.radian);
    for (int j = 0; j < rows; ++j)
        for (int i = 0; i < cols; ++i) {
            // Grid offsets turn by angle alone, not by the seed's own rotation: at a quarter turn,
            // a column step of 10 moves the centre by (0, 10), up to rounding.
            const double dx = static_cast<double>(i) * x_step, dy = static_cast<double>(j) * y_step;
            const lumenfold::geometry::Point2f centre(static_cast<float>(seed.center.x + c * dx - s * dy),
                                                      static_cast<float>(seed.center.y + s * dx + c * dy));
            out.emplace_back(centre, seed.size, turned);
        }
    rects.swap(out);
    return true;
}

bool ROIArray::crop_image(const std::vector<lumenfold::geometry::RotateRect2f>& rects, const Mat& image,
                          std::vector<Mat>& images, bool upright) {
    if (!detail::sampling_source_ok(image)) return false;
    // All rectangles are checked before the first is sampled; oversized upright ones throw rather
    // than return false.
    for (const auto& r : rects) {
        if (!std::isfinite(r.size.w) || !std::isfinite(r.size.h) || !std::isfinite(r.center.x) ||
            !std::isfinite(r.center.y) || !std::isfinite(r.radian.radian))
            return false;
        if (upright) {
            // A side of 0.4 rounds to 0 and fails the whole call.
            if (std::round(r.size.w) < 1 || std::round(r.size.h) < 1) return false;
            detail::check_raster_size(static_cast<std::int64_t>(std::round(r.size.w)),
                                      static_cast<std::int64_t>(std::round(r.size.h)), "a rectangle's size",
                                      "ROIArray::crop_image");
        }
    }
    std::vector<Mat> out;
    out.reserve(rects.size());
    for (const auto& r : rects) {
        if (upright) {
            const int w = static_cast<int>(std::round(r.size.w)), h = static_cast<int>(std::round(r.size.h));
            const double c = std::cos(static_cast<double>(r.radian.radian)),
                         s = std::sin(static_cast<double>(r.radian.radian));
            // The middle of the patch in pixel indices: 2 for w = 5, 1.5 for w = 4; m sends it to
            // the rectangle's centre.
            const double ox = (w - 1) / 2.0, oy = (h - 1) / 2.0;
            // Source of a patch pixel: the centre plus the turned offset.
            const double m[6] = {c, -s, r.center.x - (c * ox - s * oy), s, c, r.center.y - (s * ox + c * oy)};
            Mat patch;
            // Taps outside the source read 0; without kBorderIsolated, a region view also reads
            // its parent's pixels around it.
            detail::sample_affine(image, patch, w, h, m, kInterLinear, kBorderConstant, Scalar());
            out.push_back(patch);
        } else {
            const lumenfold::geometry::Rect2f box = r.bounding_box();
            // Pixels whose centres lie in the box, clamped to the image.
            const double x0 = std::max(0.0, std::ceil(static_cast<double>(box.min_corner.x)));
            const double y0 = std::max(0.0, std::ceil(static_cast<double>(box.min_corner.y)));
            // Example: a box from 2.3 with width 4 keeps columns 3 to 6.
            const double x1 = std::min(static_cast<double>(image.cols - 1),
                                       std::floor(static_cast<double>(box.min_corner.x) + box.size.w));
            const double y1 = std::min(static_cast<double>(image.rows - 1),
                                       std::floor(static_cast<double>(box.min_corner.y) + box.size.h));
            if (x1 < x0 || y1 < y0) {
                // An empty Mat holds the place, so images[i] still belongs to rects[i].
                out.emplace_back();
                continue;
            }
            out.push_back(image(Range(static_cast<int>(y0), static_cast<int>(y1) + 1),
                                Range(static_cast<int>(x0), static_cast<int>(x1) + 1))
                              .clone());
        }
    }
    images.swap(out);
    return true;
}

}  // namespace zenv
