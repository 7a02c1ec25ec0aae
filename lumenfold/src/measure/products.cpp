// Point and vector products, azimuths and the foot of a perpendicular.
// Float results are computed in double and rounded once; int results wrap
// modulo 2^32 like the int value types' own arithmetic.

#include <cmath>
#include <stdexcept>

#include "measure/measure.h"

namespace lumenfold {
namespace geometry {
namespace detail {

namespace {

template <class P>
float dot_f(const P &a, const P &b) {
    return static_cast<float>(double(a.x) * b.x + double(a.y) * b.y);
}
template <class P>
int dot_i(const P &a, const P &b) {
    return add(mul(a.x, b.x), mul(a.y, b.y));
}
Radian angle(double dx, double dy) { return Radian(static_cast<float>(std::atan2(dy, dx))); }

}  // namespace

float dot(const Point2f &a, const Point2f &b) { return dot_f(a, b); }
int dot(const Point2i &a, const Point2i &b) { return dot_i(a, b); }
float dot(const Vector2f &a, const Vector2f &b) { return dot_f(a, b); }
int dot(const Vector2i &a, const Vector2i &b) { return dot_i(a, b); }
float cross(const Point2f &a, const Point2f &b) { return static_cast<float>(double(a.x) * b.y - double(a.y) * b.x); }
int cross(const Point2i &a, const Point2i &b) { return sub(mul(a.x, b.y), mul(a.y, b.x)); }

// The direction from a to b.
Radian azimuth(const Point2f &a, const Point2f &b) { return angle(double(b.x) - a.x, double(b.y) - a.y); }
Radian azimuth(const Point2i &a, const Point2i &b) { return angle(double(b.x) - a.x, double(b.y) - a.y); }
// The turn from a to b, in (-pi, pi].
Radian azimuth(const Vector2f &a, const Vector2f &b) {
    return angle(double(a.x) * b.x + double(a.y) * b.y, double(a.x) * b.y - double(a.y) * b.x);
}
Radian azimuth(const Vector2i &a, const Vector2i &b) {
    return angle(double(a.x) * b.x + double(a.y) * b.y, double(a.x) * b.y - double(a.y) * b.x);
}
Radian azimuth(const Vector2f &a) { return a.azimuth(); }
Radian azimuth(const Vector2i &a) { return a.azimuth(); }

Point2f vertical(const Point2f &p, const Line2f &line) {
    const double a = line.a, b = line.b, c = line.c;
    const double n = a * a + b * b;
    if (n == 0) throw std::invalid_argument("vertical: the line has a = b = 0");
    const double d = (a * p.x + b * p.y + c) / n;
    return Point2f(static_cast<float>(p.x - d * a), static_cast<float>(p.y - d * b));
}
Point2f vertical(const Line2f &line, const Point2f &p) { return vertical(p, line); }

}  // namespace detail
}  // namespace geometry
}  // namespace lumenfold
