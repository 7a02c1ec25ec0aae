// Set operations: intersections as point sets (crossings), as polygon sets
// (overlays) and of lines with lines, circles and ellipses; differences,
// unions and symmetric differences of areal shapes.
//
// Overlays run in Boost.Geometry's double model on the normalised copies of
// both operands (measure/normalise.h); their results come back closed, outer
// rings with a negative shoelace sum and holes the other way. Integer results
// are rounded to nearest (ties away from zero) and cleaned: repeated points
// dropped, rings with fewer than three distinct points dropped, a polygon
// whose outer ring goes with it.

// Boost 1.74's envelope and rescaling code trips GCC's maybe-uninitialized
// analysis when instantiated at -O2 (its state is set before use).
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

#include <cmath>
#include <set>

#include "bg/adapter.h"
#include "measure/measure.h"
#include "measure/normalise.h"
#include "relate/shape.h"

namespace lumenfold {
namespace geometry {
namespace detail {

namespace {

bg::MultiPolygon to_boost(const CleanArea &area) {
    bg::MultiPolygon out;
    out.reserve(area.size());
    for (const CleanPolygon &p : area) {
        bg::Polygon q;
        for (const Pt &v : p.shell) q.outer().push_back(bg::Point(v.x, v.y));
        bg::close(q.outer());
        q.inners().resize(p.holes.size());
        for (std::size_t i = 0; i < p.holes.size(); ++i) {
            for (const Pt &v : p.holes[i]) q.inners()[i].push_back(bg::Point(v.x, v.y));
            bg::close(q.inners()[i]);
        }
        boost::geometry::correct(q);
        out.push_back(std::move(q));
    }
    return out;
}

bg::MultiPolygon areal(const Operand &o) {
    Shape s;
    make_shape(o, s);
    return to_boost(normalise(s));
}

template <class Ring>
bool ring_back(const bg::Ring &in, Ring &out) {
    using P = typename Ring::value_type;
    out.reserve(in.size());
    for (const bg::Point &v : in) {
        const P p = to_point<P>(Pt{v.x(), v.y()});
        if (out.empty() || !(out.back() == p)) out.push_back(p);
    }
    // three distinct points at least (the closing point repeats the first)
    std::size_t distinct = out.size();
    if (distinct > 1 && out.front() == out.back()) --distinct;
    return distinct >= 3;
}

template <class M>
void polygons_back(const bg::MultiPolygon &in, M &out) {
    M result;
    for (const bg::Polygon &p : in) {
        typename M::value_type q;
        if (!ring_back(p.outer(), q.outer)) continue;
        for (const bg::Ring &h : p.inners()) {
            typename decltype(q.inners)::value_type r;
            if (ring_back(h, r)) q.inners.push_back(std::move(r));
        }
        result.push_back(std::move(q));
    }
    out = std::move(result);
}

enum class Overlay { kIntersection, kDifference, kUnion, kSymDifference };

template <class M>
void overlay(Overlay op, const Operand &a, const Operand &b, M &out) {
    const bg::MultiPolygon ma = areal(a), mb = areal(b);
    bg::MultiPolygon r;
    switch (op) {
    case Overlay::kIntersection:
        boost::geometry::intersection(ma, mb, r);
        break;
    case Overlay::kDifference:
        boost::geometry::difference(ma, mb, r);
        break;
    case Overlay::kUnion:
        boost::geometry::union_(ma, mb, r);
        break;
    case Overlay::kSymDifference:
        boost::geometry::sym_difference(ma, mb, r);
        break;
    }
    polygons_back(r, out);
}

// Points where two segments meet: their proper crossing, or the end points
// that lie on the other segment (a touch or a shared stretch).
void meet(const Pt &a, const Pt &b, const Pt &c, const Pt &d, std::vector<Pt> &out) {
    const Contact k = segment_contact(a, b, c, d);
    if (k == Contact::kApart) return;
    if (k == Contact::kProper) {
        const double dx = b.x - a.x, dy = b.y - a.y, ex = d.x - c.x, ey = d.y - c.y;
        const double t = ((c.x - a.x) * ey - (c.y - a.y) * ex) / (dx * ey - dy * ex);
        out.push_back(Pt{a.x + t * dx, a.y + t * dy});
        return;
    }
    if (on_segment(c, d, a)) out.push_back(a);
    if (on_segment(c, d, b)) out.push_back(b);
    if (on_segment(a, b, c)) out.push_back(c);
    if (on_segment(a, b, d)) out.push_back(d);
}

void segments_of(const Shape &s, std::vector<std::pair<Pt, Pt>> &segs, std::vector<Pt> &lone) {
    const auto run = [&](const PointRun &r, bool closed) {
        const std::size_t n = r.size();
        if (n == 1) lone.push_back(r[0]);
        for (std::size_t i = 0; i + 1 < n; ++i) segs.emplace_back(r[i], r[i + 1]);
        if (closed && n > 2) segs.emplace_back(r[n - 1], r[0]);
    };
    if (s.dim == Dim::kPoints) lone.insert(lone.end(), s.points.begin(), s.points.end());
    for (const PointRun &r : s.lines) run(r, false);
    for (const auto &polygon : s.area.polygons)
        for (const PointRun &r : polygon) run(r, true);
}

// The point-set rows: a point where it lies in the other operand; a line
// string where it meets the other's line string or boundary.
template <class MP>
void crossings(const Operand &a, const Operand &b, MP &out) {
    using P = typename MP::value_type;
    MP result;
    if (a.kind == OperandKind::kPoint || b.kind == OperandKind::kPoint) {
        const Operand &p = a.kind == OperandKind::kPoint ? a : b;
        if (relate(Relation::kIntersects, a, b)) result.push_back(to_point<P>(Pt{p.v[0], p.v[1]}));
        out = std::move(result);
        return;
    }
    Shape sa, sb;
    make_shape(a, sa);
    make_shape(b, sb);
    std::vector<std::pair<Pt, Pt>> ea, eb;
    std::vector<Pt> la, lb, found;
    segments_of(sa, ea, la);
    segments_of(sb, eb, lb);
    for (const auto &s : ea)
        for (const auto &t : eb) meet(s.first, s.second, t.first, t.second, found);
    for (const Pt &p : la)
        for (const auto &t : eb)
            if (on_segment(t.first, t.second, p)) found.push_back(p);
    for (const Pt &p : lb)
        for (const auto &s : ea)
            if (on_segment(s.first, s.second, p)) found.push_back(p);
    for (const Pt &p : la)
        for (const Pt &q : lb)
            if (p == q) found.push_back(p);
    // in the order found, each point once (after rounding to the result type)
    std::set<std::pair<double, double>> seen;
    for (const Pt &p : found) {
        const P q = to_point<P>(p);
        if (seen.insert(std::make_pair(double(q.x), double(q.y))).second) result.push_back(q);
    }
    out = std::move(result);
}

// Points of a line on the ellipse (or circle) with centre (cx, cy),
// semi-axes ew, eh and frame (cs, sn): the quadratic in the ellipse frame.
void line_on_ellipse(const Shape &line, double cx, double cy, double ew, double eh, double cs, double sn,
                     MultiPoint2f &out) {
    MultiPoint2f result;
    // the line in the ellipse frame: a' u + b' v + c' = 0
    const double a = line.la * cs + line.lb * sn, b = -line.la * sn + line.lb * cs;
    const double c = line.la * cx + line.lb * cy + line.lc;
    // points u = ew cos t, v = eh sin t: a ew cos t + b eh sin t = -c
    const double A = a * ew, B = b * eh;
    const double R = std::hypot(A, B);
    if (R > 0 && std::fabs(c) <= R) {
        const double phi = std::atan2(B, A), delta = std::acos(std::min(1.0, -c / R));
        const double ts[2] = {phi + delta, phi - delta};
        for (int k = 0; k < (delta == 0 ? 1 : 2); ++k) {
            const double u = ew * std::cos(ts[k]), v = eh * std::sin(ts[k]);
            result.push_back(Point2f(static_cast<float>(cx + u * cs - v * sn), static_cast<float>(cy + u * sn + v * cs)));
        }
    }
    out = std::move(result);
}

void line_with_curve(const Operand &a, const Operand &b, MultiPoint2f &out) {
    const Operand &l = a.kind == OperandKind::kLine ? a : b;
    const Operand &o = a.kind == OperandKind::kLine ? b : a;
    Shape sl, so;
    make_shape(l, sl);
    make_shape(o, so);
    if (sl.dim == Dim::kEmpty) {
        out.clear();
        return;
    }
    if (o.kind == OperandKind::kCircle)
        line_on_ellipse(sl, so.cx, so.cy, so.r, so.r, 1, 0, out);
    else
        line_on_ellipse(sl, so.cx, so.cy, so.ew, so.eh, so.cs, so.sn, out);
}

}  // namespace

void intersection(const Operand &a, const Operand &b, MultiPoint2f &out) {
    if (a.kind == OperandKind::kLine || b.kind == OperandKind::kLine) return line_with_curve(a, b, out);
    crossings(a, b, out);
}
void intersection(const Operand &a, const Operand &b, MultiPoint2i &out) { crossings(a, b, out); }
void intersection(const Operand &a, const Operand &b, MultiPolygon2f &out) {
    overlay(Overlay::kIntersection, a, b, out);
}
void intersection(const Operand &a, const Operand &b, MultiPolygon2i &out) {
    overlay(Overlay::kIntersection, a, b, out);
}

// Two lines meet where Cramer's rule puts them; parallel lines give the
// IEEE quotients of a zero determinant (infinities or NaN).
void intersection(const Operand &a, const Operand &b, Point2f &out) {
    Shape sa, sb;
    make_shape(a, sa);
    make_shape(b, sb);
    const double det = sa.la * sb.lb - sb.la * sa.lb;
    const double x = (sa.lb * sb.lc - sb.lb * sa.lc) / det;
    const double y = (sb.la * sa.lc - sa.la * sb.lc) / det;
    out = Point2f(static_cast<float>(x), static_cast<float>(y));
}

void difference(const Operand &a, const Operand &b, MultiPolygon2f &out) { overlay(Overlay::kDifference, a, b, out); }
void difference(const Operand &a, const Operand &b, MultiPolygon2i &out) { overlay(Overlay::kDifference, a, b, out); }
void union_areal(const Operand &a, const Operand &b, MultiPolygon2f &out) { overlay(Overlay::kUnion, a, b, out); }
void union_areal(const Operand &a, const Operand &b, MultiPolygon2i &out) { overlay(Overlay::kUnion, a, b, out); }
void sym_difference(const Operand &a, const Operand &b, MultiPolygon2f &out) {
    overlay(Overlay::kSymDifference, a, b, out);
}
void sym_difference(const Operand &a, const Operand &b, MultiPolygon2i &out) {
    overlay(Overlay::kSymDifference, a, b, out);
}

}  // namespace detail
}  // namespace geometry
}  // namespace lumenfold
