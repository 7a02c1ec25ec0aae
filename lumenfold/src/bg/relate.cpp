#include "bg/relate.h"

// Boost 1.74's envelope and rescaling code trips GCC's maybe-uninitialized
// analysis when instantiated at -O2 (its state is set before use).
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

#include <string>

#include "bg/adapter.h"

namespace lumenfold {
namespace geometry {
namespace bg {

namespace {

using detail::Dim;
using detail::PointRun;
using detail::Relation;
using detail::Shape;
using BPoint = Point;
using BMultiPoint = MultiPoint;
using BLines = MultiLineString;
using BArea = MultiPolygon;

// A run's points, each repeat of the point before left out: the same point
// set, and Boost's turns would otherwise be found for every segment of no
// length (k repeats where m of the other's segments meet: k times m).
template <class Out>
void append(const PointRun &run, Out &out) {
    run.with([&](auto at) {
        for (std::size_t i = 0; i < run.size(); ++i) {
            const detail::Pt p = at(i);
            if (i && p == at(i - 1)) continue;
            out.push_back(BPoint(p.x, p.y));
        }
        return 0;
    });
}

BMultiPoint to_points(const Shape &s) {
    BMultiPoint out;
    for (const auto &p : s.points) out.push_back(BPoint(p.x, p.y));
    return out;
}

BLines to_lines(const Shape &s) {
    BLines out;
    out.resize(s.lines.size());
    for (std::size_t i = 0; i < s.lines.size(); ++i) append(s.lines[i], out[i]);
    return out;
}

BArea to_area(const Shape &s) {
    BArea out;
    out.resize(s.area.polygons.size());
    for (std::size_t i = 0; i < s.area.polygons.size(); ++i) {
        const auto &rings = s.area.polygons[i];
        append(rings[0], out[i].outer());
        out[i].inners().resize(rings.size() - 1);
        for (std::size_t h = 1; h < rings.size(); ++h) append(rings[h], out[i].inners()[h - 1]);
    }
    boost::geometry::correct(out);
    return out;
}

template <class G1>
std::string matrix_with(const G1 &g1, const Shape &b) {
    switch (b.dim) {
    case Dim::kPoints: return boost::geometry::relation(g1, to_points(b)).str();
    case Dim::kLines: return boost::geometry::relation(g1, to_lines(b)).str();
    default: return boost::geometry::relation(g1, to_area(b)).str();
    }
}

std::string matrix(const Shape &a, const Shape &b) {
    switch (a.dim) {
    case Dim::kPoints: return matrix_with(to_points(a), b);
    case Dim::kLines: return matrix_with(to_lines(a), b);
    default: return matrix_with(to_area(a), b);
    }
}

}  // namespace

bool relate_by_matrix(Relation rel, const Shape &a, const Shape &b) {
    const std::string m = matrix(a, b);  // II IB IE BI BB BE EI EB EE
    const auto t = [&](int i) { return m[i] != 'F'; };
    const bool disjoint = !t(0) && !t(1) && !t(3) && !t(4);
    switch (rel) {
    case Relation::kDisjoint: return disjoint;
    case Relation::kIntersects: return !disjoint;
    case Relation::kWithin: return t(0) && !t(2) && !t(5);
    case Relation::kCoveredBy: return !disjoint && !t(2) && !t(5);
    case Relation::kEquals: return t(0) && !t(2) && !t(5) && !t(6) && !t(7);
    case Relation::kTouches:
        return !(a.dim == Dim::kPoints && b.dim == Dim::kPoints) && !t(0) && (t(1) || t(3) || t(4));
    case Relation::kCrosses:
        if (a.dim < b.dim) return t(0) && t(2);
        if (a.dim > b.dim) return t(0) && t(6);
        return a.dim == Dim::kLines && m[0] == '0';
    case Relation::kOverlaps:
        if (a.dim != b.dim) return false;
        return (a.dim == Dim::kLines ? m[0] == '1' : t(0)) && t(2) && t(6);
    }
    return false;
}

}  // namespace bg
}  // namespace geometry
}  // namespace lumenfold
