#pragma once

#include "lumenfold/geometry/exports.h"
#include "lumenfold/geometry/igeometry.h"
#include "lumenfold/geometry/point.h"
#include "lumenfold/geometry/size.h"

namespace lumenfold {
namespace geometry {

struct Rect2i;
struct Ring2f;
struct Ring2i;

// An axis-aligned rectangle: its minimum corner and its size. The two-point
// form takes the corners in any order. A negative width or height raises
// std::invalid_argument. Measures and corners of Rect2f are single
// precision; to_ring gives the closed ring xmin_ymin, xmin_ymax, xmax_ymax,
// xmax_ymin, xmin_ymin (the library's result orientation).
struct LUMENFOLD_EXPORTS Rect2f final : public IGeometry {
    typedef float Elem;
    typedef Point2f Point;
    typedef Size2f Size;
    typedef Ring2f Ring;

    Rect2f() : min_corner(), size() {}
    explicit Rect2f(const Rect2i &other);
    Rect2f(Point min_corner, Size size);
    Rect2f(Point min_corner, const Elem &w, const Elem &h);
    Rect2f(const Point &corner1, const Point &corner2);

    bool operator==(const Rect2f &other) const;
    IGeometry::GeometryType type() const override;
    Point xmin_ymin() const;
    Point xmax_ymin() const;
    Point xmax_ymax() const;
    Point xmin_ymax() const;
    Elem area() const;
    Elem perimeter() const;
    Elem long_side() const;
    Elem short_side() const;
    Ring to_ring() const;

    Point min_corner;
    Size size;
};

// The int rectangle: corners and measures wrap modulo 2^32 (the unsigned
// size is added to the signed corner).
struct LUMENFOLD_EXPORTS Rect2i final : public IGeometry {
    typedef int Elem;
    typedef Point2i Point;
    typedef Size2i Size;
    typedef Ring2i Ring;

    Rect2i() : min_corner(), size() {}
    Rect2i(Point min_corner, Size size);
    Rect2i(Point min_corner, const Elem &w, const Elem &h);
    Rect2i(const Point &corner1, const Point &corner2);

    bool operator==(const Rect2i &other) const;
    IGeometry::GeometryType type() const override;
    Point xmin_ymin() const;
    Point xmax_ymin() const;
    Point xmax_ymax() const;
    Point xmin_ymax() const;
    Elem area() const;
    Elem perimeter() const;
    Elem long_side() const;
    Elem short_side() const;
    Ring to_ring() const;

    Point min_corner;
    Size size;
};

}  // namespace geometry
}  // namespace lumenfold
