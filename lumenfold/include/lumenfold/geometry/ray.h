#pragma once

#include "lumenfold/geometry/exports.h"
#include "lumenfold/geometry/igeometry.h"
#include "lumenfold/geometry/point.h"
#include "lumenfold/geometry/radian.h"
#include "lumenfold/geometry/vector.h"

namespace lumenfold {
namespace geometry {

struct Line2f;

// A ray: a start point and a direction (not normalised). The two-point form
// points from the first point through the second.
struct LUMENFOLD_EXPORTS Ray2f final : public IGeometry {
    typedef Point2f Point;
    typedef Vector2f Vector;
    typedef Line2f Line;

    Ray2f(Point start, const Vector &direction);
    Ray2f(const Point &start, const Point &through);

    IGeometry::GeometryType type() const override;
    // The direction's azimuth in (-pi, pi].
    Radian azimuth() const;
    // The line through start along direction.
    Line2f in_line() const;

    Point start;
    Vector direction;
};

// The int ray; the two-point direction is the exact difference, saturated at
// the int range.
struct LUMENFOLD_EXPORTS Ray2i final : public IGeometry {
    typedef Point2i Point;
    typedef Vector2i Vector;

    Ray2i(Point start, const Vector &direction);
    Ray2i(const Point &start, const Point &through);

    IGeometry::GeometryType type() const override;
    Radian azimuth() const;
    Line2f in_line() const;

    Point start;
    Vector direction;
};

}  // namespace geometry
}  // namespace lumenfold
