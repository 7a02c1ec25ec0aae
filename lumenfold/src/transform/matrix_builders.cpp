// Builders of plane-transform matrices: estimated from point pairs (the
// shared estimator), inverted, or composed from elementary maps in double
// and rounded once to float.

#include "lumenfold/geometry/matrix_builders.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>

#include "lumenfold/geometry/estimate.h"
#include "detail/rotation.h"

namespace lumenfold {
namespace geometry {

namespace {

// A row-major 3x3 matrix in double.
struct M3 {
    double e[9];
};

Matrix3f to_float(const M3 &m) {
    const double *e = m.e;
    return Matrix3f(static_cast<float>(e[0]), static_cast<float>(e[1]), static_cast<float>(e[2]),
                    static_cast<float>(e[3]), static_cast<float>(e[4]), static_cast<float>(e[5]),
                    static_cast<float>(e[6]), static_cast<float>(e[7]), static_cast<float>(e[8]));
}

// f * x where a zero coordinate contributes nothing, also for an infinite
// factor (which would otherwise give NaN).
double times(double f, double x) { return x == 0 ? 0.0 : f * x; }

// The linear part (a b; c d) about `center`: p' = L (p - center) + center.
M3 about(double a, double b, double c, double d, double cx, double cy) {
    return M3{{a, b, cx - (times(a, cx) + times(b, cy)), c, d, cy - (times(c, cx) + times(d, cy)), 0, 0, 1}};
}

M3 rotation_about(const Radian &angle, double cx, double cy) {
    const detail::Rotation r(angle.radian);
    return about(r.c, -r.s, r.s, r.c, cx, cy);
}

void check_pairs(const char *function, const std::vector<Point2f> &src, const std::vector<Point2f> &dst,
                 std::size_t least, const char *least_text) {
    if (src.size() != dst.size())
        throw std::invalid_argument(std::string(function) + ": the point lists differ in length (" +
                                    std::to_string(src.size()) + " and " + std::to_string(dst.size()) + ")");
    if (src.size() < least)
        throw std::invalid_argument(std::string(function) + ": needs at least " + least_text + " point pairs, got " +
                                    std::to_string(src.size()));
}

}  // namespace

Matrix3f get_affine_transform(const std::vector<Point2f> &src, const std::vector<Point2f> &dst) {
    check_pairs("get_affine_transform", src, dst, 3, "three");
    double a[6];
    if (!estimate_affine(src.data(), dst.data(), src.size(), a))
        throw std::invalid_argument(
            "get_affine_transform: the points fix no affine map (sources on one line or a coordinate not finite)");
    return to_float(M3{{a[0], a[1], a[2], a[3], a[4], a[5], 0, 0, 1}});
}

Matrix3f get_perspective_transform(const std::vector<Point2f> &src, const std::vector<Point2f> &dst) {
    check_pairs("get_perspective_transform", src, dst, 4, "four");
    M3 h;
    if (!estimate_perspective(src.data(), dst.data(), src.size(), h.e))
        throw std::invalid_argument(
            "get_perspective_transform: the points fix no projective map (too many on one line or a coordinate "
            "not finite)");
    return to_float(h);
}

Matrix3f get_inverse_transform(const Matrix3f &matrix) {
    double m[9];
    for (std::size_t r = 0; r < 3; ++r)
        for (std::size_t c = 0; c < 3; ++c) m[r * 3 + c] = matrix.at(r, c);
    // Cofactors; the products of float elements are exact in double.
    const double c00 = m[4] * m[8] - m[5] * m[7], c01 = m[5] * m[6] - m[3] * m[8], c02 = m[3] * m[7] - m[4] * m[6];
    const double det = m[0] * c00 + m[1] * c01 + m[2] * c02;
    // Singular when the determinant vanishes against the product of the row
    // lengths or of the column lengths (each the largest it can be for such
    // rows or columns), whichever is smaller: a large translation lengthens
    // the rows, not the columns, and leaves the map as invertible as before.
    const double rows = std::hypot(m[0], m[1], m[2]) * std::hypot(m[3], m[4], m[5]) * std::hypot(m[6], m[7], m[8]);
    const double cols = std::hypot(m[0], m[3], m[6]) * std::hypot(m[1], m[4], m[7]) * std::hypot(m[2], m[5], m[8]);
    const double bound = std::min(rows, cols);
    if (!std::isfinite(rows) || !std::isfinite(cols) || !(std::fabs(det) > 1e-12 * bound))
        throw std::invalid_argument("get_inverse_transform: the matrix is singular or not finite");
    const M3 inv{{c00 / det, (m[2] * m[7] - m[1] * m[8]) / det, (m[1] * m[5] - m[2] * m[4]) / det,  //
                  c01 / det, (m[0] * m[8] - m[2] * m[6]) / det, (m[2] * m[3] - m[0] * m[5]) / det,  //
                  c02 / det, (m[1] * m[6] - m[0] * m[7]) / det, (m[0] * m[4] - m[1] * m[3]) / det}};
    for (double v : inv.e)
        if (!std::isfinite(static_cast<float>(v)))
            throw std::invalid_argument("get_inverse_transform: the inverse lies beyond the float range");
    return to_float(inv);
}

Matrix3f get_rotate_transform(const Radian &angle) { return to_float(rotation_about(angle, 0, 0)); }

Matrix3f get_rotate_transform(const Point2f &center, const Radian &angle) {
    return to_float(rotation_about(angle, center.x, center.y));
}

Matrix3f get_scale_transform(float sx, float sy) { return to_float(about(sx, 0, 0, sy, 0, 0)); }

Matrix3f get_scale_transform(const Point2f &center, float sx, float sy) {
    return to_float(about(sx, 0, 0, sy, center.x, center.y));
}

Matrix3f get_translate_transform(float dx, float dy) { return to_float(M3{{1, 0, dx, 0, 1, dy, 0, 0, 1}}); }

Matrix3f get_flip_transform(const Line2f &line) {
    const double a = line.a, b = line.b, c = line.c;
    const double n = a * a + b * b;
    if (!(n > 0) || !std::isfinite(n) || !std::isfinite(c))
        throw std::invalid_argument("get_flip_transform: the line a*x + b*y + c = 0 needs finite a, b, c and a or b "
                                    "not 0");
    // p' = p - 2 (a x + b y + c) / (a^2 + b^2) (a, b)
    const double k = 2 / n;
    return to_float(M3{{1 - k * a * a, -k * a * b, -k * a * c, -k * a * b, 1 - k * b * b, -k * b * c, 0, 0, 1}});
}

}  // namespace geometry
}  // namespace lumenfold
