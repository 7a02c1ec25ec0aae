#pragma once

// The private bridge to Boost.Geometry. No Boost type appears in a public
// header and no Boost traits are registered on our types: operands are
// copied into Boost's own models with double coordinates, corrected (closed,
// outer rings clockwise in Boost's default model, holes the other way), and
// results converted back at the end. The caller's objects are never touched.

#include <boost/geometry.hpp>
#include <boost/geometry/geometries/linestring.hpp>
#include <boost/geometry/geometries/multi_linestring.hpp>
#include <boost/geometry/geometries/multi_point.hpp>
#include <boost/geometry/geometries/multi_polygon.hpp>
#include <boost/geometry/geometries/point_xy.hpp>
#include <boost/geometry/geometries/polygon.hpp>
#include <boost/geometry/geometries/ring.hpp>

#include "lumenfold/geometry/point.h"
#include "lumenfold/geometry/point_sequence.h"
#include "lumenfold/geometry/polygon.h"

namespace lumenfold {
namespace geometry {
namespace bg {

namespace bgm = boost::geometry::model;

using Point = bgm::d2::point_xy<double>;
using LineString = bgm::linestring<Point>;
using Ring = bgm::ring<Point>;
using Polygon = bgm::polygon<Point>;
using MultiPoint = bgm::multi_point<Point>;
using MultiLineString = bgm::multi_linestring<LineString>;
using MultiPolygon = bgm::multi_polygon<Polygon>;

template <class P>
Point to_bg(const P &p) {
    return Point(static_cast<double>(p.x), static_cast<double>(p.y));
}

// Any sequence of our points as a Boost line string, in order.
template <class Points>
LineString to_line_string(const Points &points) {
    LineString out;
    out.reserve(points.size());
    for (const auto &p : points) out.push_back(to_bg(p));
    return out;
}

// Repeats the first point at the end unless it is there already (Boost
// leaves rings of fewer than four points open).
template <class R>
void close(R &ring) {
    if (ring.empty()) return;
    const auto a = ring.front();
    const auto &b = ring.back();
    if (a.x() != b.x() || a.y() != b.y()) ring.push_back(a);
}

// Any sequence of our points as a closed, corrected Boost ring.
template <class Points>
Ring to_ring(const Points &points) {
    Ring out;
    out.reserve(points.size() + 1);
    for (const auto &p : points) out.push_back(to_bg(p));
    close(out);
    boost::geometry::correct(out);
    return out;
}

// A polygon of ours as a corrected Boost polygon.
template <class P>
Polygon to_polygon(const P &polygon) {
    Polygon out;
    for (const auto &p : polygon.outer) out.outer().push_back(to_bg(p));
    out.inners().resize(polygon.inners.size());
    for (std::size_t i = 0; i < polygon.inners.size(); ++i)
        for (const auto &p : polygon.inners[i]) out.inners()[i].push_back(to_bg(p));
    close(out.outer());
    for (auto &inner : out.inners()) close(inner);
    boost::geometry::correct(out);
    return out;
}

}  // namespace bg
}  // namespace geometry
}  // namespace lumenfold
