// The relation engine's entry: the rules that come before any computation
// (validation, empty and degenerate operands), then the family that answers.

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "lumenfold/geometry/shapes.h"
#include "relate/shape.h"

namespace lumenfold {
namespace geometry {
namespace detail {

namespace {

void require_finite(double v) {
    if (!std::isfinite(v)) throw std::invalid_argument("geometry relation: a coordinate is not finite");
}

template <class P>
PointRun run_of(const std::vector<P> &v) {
    return PointRun(v.data(), v.size());
}

// A ring as given, open form: a last point equal to the first is dropped.
PointRun open_ring(PointRun run) {
    const std::size_t n = run.size();
    if (n > 1 && run[0] == run[n - 1]) return run.drop_last();
    return run;
}

// Lower-dimensional shape of a ring that bounds no area (fewer than three
// distinct points, or all on one line): its extreme points as a segment, or
// its one point. Returns false when the ring bounds an area.
bool degenerate_ring(const PointRun &ring, Shape &s) {
    const std::size_t n = ring.size();
    const Pt p0 = ring[0];
    std::size_t i1 = 1;
    while (i1 < n && ring[i1] == p0) ++i1;
    if (i1 < n) {
        const Pt p1 = ring[i1];
        for (std::size_t i = i1 + 1; i < n; ++i)
            if (orient(p0, p1, ring[i]) != 0) return false;
    }
    Pt lo = p0, hi = p0;
    for (std::size_t i = 1; i < n; ++i) {
        const Pt p = ring[i];
        if (p.x < lo.x || (p.x == lo.x && p.y < lo.y)) lo = p;
        if (p.x > hi.x || (p.x == hi.x && p.y > hi.y)) hi = p;
    }
    if (lo == hi) {
        s.dim = Dim::kPoints;
        s.points.assign(1, lo);
    } else {
        s.dim = Dim::kLines;
        s.own[0] = lo;
        s.own[1] = hi;
        s.lines.assign(1, PointRun(s.own, 2));
    }
    return true;
}

// Polygons into an areal shape. A polygon whose outer ring bounds no area
// is the lower-dimensional shape it is; degenerate holes take nothing away.
// A multi-polygon none of whose members bounds an area is the union of
// their segments, or else of their points; members of lower dimension
// beside areal ones lie on nothing that matters and are dropped.
template <class Polygon>
void polygons_shape(const Polygon *first, std::size_t count, Shape &s) {
    std::vector<Pt> lone, segments;
    for (std::size_t i = 0; i < count; ++i) {
        const Polygon &polygon = first[i];
        const PointRun outer = open_ring(run_of(polygon.outer));
        if (!s.scanned) {
            check_run(outer, s.env);
            Envelope holes = Envelope::none();
            for (const auto &hole : polygon.inners) check_run(run_of(hole), holes);
        }
        Shape d;
        const bool flat = outer.size() == 0 || degenerate_ring(outer, d);
        std::vector<PointRun> rings{outer};
        for (const auto &hole : polygon.inners) {
            const PointRun h = open_ring(run_of(hole));
            Shape dh;
            if (!flat && h.size() && !degenerate_ring(h, dh)) rings.push_back(h);
        }
        if (outer.size() == 0) continue;
        if (flat) {
            if (d.dim == Dim::kPoints) {
                lone.push_back(d.points[0]);
            } else {
                segments.push_back(d.own[0]);
                segments.push_back(d.own[1]);
            }
            continue;
        }
        s.area.polygons.push_back(std::move(rings));
    }
    if (!s.area.polygons.empty()) {
        s.dim = Dim::kArea;
    } else if (!segments.empty()) {
        s.dim = Dim::kLines;
        s.store = std::move(segments);
        for (std::size_t k = 0; k < s.store.size(); k += 2) s.lines.push_back(PointRun(&s.store[k], 2));
    } else if (!lone.empty()) {
        s.dim = Dim::kPoints;
        s.points = std::move(lone);
    }
}

void box_shape(Shape &s) {
    // corners counter-clockwise in the box frame (y up)
    const double u[4] = {-s.hw, s.hw, s.hw, -s.hw};
    const double v[4] = {-s.hh, -s.hh, s.hh, s.hh};
    for (int i = 0; i < 4; ++i) s.own[i] = Pt{s.cx + u[i] * s.cs - v[i] * s.sn, s.cy + u[i] * s.sn + v[i] * s.cs};
    if (s.hw > 0 && s.hh > 0) {
        s.dim = Dim::kArea;
        s.box = true;
        s.area.polygons.assign(1, std::vector<PointRun>{PointRun(s.own, 4)});
    } else if (s.hw > 0 || s.hh > 0) {
        s.dim = Dim::kLines;
        s.own[1] = s.hw > 0 ? s.own[1] : s.own[3];
        s.lines.assign(1, PointRun(s.own, 2));
    } else {
        s.dim = Dim::kPoints;
        s.points.assign(1, Pt{s.cx, s.cy});
    }
}

template <class Polygon>
void scan_polygons(const Polygon *first, std::size_t count, Envelope &env) {
    for (std::size_t i = 0; i < count; ++i) {
        check_run(run_of(first[i].outer), env);
        Envelope holes = Envelope::none();
        for (const auto &hole : first[i].inners) check_run(run_of(hole), holes);
    }
}

template <class P, class Polygon>
bool scan_typed(const Operand &o, Envelope &env) {
    switch (o.kind) {
    case OperandKind::kLineString:
    case OperandKind::kRing:
    case OperandKind::kMultiPoint:
        check_run(run_of(*static_cast<const std::vector<P> *>(o.object)), env);
        return true;
    case OperandKind::kPolygon:
        scan_polygons(static_cast<const Polygon *>(o.object), 1, env);
        return true;
    case OperandKind::kMultiPolygon: {
        const auto &m = *static_cast<const std::vector<Polygon> *>(o.object);
        scan_polygons(m.data(), m.size(), env);
        return true;
    }
    default: return false;
    }
}

// For operands that are runs of the caller's points (line strings, rings,
// polygons, multi-polygons, multi-points): the pass of make_shape() that
// refuses non-finite coordinates (holes included) and finds the envelope
// (of the outer rings, or of every point), done ahead. False for the other
// kinds, which it leaves alone.
bool scan_operand(const Operand &o, Envelope &env) {
    return o.integer ? scan_typed<Point2i, Polygon2i>(o, env) : scan_typed<Point2f, Polygon2f>(o, env);
}

bool runs_kind(const Operand &o) {
    switch (o.kind) {
    case OperandKind::kLineString:
    case OperandKind::kRing:
    case OperandKind::kMultiPoint:
    case OperandKind::kPolygon:
    case OperandKind::kMultiPolygon: return true;
    default: return false;
    }
}

// Whether one of every sixteenth of int points v lies outside env (an
// outline meets its extremes early that way; where none does, the full
// pass after this one decides).
bool leaves(const std::vector<Point2i> &v, const Envelope &env) {
    if (v.empty()) return false;
    if (env.empty()) return true;
    const int xlo = static_cast<int>(env.xmin), xhi = static_cast<int>(env.xmax);
    const int ylo = static_cast<int>(env.ymin), yhi = static_cast<int>(env.ymax);
    for (std::size_t i = 0; i < v.size(); i += 16) {
        const Point2i &p = v[i];
        if ((p.x < xlo) | (p.x > xhi) | (p.y < ylo) | (p.y > yhi)) return true;
    }
    return false;
}

// The same for the points of an int operand of runs that its envelope is
// made of (the outer rings of polygons).
bool leaves(const Operand &o, const Envelope &env) {
    switch (o.kind) {
    case OperandKind::kPolygon: return leaves(static_cast<const Polygon2i *>(o.object)->outer, env);
    case OperandKind::kMultiPolygon:
        for (const Polygon2i &p : *static_cast<const std::vector<Polygon2i> *>(o.object))
            if (leaves(p.outer, env)) return true;
        return false;
    default: return leaves(*static_cast<const std::vector<Point2i> *>(o.object), env);
    }
}

// The relation from the shapes of both operands; `ea`, `eb`: their
// envelopes found ahead, or null.
bool relate_shapes(Relation rel, const Operand &a, const Operand &b, const Envelope *ea, const Envelope *eb) {
    Shape sa, sb;
    if (ea) {
        sa.env = *ea;
        sa.scanned = true;
    }
    if (eb) {
        sb.env = *eb;
        sb.scanned = true;
    }
    make_shape(a, sa);
    make_shape(b, sb);
    // Points and vectors: equal component by component.
    if (a.kind == OperandKind::kVector || b.kind == OperandKind::kVector)
        return sa.points[0] == sb.points[0];
    // An empty operand meets nothing; two empty operands are equal.
    if (sa.dim == Dim::kEmpty || sb.dim == Dim::kEmpty) {
        if (rel == Relation::kDisjoint) return true;
        return rel == Relation::kEquals && sa.dim == sb.dim;
    }
    const auto analytic = [](const Shape &s) {
        return s.kind == OperandKind::kLine || s.kind == OperandKind::kEllipse ||
               (s.kind == OperandKind::kCircle && s.dim == Dim::kArea);
    };
    if (analytic(sa) || analytic(sb)) return relate_analytic(rel, sa, sb);
    return relate_polygonal(rel, sa, sb);
}

}  // namespace

int by_envelopes(Relation rel, const Envelope &ea, const Envelope &eb) {
    if (!ea.meets(eb)) return rel == Relation::kDisjoint;
    switch (rel) {
    case Relation::kWithin:
    case Relation::kCoveredBy:
        if (ea.xmin < eb.xmin || ea.xmax > eb.xmax || ea.ymin < eb.ymin || ea.ymax > eb.ymax) return 0;
        break;
    case Relation::kEquals:
        if (ea.xmin != eb.xmin || ea.xmax != eb.xmax || ea.ymin != eb.ymin || ea.ymax != eb.ymax) return 0;
        break;
    default: break;
    }
    return -1;
}

void make_shape(const Operand &o, Shape &s) {
    s.kind = o.kind;
    const double *v = o.v;
    switch (o.kind) {
    case OperandKind::kPoint:
    case OperandKind::kVector:
        require_finite(v[0]);
        require_finite(v[1]);
        s.dim = Dim::kPoints;
        s.points.assign(1, Pt{v[0], v[1]});
        s.env.add(s.points[0]);
        return;
    case OperandKind::kSegment:
        for (int i = 0; i < 4; ++i) require_finite(v[i]);
        s.own[0] = Pt{v[0], v[1]};
        s.own[1] = Pt{v[2], v[3]};
        s.env.add(s.own[0]);
        s.env.add(s.own[1]);
        if (s.own[0] == s.own[1]) {
            s.dim = Dim::kPoints;
            s.points.assign(1, s.own[0]);
        } else {
            s.dim = Dim::kLines;
            s.lines.assign(1, PointRun(s.own, 2));
        }
        return;
    case OperandKind::kMultiPoint: {
        const PointRun run = o.integer ? run_of(*static_cast<const std::vector<Point2i> *>(o.object))
                                       : run_of(*static_cast<const std::vector<Point2f> *>(o.object));
        if (!s.scanned) check_run(run, s.env);
        if (run.size() == 0) return;
        s.dim = Dim::kPoints;
        s.points.resize(run.size());
        for (std::size_t i = 0; i < run.size(); ++i) s.points[i] = run[i];
        return;
    }
    case OperandKind::kLine:
        for (int i = 0; i < 3; ++i) require_finite(v[i]);
        s.la = v[0];
        s.lb = v[1];
        s.lc = v[2];
        s.dim = (v[0] == 0 && v[1] == 0) ? Dim::kEmpty : Dim::kLines;
        return;
    case OperandKind::kEllipse:
        for (int i = 0; i < 5; ++i) require_finite(v[i]);
        if (v[2] < 0 || v[3] < 0) throw std::invalid_argument("geometry relation: an ellipse has a negative semi-axis");
        s.cx = v[0];
        s.cy = v[1];
        s.ew = v[2];
        s.eh = v[3];
        s.cs = std::cos(v[4]);
        s.sn = std::sin(v[4]);
        s.dim = (v[2] > 0 && v[3] > 0) ? Dim::kArea : ((v[2] > 0 || v[3] > 0) ? Dim::kLines : Dim::kPoints);
        return;
    case OperandKind::kCircle:
        for (int i = 0; i < 3; ++i) require_finite(v[i]);
        if (v[2] < 0) throw std::invalid_argument("geometry relation: a circle has a negative radius");
        s.cx = v[0];
        s.cy = v[1];
        s.r = v[2];
        if (v[2] > 0) {
            s.dim = Dim::kArea;
        } else {
            s.dim = Dim::kPoints;
            s.points.assign(1, Pt{v[0], v[1]});
        }
        s.env.add(Pt{v[0] - v[2], v[1] - v[2]});
        s.env.add(Pt{v[0] + v[2], v[1] + v[2]});
        return;
    case OperandKind::kRect:
        for (int i = 0; i < 4; ++i) require_finite(v[i]);
        if (v[2] < 0 || v[3] < 0) throw std::invalid_argument("geometry relation: a rectangle has a negative size");
        s.hw = v[2] / 2;
        s.hh = v[3] / 2;
        s.cx = v[0] + s.hw;
        s.cy = v[1] + s.hh;
        s.cs = 1;
        s.sn = 0;
        box_shape(s);
        if (s.dim == Dim::kArea) {
            // exact corners of an axis-aligned rectangle
            s.own[0] = Pt{v[0], v[1]};
            s.own[1] = Pt{v[0] + v[2], v[1]};
            s.own[2] = Pt{v[0] + v[2], v[1] + v[3]};
            s.own[3] = Pt{v[0], v[1] + v[3]};
        } else if (s.dim == Dim::kLines) {
            s.own[0] = Pt{v[0], v[1]};
            s.own[1] = Pt{v[0] + v[2], v[1] + v[3]};
        } else {
            s.points.assign(1, Pt{v[0], v[1]});
        }
        s.env.add(Pt{v[0], v[1]});
        s.env.add(Pt{v[0] + v[2], v[1] + v[3]});
        return;
    case OperandKind::kRotateRect:
        for (int i = 0; i < 5; ++i) require_finite(v[i]);
        if (v[2] < 0 || v[3] < 0)
            throw std::invalid_argument("geometry relation: a rotated rectangle has a negative size");
        s.cx = v[0];
        s.cy = v[1];
        s.hw = v[2] / 2;
        s.hh = v[3] / 2;
        s.cs = std::cos(v[4]);
        s.sn = std::sin(v[4]);
        box_shape(s);
        for (const Pt &p : s.own) s.env.add(p);
        return;
    case OperandKind::kLineString: {
        const PointRun run = o.integer ? run_of(*static_cast<const std::vector<Point2i> *>(o.object))
                                       : run_of(*static_cast<const std::vector<Point2f> *>(o.object));
        if (!s.scanned) check_run(run, s.env);
        if (run.size() == 0) return;
        std::size_t i = 1;
        while (i < run.size() && run[i] == run[0]) ++i;
        if (i == run.size()) {
            s.dim = Dim::kPoints;
            s.points.assign(1, run[0]);
        } else {
            s.dim = Dim::kLines;
            s.lines.assign(1, run);
        }
        return;
    }
    case OperandKind::kRing: {
        const PointRun run = open_ring(o.integer ? run_of(*static_cast<const std::vector<Point2i> *>(o.object))
                                                 : run_of(*static_cast<const std::vector<Point2f> *>(o.object)));
        if (!s.scanned) check_run(run, s.env);
        if (run.size() == 0) return;
        if (degenerate_ring(run, s)) return;
        s.dim = Dim::kArea;
        s.area.polygons.assign(1, std::vector<PointRun>{run});
        return;
    }
    case OperandKind::kPolygon:
        if (o.integer)
            polygons_shape(static_cast<const Polygon2i *>(o.object), 1, s);
        else
            polygons_shape(static_cast<const Polygon2f *>(o.object), 1, s);
        return;
    case OperandKind::kMultiPolygon:
        if (o.integer) {
            const auto &m = *static_cast<const std::vector<Polygon2i> *>(o.object);
            polygons_shape(m.data(), m.size(), s);
        } else {
            const auto &m = *static_cast<const std::vector<Polygon2f> *>(o.object);
            polygons_shape(m.data(), m.size(), s);
        }
        return;
    }
}

bool relate(Relation rel, const Operand &a, const Operand &b) {
    // Runs of points are read once, ahead, and what their envelopes settle
    // is answered before any shape is built.
    Envelope ea = Envelope::none(), eb = Envelope::none();
    bool a_runs, b_runs;
    const bool within = rel == Relation::kWithin || rel == Relation::kCoveredBy;
    if (a.integer && b.integer && (within || rel == Relation::kEquals) && runs_kind(a) && runs_kind(b)) {
        // int runs hold no coordinate to refuse: `within` and `covered_by`
        // are false once a point of a leaves b's envelope, `equals` once a
        // point of b leaves a's; one of every sixteenth points is tried
        // before the other is read to its end
        scan_operand(within ? b : a, within ? eb : ea);
        if (leaves(within ? a : b, within ? eb : ea)) return false;
        scan_operand(within ? a : b, within ? ea : eb);
        a_runs = b_runs = true;
    } else {
        a_runs = scan_operand(a, ea);
        b_runs = a_runs && scan_operand(b, eb);
    }
    if (b_runs && !ea.empty() && !eb.empty()) {
        const int settled = by_envelopes(rel, ea, eb);
        if (settled >= 0) return settled != 0;
    }
    return relate_shapes(rel, a, b, a_runs ? &ea : nullptr, b_runs ? &eb : nullptr);
}

}  // namespace detail
}  // namespace geometry
}  // namespace lumenfold
