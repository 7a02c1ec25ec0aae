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

// The angle of a shape symmetric under a half turn (a rectangle, an
// ellipse), turned by a further quarter turn when `quarter` is set, reduced
// into [0, pi): rounded once, quarter turns exact.
inline float half_turn_angle(float angle, bool quarter) {
    long k = 0;
    if (quarter_turns(angle, k)) return ((k + (quarter ? 1 : 0)) % 2 == 0) ? 0.0f : 1.5707964f;
    double r = std::fmod(static_cast<double>(angle) + (quarter ? kHalfPi : 0.0), kPi);
    if (r < 0.0) r += kPi;
    const float f = static_cast<float>(r);
    return f >= static_cast<float>(kPi) ? 0.0f : f;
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
