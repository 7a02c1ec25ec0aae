#pragma once

// The camera's projection, shared by the camera model, the pose estimate and
// the calibrations: pinhole with radial (k1, k2, k3) and tangential (p1, p2)
// distortion on normalised coordinates, its analytic derivatives, and its
// inverse for image points.

#include <cmath>

namespace zenv {
namespace detail {

// fx, fy, cx, cy, k1, k2, p1, p2, k3: the order of the intrinsics' doubles.
struct Intrinsics {
    double v[9];
    double fx() const { return v[0]; }
    double fy() const { return v[1]; }
    double cx() const { return v[2]; }
    double cy() const { return v[3]; }
};

// Distorted normalised coordinates of (x, y); with d (2 x 2, row-major) the
// derivatives of (xd, yd) by (x, y) when d is given.
inline void distort(const Intrinsics& c, double x, double y, double& xd, double& yd, double* d = nullptr) {
    const double k1 = c.v[4], k2 = c.v[5], p1 = c.v[6], p2 = c.v[7], k3 = c.v[8];
    const double r2 = x * x + y * y;
    const double rad = 1 + r2 * (k1 + r2 * (k2 + r2 * k3));
    xd = x * rad + 2 * p1 * x * y + p2 * (r2 + 2 * x * x);
    yd = y * rad + p1 * (r2 + 2 * y * y) + 2 * p2 * x * y;
    if (d) {
        const double drad = k1 + r2 * (2 * k2 + 3 * k3 * r2);  // d rad / d r2
        d[0] = rad + 2 * x * x * drad + 2 * p1 * y + 6 * p2 * x;
        d[1] = 2 * x * y * drad + 2 * p1 * x + 2 * p2 * y;
        d[2] = 2 * x * y * drad + 2 * p1 * x + 2 * p2 * y;
        d[3] = rad + 2 * y * y * drad + 6 * p1 * y + 2 * p2 * x;
    }
}

// Normalised undistorted coordinates of pixel (u, v) by Newton's method on
// the distortion; false when it does not converge.
inline bool undistort_point(const Intrinsics& c, double u, double v, double& x, double& y) {
    const double xd = (u - c.cx()) / c.fx(), yd = (v - c.cy()) / c.fy();
    x = xd;
    y = yd;
    if (c.v[4] == 0 && c.v[5] == 0 && c.v[6] == 0 && c.v[7] == 0 && c.v[8] == 0) return std::isfinite(x + y);
    for (int it = 0; it < 50; ++it) {
        double ex, ey, d[4];
        distort(c, x, y, ex, ey, d);
        ex -= xd;
        ey -= yd;
        const double det = d[0] * d[3] - d[1] * d[2];
        if (!(std::fabs(det) > 1e-12)) return false;
        const double sx = (d[3] * ex - d[1] * ey) / det, sy = (d[0] * ey - d[2] * ex) / det;
        x -= sx;
        y -= sy;
        if (!std::isfinite(x + y)) return false;
        if (std::fabs(sx) + std::fabs(sy) < 1e-15 * (1 + std::fabs(x) + std::fabs(y))) return true;
    }
    double ex, ey;
    distort(c, x, y, ex, ey);
    return std::fabs(ex - xd) + std::fabs(ey - yd) < 1e-9;
}

// Pixel of a camera-frame point P (z > 0). With jp (2 x 3) the derivatives by
// P, with ji (2 x 9) those by the nine intrinsics, when given.
inline bool project_camera_point(const Intrinsics& c, const double P[3], double& u, double& v, double* jp = nullptr,
                                 double* ji = nullptr) {
    if (!(P[2] > 0)) return false;
    const double iz = 1 / P[2];
    const double x = P[0] * iz, y = P[1] * iz;
    double xd, yd, d[4];
    distort(c, x, y, xd, yd, d);
    u = c.fx() * xd + c.cx();
    v = c.fy() * yd + c.cy();
    if (jp) {
        // d(x, y)/dP = [[iz, 0, -x iz], [0, iz, -y iz]].
        const double a[2][3] = {{iz, 0, -x * iz}, {0, iz, -y * iz}};
        for (int k = 0; k < 3; ++k) {
            jp[k] = c.fx() * (d[0] * a[0][k] + d[1] * a[1][k]);
            jp[3 + k] = c.fy() * (d[2] * a[0][k] + d[3] * a[1][k]);
        }
    }
    if (ji) {
        const double r2 = x * x + y * y;
        const double fx = c.fx(), fy = c.fy();
        const double du[9] = {xd, 0, 1, 0, fx * x * r2, fx * x * r2 * r2, fx * 2 * x * y, fx * (r2 + 2 * x * x),
                              fx * x * r2 * r2 * r2};
        const double dv[9] = {0, yd, 0, 1, fy * y * r2, fy * y * r2 * r2, fy * (r2 + 2 * y * y), fy * 2 * x * y,
                              fy * y * r2 * r2 * r2};
        for (int k = 0; k < 9; ++k) {
            ji[k] = du[k];
            ji[9 + k] = dv[k];
        }
    }
    return std::isfinite(u + v);
}

// The 2 x 6 derivatives (row-major) of a pixel by a pose's increment: a
// small rotation ω on the left and the translation, from jp (the 2 x 3
// derivatives by the camera point) and RX = R X: dP/dω = -[RX]×, dP/dt = I.
inline void pose_jacobian(const double jp[6], const double RX[3], double J[12]) {
    const double S[9] = {0, RX[2], -RX[1], -RX[2], 0, RX[0], RX[1], -RX[0], 0};
    for (int row = 0; row < 2; ++row)
        for (int k = 0; k < 3; ++k) {
            J[row * 6 + k] = jp[row * 3] * S[k] + jp[row * 3 + 1] * S[3 + k] + jp[row * 3 + 2] * S[6 + k];
            J[row * 6 + 3 + k] = jp[row * 3 + k];
        }
}

// P = R X + t for a row-major R.
inline void rigid_apply(const double R[9], const double t[3], const double X[3], double P[3]) {
    for (int i = 0; i < 3; ++i) P[i] = R[i * 3] * X[0] + R[i * 3 + 1] * X[1] + R[i * 3 + 2] * X[2] + t[i];
}

}  // namespace detail
}  // namespace zenv
