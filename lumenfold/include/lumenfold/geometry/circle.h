#pragma once

#include "lumenfold/geometry/exports.h"
#include "lumenfold/geometry/igeometry.h"
#include "lumenfold/geometry/point.h"

namespace lumenfold {
namespace geometry {

// A circle: centre and radius. A negative radius raises
// std::invalid_argument; area and perimeter are computed in double and
// rounded once.
struct LUMENFOLD_EXPORTS Circle2f final : public IGeometry {
    typedef Point2f Point;

    Circle2f() : center(), radius(0.0f) {}
    Circle2f(Point center, float radius);

    bool operator==(const Circle2f &other) const;
    IGeometry::GeometryType type() const override;
    float area() const;
    float perimeter() const;

    Point center;
    float radius;
};

// A circle with an int centre; the radius stays a float.
struct LUMENFOLD_EXPORTS Circle2i final : public IGeometry {
    typedef Point2i Point;

    Circle2i() : center(), radius(0.0f) {}
    Circle2i(Point center, float radius);

    bool operator==(const Circle2i &other) const;
    IGeometry::GeometryType type() const override;
    float area() const;
    float perimeter() const;

    Point center;
    float radius;
};

}  // namespace geometry
}  // namespace lumenfold
