// Rays: construction, azimuth and the carrying line.
#include "lumenfold/geometry/ray.h"

#include <cmath>
#include <cstdint>

#include "detail/rounding.h"
#include "lumenfold/geometry/line.h"

namespace lumenfold {
namespace geometry {

namespace {

// The line through the start along the direction (see line.h), in double.
template <class P, class V>
Line2f line_along(const P &p, const V &d) {
    const double px = p.x, py = p.y, dx = d.x, dy = d.y;
    // Start (1, 2) and direction (3, 4) give a = 4, b = -3, c = 3*2 - 4*1 = 2, and the start
    // satisfies 4*1 - 3*2 + 2 = 0. A zero direction gives a = b = 0, which describes no line.
    return Line2f(detail::to_float(dy), detail::to_float(-dx), detail::to_float(dx * py - dy * px));
}

template <class V>
Radian direction_azimuth(const V &d) {
    // Adding 0.0 turns -0.0 into +0.0, so direction (-1, -0.0) gives pi and not -pi, and a zero
    // direction gives 0 whatever the signs of its zeros.
    return Radian(detail::to_float(std::atan2(static_cast<double>(d.y) + 0.0, static_cast<double>(d.x) + 0.0)));
}

}  // namespace

Ray2f::Ray2f(Point start_point, const Vector &dir) : start(start_point), direction(dir) {}

// The direction is the plain difference, not a unit vector: from (1, 1) through (4, 5) it is (3,
// 4). Equal points give a zero direction.
Ray2f::Ray2f(const Point &start_point, const Point &through)
    : start(start_point),
      direction(detail::to_float(static_cast<double>(through.x) - start_point.x),
                detail::to_float(static_cast<double>(through.y) - start_point.y)) {}

IGeometry::GeometryType Ray2f::type() const { return kRay2f; }
Radian Ray2f::azimuth() const { return direction_azimuth(direction); }
Line2f Ray2f::in_line() const { return line_along(start, direction); }

Ray2i::Ray2i(Point start_point, const Vector &dir) : start(start_point), direction(dir) {}

// The difference is taken in 64 bits because it can leave the int range: from -2000000000 to
// 2000000000 it is 4000000000. saturate then brings it back to a coordinate.
Ray2i::Ray2i(const Point &start_point, const Point &through)
    : start(start_point),
      direction(detail::saturate(static_cast<std::int64_t>(through.x) - start_point.x),
                detail::saturate(static_cast<std::int64_t>(through.y) - start_point.y)) {}

IGeometry::GeometryType Ray2i::type() const { return kRay2i; }
Radian Ray2i::azimuth() const { return direction_azimuth(direction); }
Line2f Ray2i::in_line() const { return line_along(start, direction); }

}  // namespace geometry
}  // namespace lumenfold
