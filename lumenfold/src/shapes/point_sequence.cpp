// Line strings, rings and multi-points: construction and measures (by
// Boost.Geometry on a corrected double copy).
#include "lumenfold/geometry/point_sequence.h"

#include "bg/adapter.h"
#include "detail/rounding.h"

namespace lumenfold {
namespace geometry {

namespace {

// Measures the open path, with no edge from the last point back to the first: the four corners of
// a unit square give 3, where ring_perimeter gives 4.
template <class Points>
float line_string_length(const Points &points) {
    return detail::to_float(static_cast<double>(boost::geometry::length(bg::to_line_string(points))));
}

// Boost's area is signed by winding order, so the correction of the copy is what keeps a ring
// given in the opposite direction from coming out negative. The caller's points keep their order.
template <class Points>
float ring_area(const Points &points) {
    return detail::to_float(boost::geometry::area(bg::to_ring(points)));
}

// Counts the closing edge even when the ring is given without repeating its first point.
template <class Points>
float ring_perimeter(const Points &points) {
    return detail::to_float(static_cast<double>(boost::geometry::perimeter(bg::to_ring(points))));
}

// Appends without clearing, so `to` must start empty, as it does in the converting constructors.
// Order and repeated points are kept. The explicit value_type(p) names the target point type, so
// the conversion does not depend on an implicit one.
template <class To, class From>
void convert_points(const From &from, To &to) {
    to.reserve(from.size());
    for (const auto &p : from) to.push_back(typename To::value_type(p));
}

}  // namespace

// No base initialiser is given, so the vector part is default-constructed and empty before
// convert_points fills it through *this.
LineString2f::LineString2f(const LineString2i &other) { convert_points(other, *this); }
// The braces select the vector's initializer-list constructor, giving exactly two elements; equal
// points are both kept.
LineString2f::LineString2f(const Point &first, const Point &second) : std::vector<Point2f>{first, second} {}
LineString2f::LineString2f(const std::initializer_list<Point> &points) : std::vector<Point2f>(points) {}
LineString2f::LineString2f(const std::list<Point> &points) : std::vector<Point2f>(points.begin(), points.end()) {}
IGeometry::GeometryType LineString2f::type() const { return kLineString2f; }
float LineString2f::length() const { return line_string_length(*this); }

LineString2i::LineString2i(const Point &first, const Point &second) : std::vector<Point2i>{first, second} {}
LineString2i::LineString2i(const std::initializer_list<Point> &points) : std::vector<Point2i>(points) {}
LineString2i::LineString2i(const std::list<Point> &points) : std::vector<Point2i>(points.begin(), points.end()) {}
IGeometry::GeometryType LineString2i::type() const { return kLineString2i; }
float LineString2i::length() const { return line_string_length(*this); }

// Point for point, as for line strings: a closing point is neither added nor removed here, so the
// new ring has the same size as the integer one.
Ring2f::Ring2f(const Ring2i &other) { convert_points(other, *this); }
Ring2f::Ring2f(const std::initializer_list<Point> &points) : std::vector<Point2f>(points) {}
// The list is copied through its iterators because its nodes are not contiguous. The points are
// stored as given; closing and orientation are dealt with only in the copies that area() and
// perimeter() measure.
Ring2f::Ring2f(const std::list<Point> &points) : std::vector<Point2f>(points.begin(), points.end()) {}
IGeometry::GeometryType Ring2f::type() const { return kRing2f; }
float Ring2f::area() const { return ring_area(*this); }
float Ring2f::perimeter() const { return ring_perimeter(*this); }

Ring2i::Ring2i(const std::initializer_list<Point> &points) : std::vector<Point2i>(points) {}
Ring2i::Ring2i(const std::list<Point> &points) : std::vector<Point2i>(points.begin(), points.end()) {}
IGeometry::GeometryType Ring2i::type() const { return kRing2i; }
float Ring2i::area() const { return ring_area(*this); }
float Ring2i::perimeter() const { return ring_perimeter(*this); }

// The points are kept in the order given and duplicates stay, so size() counts entries, not
// distinct positions.
MultiPoint2f::MultiPoint2f(const std::initializer_list<Point> &points) : std::vector<Point2f>(points) {}
MultiPoint2f::MultiPoint2f(const std::list<Point> &points) : std::vector<Point2f>(points.begin(), points.end()) {}
IGeometry::GeometryType MultiPoint2f::type() const { return kMultiPoint2f; }

MultiPoint2i::MultiPoint2i(const std::initializer_list<Point> &points) : std::vector<Point2i>(points) {}
MultiPoint2i::MultiPoint2i(const std::list<Point> &points) : std::vector<Point2i>(points.begin(), points.end()) {}
IGeometry::GeometryType MultiPoint2i::type() const { return kMultiPoint2i; }

}  // namespace geometry
}  // namespace lumenfold
