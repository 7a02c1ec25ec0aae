// Polygons and multi-geometries: construction, assignment and the polygon
// measures (by Boost.Geometry on a corrected double copy).
#include "lumenfold/geometry/polygon.h"

#include <utility>

#include "bg/adapter.h"
#include "detail/rounding.h"

namespace lumenfold {
namespace geometry {

namespace {

// The first ring is the outer one, the others are holes.
template <class P, class Rings>
void take_rings(P &polygon, const Rings &rings) {
    auto it = rings.begin();
    // An empty list returns here with the outer ring and the holes as their default constructors
    // left them; reading *it would go past the end.
    if (it == rings.end()) return;
    polygon.outer = *it;
    // The pre-increment steps over the outer ring, so rings A, B, C give outer A and holes B, C in
    // that order, and a single ring gives no holes.
    for (++it; it != rings.end(); ++it) polygon.inners.push_back(*it);
}

// The area of the holes is taken off the outer one: a 4 x 4 square with a 1 x 1 hole gives 16 - 1
// = 15. The result is rounded to float once, after the sum in double.
template <class P>
float polygon_area(const P &polygon) {
    return detail::to_float(boost::geometry::area(bg::to_polygon(polygon)));
}

// The edges of the holes count as well as the outer ones: a 4 x 4 square with a 1 x 1 hole gives
// 16 + 4 = 20.
template <class P>
float polygon_perimeter(const P &polygon) {
    return detail::to_float(static_cast<double>(boost::geometry::perimeter(bg::to_polygon(polygon))));
}

// Assignment that leaves an object assigned to itself unchanged.
template <class P>
P &assign_polygon(P &to, const P &from) {
    if (&to != &from) {
        // The copy does the allocating before `to` is touched, so if it throws, `to` still holds
        // its old rings. Only the outer ring and the holes are carried over; a new data member
        // would need a line here and in move_polygon.
        P copy(from);
        to.outer = std::move(copy.outer);
        to.inners = std::move(copy.inners);
    }
    return to;
}

template <class P>
P &move_polygon(P &to, P &&from) noexcept {
    // Without this test a self-move would reach the clear() calls below and lose the polygon's own
    // rings.
    if (&to != &from) {
        to.outer = std::move(from.outer);
        to.inners = std::move(from.inners);
        // A moved-from container is valid but its content is unspecified; clearing makes the
        // source a definite empty polygon.
        from.outer.clear();
        from.inners.clear();
    }
    return to;
}

}  // namespace

Polygon2f::Polygon2f(const Polygon2i &other) : outer(other.outer) {
    inners.reserve(other.inners.size());
    // A vector of integer rings does not convert to a vector of float rings as a whole, so each
    // hole is converted by itself, in order.
    for (const Ring2i &ring : other.inners) inners.push_back(Ring2f(ring));
}
Polygon2f::Polygon2f(const std::initializer_list<Ring> &rings) { take_rings(*this, rings); }
Polygon2f::Polygon2f(const std::list<Ring> &rings) { take_rings(*this, rings); }
Polygon2f &Polygon2f::operator=(const Polygon2f &other) { return assign_polygon(*this, other); }
// `other` has a name and is therefore an lvalue; without std::move the two arguments would deduce
// different types for P and the call would not compile.
Polygon2f &Polygon2f::operator=(Polygon2f &&other) noexcept { return move_polygon(*this, std::move(other)); }
IGeometry::GeometryType Polygon2f::type() const { return kPolygon2f; }
float Polygon2f::area() const { return polygon_area(*this); }
float Polygon2f::perimeter() const { return polygon_perimeter(*this); }

Polygon2i::Polygon2i(const std::initializer_list<Ring> &rings) { take_rings(*this, rings); }
Polygon2i::Polygon2i(const std::list<Ring> &rings) { take_rings(*this, rings); }
Polygon2i &Polygon2i::operator=(const Polygon2i &other) { return assign_polygon(*this, other); }
Polygon2i &Polygon2i::operator=(Polygon2i &&other) noexcept { return move_polygon(*this, std::move(other)); }
IGeometry::GeometryType Polygon2i::type() const { return kPolygon2i; }
float Polygon2i::area() const { return polygon_area(*this); }
float Polygon2i::perimeter() const { return polygon_perimeter(*this); }

MultiPolygon2f::MultiPolygon2f(const MultiPolygon2i &other) {
    reserve(other.size());
    // Each polygon goes through the converting constructor of Polygon2f, which takes its holes
    // along.
    for (const Polygon2i &polygon : other) push_back(Polygon2f(polygon));
}
MultiPolygon2f::MultiPolygon2f(const std::initializer_list<Polygon> &polygons) : std::vector<Polygon2f>(polygons) {}
// A list is no vector source by itself, so the elements are copied through its iterators, in list
// order.
MultiPolygon2f::MultiPolygon2f(const std::list<Polygon> &polygons)
    : std::vector<Polygon2f>(polygons.begin(), polygons.end()) {}
IGeometry::GeometryType MultiPolygon2f::type() const { return kMultiPolygon2f; }

MultiPolygon2i::MultiPolygon2i(const std::initializer_list<Polygon> &polygons) : std::vector<Polygon2i>(polygons) {}
MultiPolygon2i::MultiPolygon2i(const std::list<Polygon> &polygons)
    : std::vector<Polygon2i>(polygons.begin(), polygons.end()) {}
IGeometry::GeometryType MultiPolygon2i::type() const { return kMultiPolygon2i; }

MultiLineString2f::MultiLineString2f(const MultiLineString2i &other) {
    reserve(other.size());
    for (const LineString2i &line : other) push_back(LineString2f(line));
}
MultiLineString2f::MultiLineString2f(const std::initializer_list<LineString> &line_strings)
    : std::vector<LineString2f>(line_strings) {}
IGeometry::GeometryType MultiLineString2f::type() const { return kMultiLineString2f; }

MultiLineString2i::MultiLineString2i(const std::initializer_list<LineString> &line_strings)
    : std::vector<LineString2i>(line_strings) {}
IGeometry::GeometryType MultiLineString2i::type() const { return kMultiLineString2i; }

MultiSegment2f::MultiSegment2f(const std::initializer_list<Segment> &segments) : std::vector<Segment2f>(segments) {}
MultiSegment2f &MultiSegment2f::operator=(const MultiSegment2f &other) {
    // The cast selects the assignment of the vector base; a plain *this = other would call this
    // operator again without end.
    if (this != &other) static_cast<std::vector<Segment2f> &>(*this) = other;
    return *this;
}
MultiSegment2f &MultiSegment2f::operator=(MultiSegment2f &&other) noexcept {
    if (this != &other) {
        static_cast<std::vector<Segment2f> &>(*this) = std::move(static_cast<std::vector<Segment2f> &>(other));
        // Leaves the source empty, as move_polygon does; it must stay inside the self-test, or a
        // self-move would drop the segments.
        other.clear();
    }
    return *this;
}
IGeometry::GeometryType MultiSegment2f::type() const { return kMultiSegment2f; }

}  // namespace geometry
}  // namespace lumenfold
