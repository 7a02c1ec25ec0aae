#pragma once

#include "lumenfold/geometry/exports.h"
#include "lumenfold/geometry/igeometry.h"
#include "lumenfold/geometry/point.h"
#include "lumenfold/geometry/radian.h"
#include "lumenfold/geometry/vector.h"

namespace lumenfold {
namespace geometry {

struct Segment2f;
struct Segment2i;

// The line a*x + b*y + c = 0, coefficients as given or as computed (never
// normalised). A line built from p and q (or from p and a direction d) has
// a = dy, b = -dx, c = dx*p.y - dy*p.x: its azimuth is the direction from p
// to q. Everything is computed in double and rounded once.
struct LUMENFOLD_EXPORTS Line2f final : public IGeometry {
    typedef float Elem;
    typedef Point2f Point;
    typedef Vector2f Vector;
    typedef Segment2f Segment;

    Line2f(Elem a, Elem b, Elem c);
    Line2f(const Point &p, const Point &q);
    Line2f(const Point &p, const Vector &direction);
    explicit Line2f(const Segment &segment);
    explicit Line2f(const Segment2i &segment);

    IGeometry::GeometryType type() const override;
    // The point of the line nearest the origin.
    Point2f passing_point() const;
    // The direction (-b, a) in (-pi, pi].
    Radian azimuth() const;
    // The point of the line at this x (y for intersection_by_y); a line
    // parallel to the query gives IEEE infinities or NaN.
    Point2f intersection_by_x(Elem x) const;
    Point2f intersection_by_y(Elem y) const;

    Elem a;
    Elem b;
    Elem c;
};

}  // namespace geometry
}  // namespace lumenfold
