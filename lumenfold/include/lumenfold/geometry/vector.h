#pragma once

#include "lumenfold/geometry/exports.h"
#include "lumenfold/geometry/igeometry.h"
#include "lumenfold/geometry/radian.h"

namespace lumenfold {
namespace geometry {

struct Point2f;
struct Point2i;
struct Vector2i;

// A displacement with float elements; arithmetic in single precision,
// equality exact, the product of two vectors is their dot product. The
// azimuth lies in (-pi, pi], measured from +x toward +y.
struct LUMENFOLD_EXPORTS Vector2f final : public IGeometry {
    typedef float Elem;
    typedef Point2f Point;

    Vector2f() : x(0), y(0) {}
    Vector2f(const Elem &x, const Elem &y);
    explicit Vector2f(const Point &p);
    explicit Vector2f(const Vector2i &v);
    Vector2f(const Vector2f &other) : IGeometry(other), x(other.x), y(other.y) {}
#ifndef SWIG
    Vector2f &operator=(const Vector2f &other) = default;
#endif

    bool operator==(const Vector2f &other) const;
    Vector2f operator-() const;
    Vector2f operator+(const Vector2f &other) const;
    Vector2f operator-(const Vector2f &other) const;
    Vector2f operator/(Elem s) const;
    Vector2f operator*(Elem s) const;
    Elem operator*(const Vector2f &other) const;
    Vector2f &operator+=(const Vector2f &other);
    Vector2f &operator-=(const Vector2f &other);
    Vector2f &operator*=(Elem s);
    Vector2f &operator/=(Elem s);

    IGeometry::GeometryType type() const override;
    Radian azimuth() const;
    float length() const;

    Elem x;
    Elem y;
};

// A displacement with int elements. Sums, differences, negation, scaling and
// the dot product wrap modulo 2^32; division rounds to nearest, ties away
// from zero, and raises ZeroDivisionError for a zero divisor and for
// INT_MIN / -1. The length is computed in double and returned as float.
struct LUMENFOLD_EXPORTS Vector2i final : public IGeometry {
    typedef int Elem;

    Vector2i() : x(0), y(0) {}
    Vector2i(const Elem &x, const Elem &y);
    explicit Vector2i(const Point2i &p);
    Vector2i(const Vector2i &other) : IGeometry(other), x(other.x), y(other.y) {}
#ifndef SWIG
    Vector2i &operator=(const Vector2i &other) = default;
#endif

    bool operator==(const Vector2i &other) const;
    Vector2i operator-() const;
    Vector2i operator+(const Vector2i &other) const;
    Vector2i operator-(const Vector2i &other) const;
    Vector2i operator/(Elem s) const;
    Vector2i operator*(Elem s) const;
    Elem operator*(const Vector2i &other) const;
    Vector2i &operator+=(const Vector2i &other);
    Vector2i &operator-=(const Vector2i &other);
    Vector2i &operator*=(Elem s);
    Vector2i &operator/=(Elem s);

    IGeometry::GeometryType type() const override;
    Radian azimuth() const;
    float length() const;

    Elem x;
    Elem y;
};

}  // namespace geometry
}  // namespace lumenfold
