#pragma once

// Rotation by an angle, [[cos, -sin], [sin, cos]] on (x, y), in double. An
// angle that is the float nearest a multiple of pi/2 turns exactly, so
// quarter turns give exact corners.

#include <cmath>

namespace lumenfold {
namespace geometry {
namespace detail {

constexpr double kHalfPi = 1.57079632679489661923;
constexpr double kPi = 3.14159265358979323846;

// True when `angle` is the float nearest k * pi/2; k is set then.
inline bool quarter_turns(float angle, long &k) {
    const double a = angle;
    if (!std::isfinite(a)) return false;
    const double n = std::nearbyint(a / kHalfPi);
    if (std::fabs(n) >= 1e6 || static_cast<float>(n * kHalfPi) != angle) return false;
    k = static_cast<long>(n);
    return true;
}

struct Rotation {
    double c;
    double s;

    explicit Rotation(float angle) {
        long k = 0;
        if (quarter_turns(angle, k)) {
            const long q = ((k % 4) + 4) % 4;
            static const double cs[4][2] = {{1, 0}, {0, 1}, {-1, 0}, {0, -1}};
            c = cs[q][0];
            s = cs[q][1];
        } else {
            c = std::cos(static_cast<double>(angle));
            s = std::sin(static_cast<double>(angle));
        }
    }
    double x(double u, double v) const { return c * u - s * v; }
    double y(double u, double v) const { return s * u + c * v; }
};

}  // namespace detail
}  // namespace geometry
}  // namespace lumenfold
