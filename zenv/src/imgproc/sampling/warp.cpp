// Affine and perspective warps, their matrices, remapping, resizing,
// translation, rotation and shear: argument checks and position maps over
// the sampling engine (sampling.cpp).

#include "zenv/imgproc/warp.h"

#include <cmath>

#include "imgproc/geometry/transform_mat.h"
#include "lumenfold/geometry/estimate.h"
#include "imgproc/sampling/sampling.h"

namespace zenv {

namespace {

using detail::check_raster_size;
using detail::sample_affine;
using detail::sampling_source_ok;

using detail::read_small_mat;

// Builds transform matrices and produces warped, remapped, resized, shifted, turned and sheared
// images. The samplers ask where each destination pixel comes from, so the maps handed to them run
// from destination to source. The matrix builders return the opposite direction, source to
// destination, as 64-bit floats, and the two matrix warps invert what they are given before
// sampling. Translation, rotation and shear write the destination-to-source map directly and need
// no inversion. Unusable input mostly returns false, while output sizes go through a separate
// raster check.
void write_matrix(Mat& m, int rows, int cols, const double* v) {
    m.create(rows, cols, ZN_64F);
    for (int r = 0; r < rows; ++r) {
        double* p = reinterpret_cast<double*>(m.ptr(r));
        for (int c = 0; c < cols; ++c) p[c] = v[r * cols + c];
    }
}

bool all_finite(const double* v, int n) {
    for (int i = 0; i < n; ++i)
        if (!std::isfinite(v[i])) return false;
    return true;
}

// Inverse of the affine map m (2 x 3); false when singular.
bool invert_affine(const double m[6], double inv[6]) {
    // Only an exact zero or a non-finite determinant is refused here. A tiny one passes unless the
    // divisions overflow, which the final finite check catches.
    const double det = m[0] * m[4] - m[1] * m[3];
    if (det == 0 || !std::isfinite(det)) return false;
    const double a = m[4] / det, b = -m[1] / det, d = -m[3] / det, e = m[0] / det;
    inv[0] = a;
    inv[1] = b;
    // The inverse offset is minus the inverse linear part times the offset. For {2, 0, 10, 0, 2,
    // 4} the result is {0.5, 0, -5, 0, 0.5, -2}, so destination (10, 4) goes back to source (0,
    // 0).
    inv[2] = -(a * m[2] + b * m[5]);
    inv[3] = d;
    inv[4] = e;
    inv[5] = -(d * m[2] + e * m[5]);
    return all_finite(inv, 6);
}

// The destination size: dsize, or the source's where dsize has a side of 0
// or less.
Size target_size(const Mat& src, Size dsize) {
    // One side of 0 or less discards both: a dsize of 200 x 0 gives the source's full size, not a
    // width of 200.
    return dsize.width > 0 && dsize.height > 0 ? dsize : Size(src.cols, src.rows);
}

// cos and sin of an angle in radians, exact for multiples of a quarter turn
// (within the precision of a float angle).
void turn(double angle, double& c, double& s) {
    // The angle in quarter turns. Close to a whole number it is snapped, so a float pi, whose
    // cosine and sine would be slightly off, gives exactly -1 and 0. Right-angle turns then land
    // on pixel centres without blur. NaN and infinity fail the comparison below and come out as
    // NaN, which callers can test for.
    const double q = angle / (M_PI / 2);
    const double r = std::nearbyint(q);
    if (std::fabs(q - r) < 1e-6) {
        // fmod first brings a huge count into the range of long; adding 4 makes a negative
        // remainder positive. For -1 quarter turn k is 3, so c = cs[3] = 0 and s = cs[2] = -1.
        const long k = ((static_cast<long>(std::fmod(r, 4.0)) % 4) + 4) % 4;
        const double cs[4] = {1, 0, -1, 0};
        c = cs[k];
        s = cs[(k + 3) % 4];
        return;
    }
    c = std::cos(angle);
    s = std::sin(angle);
}

// Width or height of a turned or slanted raster from the span of its pixel
// centres.
int span_size(double span) { return static_cast<int>(std::ceil(span - 1e-6)) + 1; }

}  // namespace

bool warp_affine(const Mat& src, Mat& dst, const Mat& M, Size dsize, InterMethod flags, BorderTypes border_mode,
                 const Scalar& border_value) {
    double m[9];
    if (!sampling_source_ok(src)) return false;
    if (!read_small_mat(M, 2, 3, m)) {
        // A 3 x 3 matrix is accepted only if its last row is exactly 0, 0, 1; any other last row
        // would need the perspective warp.
        if (!read_small_mat(M, 3, 3, m) || m[6] != 0 || m[7] != 0 || m[8] != 1) return false;
    }
    const Size size = target_size(src, dsize);
    check_raster_size(size.width, size.height, "dsize", "warp_affine");
    double inv[6];
    // M maps source to destination, so its inverse is what the sampler needs. A singular or
    // non-finite M fails without sampling.
    if (!all_finite(m, 6) || !invert_affine(m, inv)) return false;
    return sample_affine(src, dst, size.width, size.height, inv, flags, border_mode, border_value);
}

bool warp_perspective(const Mat& src, Mat& dst, const Mat& M, Size dsize, InterMethod flags,
                      BorderTypes border_mode, const Scalar& border_value) {
    double m[9];
    if (!sampling_source_ok(src) || !read_small_mat(M, 3, 3, m) || !all_finite(m, 9)) return false;
    const Size size = target_size(src, dsize);
    check_raster_size(size.width, size.height, "dsize", "warp_perspective");
    // The exact inverse (adjugate over determinant): a destination pixel
    // comes from a source point in front of the projection where its w > 0.
    const double det = m[0] * (m[4] * m[8] - m[5] * m[7]) - m[1] * (m[3] * m[8] - m[5] * m[6]) +
                       m[2] * (m[3] * m[7] - m[4] * m[6]);
    if (det == 0 || !std::isfinite(det)) return false;
    // Dividing by the determinant matters even though scale cancels in the quotients below: it
    // keeps the sign of w. The inverse's w is 1 over the forward w at the source point, and a
    // negative determinant left out would flip which side counts as in front.
    double i[9] = {(m[4] * m[8] - m[5] * m[7]) / det, (m[2] * m[7] - m[1] * m[8]) / det,
                   (m[1] * m[5] - m[2] * m[4]) / det, (m[5] * m[6] - m[3] * m[8]) / det,
                   (m[0] * m[8] - m[2] * m[6]) / det, (m[2] * m[3] - m[0] * m[5]) / det,
                   (m[3] * m[7] - m[4] * m[6]) / det, (m[1] * m[6] - m[0] * m[7]) / det,
                   (m[0] * m[4] - m[1] * m[3]) / det};
    if (!all_finite(i, 9)) return false;
    const double nan = std::nan("");
    return detail::sample_image(
        src, dst, size.width, size.height,
        [=](int y, int n, double* sx, double* sy) {
            for (int x = 0; x < n; ++x) {
                const double w = i[6] * x + i[7] * y + i[8];
                if (w > 0) {
                    sx[x] = (i[0] * x + i[1] * y + i[2]) / w;
                    sy[x] = (i[3] * x + i[4] * y + i[5]) / w;
                } else {
                    // NaN marks a destination pixel that has no source point in front of the
                    // projection. This branch also keeps w = 0 out of the division.
                    sx[x] = sy[x] = nan;
                }
            }
        },
        flags, border_mode, border_value);
}

bool get_affine_mat(const std::vector<lumenfold::geometry::Point2f>& src,
                    const std::vector<lumenfold::geometry::Point2f>& dst, Mat& M) {
    double a[6];
    // The estimator gets a single count for both arrays, so the sizes must match first. M is
    // written only on success.
    if (src.size() != dst.size() || !lumenfold::geometry::estimate_affine(src.data(), dst.data(), src.size(), a))
        return false;
    write_matrix(M, 2, 3, a);
    return true;
}

bool get_affine_mat(const lumenfold::geometry::Point2f& p1, const lumenfold::geometry::Radian& a1,
                    const lumenfold::geometry::Point2f& p2, const lumenfold::geometry::Radian& a2, Mat& M) {
    double c, s;
    // The turn is the difference of the two angles, taken in double to avoid a further float
    // rounding.
    turn(static_cast<double>(a2.radian) - static_cast<double>(a1.radian), c, s);
    const double x1 = p1.x, y1 = p1.y;
    // A rigid move without scaling: turn about the origin, then shift so that p1 lands on p2. With
    // p1 = (10, 0), p2 = (5, 5) and a quarter turn, the matrix is {0, -1, 5, 1, 0, -5}, which
    // takes (10, 0) to (5, 5).
    const double m[6] = {c, -s, p2.x - (c * x1 - s * y1), s, c, p2.y - (s * x1 + c * y1)};
    if (!all_finite(m, 6)) return false;
    write_matrix(M, 2, 3, m);
    return true;
}

bool get_perspective_mat(const std::vector<lumenfold::geometry::Point2f>& src,
                         const std::vector<lumenfold::geometry::Point2f>& dst, Mat& M) {
    double h[9];
    // As for the affine fit, unequal lists are refused before the estimator runs, and its failure
    // leaves M as it was.
    if (src.size() != dst.size() ||
        !lumenfold::geometry::estimate_perspective(src.data(), dst.data(), src.size(), h))
        return false;
    write_matrix(M, 3, 3, h);
    return true;
}

Mat get_rotation_mat2d(const lumenfold::geometry::Point2f& center, const lumenfold::geometry::Radian& angle,
                       double scale) {
    double c, s;
    turn(angle.radian, c, s);
    // Scaling comes before the offsets are computed, because they must cancel the scaled turn for
    // the centre to stay in place.
    c *= scale;
    s *= scale;
    const double cx = center.x, cy = center.y;
    // A positive angle turns the x axis toward the y axis, which looks clockwise when y points
    // down. For centre (50, 50), a quarter turn and scale 2, the matrix is {0, -2, 150, 2, 0,
    // -50}, and (50, 50) maps to itself. Non-finite input is not refused here, but warp_affine
    // rejects such a matrix.
    const double m[6] = {c, -s, cx - (c * cx - s * cy), s, c, cy - (s * cx + c * cy)};
    Mat out;
    write_matrix(out, 2, 3, m);
    return out;
}

bool remap(const Mat& src, Mat& dst, const Mat& map1, const Mat& map2, InterMethod interpolation,
           BorderTypes border_mode, const Scalar& border_value) {
    if (!sampling_source_ok(src) || map1.empty() || map1.dims != 2) return false;
    // The source positions come either as two single-channel maps, x and y, or as one two-channel
    // map. The destination takes the size of map1, so both maps must agree in size.
    const bool pair = !map2.empty();
    if (pair) {
        if (map1.type() != ZN_32FC1 || map2.type() != ZN_32FC1 || map2.dims != 2 || map2.rows != map1.rows ||
            map2.cols != map1.cols)
            return false;
    } else if (map1.type() != ZN_32FC2) {
        return false;
    }
    return detail::sample_image(
        src, dst, map1.cols, map1.rows,
        [&](int y, int n, double* sx, double* sy) {
            const float* a = reinterpret_cast<const float*>(map1.ptr(y));
            if (pair) {
                const float* b = reinterpret_cast<const float*>(map2.ptr(y));
                for (int x = 0; x < n; ++x) {
                    sx[x] = a[x];
                    sy[x] = b[x];
                }
            } else {
                for (int x = 0; x < n; ++x) {
                    // The single map interleaves x and y, hence the step of 2.
                    sx[x] = a[2 * x];
                    sy[x] = a[2 * x + 1];
                }
            }
        },
        interpolation, border_mode, border_value);
}

bool resize(const Mat& src, Mat& dst, Size dsize, double fx, double fy, InterMethod interpolation) {
    if (!sampling_source_ok(src)) return false;
    int w = dsize.width, h = dsize.height;
    // The factors are used only when dsize lacks a positive side; otherwise they are ignored. The
    // negated tests below also refuse NaN.
    if (w <= 0 || h <= 0) {
        if (!(fx > 0 && fy > 0)) return false;
        // Halves round away from zero: 5 columns at 0.5 give 3.
        const double dw = std::round(src.cols * fx), dh = std::round(src.rows * fy);
        if (!(dw >= 1 && dh >= 1)) return false;
        // The area is compared in double before the casts, since a huge factor could exceed the
        // range of int. The check then names fx and fy instead of dsize.
        if (dw * dh > static_cast<double>(1 << 26)) check_raster_size(1 << 26, 2, "fx and fy", "resize");
        w = static_cast<int>(dw);
        h = static_cast<int>(dh);
    }
    check_raster_size(w, h, "dsize", "resize");
    return detail::resample(src, dst, w, h, interpolation);
}

bool translate(const Mat& src, Mat& dst, double x_offset, double y_offset, InterMethod interpolation,
               bool keep_size, const Scalar& value) {
    if (!sampling_source_ok(src) || !std::isfinite(x_offset) || !std::isfinite(y_offset)) return false;
    double w = src.cols, h = src.rows, ox = 0, oy = 0;
    if (!keep_size) {
        // Rounded up so that a fractional shift still fits in the enlarged raster.
        const double gx = std::ceil(std::fabs(x_offset)), gy = std::ceil(std::fabs(y_offset));
        w += gx;
        h += gy;
        // The destination grows on the side the content moves to; moving
        // toward negative coordinates shifts the destination's origin.
        if (x_offset < 0) ox = gx;
        if (y_offset < 0) oy = gy;
        if (w * h > static_cast<double>(1 << 26)) check_raster_size(1 << 26, 2, "the offsets", "translate");
    }
    // Maps destination to source, hence the minus signs. With x_offset = -2.5 the width grows by
    // 3, ox is 3 and the source x is x - 0.5, so source column 0 lands at 0.5, inside the raster.
    const double m[6] = {1, 0, -x_offset - ox, 0, 1, -y_offset - oy};
    return sample_affine(src, dst, static_cast<int>(w), static_cast<int>(h), m, interpolation, kBorderConstant,
                         value);
}

bool rotate(const Mat& src, Mat& dst, const lumenfold::geometry::Radian& angle, InterMethod interpolation,
            bool keep_size) {
    if (!sampling_source_ok(src) || !std::isfinite(angle.radian)) return false;
    double c, s;
    turn(angle.radian, c, s);
    int w = src.cols, h = src.rows;
    if (!keep_size) {
        // The bounding box of the turned pixel centres. A 100 x 50 image after a quarter turn has
        // spans 49 and 99, which gives 50 x 100.
        w = span_size(std::fabs(c) * (src.cols - 1) + std::fabs(s) * (src.rows - 1));
        h = span_size(std::fabs(s) * (src.cols - 1) + std::fabs(c) * (src.rows - 1));
    }
    const double cx = (src.cols - 1) / 2.0, cy = (src.rows - 1) / 2.0;
    const double dx = (w - 1) / 2.0, dy = (h - 1) / 2.0;
    // Source of a destination point: the inverse turn about the centres.
    const double m[6] = {c, s, cx - (c * dx + s * dy), -s, c, cy - (-s * dx + c * dy)};
    return sample_affine(src, dst, w, h, m, interpolation, kBorderConstant, Scalar());
}

bool shear(const Mat& src, Mat& dst, Size dsize, ShearMode shear_mode, const lumenfold::geometry::Radian& angle,
           InterMethod interpolation) {
    if (!sampling_source_ok(src) || (shear_mode != kShearHorizontal && shear_mode != kShearVertical)) return false;
    double c, s;
    turn(angle.radian, c, s);
    // The tangent does not exist at odd quarter turns, where turn() gives a cosine of exactly 0. A
    // NaN angle is refused here as well.
    if (c == 0 || !std::isfinite(s / c)) return false;
    const double t = s / c;
    const bool horizontal = shear_mode == kShearHorizontal;
    double w = src.cols, h = src.rows;
    if (dsize.width > 0 && dsize.height > 0) {
        w = dsize.width;
        h = dsize.height;
    } else if (horizontal) {
        // Each row shifts by t pixels more than the one above, so the width grows by |t| times the
        // row span. For 100 x 51 and t = 0.5 the span is 99 + 25 = 124 and the width 125; the
        // height stays.
        const double span = (src.cols - 1) + std::fabs(t) * (src.rows - 1);
        // Tested before span_size() casts to int, because a steep angle can make the span too
        // large for it.
        if (span + 1 > static_cast<double>(1 << 26)) check_raster_size(1 << 26, 2, "the angle", "shear");
        w = span_size(span);
    } else {
        const double span = (src.rows - 1) + std::fabs(t) * (src.cols - 1);
        if (span + 1 > static_cast<double>(1 << 26)) check_raster_size(1 << 26, 2, "the angle", "shear");
        h = span_size(span);
    }
    check_raster_size(static_cast<std::int64_t>(w), static_cast<std::int64_t>(h), "dsize", "shear");
    const double cx = (src.cols - 1) / 2.0, cy = (src.rows - 1) / 2.0;
    const double dx = (w - 1) / 2.0, dy = (h - 1) / 2.0;
    // Horizontal: sy = y − dy + cy, sx = x − dx + cx − t (sy − cy).
    double m[6];
    if (horizontal) {
        // Since sy - cy equals y - dy, the shift becomes -t y + t dy, which splits into the y
        // factor and the constant term. The middle row does not move.
        const double m_[6] = {1, -t, cx - dx + t * dy, 0, 1, cy - dy};
        std::copy(m_, m_ + 6, m);
    } else {
        // The same with the axes swapped: columns slide along y in proportion to x - dx, and the
        // middle column stays put.
        const double m_[6] = {1, 0, cx - dx, -t, 1, cy - dy + t * dx};
        std::copy(m_, m_ + 6, m);
    }
    return sample_affine(src, dst, static_cast<int>(w), static_cast<int>(h), m, interpolation, kBorderConstant,
                         Scalar());
}

}  // namespace zenv
