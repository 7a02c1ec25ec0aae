#pragma once

#include "lumenfold/geometry/exports.h"
#include "lumenfold/geometry/igeometry.h"
#include "lumenfold/geometry/point.h"
#include "lumenfold/geometry/radian.h"
#include "lumenfold/geometry/size.h"

namespace lumenfold {
namespace geometry {

struct Rect2f;
struct Segment2f;

// An ellipse: centre, the semi-axes w (along the angle) and h, and the
// angle. Negative semi-axes raise std::invalid_argument. Computations run in
// double and round once.
struct LUMENFOLD_EXPORTS Ellipse2f final : public IGeometry {
    typedef Point2f Point;
    typedef Size2f Axis;
    typedef Rect2f Rect;
    typedef Segment2f Focus;

    Ellipse2f() : center(), axis(), radian(0.0f) {}
    Ellipse2f(Point center, float w, float h, Radian radian = Radian(0.0f));
    Ellipse2f(Point center, Axis axis, Radian radian = Radian(0.0f));
    // Centre, the end of the first semi-axis (w and the angle), the end of
    // the second (h).
    Ellipse2f(const Point &center, const Point &end_w, const Point &end_h);
    // x^2/a^2 + y^2/b^2 = c about `center`: semi-axes a*sqrt(c) and
    // b*sqrt(c), angle 0. Negative a, b or c raise std::invalid_argument.
    Ellipse2f(float a, float b, float c = 1.0f, Point center = Point());

    bool operator==(const Ellipse2f &other) const;
    IGeometry::GeometryType type() const override;
    // The two foci on the major axis, the one behind the centre first.
    Segment2f focus() const;
    // The eccentricity sqrt(1 - (minor/major)^2); 0 for a point ellipse.
    float ecc() const;
    float area() const { return (axis.h * axis.w) * 3.1415927f; }
    // The axis-aligned box of the turned ellipse.
    Rect2f bounding_box() const;
    // Makes w >= h and the angle lie in [0, pi), keeping the shape.
    Ellipse2f &correct();

    Point center;
    Axis axis;
    Radian radian;
};

}  // namespace geometry
}  // namespace lumenfold
