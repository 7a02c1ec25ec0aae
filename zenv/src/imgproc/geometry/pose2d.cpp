// 2-D poses (zenv/imgproc/pose2d.h): affine maps in double, read from and
// written to 3 x 3 64FC1 matrices.

#include "zenv/imgproc/pose2d.h"

#include <cmath>

#include "detail/rotation.h"
#include "imgproc/geometry/transform_mat.h"

namespace lg = lumenfold::geometry;

namespace zenv {

namespace {

// The top two rows of a pose, row-major: x' = m[0] x + m[1] y + m[2],
// y' = m[3] x + m[4] y + m[5].
struct Affine {
    double m[6];
};

bool regular(const Affine& a) {
    for (double v : a.m)
        if (!std::isfinite(v)) return false;
    const double det = a.m[0] * a.m[4] - a.m[1] * a.m[3];
    return det != 0 && std::isfinite(det);
}

// A pose from `pose`: its shape and type first, then its elements.
bool read_pose(const Mat& pose, Affine& out) {
    double h[9];
    if (!detail::read_transform_mat(pose, /*accept_32f=*/false, h)) return false;
    if (h[6] != 0 || h[7] != 0 || h[8] != 1) return false;
    for (int i = 0; i < 6; ++i) out.m[i] = h[i];
    return regular(out);
}

// Writes `a` as a 3 x 3 pose when it is regular; otherwise leaves `result`.
bool write_pose(const Affine& a, Mat& result) {
    if (!regular(a)) return false;
    result.create(3, 3, ZN_64FC1);
    for (int r = 0; r < 2; ++r) {
        double* p = reinterpret_cast<double*>(result.ptr(r));
        for (int c = 0; c < 3; ++c) p[c] = a.m[r * 3 + c];
    }
    double* last = reinterpret_cast<double*>(result.ptr(2));
    last[0] = 0;
    last[1] = 0;
    last[2] = 1;
    return true;
}

// a · b.
Affine product(const Affine& a, const Affine& b) {
    const double* x = a.m;
    const double* y = b.m;
    return Affine{{x[0] * y[0] + x[1] * y[3], x[0] * y[1] + x[1] * y[4], x[0] * y[2] + x[1] * y[5] + x[2],
                   x[3] * y[0] + x[4] * y[3], x[3] * y[1] + x[4] * y[4], x[3] * y[2] + x[4] * y[5] + x[5]}};
}

// The linear map [[a, b], [c, d]] taken about (cx, cy): c − L·c as its
// translation. Plain products: an infinite factor gives no pose anyway, and
// a zero coordinate keeps the sign its product gives.
Affine about(double a, double b, double c, double d, double cx, double cy) {
    return Affine{{a, b, cx - (a * cx + b * cy), c, d, cy - (c * cx + d * cy)}};
}

Affine linear(double a, double b, double c, double d) { return Affine{{a, b, 0, c, d, 0}}; }

// The elementary transform `t` applied to `pose` in the world (t · pose) or
// in the pose's frame (pose · t).
bool move(const Mat& pose, const Affine& t, bool local, Mat& result) {
    Affine p;
    if (!read_pose(pose, p)) return false;
    return write_pose(local ? product(p, t) : product(t, p), result);
}

Affine rotation(const lg::Radian& angle) {
    const lg::detail::Rotation r(angle.radian);
    return linear(r.c, -r.s, r.s, r.c);
}

// The x axis turned by x_angle and the y axis by y_angle.
Affine slant(const lg::Radian& x_angle, const lg::Radian& y_angle) {
    const lg::detail::Rotation u(x_angle.radian), v(y_angle.radian);
    return linear(u.c, -v.s, u.s, v.c);
}

// The mirror across the line through the origin along (dx, dy); the zero
// matrix, which no pose survives, when there is no direction.
Affine mirror(double dx, double dy) {
    const double n = dx * dx + dy * dy;
    if (!(n > 0) || !std::isfinite(n)) return linear(0, 0, 0, 0);
    return linear((dx * dx - dy * dy) / n, 2 * dx * dy / n, 2 * dx * dy / n, (dy * dy - dx * dx) / n);
}

Affine centred(const Affine& t, const lg::Point2f& center) {
    return about(t.m[0], t.m[1], t.m[3], t.m[4], center.x, center.y);
}

}  // namespace

bool pose2d_compose(const Mat& pose1, const Mat& pose2, Mat& result) {
    Affine a, b;
    if (!read_pose(pose1, a) || !read_pose(pose2, b)) return false;
    return write_pose(product(a, b), result);
}

bool pose2d_invert(const Mat& pose, Mat& result) {
    Affine p;
    if (!read_pose(pose, p)) return false;
    const double* m = p.m;
    const double det = m[0] * m[4] - m[1] * m[3];
    const double a = m[4] / det, b = -m[1] / det, c = -m[3] / det, d = m[0] / det;
    return write_pose(Affine{{a, b, -(a * m[2] + b * m[5]), c, d, -(c * m[2] + d * m[5])}}, result);
}

bool pose2d_reflect(const Mat& pose, const lg::Point2f& p1, const lg::Point2f& p2, Mat& result) {
    const double dx = static_cast<double>(p2.x) - p1.x, dy = static_cast<double>(p2.y) - p1.y;
    return move(pose, centred(mirror(dx, dy), p1), false, result);
}

bool pose2d_reflect_local(const Mat& pose, const lg::Point2f& p, Mat& result) {
    return move(pose, mirror(p.x, p.y), true, result);
}

bool pose2d_rotate(const Mat& pose, const lg::Point2f& center, const lg::Radian& angle, Mat& result) {
    return move(pose, centred(rotation(angle), center), false, result);
}

bool pose2d_rotate_local(const Mat& pose, const lg::Radian& angle, Mat& result) {
    return move(pose, rotation(angle), true, result);
}

bool pose2d_scale(const Mat& pose, const lg::Point2f& center, double sx, double sy, Mat& result) {
    return move(pose, about(sx, 0, 0, sy, center.x, center.y), false, result);
}

bool pose2d_scale_local(const Mat& pose, double sx, double sy, Mat& result) {
    return move(pose, linear(sx, 0, 0, sy), true, result);
}

bool pose2d_slant(const Mat& pose, const lg::Point2f& center, const lg::Radian& x_angle, const lg::Radian& y_angle,
                  Mat& result) {
    return move(pose, centred(slant(x_angle, y_angle), center), false, result);
}

bool pose2d_slant_local(const Mat& pose, const lg::Radian& x_angle, const lg::Radian& y_angle, Mat& result) {
    return move(pose, slant(x_angle, y_angle), true, result);
}

bool pose2d_translate(const Mat& pose, double tx, double ty, Mat& result) {
    return move(pose, Affine{{1, 0, tx, 0, 1, ty}}, false, result);
}

bool pose2d_translate_local(const Mat& pose, double tx, double ty, Mat& result) {
    return move(pose, Affine{{1, 0, tx, 0, 1, ty}}, true, result);
}

}  // namespace zenv
