#pragma once

// Three doubles with the arithmetic the 3-D shapes and fits need, and the
// conversions from and to the library's points, vectors and poses.

#include <algorithm>
#include <cmath>
#include <limits>

#include "zenv/calib3d/pose3d.h"
#include "zenv/core/matx.h"
#include "zenv/core/types.h"

namespace zenv {
namespace detail {

struct V3 {
    double x = 0, y = 0, z = 0;

    V3() = default;
    V3(double x_, double y_, double z_) : x(x_), y(y_), z(z_) {}
    explicit V3(const Point3d &p) : x(p.x), y(p.y), z(p.z) {}
    explicit V3(const Vec3d &v) : x(v.val[0]), y(v.val[1]), z(v.val[2]) {}

    double operator[](int k) const { return k == 0 ? x : (k == 1 ? y : z); }
    V3 operator+(const V3 &o) const { return V3(x + o.x, y + o.y, z + o.z); }
    V3 operator-(const V3 &o) const { return V3(x - o.x, y - o.y, z - o.z); }
    V3 operator-() const { return V3(-x, -y, -z); }
    V3 operator*(double s) const { return V3(x * s, y * s, z * s); }
    double dot(const V3 &o) const { return x * o.x + y * o.y + z * o.z; }
    V3 cross(const V3 &o) const { return V3(y * o.z - z * o.y, z * o.x - x * o.z, x * o.y - y * o.x); }
    double norm() const { return std::sqrt(dot(*this)); }
    bool finite() const { return std::isfinite(x) && std::isfinite(y) && std::isfinite(z); }
    double max_abs() const { return std::max(std::fabs(x), std::max(std::fabs(y), std::fabs(z))); }

    Point3d point() const { return Point3d(x, y, z); }
    Vec3d vec() const { return Vec3d(x, y, z); }
};

inline V3 nan3() {
    const double n = std::numeric_limits<double>::quiet_NaN();
    return V3(n, n, n);
}

// v over its length, scaled first so that tiny and huge vectors keep their
// direction; false (u untouched) for a zero or non-finite vector.
inline bool unit(const V3 &v, V3 &u) {
    const double m = v.max_abs();
    if (!(m > 0) || !std::isfinite(m)) return false;
    const V3 s = v * (1 / m);
    u = s * (1 / s.norm());
    return true;
}

// A direction kept unit length when it can be: otherwise as given.
inline V3 unit_or_same(const V3 &v) {
    V3 u = v;
    unit(v, u);
    return u;
}

// A stored normal or direction is usable when it is unit length.
inline bool is_unit(const V3 &v) { return v.finite() && std::fabs(v.dot(v) - 1) < 1e-9; }

// R v and R p + t of a pose.
inline V3 rotate_by(const Pose3DRT &pose, const V3 &v) {
    const double *e = pose.data();
    return V3(e[0] * v.x + e[1] * v.y + e[2] * v.z, e[4] * v.x + e[5] * v.y + e[6] * v.z,
              e[8] * v.x + e[9] * v.y + e[10] * v.z);
}
inline V3 move_by(const Pose3DRT &pose, const V3 &p) {
    const double *e = pose.data();
    return rotate_by(pose, p) + V3(e[3], e[7], e[11]);
}
inline V3 translation_of(const Pose3DRT &pose) {
    const double *e = pose.data();
    return V3(e[3], e[7], e[11]);
}

}  // namespace detail
}  // namespace zenv
