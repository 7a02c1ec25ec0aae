#pragma once

// Rotations of 3-D space as row-major 3 x 3 double arrays, shared by the
// poses and the calibrations: rotation vectors (axis times angle, right-hand
// turn) and the elementary turns about the axes.

#include <cmath>

namespace zenv {
namespace detail {

// R = cos θ I + (1 - cos θ) k kᵀ + sin θ [k]×, θ = |r|, k = r / θ.
inline void rotation_from_vector(const double r[3], double R[9]) {
    const double theta = std::sqrt(r[0] * r[0] + r[1] * r[1] + r[2] * r[2]);
    if (theta < 1e-300) {
        for (int i = 0; i < 9; ++i) R[i] = i % 4 == 0 ? 1 : 0;
        return;
    }
    const double kx = r[0] / theta, ky = r[1] / theta, kz = r[2] / theta;
    const double c = std::cos(theta), s = std::sin(theta), v = 1 - c;
    R[0] = c + v * kx * kx;
    R[1] = v * kx * ky - s * kz;
    R[2] = v * kx * kz + s * ky;
    R[3] = v * ky * kx + s * kz;
    R[4] = c + v * ky * ky;
    R[5] = v * ky * kz - s * kx;
    R[6] = v * kz * kx - s * ky;
    R[7] = v * kz * ky + s * kx;
    R[8] = c + v * kz * kz;
}

// The rotation vector of a rotation matrix, angle in [0, π].
inline void vector_from_rotation(const double R[9], double r[3]) {
    const double tr = R[0] + R[4] + R[8];
    double c = (tr - 1) / 2;
    c = c > 1 ? 1 : (c < -1 ? -1 : c);
    const double theta = std::acos(c);
    const double ax = R[7] - R[5], ay = R[2] - R[6], az = R[3] - R[1];
    const double s2 = std::sqrt(ax * ax + ay * ay + az * az);  // 2 sin θ
    if (theta < 1e-7) {
        // Near the identity: r ≈ the skew part / 2.
        r[0] = ax / 2;
        r[1] = ay / 2;
        r[2] = az / 2;
        return;
    }
    if (theta < 3.14159 && s2 > 1e-6) {
        const double f = theta / s2;
        r[0] = ax * f;
        r[1] = ay * f;
        r[2] = az * f;
        return;
    }
    // Near a half turn: the axis from the symmetric part R + Rᵀ = 2 (cos θ I +
    // (1 - cos θ) k kᵀ), read from its largest diagonal element.
    const double v = 1 - c;
    double k[3];
    int i = 0;
    if (R[4] > R[i * 4]) i = 1;
    if (R[8] > R[i * 4]) i = 2;
    const double kii = std::sqrt(std::fmax((R[i * 4] - c) / v, 0.0));
    k[i] = kii;
    for (int j = 0; j < 3; ++j)
        if (j != i) k[j] = (R[i * 3 + j] + R[j * 3 + i]) / (2 * v * kii);
    // The sign from the skew part where it is still readable.
    if (k[0] * ax + k[1] * ay + k[2] * az < 0)
        for (double& e : k) e = -e;
    for (int j = 0; j < 3; ++j) r[j] = k[j] * theta;
}

// C = A · B for 3 x 3 arrays; C may not alias A or B.
inline void mul3(const double A[9], const double B[9], double C[9]) {
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) C[i * 3 + j] = A[i * 3] * B[j] + A[i * 3 + 1] * B[3 + j] + A[i * 3 + 2] * B[6 + j];
}

// Rz(c) · Ry(b) · Rx(a).
inline void rotation_from_angles(double a, double b, double c, double R[9]) {
    const double ca = std::cos(a), sa = std::sin(a), cb = std::cos(b), sb = std::sin(b), cc = std::cos(c),
                 sc = std::sin(c);
    R[0] = cc * cb;
    R[1] = cc * sb * sa - sc * ca;
    R[2] = cc * sb * ca + sc * sa;
    R[3] = sc * cb;
    R[4] = sc * sb * sa + cc * ca;
    R[5] = sc * sb * ca - cc * sa;
    R[6] = -sb;
    R[7] = cb * sa;
    R[8] = cb * ca;
}

}  // namespace detail
}  // namespace zenv
