// Segments: construction, length, point test, azimuth and the carrying line.
#include "lumenfold/geometry/segment.h"

#include <cmath>

#include "detail/rounding.h"
#include "detail/validate.h"
#include "lumenfold/geometry/line.h"

namespace lumenfold {
namespace geometry {

namespace {

// first + unit(direction) * length, in double.
template <class P, class V>
P far_end(const P &first, const V &direction, float length, const char *what) {
    // The length is checked first, so a negative one is refused even when the direction is zero.
    detail::require_non_negative(length, what);
    const double dx = direction.x, dy = direction.y;
    const double norm = std::hypot(dx, dy);
    P end = first;
    // A zero direction has no unit vector and would divide by 0; the end then falls on the first
    // point, whatever the length.
    if (norm == 0.0) return end;
    // First point (1, 2), direction (3, 4) and length 10 give norm 5 and the end (1 + 0.6*10, 2 +
    // 0.8*10) = (7, 10). For integer points the end is brought to whole coordinates, so length()
    // may differ from the length asked for.
    detail::to_coord(static_cast<double>(first.x) + dx / norm * static_cast<double>(length), end.x);
    detail::to_coord(static_cast<double>(first.y) + dy / norm * static_cast<double>(length), end.y);
    return end;
}

template <class S>
float segment_length(const S &s) {
    // Both coordinates are widened before subtracting, so integer ends far apart cannot overflow.
    const double dx = static_cast<double>(s.second.x) - static_cast<double>(s.first.x);
    const double dy = static_cast<double>(s.second.y) - static_cast<double>(s.first.y);
    return detail::to_float(std::hypot(dx, dy));
}

template <class S>
Radian segment_azimuth(const S &s) {
    const double dx = static_cast<double>(s.second.x) - static_cast<double>(s.first.x);
    const double dy = static_cast<double>(s.second.y) - static_cast<double>(s.first.y);
    // Adding 0.0 removes a negative zero, which arises when y goes from 0.0 to -0.0; a segment
    // pointing left would otherwise get -pi in place of pi. Coincident ends give 0.
    return Radian(detail::to_float(std::atan2(dy + 0.0, dx + 0.0)));
}

}  // namespace

Segment2f::Segment2f(const Segment2i &other)
    : std::pair<Point2f, Point2f>(Point2f(other.first), Point2f(other.second)) {}

// The order of the points is kept and matters: azimuth() runs from the first to the second.
Segment2f::Segment2f(const Point &first_point, const Point &second_point)
    : std::pair<Point2f, Point2f>(first_point, second_point) {}

// far_end gets the parameter and not the member `first`, because the pair is not yet built while
// its arguments are computed.
Segment2f::Segment2f(const Point &first_point, const Vector &direction, const float &length)
    : std::pair<Point2f, Point2f>(
          first_point, far_end(first_point, direction, length, "Segment2f: the length must not be negative")) {}

IGeometry::GeometryType Segment2f::type() const { return kSegment2f; }
float Segment2f::length() const { return segment_length(*this); }
Line2f Segment2f::in_line() const { return Line2f(first, second); }
Radian Segment2f::azimuth() const { return segment_azimuth(*this); }
bool Segment2f::is_point() const { return first == second; }

Segment2i::Segment2i(const Point &first_point, const Point &second_point)
    : std::pair<Point2i, Point2i>(first_point, second_point) {}

Segment2i::Segment2i(const Point &first_point, const Vector &direction, const float &length)
    : std::pair<Point2i, Point2i>(
          first_point, far_end(first_point, direction, length, "Segment2i: the length must not be negative")) {}

IGeometry::GeometryType Segment2i::type() const { return kSegment2i; }
float Segment2i::length() const { return segment_length(*this); }
Line2f Segment2i::in_line() const { return Line2f(*this); }
Radian Segment2i::azimuth() const { return segment_azimuth(*this); }
bool Segment2i::is_point() const { return first == second; }

}  // namespace geometry
}  // namespace lumenfold
