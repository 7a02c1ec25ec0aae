// Points: construction, comparison and arithmetic with vectors and numbers,
// and the free operators that mix point and vector classes.
#include "lumenfold/geometry/point.h"

#include "detail/element.h"
#include "lumenfold/geometry/point_operators.h"
#include "lumenfold/geometry/vector.h"

namespace lumenfold {
namespace geometry {

// The members both point classes share; element arithmetic comes from
// detail/element.h, so each class gets its own precision and integer rules.
// Compound forms compute the whole result before they store it.
#define LUMENFOLD_POINT_MEMBERS(P)                                                                    \
    P::P(const Elem &x0, const Elem &y0) : x(x0), y(y0) {}                                            \
    P::P(const Vector &v) : x(v.x), y(v.y) {}                                                         \
    bool P::operator==(const P &other) const { return x == other.x && y == other.y; }                 \
    bool P::operator==(const Vector &v) const { return x == v.x && y == v.y; }                        \
    P P::operator+(const Vector &v) const { return P(elem::add(x, v.x), elem::add(y, v.y)); }         \
    P P::operator-(const Vector &v) const { return P(elem::sub(x, v.x), elem::sub(y, v.y)); }         \
    P P::operator*(Elem s) const { return P(elem::mul(x, s), elem::mul(y, s)); }                      \
    P P::operator/(Elem s) const { return P(elem::div(x, s), elem::div(y, s)); }                      \
    P &P::operator+=(const Vector &v) { return *this = *this + v; }                                   \
    P &P::operator-=(const Vector &v) { return *this = *this - v; }                                   \
    P &P::operator*=(Elem s) { return *this = *this * s; }                                            \
    P &P::operator/=(Elem s) { return *this = *this / s; }                                            \
    P::Elem P::operator*(const P &other) const { return elem::dot(x, y, other.x, other.y); }          \
    IGeometry::GeometryType P::type() const { return k##P; }

LUMENFOLD_POINT_MEMBERS(Point2f)
LUMENFOLD_POINT_MEMBERS(Point2i)

#undef LUMENFOLD_POINT_MEMBERS

Point2f::Point2f(const Point2i &p) : x(static_cast<float>(p.x)), y(static_cast<float>(p.y)) {}

Vector2f operator-(const Point2i &a, const Point2f &b) {
    return Vector2f(static_cast<float>(a.x) - b.x, static_cast<float>(a.y) - b.y);
}

}  // namespace geometry
}  // namespace lumenfold
