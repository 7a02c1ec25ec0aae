#pragma once

#include <utility>

#include "lumenfold/geometry/exports.h"
#include "lumenfold/geometry/igeometry.h"
#include "lumenfold/geometry/point.h"
#include "lumenfold/geometry/radian.h"
#include "lumenfold/geometry/vector.h"

namespace lumenfold {
namespace geometry {

struct Line2f;
struct Segment2i;

// A line segment: its pair base holds the two end points, first then second.
// Measures are computed in double from the coordinates and rounded once; the
// azimuth is the direction from first to second in (-pi, pi]; a segment is a
// point when its ends are equal.
struct LUMENFOLD_EXPORTS Segment2f final : public std::pair<Point2f, Point2f>, public IGeometry {
    typedef Point2f Point;
    typedef Vector2f Vector;
    typedef Line2f Line;

    Segment2f() : std::pair<Point2f, Point2f>() {}
    explicit Segment2f(const Segment2i &other);
    Segment2f(const Point &first, const Point &second);
    // second = first + unit(direction) * length; a zero direction gives a
    // point. A negative length raises std::invalid_argument.
    Segment2f(const Point &first, const Vector &direction, const float &length);

    IGeometry::GeometryType type() const override;
    float length() const;
    Line2f in_line() const;
    Radian azimuth() const;
    bool is_point() const;
};

// The int segment; the point-direction-length form rounds the far end to
// nearest, ties away from zero (saturating at the int range).
struct LUMENFOLD_EXPORTS Segment2i final : public std::pair<Point2i, Point2i>, public IGeometry {
    typedef Point2i Point;
    typedef Vector2i Vector;

    Segment2i() : std::pair<Point2i, Point2i>() {}
    Segment2i(const Point &first, const Point &second);
    Segment2i(const Point &first, const Vector &direction, const float &length);

    IGeometry::GeometryType type() const override;
    float length() const;
    Line2f in_line() const;
    Radian azimuth() const;
    bool is_point() const;
};

}  // namespace geometry
}  // namespace lumenfold
