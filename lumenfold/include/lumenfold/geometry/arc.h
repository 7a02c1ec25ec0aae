#pragma once

#include "lumenfold/geometry/exports.h"
#include "lumenfold/geometry/igeometry.h"
#include "lumenfold/geometry/point.h"
#include "lumenfold/geometry/radian.h"

namespace lumenfold {
namespace geometry {

// A circular arc from start_angle to end_angle, counted from +x toward +y. A
// negative radius raises std::invalid_argument.
struct LUMENFOLD_EXPORTS Arc2f final : public IGeometry {
    typedef Point2f Point;

    Arc2f() : center(), radius(0.0f), start_angle(0.0f), end_angle(0.0f) {}
    Arc2f(Point center, float radius, Radian start_angle, Radian end_angle);

    bool operator==(const Arc2f &other) const;
    IGeometry::GeometryType type() const override;
    // The swept angle, end minus start, in [0, 2*pi).
    Radian angle() const { return Radian(end_angle.radian - start_angle.radian).norm(6.2831855f); }
    float length() const { return angle().radian * radius; }
    // Maps both angles into [0, period) and returns this arc; a period that is
    // not positive and finite raises std::invalid_argument.
    Arc2f &norm(float period = 6.2831855f);

    Point center;
    float radius;
    Radian start_angle;
    Radian end_angle;
};

}  // namespace geometry
}  // namespace lumenfold
