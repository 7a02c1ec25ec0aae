// Set operations: intersections as point sets (crossings), as polygon sets
// (overlays) and of lines with lines, circles and ellipses; differences,
// unions and symmetric differences of areal shapes.
//
// Overlays read rings, polygons and polygon sets as given when every ring
// (every polygon of a set) passes the validity test; other input is
// normalised first (measure/normalise.h), and the other areal shapes are
// made into polygons. Where both operands' rings lie apart from each other
// (clip/walk.h), the overlay is traced along the two boundaries; otherwise,
// and where the walk cannot order the meeting points exactly, it is
// Clipper's (clip/overlay.h), on a 64-bit grid.
// Results come back closed, outer rings with a negative shoelace sum and
// holes the other way. Integer results are rounded to nearest (ties away
// from zero) and cleaned: repeated points dropped, rings with fewer than
// three distinct points dropped, a polygon whose outer ring goes with it.

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <set>
#include <type_traits>

#include "clip/overlay.h"
#include "clip/snap.h"
#include "detail/box_tree.h"
#include "clip/walk.h"
#include "measure/measure.h"
#include "measure/normalise.h"
#include "measure/rings.h"
#include "relate/shape.h"

namespace lumenfold {
namespace geometry {
namespace detail {

namespace {

// Whether the rings of a ring, polygon or polygon set can go to the overlay
// as given: every ring (every member of a set) passes the validity test.
template <class Poly>
bool members_valid(const std::vector<Poly> &members, bool integer) {
    for (const Poly &p : members) {
        const Operand member{OperandKind::kPolygon, integer, {0, 0, 0, 0, 0}, &p};
        if (validity(member) != 0) return false;
    }
    return true;
}

bool valid_as_given(const Operand &o) {
    switch (o.kind) {
    case OperandKind::kRing:
    case OperandKind::kPolygon:
        return validity(o) == 0;
    case OperandKind::kMultiPolygon:
        return o.integer ? members_valid(*static_cast<const std::vector<Polygon2i> *>(o.object), true)
                         : members_valid(*static_cast<const std::vector<Polygon2f> *>(o.object), false);
    default:
        return false;
    }
}

// The rings an overlay reads of an areal operand, made ready for the walk:
// a ring, polygon or polygon set as given when it is valid, other input
// normalised (and the other areal shapes made into polygons); `repaired`
// is set where a ring, polygon or polygon set was not valid.
std::unique_ptr<clip::Rings> prepared(const Operand &o, bool integer, bool &repaired) {
    if (ring_kind(o)) {
        auto given = std::make_unique<clip::Rings>(o, integer);
        // rings apart are valid; valid rings in contact go to the
        // snap-rounded overlay as given
        if (given->apart() || valid_as_given(o)) return given;
        repaired = true;
    }
    Shape s;
    make_shape(o, s);
    return std::make_unique<clip::Rings>(normalise(s), integer);
}

// A ring of the result type written point by point, n points at most:
// repeated points dropped after rounding, then closed; finish() is false
// when fewer than three distinct points are left.
template <class Ring>
class RingWriter {
public:
    using P = typename Ring::value_type;
    using C = decltype(P::x);
    RingWriter(Ring &out, std::size_t n) : out_(out) { out_.reserve(n + 1); }
    void point(const Pt &q) {
        C x, y;
        to_coord(q.x, x);
        to_coord(q.y, y);
        put(x, y);
    }
    // Vertices of a run: those stored in the result's own number type are
    // copied as they are, x and y at once (the walk's runs repeat no point
    // in succession, the ring's last and first included: only the first
    // vertex can repeat the point before it).
    void range(const PointRun &run, std::size_t first, std::size_t count, bool reversed) {
        const bool own = !run.doubles() && run.integer() == std::is_integral<C>::value;
        if (own && count) {
            const std::size_t n = run.size();
            const std::size_t head = std::min(count, n - first), tail = count - head;
            // the spans of indices [from, to) in the order read
            std::size_t spans[2][2] = {{first, first + head}, {0, tail}};
            if (reversed) std::swap(spans[0], spans[1]);
            bool first_point = true;
            for (const auto &span : spans) {
                if (span[0] == span[1]) continue;
                std::size_t from = span[0], to = span[1];
                if (first_point) {
                    put_raw(run, reversed ? to - 1 : from);
                    (reversed ? to : from) += reversed ? std::size_t(-1) : 1;
                    first_point = false;
                }
                copy(run, from, to, reversed);
            }
            return;
        }
        run.with([&](auto at) {
            clip::for_each_index(run.size(), first, count, reversed, [&](std::size_t j) { point(at(j)); });
            return 0;
        });
    }
    bool finish() {
        // closed: the first point repeats at the end (three distinct points at least)
        const std::size_t k = out_.size();
        if (k > 1 && !(out_[0].x == px_ && out_[0].y == py_)) {
            const C x = out_[0].x, y = out_[0].y;
            put(x, y);
        }
        return out_.size() - (out_.size() > 1 ? 1 : 0) >= 3;
    }

private:
    void put(C x, C y) {
        if (!out_.empty() && x == px_ && y == py_) return;
        out_.emplace_back();
        out_.back().x = px_ = x;
        out_.back().y = py_ = y;
    }
    void put_raw(const PointRun &run, std::size_t j) {
        const C *q = reinterpret_cast<const C *>(run.raw() + j * run.stride());
        put(q[0], q[1]);
    }
    // The points [from, to) of a run in our own number type, forwards or
    // backwards, none repeating the one before: made a block at a time and
    // written while the block is at hand, through a pointer of our own (a
    // vector's own pointers would be read again after every store).
    void copy(const PointRun &run, std::size_t from, std::size_t to, bool reversed) {
        const char *base = run.raw();
        const std::size_t stride = run.stride();
        constexpr std::size_t kBlock = 1024;
        for (std::size_t done = 0; done < to - from;) {
            const std::size_t m = std::min(kBlock, to - from - done), k = out_.size();
            out_.resize(k + m);
            P *at = out_.data() + k;
            for (std::size_t i = 0; i < m; ++i) {
                const std::size_t j = reversed ? to - 1 - done - i : from + done + i;
                std::memcpy(&at[i].x, base + j * stride, 2 * sizeof(C));
            }
            done += m;
        }
        if (to > from) {
            const C *q = reinterpret_cast<const C *>(base + (reversed ? from : to - 1) * stride);
            px_ = q[0];
            py_ = q[1];
        }
    }
    Ring &out_;
    C px_{}, py_{};
};

// Polygons of the result type from polygons (a shell and holes) whose
// rings have size(ring) points at most, written in the result's
// orientation by write(ring, writer); a polygon whose shell is dropped goes
// with its holes.
template <class M, class Polygons, class Size, class Write>
void polygons_back(const Polygons &in, Size &&size, Write &&write, M &out) {
    M result;
    result.reserve(in.size());
    for (const auto &p : in) {
        typename M::value_type q;
        RingWriter<decltype(q.outer)> shell(q.outer, size(p.shell));
        write(p.shell, shell);
        if (!shell.finish()) continue;
        for (const auto &h : p.holes) {
            typename decltype(q.inners)::value_type r;
            RingWriter<decltype(r)> hole(r, size(h));
            write(h, hole);
            if (hole.finish()) q.inners.push_back(std::move(r));
        }
        result.push_back(std::move(q));
    }
    out = std::move(result);
}

// The overlay of operands one of which was repaired: Clipper's, then
// snap-rounded. For an int result both are read again relative to an
// integer point beside them (on each axis: just below both where they lie
// above zero, just above both where they lie below, else zero), so that
// every coordinate keeps its sign and the halves round as they would where
// the shapes lie; the points where a ring crosses itself and Clipper's
// crossings are then found to the precision of the shapes' own size, and
// the result moved back is the same at any offset.
CleanArea repaired_overlay(clip::Op op, const Operand &a, const Operand &b, const clip::Rings &ra,
                           const clip::Rings &rb, bool integer) {
    Envelope env = Envelope::none();
    for (const CleanArea *area : {&ra.area(), &rb.area()})
        for (const CleanPolygon &p : *area)
            for (const Pt &v : p.shell) env.add(v);
    if (!integer || env.empty()) return clip::snap_rounded(clip::overlay(op, ra.area(), rb.area()), integer);
    const auto beside = [](double lo, double hi) { return lo > 0 ? std::floor(lo) - 1 : hi < 0 ? std::ceil(hi) + 1 : 0.0; };
    const Pt origin{beside(env.xmin, env.xmax), beside(env.ymin, env.ymax)};
    Shape sa, sb;
    make_shape(a, sa);
    make_shape(b, sb);
    CleanArea out = clip::snap_rounded(clip::overlay(op, normalise(sa, origin), normalise(sb, origin)), true);
    const auto back = [&](Loop &l) {
        for (Pt &v : l) v = Pt{v.x + origin.x, v.y + origin.y};
    };
    for (CleanPolygon &p : out) {
        back(p.shell);
        for (Loop &h : p.holes) back(h);
    }
    return out;
}

// The overlay by the walk along the boundaries where both operands' rings
// lie apart and the result stays valid with its new points rounded to the
// result's grid; otherwise snap-rounded (clip/snap.h), and where an
// operand was repaired, by Clipper and then snap-rounded.
template <class M>
void overlay(clip::Op op, const Operand &a, const Operand &b, M &out) {
    const clip::Grid grid(std::is_same<M, MultiPolygon2i>::value);
    bool repaired = false;
    const std::unique_ptr<clip::Rings> ra = prepared(a, grid.integer(), repaired),
                                       rb = prepared(b, grid.integer(), repaired);
    std::vector<clip::PlannedPolygon> planned;
    clip::Rounding rounding;
    if (ra->apart() && rb->apart()) {
        const clip::WalkResult r = clip::walk(op, *ra, *rb, grid, planned, rounding);
        if (r == clip::WalkResult::kDone) {
            const auto size = [](const clip::Plan &plan) {
                std::size_t n = 0;
                for (const clip::Piece &c : plan) n += c.count + (c.has_node ? 1 : 0);
                return n;
            };
            const auto write = [](const clip::Plan &plan, auto &w) {
                clip::for_each_result_piece(
                    plan, [&](const Pt &p) { w.point(p); },
                    [&](const PointRun &run, std::size_t first, std::size_t count, bool reversed) {
                        w.range(run, first, count, reversed);
                    });
            };
            polygons_back(planned, size, write, out);
            return;
        }
    }
    const auto size = [](const Loop &l) { return l.size(); };
    const auto write = [](const Loop &l, auto &w) {
        for (const Pt &p : l) w.point(p);
    };
    // repaired operands by Clipper, its result snap-rounded as the walk's
    // would be; valid ones snap-rounded at once
    polygons_back(repaired ? repaired_overlay(op, a, b, *ra, *rb, grid.integer())
                           : clip::snap_overlay(op, ra->area(), rb->area(), grid.integer(), rounding),
                  size, write, out);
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

bool finite_points(const std::vector<Pt> &pts) {
    return std::all_of(pts.begin(), pts.end(), [](const Pt &p) { return std::isfinite(p.x) && std::isfinite(p.y); });
}

bool finite_segments(const std::vector<std::pair<Pt, Pt>> &segs) {
    return std::all_of(segs.begin(), segs.end(), [](const auto &s) {
        return std::isfinite(s.first.x) && std::isfinite(s.first.y) && std::isfinite(s.second.x) &&
               std::isfinite(s.second.y);
    });
}

detail::BoxTree::Box box_of(const Pt &a, const Pt &b) {
    return {std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y)};
}

// The indices of the segments of `tree` (over `boxes`) whose boxes meet q,
// ascending.
void segments_meeting(const detail::BoxTree &tree, const std::vector<detail::BoxTree::Box> &boxes,
                      const detail::BoxTree::Box &q, std::vector<std::uint32_t> &hits) {
    hits.clear();
    tree.walk([&](const detail::BoxTree::Box &b) { return b.meets(q); },
              [&](std::uint32_t first, std::uint32_t end) {
                  for (std::uint32_t k = first; k < end; ++k)
                      if (boxes[tree.order()[k]].meets(q)) hits.push_back(tree.order()[k]);
              });
    std::sort(hits.begin(), hits.end());
}

// Where the segments and lone points of a meet those of b, in the order of
// the scan of every pair (a's segments outer, b's inner; then a's points on
// b's segments, b's points on a's segments, points in both). Pairs whose
// boxes are apart meet nowhere, so large inputs take only the pairs a tree
// of boxes gives, in the same order.
void meeting_points(const std::vector<std::pair<Pt, Pt>> &ea, const std::vector<std::pair<Pt, Pt>> &eb,
                    const std::vector<Pt> &la, const std::vector<Pt> &lb, std::vector<Pt> &found) {
    constexpr double kScanPairs = 4096;
    const double pairs = double(ea.size()) * double(eb.size()) + double(la.size()) * double(eb.size()) +
                         double(lb.size()) * double(ea.size()) + double(la.size()) * double(lb.size());
    if (pairs <= kScanPairs || !finite_segments(ea) || !finite_segments(eb) || !finite_points(la) ||
        !finite_points(lb)) {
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
        return;
    }
    std::vector<detail::BoxTree::Box> boxes_a, boxes_b;
    for (const auto &s : ea) boxes_a.push_back(box_of(s.first, s.second));
    for (const auto &t : eb) boxes_b.push_back(box_of(t.first, t.second));
    const detail::BoxTree tree_a(boxes_a), tree_b(boxes_b);
    std::vector<std::uint32_t> hits;
    for (std::size_t i = 0; i < ea.size(); ++i) {
        segments_meeting(tree_b, boxes_b, boxes_a[i], hits);
        for (std::uint32_t j : hits) meet(ea[i].first, ea[i].second, eb[j].first, eb[j].second, found);
    }
    for (const Pt &p : la) {
        segments_meeting(tree_b, boxes_b, box_of(p, p), hits);
        for (std::uint32_t j : hits)
            if (on_segment(eb[j].first, eb[j].second, p)) found.push_back(p);
    }
    for (const Pt &p : lb) {
        segments_meeting(tree_a, boxes_a, box_of(p, p), hits);
        for (std::uint32_t i : hits)
            if (on_segment(ea[i].first, ea[i].second, p)) found.push_back(p);
    }
    // a point of a as often as b holds it
    std::vector<std::pair<double, double>> in_b;
    for (const Pt &q : lb) in_b.emplace_back(q.x, q.y);
    std::sort(in_b.begin(), in_b.end());
    for (const Pt &p : la) {
        // (-0.0 and 0.0 are one coordinate, as == has them)
        const auto range = std::equal_range(in_b.begin(), in_b.end(), std::make_pair(p.x, p.y));
        for (auto it = range.first; it != range.second; ++it) found.push_back(p);
    }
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
    meeting_points(ea, eb, la, lb, found);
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
    overlay(clip::Op::kIntersection, a, b, out);
}
void intersection(const Operand &a, const Operand &b, MultiPolygon2i &out) {
    overlay(clip::Op::kIntersection, a, b, out);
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

void difference(const Operand &a, const Operand &b, MultiPolygon2f &out) { overlay(clip::Op::kDifference, a, b, out); }
void difference(const Operand &a, const Operand &b, MultiPolygon2i &out) { overlay(clip::Op::kDifference, a, b, out); }
void union_areal(const Operand &a, const Operand &b, MultiPolygon2f &out) { overlay(clip::Op::kUnion, a, b, out); }
void union_areal(const Operand &a, const Operand &b, MultiPolygon2i &out) { overlay(clip::Op::kUnion, a, b, out); }
void sym_difference(const Operand &a, const Operand &b, MultiPolygon2f &out) {
    overlay(clip::Op::kSymDifference, a, b, out);
}
void sym_difference(const Operand &a, const Operand &b, MultiPolygon2i &out) {
    overlay(clip::Op::kSymDifference, a, b, out);
}

}  // namespace detail
}  // namespace geometry
}  // namespace lumenfold
