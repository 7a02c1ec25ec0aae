// Free operators that mix point and vector classes (point_operators.h):
// float results in single precision from the widened int operand, int
// results wrapping modulo 2^32.

#include "lumenfold/geometry/point_operators.h"

#include "detail/integer.h"

namespace lumenfold {
namespace geometry {

// Elements are compared exactly, with no tolerance: -0 equals +0, and a NaN coordinate makes the
// pair unequal.
bool operator==(const Vector2f &v, const Point2f &p) { return v.x == p.x && v.y == p.y; }
bool operator==(const Vector2i &v, const Point2i &p) { return v.x == p.x && v.y == p.y; }

Point2f operator+(const Vector2f &v, const Point2f &p) { return Point2f(p.x + v.x, p.y + v.y); }
// detail::add does the wrapping, since plain signed overflow would be undefined: 2147483647 + 1
// becomes -2147483648.
Point2i operator+(const Vector2i &v, const Point2i &p) {
    return Point2i(detail::add(p.x, v.x), detail::add(p.y, v.y));
}
// The int is rounded to float before the addition, so above 2^24 it can change: 16777217 enters
// the sum as 16777216.
Point2f operator+(const Point2i &p, const Vector2f &v) {
    return Point2f(static_cast<float>(p.x) + v.x, static_cast<float>(p.y) + v.y);
}
Point2f operator+(const Vector2f &v, const Point2i &p) {
    return Point2f(v.x + static_cast<float>(p.x), v.y + static_cast<float>(p.y));
}

// The difference of two points is a displacement, hence a vector; adding it to b leads back to a,
// up to rounding.
Vector2f operator-(const Point2f &a, const Point2f &b) { return Vector2f(a.x - b.x, a.y - b.y); }
Vector2i operator-(const Point2i &a, const Point2i &b) {
    return Vector2i(detail::sub(a.x, b.x), detail::sub(a.y, b.y));
}
Point2f operator-(const Point2i &p, const Vector2f &v) {
    return Point2f(static_cast<float>(p.x) - v.x, static_cast<float>(p.y) - v.y);
}
Vector2f operator-(const Point2f &a, const Point2i &b) {
    return Vector2f(a.x - static_cast<float>(b.x), a.y - static_cast<float>(b.y));
}

Point2f operator*(const float &s, const Point2f &p) { return Point2f(s * p.x, s * p.y); }
// Int times int stays int and wraps; only a float factor moves the result to the float classes.
Point2i operator*(const int32_t &s, const Point2i &p) { return Point2i(detail::mul(s, p.x), detail::mul(s, p.y)); }
Vector2f operator*(const float &s, const Vector2f &v) { return Vector2f(s * v.x, s * v.y); }
Vector2i operator*(const int32_t &s, const Vector2i &v) {
    return Vector2i(detail::mul(s, v.x), detail::mul(s, v.y));
}
Point2f operator*(const Point2i &p, const float &s) {
    return Point2f(static_cast<float>(p.x) * s, static_cast<float>(p.y) * s);
}
Point2f operator*(const float &s, const Point2i &p) {
    return Point2f(s * static_cast<float>(p.x), s * static_cast<float>(p.y));
}
// The result is a float vector so that fractions survive: (3, 5) * 0.5f gives (1.5, 2.5), where an
// int result would have to drop the halves.
Vector2f operator*(const Vector2i &v, const float &s) {
    return Vector2f(static_cast<float>(v.x) * s, static_cast<float>(v.y) * s);
}
Vector2f operator*(const float &s, const Vector2i &v) {
    return Vector2f(s * static_cast<float>(v.x), s * static_cast<float>(v.y));
}

}  // namespace geometry
}  // namespace lumenfold
