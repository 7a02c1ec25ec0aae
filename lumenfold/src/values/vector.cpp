// Vectors: construction, comparison, arithmetic, azimuth and length.
#include "lumenfold/geometry/vector.h"

#include <cmath>

#include "detail/element.h"
#include "lumenfold/geometry/point.h"

namespace lumenfold {
namespace geometry {

// The members both vector classes share (see point.cpp for the pattern).
// Azimuth and length are computed in double from the elements; adding +0.0
// maps a negative zero to +0, so the azimuth stays in (-pi, pi].
#define LUMENFOLD_VECTOR_MEMBERS(V)                                                                   \
    V::V(const Elem &x0, const Elem &y0) : x(x0), y(y0) {}                                            \
    bool V::operator==(const V &other) const { return x == other.x && y == other.y; }                 \
    V V::operator-() const { return V(elem::neg(x), elem::neg(y)); }                                  \
    V V::operator+(const V &other) const { return V(elem::add(x, other.x), elem::add(y, other.y)); }  \
    V V::operator-(const V &other) const { return V(elem::sub(x, other.x), elem::sub(y, other.y)); }  \
    V V::operator/(Elem s) const { return V(elem::div(x, s), elem::div(y, s)); }                      \
    V V::operator*(Elem s) const { return V(elem::mul(x, s), elem::mul(y, s)); }                      \
    V::Elem V::operator*(const V &other) const { return elem::dot(x, y, other.x, other.y); }          \
    V &V::operator+=(const V &other) { return *this = *this + other; }                                \
    V &V::operator-=(const V &other) { return *this = *this - other; }                                \
    V &V::operator*=(Elem s) { return *this = *this * s; }                                            \
    V &V::operator/=(Elem s) { return *this = *this / s; }                                            \
    IGeometry::GeometryType V::type() const { return k##V; }                                          \
    Radian V::azimuth() const {                                                                       \
        return Radian(static_cast<float>(std::atan2(static_cast<double>(y) + 0.0, static_cast<double>(x) + 0.0))); \
    }                                                                                                 \
    float V::length() const { return static_cast<float>(std::hypot(static_cast<double>(x), static_cast<double>(y))); }

// Each expansion defines the full member set for one class, so a change in the macro reaches both.
// The compound forms go through the binary operators, which build a new vector first; v += v
// therefore doubles both elements. atan2 takes y before x and picks the quadrant from both signs:
// (0, 1) gives pi/2, (-1, 0) gives pi, and the zero vector gives 0. Length is a float for the int
// class too, so (3, 4) gives 5 and (1, 1) about 1.414.
LUMENFOLD_VECTOR_MEMBERS(Vector2f)
LUMENFOLD_VECTOR_MEMBERS(Vector2i)

#undef LUMENFOLD_VECTOR_MEMBERS

Vector2f::Vector2f(const Point &p) : x(p.x), y(p.y) {}
// An int beyond 2^24 in magnitude may have no exact float and is then rounded: 16777217 becomes
// 16777216, so converting back need not give the same vector.
Vector2f::Vector2f(const Vector2i &v) : x(static_cast<float>(v.x)), y(static_cast<float>(v.y)) {}
// Both sides hold ints, so the elements are taken over without the rounding that the conversion to
// float can bring.
Vector2i::Vector2i(const Point2i &p) : x(p.x), y(p.y) {}

}  // namespace geometry
}  // namespace lumenfold
