// Range image processing: the range filter and the height transform. Rules
// in zenv/calib3d/range_image.h.

#include <algorithm>
#include <cmath>
#include <limits>

#include "calib3d/range/range_pixels.h"
#include "core/parallel/parallel.h"
#include "zenv/calib3d/range_image.h"

namespace zenv {

using detail::V3;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

bool known_fill(RangeImageProcessor::OuterFillType fill) {
    return fill == RangeImageProcessor::kFillZero || fill == RangeImageProcessor::kFillStaturatedTrunc ||
           fill == RangeImageProcessor::kFillPlaneValues;
}

// Stores v at column col of a row of the given depth (16U: rounded and
// saturated).
void store(uchar *row, int depth, int col, double v) {
    if (depth == ZN_32F) {
        reinterpret_cast<float *>(row)[col] = static_cast<float>(v);
    } else if (depth == ZN_64F) {
        reinterpret_cast<double *>(row)[col] = v;
    } else {
        const double r = std::isnan(v) ? 0.0 : std::nearbyint(std::min(std::max(v, 0.0), 65535.0));
        reinterpret_cast<unsigned short *>(row)[col] = static_cast<unsigned short>(r);
    }
}

// The destination takes the source's offset and resolution and `image`.
void hand_over(const RangeImage &src, RangeImage &dst, const Mat &image, bool height_image) {
    const double ox = src.offset_x_, oy = src.offset_y_, oz = src.offset_z_;
    const double rx = src.resolution_x_, ry = src.resolution_y_, rz = src.resolution_z_;
    dst.image_data_ = image;
    dst.set_offset(ox, oy, height_image ? 0.0 : oz);
    dst.set_resolution(rx, ry, height_image ? 1.0 : rz);
}

// Rows in stripes on the thread pool; each row's pixels cost about `ops`.
template <class Row>
void for_rows(int rows, int cols, double ops, Row &&row) {
    detail::parallel_run(0, rows, detail::Work::ops(double(rows) * cols * ops),
                         [&](std::int64_t lo, std::int64_t hi) {
                             for (std::int64_t y = lo; y < hi; ++y) row(int(y));
                         });
}

}  // namespace

bool RangeImageProcessor::range_filter(const RangeImage &src, RangeImage &dst, const Plane3D &plane, double low,
                                       double high, bool keep_inside, bool fill_invalid, OuterFillType fill) {
    detail::RangeView view;
    if (!view.read(src) || !plane.valid() || !(low <= high) || !known_fill(fill)) return false;
    const detail::Height height(plane);
    const V3 n = height.normal(), p0 = height.origin();
    // The raw value at height h over (x, y): z = p0.z + (h − n_x (x − p0.x) −
    // n_y (y − p0.y)) / n_z.
    const bool needs_value = fill != kFillZero;
    if (needs_value && (!(std::fabs(n.z) > 0) || !(view.rz() != 0))) return false;
    auto value_at = [&](double x, double y, double h) {
        const double z = p0.z + (h - n.x * (x - p0.x) - n.y * (y - p0.y)) / n.z;
        return (z - view.oz()) / view.rz();
    };
    const int depth = view.depth();
    Mat out(view.rows(), view.cols(), src.image_data_.type());
    for_rows(view.rows(), view.cols(), 12, [&](int row) {
        uchar *o = out.ptr(row);
        const double y = view.y_of(row);
        for (int col = 0; col < view.cols(); ++col) {
            const double x = view.x_of(col);
            double v;
            const bool valid = view.value(col, row, v);
            double h = 0;
            if (valid) {
                h = height(V3(x, y, view.z_of(v)));
                const bool inside = low <= h && h <= high;
                if (inside == keep_inside) {
                    store(o, depth, col, v);
                    continue;
                }
            } else if (!fill_invalid) {
                store(o, depth, col, depth == ZN_16U ? 0.0 : kNaN);
                continue;
            }
            if (fill == kFillZero) {
                store(o, depth, col, 0.0);
            } else if (fill == kFillPlaneValues) {
                store(o, depth, col, value_at(x, y, 0.0));
            } else {
                // The nearer bound; a pixel without a value takes the plane's
                // own height pulled into the range.
                const double target = valid ? (std::fabs(h - low) <= std::fabs(h - high) ? low : high)
                                            : std::min(std::max(0.0, low), high);
                store(o, depth, col, value_at(x, y, target));
            }
        }
    });
    hand_over(src, dst, out, false);
    return true;
}

bool RangeImageProcessor::transform_height(const RangeImage &src, RangeImage &dst, const Plane3D &plane, bool absolute,
                                           double offset, OuterFillType fill) {
    detail::RangeView view;
    if (!view.read(src) || !plane.valid() || !known_fill(fill)) return false;
    const detail::Height height(plane);
    const int depth = view.depth() == ZN_64F ? ZN_64F : ZN_32F;
    const double missing = fill == kFillZero ? kNaN : offset;
    Mat out(view.rows(), view.cols(), ZN_MAKETYPE(depth, 1));
    for_rows(view.rows(), view.cols(), 10, [&](int row) {
        uchar *o = out.ptr(row);
        const double y = view.y_of(row);
        for (int col = 0; col < view.cols(); ++col) {
            double v;
            if (!view.value(col, row, v)) {
                store(o, depth, col, missing);
                continue;
            }
            const double h = height(V3(view.x_of(col), y, view.z_of(v)));
            store(o, depth, col, (absolute ? std::fabs(h) : h) + offset);
        }
    });
    hand_over(src, dst, out, true);
    return true;
}

}  // namespace zenv
