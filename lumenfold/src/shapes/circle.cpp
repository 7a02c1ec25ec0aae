// Circles and ellipses: construction, measures, foci, eccentricity, bounding
// boxes and the corrected form.
#include "lumenfold/geometry/circle.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "detail/rotation.h"
#include "detail/rounding.h"
#include "detail/validate.h"
#include "lumenfold/geometry/ellipse.h"
#include "lumenfold/geometry/rect.h"
#include "lumenfold/geometry/segment.h"

namespace lumenfold {
namespace geometry {

namespace {

// The product groups from the left, as (kPi * r) * r, so r * r is never formed on its own as a
// float, where a large radius could overflow early.
float circle_area(float r) { return detail::to_float(detail::kPi * r * r); }
// The literal 2.0 keeps the whole product in double, and to_float narrows it once at the end. Both
// circle types share these two helpers, so their measures agree for equal radii.
float circle_perimeter(float r) { return detail::to_float(2.0 * detail::kPi * r); }

constexpr const char *kNegativeAxes = "Ellipse2f: the semi-axes must not be negative";

}  // namespace

Circle2f::Circle2f(Point c, float r) : center(c), radius(r) {
    detail::require_non_negative(r, "Circle2f: the radius must not be negative");
}
bool Circle2f::operator==(const Circle2f &other) const {
    return center == other.center && radius == other.radius;
}
IGeometry::GeometryType Circle2f::type() const { return kCircle2f; }
float Circle2f::area() const { return circle_area(radius); }
float Circle2f::perimeter() const { return circle_perimeter(radius); }

Circle2i::Circle2i(Point c, float r) : center(c), radius(r) {
    detail::require_non_negative(r, "Circle2i: the radius must not be negative");
}
bool Circle2i::operator==(const Circle2i &other) const {
    return center == other.center && radius == other.radius;
}
IGeometry::GeometryType Circle2i::type() const { return kCircle2i; }
float Circle2i::area() const { return circle_area(radius); }
float Circle2i::perimeter() const { return circle_perimeter(radius); }

Ellipse2f::Ellipse2f(Point c, float w, float h, Radian r) : center(c), axis(w, h), radian(r) {
    detail::require_non_negative(w, kNegativeAxes);
    detail::require_non_negative(h, kNegativeAxes);
}

Ellipse2f::Ellipse2f(Point c, Axis a, Radian r) : center(c), axis(a), radian(r) {
    detail::require_non_negative(a.w, kNegativeAxes);
    detail::require_non_negative(a.h, kNegativeAxes);
}

// Builds the ellipse from its centre and the end points of its two semi-axes. Only end_w sets the
// angle; end_h gives nothing but a length, so an end_h that is not perpendicular to end_w does not
// skew the result. With c (0, 0), end_w (3, 4) and end_h (0, 2) the semi-axes are 5 and 2 and the
// angle is atan2(4, 3), about 0.927. Lengths from hypot cannot be negative, so no sign check is
// needed.
Ellipse2f::Ellipse2f(const Point &c, const Point &end_w, const Point &end_h) : center(c), radian(0.0f) {
    const double ux = static_cast<double>(end_w.x) - c.x, uy = static_cast<double>(end_w.y) - c.y;
    const double vx = static_cast<double>(end_h.x) - c.x, vy = static_cast<double>(end_h.y) - c.y;
    axis = Size2f(detail::to_float(std::hypot(ux, uy)), detail::to_float(std::hypot(vx, vy)));
    // Adding 0.0 turns a negative zero into a positive one. Without it atan2 could answer -pi
    // instead of pi for a leftward axis, or pi instead of 0 when end_w coincides with the centre.
    radian = Radian(detail::to_float(std::atan2(uy + 0.0, ux + 0.0)));
}

// Takes the form (x/a)^2 + (y/b)^2 = c, unrotated about `point`: dividing by c shows that the
// semi-axes are a and b times the square root of c. For a = 3, b = 2, c = 4 they are 6 and 4; c =
// 0 shrinks both to zero.
Ellipse2f::Ellipse2f(float a, float b, float c, Point point) : center(point), radian(0.0f) {
    detail::require_non_negative(a, "Ellipse2f: a and b must not be negative");
    detail::require_non_negative(b, "Ellipse2f: a and b must not be negative");
    detail::require_non_negative(c, "Ellipse2f: c must not be negative");
    const double root = std::sqrt(static_cast<double>(c));
    axis = Size2f(detail::to_float(a * root), detail::to_float(b * root));
}

bool Ellipse2f::operator==(const Ellipse2f &other) const {
    return center == other.center && axis == other.axis && radian == other.radian;
}

IGeometry::GeometryType Ellipse2f::type() const { return kEllipse2f; }

Segment2f Ellipse2f::focus() const {
    const double w = axis.w, h = axis.h;
    // The absolute value lets either semi-axis be the longer one: 3 and 5 give f = 4, just as 5
    // and 3 do. Equal axes give f = 0, and both ends of the segment fall on the centre.
    const double f = std::sqrt(std::fabs(w * w - h * h));
    const detail::Rotation rot(radian.radian);
    // The unit vector of the major axis: w's direction, or h's when h > w.
    const double ux = w >= h ? rot.x(1, 0) : rot.x(0, 1);
    const double uy = w >= h ? rot.y(1, 0) : rot.y(0, 1);
    const double cx = center.x, cy = center.y;
    return Segment2f(Point2f(detail::to_float(cx - f * ux), detail::to_float(cy - f * uy)),
                     Point2f(detail::to_float(cx + f * ux), detail::to_float(cy + f * uy)));
}

float Ellipse2f::ecc() const {
    const double major = std::max(axis.w, axis.h), minor = std::min(axis.w, axis.h);
    // Both axes are zero here, and the division below would yield NaN; such a point counts as a
    // circle, with eccentricity 0.
    if (major == 0.0) return 0.0f;
    const double q = minor / major;
    // With non-negative axes q lies between 0 and 1, so the root is real. Axes 3 and 5 give q =
    // 0.6 and the result 0.8; a single zero axis gives 1.
    return detail::to_float(std::sqrt(1.0 - q * q));
}

Rect2f Ellipse2f::bounding_box() const {
    const detail::Rotation rot(radian.radian);
    const double w = axis.w, h = axis.h;
    // Half the width of the rotated ellipse: the largest x offset combines what each semi-axis
    // contributes along x. With rot.c = 0 and rot.s = 1, axes 3 and 1 give ex = 1 and ey = 3, so
    // the extents change places.
    const double ex = std::hypot(w * rot.c, h * rot.s);
    const double ey = std::hypot(w * rot.s, h * rot.c);
    Rect2f box;
    box.min_corner = Point2f(detail::to_float(center.x - ex), detail::to_float(center.y - ey));
    box.size = Size2f(detail::to_float(2.0 * ex), detail::to_float(2.0 * ey));
    return box;
}

Ellipse2f &Ellipse2f::correct() {
    // Decided before the exchange, because half_turn_angle must also know whether the axes traded
    // places; testing again after std::swap would give false. Equal axes are left as they are.
    const bool swap = axis.w < axis.h;
    if (swap) std::swap(axis.w, axis.h);
    radian = Radian(detail::half_turn_angle(radian.radian, swap));
    return *this;
}

}  // namespace geometry
}  // namespace lumenfold
