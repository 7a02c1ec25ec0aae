#pragma once

#include "lumenfold/geometry/exports.h"
#include "lumenfold/geometry/igeometry.h"

namespace lumenfold {
namespace geometry {

struct Point2i;
struct Vector2f;
struct Vector2i;

// A point with float coordinates. Arithmetic is single precision; equality
// is exact; the product of two points is their dot product.
struct LUMENFOLD_EXPORTS Point2f final : public IGeometry {
    typedef float Elem;
    typedef Vector2f Vector;

    Point2f() : x(0), y(0) {}
    explicit Point2f(const Point2i &p);
    Point2f(const Elem &x, const Elem &y);
    explicit Point2f(const Vector &v);

    bool operator==(const Point2f &other) const;
    bool operator==(const Vector &v) const;
    Point2f operator+(const Vector &v) const;
    Point2f operator-(const Vector &v) const;
    Point2f operator*(Elem s) const;
    Point2f operator/(Elem s) const;
    Point2f &operator+=(const Vector &v);
    Point2f &operator-=(const Vector &v);
    Point2f &operator*=(Elem s);
    Point2f &operator/=(Elem s);
    Elem operator*(const Point2f &other) const;

    IGeometry::GeometryType type() const override;

    Elem x;
    Elem y;
};

// A point with int coordinates. Sums, differences and products wrap modulo
// 2^32; division rounds to nearest, ties away from zero, and raises
// ZeroDivisionError for a zero divisor and for INT_MIN / -1.
struct LUMENFOLD_EXPORTS Point2i final : public IGeometry {
    typedef int Elem;
    typedef Vector2i Vector;

    Point2i() : x(0), y(0) {}
    Point2i(const Elem &x, const Elem &y);
    explicit Point2i(const Vector &v);

    bool operator==(const Point2i &other) const;
    bool operator==(const Vector &v) const;
    Point2i operator+(const Vector &v) const;
    Point2i operator-(const Vector &v) const;
    Point2i operator*(Elem s) const;
    Point2i operator/(Elem s) const;
    Point2i &operator+=(const Vector &v);
    Point2i &operator-=(const Vector &v);
    Point2i &operator*=(Elem s);
    Point2i &operator/=(Elem s);
    Elem operator*(const Point2i &other) const;

    IGeometry::GeometryType type() const override;

    Elem x;
    Elem y;
};

}  // namespace geometry
}  // namespace lumenfold
