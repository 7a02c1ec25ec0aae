// Arcs: construction, equality and normalisation of the angles.
#include "lumenfold/geometry/arc.h"

#include <cmath>
#include <stdexcept>

#include "detail/validate.h"

namespace lumenfold {
namespace geometry {

Arc2f::Arc2f(Point c, float r, Radian start, Radian end) : center(c), radius(r), start_angle(start), end_angle(end) {
    // The check runs after the members are filled in; a throw from it here still ends the
    // construction, so no caller receives the arc.
    detail::require_non_negative(r, "Arc2f: the radius must not be negative");
}

bool Arc2f::operator==(const Arc2f &other) const {
    return center == other.center && radius == other.radius && start_angle == other.start_angle &&
           end_angle == other.end_angle;
}

IGeometry::GeometryType Arc2f::type() const { return kArc2f; }

Arc2f &Arc2f::norm(float period) {
    // Written as a negated comparison so that a NaN period, for which `period > 0.0f` is false, is
    // refused together with zero and negative values. Positive infinity passes that test and needs
    // its own.
    if (!(period > 0.0f) || std::isinf(period))
        throw std::invalid_argument("Arc2f::norm: the period must be a positive finite number");
    const Radian start = start_angle.norm(period);
    const Radian end = end_angle.norm(period);
    start_angle = start;
    end_angle = end;
    return *this;
}

}  // namespace geometry
}  // namespace lumenfold
