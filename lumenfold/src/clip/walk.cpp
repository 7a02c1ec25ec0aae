// Overlays traced along the two boundaries (see walk.h).
//
// Every pair of segments of the two operands that meet is found through
// their chain indexes (chains whose envelopes do not meet are never cut).
// A proper crossing becomes a new point, cut into both segments; a touch
// (a vertex of one on the other, a shared vertex, the ends of a shared
// stretch) is an input point, found on both sides. Along a segment the cuts
// are put in order by exact comparisons: two input points by their
// coordinates, an input point and a crossing by the side of the crossing
// segment the point lies on, two crossings by their parameters where error
// bounds separate them, else exactly. Each piece between two such points lies wholly inside or outside
// the other operand, or along it: a piece next to a crossing by the side
// of the crossing segment it lies on, a piece between two touches by one of
// its vertices or its exact midpoint located in the other operand, a piece
// along a segment of the other by the pieces' shared ends. Rings that meet
// nothing are located by one vertex and carried over whole. The pieces an
// operation keeps are joined where they meet; where more than one kept
// piece leaves a point, the result turns furthest left, so that each ring
// bounds one connected piece of the interior. Whether the result stays as
// it is with its crossings rounded to the grid is the rounding check's to
// tell (rounding_check.cpp).

#include "clip/walk.h"
#include "clip/walk_graph.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <iterator>
#include <type_traits>
#include <unordered_map>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "lumenfold/geometry/shapes.h"
#include "relate/expansion.h"
#include "measure/rings.h"

namespace lumenfold {
namespace geometry {
namespace clip {

namespace {

using detail::ChainIndex;
using detail::CleanArea;
using detail::CleanPolygon;
using detail::Contact;
using detail::Envelope;
using detail::Location;
using detail::Loop;
using detail::Operand;
using detail::OperandKind;
using detail::PointRun;
using detail::Pt;
using detail::PtHash;

// The path turns straight back at b (the validity test's own rule).
bool spike_at(const Pt &a, const Pt &b, const Pt &c) {
    return (b.x - a.x) * (c.x - b.x) + (b.y - a.y) * (c.y - b.y) < 0 && detail::orient(a, b, c) == 0;
}

bool box_inside(const Envelope &inner, const Envelope &outer) {
    return inner.xmin >= outer.xmin && inner.xmax <= outer.xmax && inner.ymin >= outer.ymin &&
           inner.ymax <= outer.ymax;
}

// Calls f(i, j) for the pairs of envelopes that meet (swept in x); f
// returns false to stop, and so does this.
template <class F>
bool for_meeting_pairs(const std::vector<Envelope> &env, F &&f) {
    std::vector<std::size_t> order(env.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::sort(order.begin(), order.end(), [&](std::size_t l, std::size_t r) { return env[l].xmin < env[r].xmin; });
    for (std::size_t u = 0; u < order.size(); ++u) {
        const Envelope &a = env[order[u]];
        for (std::size_t v = u + 1; v < order.size() && env[order[v]].xmin <= a.xmax; ++v) {
            const Envelope &b = env[order[v]];
            if (b.ymin > a.ymax || a.ymin > b.ymax) continue;
            if (!f(order[u], order[v])) return false;
        }
    }
    return true;
}

// Contacts of an operand with itself: neighbouring segments of a ring
// meet at their shared vertex, anything else ends the walk.
class SelfContact : public ChainIndex::ContactVisitor {
public:
    SelfContact(const ChainIndex &index, std::vector<ChainIndex::Touch> &near) : index_(index), near_(near) {}
    bool contact(const Segment &a, const Segment &b, Contact c) override {
        if (a.run == b.run && c == Contact::kTouch) {
            const std::size_t segs = index_.segments(a.run);
            const std::size_t lo = std::min(a.index, b.index), hi = std::max(a.index, b.index);
            if (hi == lo + 1 || (lo == 0 && hi == segs - 1)) return false;
        }
        found = true;
        return true;
    }
    bool near(const Segment &a, const Segment &b) override {
        if (near_.size() == kNearPairs) {
            // crowded: asked along each segment where needed instead
            *crowded_ = true;
            reach = 0;
            return false;
        }
        near_.push_back(ChainIndex::Touch{a, b});
        return false;
    }
    bool found = false;
    bool *crowded_ = nullptr;
    // pairs of segments that come near each other kept (beyond these, the
    // rings are crowded: a ring traced through pixel centres comes near
    // itself everywhere)
    static constexpr std::size_t kNearPairs = 4096;

private:
    const ChainIndex &index_;
    std::vector<ChainIndex::Touch> &near_;
};

// How near two segments must come for rounding to the grid to matter: one
// and a half steps of the grid at the largest coordinate of the envelope (a
// rounded point moves by less than a step in x and y, less than 0.71 steps
// away; an arm from it keeps as near its segment; two arms come 1.42 steps
// nearer at most).
double rounding_reach(const Envelope &e, bool integer) {
    if (integer) return 1.5;
    const double m = std::max(std::max(std::fabs(e.xmin), std::fabs(e.xmax)), std::max(std::fabs(e.ymin), std::fabs(e.ymax)));
    if (!(m < INFINITY)) return INFINITY;
    int exp = 0;
    std::frexp(std::max(m, 1e-38), &exp);  // m < 2^exp
    return std::ldexp(1.5, exp - 24);
}

// The points of a run in double into out, each point equal to the one
// before dropped; returns how many are kept. The library's points hold x
// and y side by side: on x86-64 both are converted at once.
template <class P>
std::size_t copy_points(const P *v, std::size_t n, Pt *out) {
    std::size_t k = 0;
    if (!n) return 0;
#if defined(__SSE2__)
    constexpr bool integral = std::is_integral<decltype(P::x)>::value;
    const char *base = reinterpret_cast<const char *>(&v[0].x);
    __m128d prev = _mm_set1_pd(NAN);
    for (std::size_t i = 0; i < n; ++i) {
        const __m128i raw = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(base + i * sizeof(P)));
        const __m128d p = integral ? _mm_cvtepi32_pd(raw) : _mm_cvtps_pd(_mm_castsi128_ps(raw));
        // a point equal to the one before is overwritten by the next
        _mm_storeu_pd(&out[k].x, p);
        k += _mm_movemask_pd(_mm_cmpneq_pd(p, prev)) != 0;
        prev = p;
    }
#else
    double px = NAN, py = NAN;
    for (std::size_t i = 0; i < n; ++i) {
        const double x = v[i].x, y = v[i].y;
        out[k] = Pt{x, y};
        k += (x != px) | (y != py);
        px = x;
        py = y;
    }
#endif
    return k;
}

// The loops of a ring kind without repeated points and without a closing
// point; rings of fewer than three points left out (a polygon goes with its
// shell). `whole` turns false when a ring is dropped.
template <class P, class Polygon>
CleanArea read_loops(const Operand &o, bool &whole) {
    CleanArea out;
    bool skip = false;
    whole = detail::for_each_typed_ring<P, Polygon>(o, [&](const P *v, std::size_t n, std::size_t, bool hole) {
        if (hole && skip) return;
        Loop l(n);
        l.resize(copy_points(v, n, l.data()));
        if (l.size() > 1 && l.front() == l.back()) l.pop_back();
        const bool kept = l.size() >= 3;
        whole = whole && kept;
        if (!hole) skip = !kept;
        if (!kept) return;
        if (hole)
            out.back().holes.push_back(std::move(l));
        else
            out.push_back(CleanPolygon{std::move(l), {}});
    }) && whole;
    return out;
}

}  // namespace

Rings::Rings(CleanArea area, bool integer) : area_(std::move(area)), area_read_(true), integer_(integer) {
    add_loops();
    bool plain = true;
    build(true, &plain);
    apart_ = apart_ && plain;
}

Rings::Rings(const Operand &o, bool integer) : given_(&o), integer_(integer), own_points_(true) {
    // read in place (without a closing point) where every ring is finite
    // and repeats no point in succession
    bool empty = false;
    const auto gather = [&](const auto *v, std::size_t n, std::size_t, bool hole) {
        if (n > 1 && v[0].x == v[n - 1].x && v[0].y == v[n - 1].y) --n;
        if (!n) {
            empty = true;
            return;
        }
        if (!hole) first_run_.push_back(runs_.size());
        runs_.emplace_back(v, n);
    };
    const bool whole = (o.integer ? detail::for_each_typed_ring<Point2i, Polygon2i>(o, gather)
                                  : detail::for_each_typed_ring<Point2f, Polygon2f>(o, gather)) &&
                       !empty;
    bool plain = true;
    build(whole, &plain);
    if (plain) return;
    // else copied without repeats: apart only where all are finite
    bool kept = true;
    area_ = o.integer ? read_loops<Point2i, Polygon2i>(o, kept) : read_loops<Point2f, Polygon2f>(o, kept);
    area_read_ = true;
    runs_.clear();
    first_run_.clear();
    left_.clear();
    near_.clear();
    crowded_ = false;
    index_ = ChainIndex();
    add_loops();
    bool finite = true;
    for (const PointRun &r : runs_)
        for (std::size_t i = 0; i < r.size(); ++i) finite = finite && std::isfinite(r[i].x) && std::isfinite(r[i].y);
    build(whole && kept && finite, nullptr);
}

void Rings::add_loops() {
    for (const CleanPolygon &p : area_) {
        first_run_.push_back(runs_.size());
        runs_.emplace_back(p.shell.data(), p.shell.size());
        for (const Loop &h : p.holes) runs_.emplace_back(h.data(), h.size());
    }
}

const CleanArea &Rings::area() const {
    if (!area_read_) {
        bool whole = true;
        area_ = given_->integer ? read_loops<Point2i, Polygon2i>(*given_, whole)
                                : read_loops<Point2f, Polygon2f>(*given_, whole);
        area_read_ = true;
    }
    return area_;
}

// The index of the runs (polygon by polygon, shell first) and the side of
// each that holds the interior; then the checks. With `plain`, stops where
// a run holds a coordinate that is not finite or repeats a point in
// succession, with *plain false.
void Rings::build(bool whole, bool *plain) {
    first_run_.push_back(runs_.size());
    if (!whole) return;
    for (std::size_t k = 0; k + 1 < first_run_.size(); ++k)
        for (std::size_t r = first_run_[k]; r < first_run_[k + 1]; ++r) {
            const bool hole = r > first_run_[k];
            if (runs_[r].size() < 3 || !index_.add(runs_[r], k, hole, plain) || (plain && !*plain)) return;
            // the turn at the lowest, then leftmost vertex: none where the
            // ring has no area there
            const int o = index_.orientation(r);
            if (o == 0) return;
            left_.push_back((o > 0) != hole);
        }
    apart_ = check();
}

bool Rings::check() {
    // a spike turns back in x or in y: only the first points of chains are asked
    for (std::size_t r = 0; r < runs_.size(); ++r) {
        const PointRun &l = runs_[r];
        const std::size_t n = l.size();
        bool spike = false;
        index_.for_chain_starts(r, [&](std::size_t i) {
            const std::size_t k = i < n ? i : i - n;
            spike = spike || spike_at(l[prev_of(k, n)], l[k], l[next_of(k, n)]);
        });
        if (spike) return false;
    }
    // with the pairs of segments that come near each other, for the walk's
    // rounding check
    SelfContact self(index_, near_);
    self.crowded_ = &crowded_;
    index_.visit_self_near(rounding_reach(index_.envelope(), integer_), self);
    if (self.found) return false;
    // with no contacts, one vertex tells where a ring lies
    const auto first = [&](std::size_t r) { return runs_[r][0]; };
    for (std::size_t k = 0; k + 1 < first_run_.size(); ++k) {
        const std::size_t shell = first_run_[k], end = first_run_[k + 1];
        std::vector<Envelope> holes;
        for (std::size_t h = shell + 1; h < end; ++h) {
            if (index_.locate_in_run(shell, first(h)) != Location::kInterior) return false;
            holes.push_back(index_.envelope(h));
        }
        const bool nested = !for_meeting_pairs(holes, [&](std::size_t i, std::size_t j) {
            const std::size_t hi = shell + 1 + i, hj = shell + 1 + j;
            if (box_inside(holes[i], holes[j]) && index_.locate_in_run(hj, first(hi)) != Location::kExterior)
                return false;
            return !(box_inside(holes[j], holes[i]) && index_.locate_in_run(hi, first(hj)) != Location::kExterior);
        });
        if (nested) return false;
    }
    // polygons apart: none inside another's interior
    if (first_run_.size() > 2) {
        std::vector<Envelope> shells;
        for (std::size_t k = 0; k + 1 < first_run_.size(); ++k) shells.push_back(index_.envelope(first_run_[k]));
        const auto inside = [&](std::size_t i, std::size_t j) {  // polygon i inside polygon j's interior
            const Pt p = first(first_run_[i]);
            if (index_.locate_in_run(first_run_[j], p) != Location::kInterior) return false;
            for (std::size_t h = first_run_[j] + 1; h < first_run_[j + 1]; ++h)
                if (index_.locate_in_run(h, p) != Location::kExterior) return false;
            return true;
        };
        return for_meeting_pairs(shells, [&](std::size_t i, std::size_t j) {
            if (box_inside(shells[i], shells[j]) && inside(i, j)) return false;
            return !(box_inside(shells[j], shells[i]) && inside(j, i));
        });
    }
    return true;
}

namespace {

// How a piece of one boundary lies to the other operand.
enum Status { kIn, kOut, kSame, kOpposite, kStatuses };

// What each operation keeps of a piece: 0 nothing, 1 the piece, -1 the
// piece turned round; by side (a, b), status and operation (in the order
// of Op). A stretch both boundaries share is kept once, from a.
constexpr signed char kKeep[2][kStatuses][4] = {
    // a: intersection, difference, union, symmetric difference
    {{1, 0, 0, -1}, {0, 1, 1, 1}, {1, 0, 1, 0}, {0, 1, 0, 0}},
    // b
    {{1, -1, 0, -1}, {0, 0, 1, 1}, {0, 0, 0, 0}, {0, 0, 0, 0}},
};

// Determinant of the orientation of c relative to the line a -> b, and a
// bound on its error.
inline double det_of(const Pt &a, const Pt &b, const Pt &c, double &err) {
    const double l = (a.x - c.x) * (b.y - c.y), r = (a.y - c.y) * (b.x - c.x);
    err = 4.5e-16 * (std::fabs(l) + std::fabs(r));
    return l - r;
}

// The parameter along p1 -> p2 of its proper crossing with the line
// q1 -> q2, and a bound on its error (infinite where none can be given).
inline double crossing_parameter(const Pt &p1, const Pt &p2, const Pt &q1, const Pt &q2, double &err) {
    double e1, e2;
    const double d1 = std::fabs(det_of(q1, q2, p1, e1)), d2 = std::fabs(det_of(q1, q2, p2, e2));
    const double s = d1 + d2, e = e1 + e2;
    err = s - e > 0 ? e / (s - e) + 4.5e-16 : INFINITY;
    return s > 0 ? d1 / s : 0.5;
}

// The crossing point: along p at parameter t, coordinates taken exactly
// from an axis-parallel segment, and kept within both segments' boxes.
Pt crossing_point(const Pt &p1, const Pt &p2, const Pt &q1, const Pt &q2, double t) {
    Pt x{p1.x + t * (p2.x - p1.x), p1.y + t * (p2.y - p1.y)};
    if (q1.x == q2.x) x.x = q1.x;
    if (p1.x == p2.x) x.x = p1.x;
    if (q1.y == q2.y) x.y = q1.y;
    if (p1.y == p2.y) x.y = p1.y;
    const double xlo = std::max(std::min(p1.x, p2.x), std::min(q1.x, q2.x));
    const double xhi = std::min(std::max(p1.x, p2.x), std::max(q1.x, q2.x));
    const double ylo = std::max(std::min(p1.y, p2.y), std::min(q1.y, q2.y));
    const double yhi = std::min(std::max(p1.y, p2.y), std::max(q1.y, q2.y));
    x.x = std::min(std::max(x.x, xlo), xhi);
    x.y = std::min(std::max(x.y, ylo), yhi);
    return x;
}

// The place of an input point p on segment a -> b, along its longer axis.
inline double along(const Pt &a, const Pt &b, const Pt &p) {
    return std::fabs(b.x - a.x) >= std::fabs(b.y - a.y) ? (p.x - a.x) / (b.x - a.x) : (p.y - a.y) / (b.y - a.y);
}

struct PairHash {
    std::size_t operator()(const std::pair<std::size_t, std::size_t> &p) const {
        return std::hash<std::size_t>()(p.first * 0x9e3779b97f4a7c15ull ^ p.second);
    }
};

struct RingPoint;

class Walk : public WalkGraph {
public:
    Walk(Op op, const Rings &a, const Rings &b) : WalkGraph(a, b), op_(op) {}
    WalkResult run(const Grid &grid, std::vector<PlannedPolygon> &out, Rounding &rounding);

private:
    using Edge = KeptPiece;

    std::size_t node_of(const Pt &p);
    void place(int s, const Segment &seg, const Pt &p, std::size_t node);
    bool order_events();
    int before(int s, std::size_t r, const Event &e, const Event &f) const;
    // The loops of one operation, as traced: its kept pieces (edges),
    // the loops (plans), the nodes and the edges of each, how a ring
    // carried whole turns (else 0), whether each loop is kept (not rounded
    // to nothing), and whether every loop holds when rounded.
    struct Tracing {
        bool with_plans = true;  // else the loops' rounding alone is found
        std::vector<Edge> edges;
        std::vector<Plan> plans;
        std::vector<std::vector<std::size_t>> plan_nodes, plan_edges;
        std::vector<int> whole_turn;
        std::vector<char> keep;
        bool rings_hold = true;
    };
    bool find_statuses();
    bool status_of(int s, std::size_t r, std::size_t k, Status &st) const;
    bool trace(Op op, const Grid &grid, Tracing &t) const;
    std::vector<KeptPiece> arrangement_pieces(const Tracing (&traced)[4]);
    bool assemble(Tracing &t, std::vector<PlannedPolygon> &out) const;
    static void rounded_rings(const Grid &grid, const std::vector<PlannedPolygon> &polygons, std::vector<Loop> &out);
    bool located(int s, Location l, Status &st) const;
    Piece piece(const Edge &e) const;
    // the direction the edge leaves or enters its node by, as two input points
    std::pair<Pt, Pt> leaving(const Edge &e) const;
    std::pair<Pt, Pt> entering(const Edge &e) const;
    bool assemble(std::vector<Plan> &plans, const std::vector<std::vector<std::size_t>> &nodes,
                  const std::vector<int> &turn, const std::vector<char> &keep, std::vector<PlannedPolygon> &out) const;
    // a node, and the points of a plan (its pieces' nodes given), as points
    // of a short ring
    RingPoint ring_point(std::size_t v) const;
    std::vector<RingPoint> ring_points(const Plan &plan, const std::vector<std::size_t> &nodes) const;
    // the points of the loop of edges ring[from...] (64 at most), as points of a short ring
    const std::vector<RingPoint> &loop_points(const std::vector<Edge> &edges, const std::vector<std::size_t> &ring,
                                              std::size_t from) const;
    int plan_turn(const Plan &plan, const std::vector<std::size_t> &nodes, double &area) const;
    bool off_grid(const Grid &grid) const;
    int loop_turn(const std::vector<Edge> &edges, const std::vector<std::size_t> &ring, std::size_t from) const;

    Op op_;
    std::unordered_map<Pt, std::size_t, PtHash> exact_nodes_;
    // per side, its pieces of one straight stretch between two input
    // points, by their end nodes (from, to)
    std::unordered_map<std::pair<std::size_t, std::size_t>, std::size_t, PairHash> straight_[2];
    // per side and run, the status of each piece (a run without events: of
    // the whole ring)
    std::vector<std::vector<Status>> status_[2];
    mutable std::vector<RingPoint> loop_points_;  // loop_points()' own
};

std::size_t Walk::node_of(const Pt &p) {
    const auto it = exact_nodes_.find(p);
    if (it != exact_nodes_.end()) return it->second;
    nodes_.push_back(Node{p, true, p.y});
    exact_nodes_.emplace(p, nodes_.size() - 1);
    return nodes_.size() - 1;
}

// An input point p on segment `seg` of side s: a vertex event at one of its
// ends, else a cut inside it.
void Walk::place(int s, const Segment &seg, const Pt &p, std::size_t node) {
    const ChainIndex &index = side_[s]->index();
    const Pt a = index.from(seg), b = index.to(seg);
    std::vector<Event> &ev = events_[s][seg.run];
    if (p == a) {
        ev.push_back(Event{seg.index, kVertex, node, 0, 0, Segment{0, 0}});
    } else if (p == b) {
        ev.push_back(Event{next_of(seg.index, loop(s, seg.run).size()), kVertex, node, 0, 0, Segment{0, 0}});
    } else {
        ev.push_back(Event{seg.index, kOnSegment, node, along(a, b, p), 0, Segment{0, 0}});
    }
}

// Whether event e lies before event f on segment e.seg of ring r of side
// s, exactly: 1 before, -1 after, 0 when it cannot be told.
int Walk::before(int s, std::size_t r, const Event &e, const Event &f) const {
    // the places along the segment, where their errors tell them apart (an
    // input point's place is a quotient of two differences: a few units of
    // rounding)
    const double ee = e.kind == kCrossing ? e.err : 4 * DBL_EPSILON, fe = f.kind == kCrossing ? f.err : 4 * DBL_EPSILON;
    if (e.t + ee < f.t - fe) return 1;
    if (f.t + fe < e.t - ee) return -1;
    const PointRun &l = loop(s, r);
    const Pt p = l[e.seg], q = l[next_of(e.seg, l.size())];
    const ChainIndex &other = side_[1 - s]->index();
    if (e.kind == kCrossing && f.kind == kCrossing) {
        return -detail::crossing_order(p, q, other.from(e.other), other.to(e.other), other.from(f.other),
                                       other.to(f.other));
    }
    if (e.kind == kOnSegment && f.kind == kOnSegment) {
        const Pt u = nodes_[e.node].at, w = nodes_[f.node].at;
        const int c = p.x != q.x ? (u.x < w.x) - (u.x > w.x) : (u.y < w.y) - (u.y > w.y);
        const int d = p.x != q.x ? (q.x > p.x) - (q.x < p.x) : (q.y > p.y) - (q.y < p.y);
        return c * d;
    }
    // an input point and a crossing: the point lies before the crossing
    // when it lies on the side of the crossing segment where p does
    const bool point_first = e.kind == kOnSegment;
    const Event &x = point_first ? f : e;
    const Pt u = nodes_[(point_first ? e : f).node].at;
    const Pt c1 = other.from(x.other), c2 = other.to(x.other);
    const int side_u = detail::orient(c1, c2, u), side_p = detail::orient(c1, c2, p);
    if (side_u == 0) return 0;
    const bool u_first = side_u == side_p;
    return u_first == point_first ? 1 : -1;
}

bool Walk::order_events() {
    for (int s = 0; s < 2; ++s)
        for (std::size_t r = 0; r < events_[s].size(); ++r) {
            std::vector<Event> &ev = events_[s][r];
            if (ev.empty()) continue;
            // along the ring: by segment, a vertex first, then in exact order
            // along the segment (distinct points never compare equal)
            std::sort(ev.begin(), ev.end(), [&](const Event &e, const Event &f) {
                if (e.seg != f.seg) return e.seg < f.seg;
                if ((e.kind == kVertex) != (f.kind == kVertex)) return e.kind == kVertex;
                if (e.node == f.node || e.kind == kVertex) return e.node < f.node;
                return before(s, r, e, f) > 0;
            });
            ev.erase(std::unique(ev.begin(), ev.end(),
                                 [](const Event &e, const Event &f) { return e.seg == f.seg && e.node == f.node; }),
                     ev.end());
            for (std::size_t k = 0; k + 1 < ev.size(); ++k)
                if (ev[k].seg == ev[k + 1].seg && ev[k].kind == kVertex && ev[k + 1].kind == kVertex)
                    return false;  // one vertex, two nodes
        }
    return true;
}

bool Walk::located(int s, Location l, Status &st) const {
    if (l == Location::kBoundary) return false;
    st = l == Location::kInterior ? kIn : kOut;
    return true;
}

bool Walk::status_of(int s, std::size_t r, std::size_t k, Status &st) const {
    const std::vector<Event> &ev = events_[s][r];
    const PointRun &l = loop(s, r);
    const std::size_t n = l.size();
    const ChainIndex &other = side_[1 - s]->index();
    if (ev.empty()) return located(s, other.locate_in_area(l[0]), st);
    const Event &e = ev[k], &f = ev[k + 1 < ev.size() ? k + 1 : 0];
    const std::size_t count = piece_count(s, r, k);
    if (count == 0 && e.kind != kCrossing && f.kind != kCrossing) {
        // a straight piece of theirs between the same points: the two
        // interiors lie on one side when the rings, read the way their
        // interiors lie left, run along it the same way
        const auto &theirs = straight_[1 - s];
        for (int way = 0; way < 2; ++way) {
            const auto it = theirs.find(way ? std::make_pair(f.node, e.node) : std::make_pair(e.node, f.node));
            if (it == theirs.end()) continue;
            st = ((way == 0) == (side_[s]->left(r) == side_[1 - s]->left(it->second))) ? kSame : kOpposite;
            return true;
        }
    }
    // next to a crossing: the other operand's interior lies on the side of
    // its segment its ring keeps it on
    if (e.kind == kCrossing || f.kind == kCrossing) {
        const Segment &c = e.kind == kCrossing ? e.other : f.other;
        const Pt p = e.kind == kCrossing ? l[next_of(e.seg, n)] : l[f.seg];
        const bool on_left = detail::orient(other.from(c), other.to(c), p) > 0;
        st = on_left == side_[1 - s]->left(c.run) ? kIn : kOut;
        return true;
    }
    if (count) return located(s, other.locate_in_area(l[next_of(e.seg, n)]), st);
    return located(s, other.locate_in_area(detail::Mid{nodes_[e.node].at, nodes_[f.node].at}), st);
}

Piece Walk::piece(const Edge &e) const {
    const PointRun &l = loop(e.side, e.run);
    if (e.k == npos) return Piece{&l, 0, l.size(), e.back, false, Pt{0, 0}};
    const std::vector<Event> &ev = events_[e.side][e.run];
    const Event &from = ev[e.k], &to = ev[e.k + 1 < ev.size() ? e.k + 1 : 0];
    return Piece{&l, next_of(from.seg, l.size()), piece_count(e.side, e.run, e.k), e.back, true,
                 nodes_[(e.back ? to : from).node].at};
}

std::pair<Pt, Pt> Walk::leaving(const Edge &e) const {
    const PointRun &l = loop(e.side, e.run);
    const std::size_t n = l.size();
    const std::vector<Event> &ev = events_[e.side][e.run];
    if (!e.back) {
        const Event &from = ev[e.k];
        return {l[from.seg], l[next_of(from.seg, n)]};
    }
    const Event &to = ev[e.k + 1 < ev.size() ? e.k + 1 : 0];
    if (to.kind == kVertex) return {l[to.seg], l[prev_of(to.seg, n)]};
    return {l[next_of(to.seg, n)], l[to.seg]};
}

std::pair<Pt, Pt> Walk::entering(const Edge &e) const {
    const PointRun &l = loop(e.side, e.run);
    const std::size_t n = l.size();
    const std::vector<Event> &ev = events_[e.side][e.run];
    if (e.back) {
        const Event &from = ev[e.k];
        return {l[next_of(from.seg, n)], l[from.seg]};
    }
    const Event &to = ev[e.k + 1 < ev.size() ? e.k + 1 : 0];
    if (to.kind == kVertex) return {l[prev_of(to.seg, n)], l[to.seg]};
    return {l[to.seg], l[next_of(to.seg, n)]};
}

// The turn from direction d to direction o as an order: a larger key is a
// turn further to the left (straight back the furthest).
bool turns_less(const std::pair<Pt, Pt> &d, const std::pair<Pt, Pt> &o1, const std::pair<Pt, Pt> &o2) {
    const auto half = [&](const std::pair<Pt, Pt> &o) {
        const int c = detail::cross_sign(d.first, d.second, o.first, o.second);
        if (c) return c > 0 ? 1 : 0;
        // parallel: straight back is a left turn, straight on is not
        const int dx = (d.second.x > d.first.x) - (d.second.x < d.first.x);
        const int ox = (o.second.x > o.first.x) - (o.second.x < o.first.x);
        if (dx || ox) return dx != ox ? 1 : 0;
        const int dy = (d.second.y > d.first.y) - (d.second.y < d.first.y);
        const int oy = (o.second.y > o.first.y) - (o.second.y < o.first.y);
        return dy != oy ? 1 : 0;
    };
    const int h1 = half(o1), h2 = half(o2);
    if (h1 != h2) return h1 < h2;
    return detail::cross_sign(o1.first, o1.second, o2.first, o2.second) > 0;
}

// Calls f(p) for the points of a plan in its own order (its interior to
// the left).
template <class F>
void for_each_point(const Plan &plan, F &&f) {
    for (const Piece &c : plan) {
        if (c.has_node) f(c.node);
        c.run->with([&](auto at) {
            for_each_index(c.run->size(), c.first, c.count, c.back, [&](std::size_t j) { f(at(j)); });
            return 0;
        });
    }
}

#if defined(__SSE2__)
// Sums prev x p - p x prev (as the two lanes x y' and y x') over the
// points load(j) of the indices [j0, j1), forwards or backwards, in two
// sums taken in turn, and the terms' magnitudes in `mag`; prev ends as the
// last point.
template <class Load>
void shoelace_range(Load load, std::size_t j0, std::size_t j1, bool reversed, __m128d &prev_out, __m128d &s0_out,
                    __m128d &s1_out, __m128d &mag_out) {
    // in locals: the sums stay in registers
    __m128d prev = prev_out, s0 = s0_out, s1 = s1_out, mag = mag_out;
    const __m128d abs_mask = _mm_castsi128_pd(_mm_set1_epi64x(0x7fffffffffffffffll));
    const auto term = [](__m128d a, __m128d b) { return _mm_mul_pd(a, _mm_shuffle_pd(b, b, 1)); };
    const auto add = [&](__m128d &s, __m128d t) {
        s = _mm_add_pd(s, t);
        mag = _mm_add_pd(mag, _mm_and_pd(t, abs_mask));
    };
    if (!reversed) {
        std::size_t j = j0;
        for (; j + 1 < j1; j += 2) {
            const __m128d p = load(j), q = load(j + 1);
            add(s0, term(prev, p));
            add(s1, term(p, q));
            prev = q;
        }
        if (j < j1) {
            const __m128d p = load(j);
            add(s0, term(prev, p));
            prev = p;
        }
    } else {
        std::size_t j = j1;
        for (; j >= j0 + 2; j -= 2) {
            const __m128d p = load(j - 1), q = load(j - 2);
            add(s0, term(prev, p));
            add(s1, term(p, q));
            prev = q;
        }
        if (j > j0) {
            const __m128d p = load(j - 1);
            add(s0, term(prev, p));
            prev = p;
        }
    }
    prev_out = prev;
    s0_out = s0;
    s1_out = s1;
    mag_out = mag;
}
#endif

// The plan's first point.
Pt plan_start(const Plan &plan) {
    const Piece &c0 = plan.front();
    if (c0.has_node) return c0.node;
    const std::size_t n = c0.run->size();
    return (*c0.run)[c0.back ? (c0.first + c0.count - 1) % n : c0.first];
}

// The shoelace sum of a plan: positive where it turns left. It is taken
// relative to the plan's first point, so that a small loop far from the
// origin is measured to the precision of its own size; `bound` (when given)
// bounds its rounding error, for the points as found. The products of each
// point with the one before, x y' and y x', are summed side by side (two
// lanes on x86-64).
double plan_area(const Plan &plan, double *bound = nullptr) {
    const Pt start = plan_start(plan);
    std::size_t points = 0;
    for (const Piece &c : plan) points += c.count + (c.has_node ? 1 : 0);
#if defined(__SSE2__)
    // from the plan's first point, the origin (the first term, from itself, is 0)
    const __m128d origin = _mm_set_pd(start.y, start.x);
    __m128d prev = _mm_setzero_pd(), s0 = _mm_setzero_pd(), s1 = _mm_setzero_pd(), mag = _mm_setzero_pd();
    const __m128d abs_mask = _mm_castsi128_pd(_mm_set1_epi64x(0x7fffffffffffffffll));
    for (const Piece &c : plan) {
        if (c.has_node) {
            const __m128d p = _mm_sub_pd(_mm_set_pd(c.node.y, c.node.x), origin);
            const __m128d t = _mm_mul_pd(prev, _mm_shuffle_pd(p, p, 1));
            s0 = _mm_add_pd(s0, t);
            mag = _mm_add_pd(mag, _mm_and_pd(t, abs_mask));
            prev = p;
        }
        const PointRun &run = *c.run;
        const std::size_t n = run.size();
        const std::size_t head = std::min(c.count, n - c.first), tail = c.count - head;
        const auto ranges = [&](auto &&load) {
            const auto rel = [&load, origin](std::size_t j) { return _mm_sub_pd(load(j), origin); };
            if (!c.back) {
                shoelace_range(rel, c.first, c.first + head, false, prev, s0, s1, mag);
                shoelace_range(rel, 0, tail, false, prev, s0, s1, mag);
            } else {
                shoelace_range(rel, 0, tail, true, prev, s0, s1, mag);
                shoelace_range(rel, c.first, c.first + head, true, prev, s0, s1, mag);
            }
        };
        if (run.doubles()) {
            const Pt *v = run.doubles();
            ranges([v](std::size_t j) { return _mm_loadu_pd(&v[j].x); });
        } else {
            const char *base = run.raw();
            const std::size_t stride = run.stride();
            const auto raw = [base, stride](std::size_t j) {
                return _mm_loadl_epi64(reinterpret_cast<const __m128i *>(base + j * stride));
            };
            if (run.integer())
                ranges([raw](std::size_t j) { return _mm_cvtepi32_pd(raw(j)); });
            else
                ranges([raw](std::size_t j) { return _mm_cvtps_pd(_mm_castsi128_ps(raw(j))); });
        }
    }
    // (the term back to the first point, the origin, is 0)
    double lanes[2], mags[2];
    _mm_storeu_pd(lanes, _mm_add_pd(s0, s1));
    _mm_storeu_pd(mags, mag);
    const double sum = lanes[0] - lanes[1], magnitude = mags[0] + mags[1];
#else
    double sum = 0, magnitude = 0;
    Pt prev{0, 0};
    for_each_point(plan, [&](const Pt &q) {
        const Pt p{q.x - start.x, q.y - start.y};
        const double l = prev.x * p.y, r = p.x * prev.y;
        sum += l - r;
        magnitude += std::fabs(l) + std::fabs(r);
        prev = p;
    });
#endif
    // each difference from the origin and each product round once, every
    // sum once more
    if (bound) *bound = static_cast<double>(points + 8) * DBL_EPSILON * magnitude;
    return sum;
}

Envelope plan_envelope(const Plan &plan) {
    Envelope e = Envelope::none();
    for_each_point(plan, [&](const Pt &p) { e.add(p); });
    return e;
}

Loop plan_loop(const Plan &plan) {
    Loop l;
    for_each_point(plan, [&](const Pt &p) { l.push_back(p); });
    return l;
}

// The way a traced loop (edges ring[from...]) turns, +1 left or -1 right,
// read at its lowest, then leftmost point: a vertex (found through the
// chains of the runs its pieces cover), where the turn is that of the run
// (the points where the loop leaves a run lie on the run's segments), or
// an input point where it meets the other boundary, where the turn is that
// of the two segments. 0 where a crossing may lie that low, where the turn
// is none, or where the loop is short: its shoelace sum decides then.
int Walk::loop_turn(const std::vector<Edge> &edges, const std::vector<std::size_t> &ring, std::size_t from) const {
    const auto lower = [](const Pt &p, const Pt &q) { return p.y < q.y || (p.y == q.y && p.x < q.x); };
    std::size_t points = 0;
    for (std::size_t i = from; i < ring.size(); ++i) {
        const Edge &e = edges[ring[i]];
        points += piece_count(e.side, e.run, e.k) + 1;
    }
    if (points < 64) return 0;
    // the lowest input point: a vertex (edge i, index j) or a touch (edge i's start)
    bool found = false, at_node = false;
    std::size_t best_edge = 0, best_j = 0;
    Pt low{0, 0};
    double cross_low = INFINITY;  // the least a crossing of the loop may lie
    for (std::size_t i = from; i < ring.size(); ++i) {
        const Edge &e = edges[ring[i]];
        const Node &node = nodes_[e.from];
        if (!node.exact) {
            cross_low = std::min(cross_low, node.ylow);
        } else if (!found || lower(node.at, low)) {
            found = at_node = true;
            low = node.at;
            best_edge = i;
        }
        const std::vector<Event> &ev = events_[e.side][e.run];
        const std::size_t n = loop(e.side, e.run).size(), count = piece_count(e.side, e.run, e.k);
        if (!count) continue;
        const std::size_t first = next_of(ev[e.k].seg, n), head = std::min(count, n - first);
        const ChainIndex &index = side_[e.side]->index();
        for (int part = 0; part < 2; ++part) {
            const std::size_t a = part ? 0 : first, b = part ? count - head : first + head;
            if (a == b) continue;
            const std::size_t j = index.lowest(e.run, a, b - 1);
            const Pt p = loop(e.side, e.run)[j];
            if (!found || lower(p, low)) {
                found = true;
                at_node = false;
                low = p;
                best_edge = i;
                best_j = j;
            }
        }
    }
    if (!found || !(cross_low > low.y)) return 0;
    int o;
    const Edge &e = edges[ring[best_edge]];
    if (at_node) {
        const Edge &before = edges[ring[best_edge > from ? best_edge - 1 : ring.size() - 1]];
        const std::pair<Pt, Pt> in = entering(before), out = leaving(e);
        o = detail::cross_sign(in.first, in.second, out.first, out.second);
    } else {
        const PointRun &l = loop(e.side, e.run);
        const std::size_t n = l.size();
        const Pt p = l[prev_of(best_j, n)], v = l[best_j], q = l[next_of(best_j, n)];
        o = e.back ? detail::orient(q, v, p) : detail::orient(p, v, q);
    }
    return o;
}

// A point of a short ring: an input point (exact), or a crossing of
// segments a1-a2 and b1-b2 found within `err` in x and y.
struct RingPoint {
    Pt at;
    double err;
    Pt a1, a2, b1, b2;
};

// Twice the signed area of a ring told where the errors of its crossings,
// taken from their own coordinates, leave it in doubt: each crossing found
// again relative to the nearest end of its two segments, to the precision
// of its small offset from it (a sliver's crossings lie near input
// points), and the sum taken exactly from there, relative to one input
// point. 0 when it still cannot be told.
double refined_area(const std::vector<RingPoint> &p) {
    using detail::Expansion;
    const std::size_t n = p.size();
    if (n < 3) return 0;
    const Pt org = p[0].a1;  // an input point (a crossing's segment end)
    std::vector<Expansion> x(n), y(n);
    std::vector<double> e(n, 0.0);
    for (std::size_t i = 0; i < n; ++i) {
        const RingPoint &r = p[i];
        Pt v = r.at, d{0, 0};
        if (r.err != 0) {
            // the crossing is (d1 a2 - d2 a1) / (d1 - d2), d1 and d2 the
            // orientations of a1 and a2 to b; found from its nearest
            // segment end v
            const auto dist = [&](const Pt &q) { return std::max(std::fabs(q.x - r.at.x), std::fabs(q.y - r.at.y)); };
            v = r.a1;
            for (const Pt *q : {&r.a2, &r.b1, &r.b2})
                if (dist(*q) < dist(v)) v = *q;
            const Expansion d1 = detail::orientation_expansion(r.b1.x, r.b1.y, r.b2.x, r.b2.y, r.a1.x, r.a1.y);
            const Expansion d2 = detail::orientation_expansion(r.b1.x, r.b1.y, r.b2.x, r.b2.y, r.a2.x, r.a2.y);
            const Expansion den = d1 - d2;
            const double de = den.estimate();
            if (de == 0) return 0;
            d.x = (d1 * Expansion(r.a2.x) - d2 * Expansion(r.a1.x) - den * Expansion(v.x)).estimate() / de;
            d.y = (d1 * Expansion(r.a2.y) - d2 * Expansion(r.a1.y) - den * Expansion(v.y)).estimate() / de;
            e[i] = 8 * DBL_EPSILON * std::max(std::fabs(d.x), std::fabs(d.y));
        }
        // exact but for d's rounding
        x[i] = Expansion(d.x) + Expansion(v.x) - Expansion(org.x);
        y[i] = Expansion(d.y) + Expansion(v.y) - Expansion(org.y);
    }
    Expansion sum;
    double doubt = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const std::size_t j = (i + 1) % n, h = (i + n - 1) % n;
        sum = sum + x[i] * y[j] - x[j] * y[i];
        if (e[i] != 0)
            doubt += e[i] * (std::fabs((x[j] - x[h]).estimate()) + std::fabs((y[j] - y[h]).estimate()) + 2 * (e[j] + e[h]));
    }
    const double area = sum.estimate();
    return std::fabs(area) > 2 * doubt + 8 * DBL_EPSILON * std::fabs(area) ? area : 0;
}

RingPoint Walk::ring_point(std::size_t v) const {
    const Node &x = nodes_[v];
    RingPoint rp{x.at, 0.0, x.at, x.at, x.at, x.at};
    if (x.moved) {
        rp.err = std::max(std::max(x.at.x - x.near.xmin, x.near.xmax - x.at.x),
                          std::max(x.at.y - x.near.ymin, x.near.ymax - x.at.y));
        const ChainIndex &ia = side_[0]->index(), &ib = side_[1]->index();
        rp.a1 = ia.from(x.on[0]);
        rp.a2 = ia.to(x.on[0]);
        rp.b1 = ib.from(x.on[1]);
        rp.b2 = ib.to(x.on[1]);
    }
    return rp;
}

std::vector<RingPoint> Walk::ring_points(const Plan &plan, const std::vector<std::size_t> &nodes) const {
    std::vector<RingPoint> pts;
    for (std::size_t j = 0; j < plan.size(); ++j) {
        const Piece &c = plan[j];
        if (c.has_node) pts.push_back(ring_point(nodes[j]));
        c.run->with([&](auto at) {
            for_each_index(c.run->size(), c.first, c.count, c.back, [&](std::size_t i) {
                pts.push_back(RingPoint{at(i), 0.0, at(i), at(i), at(i), at(i)});
            });
            return 0;
        });
    }
    return pts;
}

const std::vector<RingPoint> &Walk::loop_points(const std::vector<Edge> &edges, const std::vector<std::size_t> &ring,
                                                std::size_t from) const {
    loop_points_.clear();
    for (std::size_t i = from; i < ring.size(); ++i) {
        const Edge &e = edges[ring[i]];
        const Piece c = piece(e);
        loop_points_.push_back(ring_point(e.from));
        c.run->with([&](auto at) {
            for_each_index(c.run->size(), c.first, c.count, c.back, [&](std::size_t j) {
                loop_points_.push_back(RingPoint{at(j), 0.0, at(j), at(j), at(j), at(j)});
            });
            return 0;
        });
    }
    return loop_points_;
}

// The way a traced loop turns (+1 left, -1 right, 0 where it has no area)
// where loop_turn() cannot read it, and its shoelace sum: the sign of the
// sum taken relative to its first point, where its rounding and the
// crossings' errors cannot turn it; else its crossings found again from
// its own input points (refined_area).
int Walk::plan_turn(const Plan &plan, const std::vector<std::size_t> &nodes, double &area) const {
    double bound;
    area = plan_area(plan, &bound);
    // a crossing off its place by e moves the sum by e times the sizes of
    // the steps to its neighbours, which lie on its two segments
    double doubt = 0;
    for (std::size_t v : nodes) {
        const RingPoint r = ring_point(v);
        if (r.err == 0) continue;
        const double span = std::fabs(r.a2.x - r.a1.x) + std::fabs(r.a2.y - r.a1.y) + std::fabs(r.b2.x - r.b1.x) +
                            std::fabs(r.b2.y - r.b1.y);
        doubt += 2 * r.err * (span + 4 * r.err);
    }
    if (std::fabs(area) > 2 * (bound + doubt)) return area > 0 ? 1 : -1;
    const double refined = refined_area(ring_points(plan, nodes));
    if (refined != 0) area = refined;
    return (area > 0) - (area < 0);
}

// Loops turning left are shells; the others are holes of the smallest
// shell they lie in. turn[i]: +1 or -1 where plan i is a ring carried whole
// (it turns as its run, or the other way round) or loop_turn() read its
// turn, else 0; nodes[i]: the nodes of its pieces.
bool Walk::assemble(std::vector<Plan> &plans, const std::vector<std::vector<std::size_t>> &nodes,
                    const std::vector<int> &turn, const std::vector<char> &keep,
                    std::vector<PlannedPolygon> &out) const {
    std::vector<std::size_t> shells, holes;
    std::vector<double> area(plans.size(), 0);
    for (std::size_t i = 0; i < plans.size(); ++i) {
        if (!keep[i]) continue;
        // one loop alone bounds the result; a ring carried whole turns as
        // its run does; the others as plan_turn() finds (their shoelace
        // sums, for the sizes of shells)
        if (plans.size() == 1 || turn[i]) {
            area[i] = plans.size() == 1 ? 1 : turn[i];
        } else {
            double a;
            const int t = plan_turn(plans[i], nodes[i], a);
            area[i] = t == 0 ? 0 : t * std::max(std::fabs(a), DBL_MIN);
        }
        if (area[i] > 0) shells.push_back(i);
        else if (area[i] < 0) holes.push_back(i);
    }
    std::vector<PlannedPolygon> result(shells.size());
    std::vector<Envelope> env;
    std::vector<Loop> shell_loops(shells.size());
    for (std::size_t h : holes) {
        std::size_t best = npos;
        if (shells.size() == 1) {
            best = 0;
        } else {
            // a hole lies in some shell, whose envelope holds the hole's
            if (env.empty()) {
                env.resize(plans.size(), Envelope::none());
                for (std::size_t i = 0; i < plans.size(); ++i)
                    if (area[i] != 0) env[i] = plan_envelope(plans[i]);
            }
            std::vector<std::size_t> around;
            for (std::size_t k = 0; k < shells.size(); ++k)
                if (box_inside(env[h], env[shells[k]])) around.push_back(k);
            if (around.size() == 1) {
                best = around[0];
            } else {
                // the smallest shell around it: shoelace sums where a
                // shell's is not known
                const Loop hole = plan_loop(plans[h]);
                for (std::size_t k : around)
                    if (turn[shells[k]]) area[shells[k]] = plan_area(plans[shells[k]]);
                for (std::size_t k : around) {
                    if (best != npos && area[shells[k]] >= area[shells[best]]) continue;
                    if (shell_loops[k].empty()) shell_loops[k] = plan_loop(plans[shells[k]]);
                    if (detail::loop_inside(hole, shell_loops[k])) best = k;
                }
            }
        }
        if (best == npos) return false;
        result[best].holes.push_back(std::move(plans[h]));
    }
    for (std::size_t k = 0; k < shells.size(); ++k) result[k].shell = std::move(plans[shells[k]]);
    out.insert(out.end(), std::make_move_iterator(result.begin()), std::make_move_iterator(result.end()));
    return true;
}

// What rounding to the grid does to a short ring with a rounded point: it
// keeps its orientation and its points stay apart (kHolds), or it shrinks
// to fewer than three points and drops out (kVanishes), or else (kSpoils).
// Long rings cannot turn over without an edge crossing another, which
// rounds_cleanly() finds.
enum class Rounded { kHolds, kVanishes, kSpoils };

Rounded small_ring(const Grid &grid, const std::vector<RingPoint> &ring) {
    const std::size_t n = ring.size();
    if (n > 64) return Rounded::kHolds;
    Pt p[64], q[64];
    std::size_t m = 0;
    for (std::size_t i = 0; i < n; ++i) {
        p[i] = ring[i].at;
        const Pt r = grid.snap(p[i]);
        if (!m || q[m - 1] != r) q[m++] = r;
    }
    while (m > 1 && q[m - 1] == q[0]) --m;
    if (m < 3) return Rounded::kVanishes;
    for (std::size_t i = 0; i < m; ++i)
        for (std::size_t j = i + 1; j < m; ++j)
            if (q[i] == q[j]) return Rounded::kSpoils;
    const auto twice_area = [](const Pt *r, std::size_t k) {
        detail::Expansion sum;
        for (std::size_t i = 0; i < k; ++i) {
            const Pt &a = r[i], &b = r[(i + 1) % k];
            sum = sum + detail::Expansion::product(a.x, b.y) - detail::Expansion::product(b.x, a.y);
        }
        return sum;
    };
    // twice the area in double, and a bound of its rounding error
    const auto shoelace = [](const Pt *r, std::size_t k, double &bound) {
        double sum = 0, mag = 0;
        for (std::size_t i = 0; i < k; ++i) {
            const Pt &a = r[i], &b = r[(i + 1) % k];
            const double t1 = a.x * b.y, t2 = b.x * a.y;
            sum += t1 - t2;
            mag += std::fabs(t1) + std::fabs(t2);
        }
        bound = 2 * static_cast<double>(k + 1) * DBL_EPSILON * mag;
        return sum;
    };
    double bound;
    const double rounded = shoelace(q, m, bound);
    const int after = std::fabs(rounded) > bound ? (rounded > 0 ? 1 : -1) : twice_area(q, m).sign();
    if (after == 0) return Rounded::kVanishes;
    // the orientation of the exact ring: that of its points as found,
    // unless their errors could turn it
    const double before = shoelace(p, n, bound);
    double doubt = bound / 2;
    for (std::size_t i = 0; i < n; ++i) {
        const Pt &a = p[(i + n - 1) % n], &b = p[(i + 1) % n];
        doubt += ring[i].err * (std::fabs(b.x - a.x) + std::fabs(b.y - a.y));
    }
    double area = before;
    if (!(std::fabs(before) > 2 * doubt + 8 * DBL_EPSILON * std::fabs(before))) area = refined_area(ring);
    if (area == 0) return Rounded::kSpoils;
    return (area > 0 ? 1 : -1) == after ? Rounded::kHolds : Rounded::kSpoils;
}

// Whether a vertex of either operand lies off the grid (rings read as
// doubles: normalised or made of other shapes).
bool Walk::off_grid(const Grid &grid) const {
    for (int s = 0; s < 2; ++s) {
        if (side_[s]->own_points()) continue;
        const ChainIndex &index = side_[s]->index();
        for (std::size_t r = 0; r < index.runs(); ++r) {
            const PointRun &run = index.run(r);
            if (!run.doubles()) continue;
            for (std::size_t i = 0; i < run.size(); ++i)
                if (!grid.on(run[i])) return true;
        }
    }
    return false;
}

WalkResult Walk::run(const Grid &grid, std::vector<PlannedPolygon> &out, Rounding &rounding) {
    rounding = Rounding();
    if (off_grid(grid)) return WalkResult::kSnap;
    const ChainIndex &ia = side_[0]->index(), &ib = side_[1]->index();
    Envelope both = ia.envelope();
    both.merge(ib.envelope());
    reach_ = rounding_reach(both, grid.integer());
    ia.visit_near(ib, reach_, contacts_);
    const Contacts &contacts = contacts_;
    for (const ChainIndex::Touch &c : contacts.crossings) {
        const Pt p1 = ia.from(c.a), p2 = ia.to(c.a), q1 = ib.from(c.b), q2 = ib.to(c.b);
        double ea, eb;
        const double ta = crossing_parameter(p1, p2, q1, q2, ea), tb = crossing_parameter(q1, q2, p1, p2, eb);
        Node x{crossing_point(p1, p2, q1, q2, ta), false, std::max(std::min(p1.y, p2.y), std::min(q1.y, q2.y))};
        // exact where each coordinate is taken from an axis-parallel segment
        x.moved = !((p1.x == p2.x || q1.x == q2.x) && (p1.y == p2.y || q1.y == q2.y));
        if (x.moved) {
            // the exact crossing lies within the error of its parameter along
            // p (and a few rounding steps), inside both segments' boxes
            const double big = std::max(std::max(std::fabs(p1.x), std::fabs(p2.x)), std::max(std::fabs(p1.y), std::fabs(p2.y)));
            const double slack = 4 * DBL_EPSILON * big;
            const double ex = std::isfinite(ea) ? ea * std::fabs(p2.x - p1.x) + slack : INFINITY;
            const double ey = std::isfinite(ea) ? ea * std::fabs(p2.y - p1.y) + slack : INFINITY;
            x.near = Envelope{std::max(x.at.x - ex, std::max(std::min(p1.x, p2.x), std::min(q1.x, q2.x))),
                              std::max(x.at.y - ey, std::max(std::min(p1.y, p2.y), std::min(q1.y, q2.y))),
                              std::min(x.at.x + ex, std::min(std::max(p1.x, p2.x), std::max(q1.x, q2.x))),
                              std::min(x.at.y + ey, std::min(std::max(p1.y, p2.y), std::max(q1.y, q2.y)))};
            x.near.add(x.at);
            // where the place's error reaches beyond the cell it rounds to
            // (a crossing much nearer zero than its segments' ends), the
            // crossing is found exactly: its cell, and its place to double
            // precision
            const Pt r = grid.snap(x.at);
            const Cell cx = grid.rounding_cell(r.x), cy = grid.rounding_cell(r.y);
            if (!(cx.lo < x.near.xmin && x.near.xmax < cx.hi && cy.lo < x.near.ymin && x.near.ymax < cy.hi)) {
                Pt est;
                const Pt cell = crossing_cell(grid, p1, p2, q1, q2, &est);
                x.at = grid.snap(est) == cell ? est : cell;
                const double e = 8 * DBL_EPSILON * std::max(std::fabs(est.x), std::fabs(est.y));
                x.near = Envelope{est.x - e, est.y - e, est.x + e, est.y + e};
                x.near.add(x.at);
            }
        }
        x.on[0] = c.a;
        x.on[1] = c.b;
        nodes_.push_back(x);
        const std::size_t node = nodes_.size() - 1;
        events_[0][c.a.run].push_back(Event{c.a.index, kCrossing, node, ta, ea, c.b});
        events_[1][c.b.run].push_back(Event{c.b.index, kCrossing, node, tb, eb, c.a});
    }
    for (const ChainIndex::Touch &c : contacts.touches) {
        const Pt p1 = ia.from(c.a), p2 = ia.to(c.a), q1 = ib.from(c.b), q2 = ib.to(c.b);
        for (const Pt *p : {&p1, &p2})
            if (detail::on_segment(q1, q2, *p)) {
                const std::size_t node = node_of(*p);
                place(0, c.a, *p, node);
                place(1, c.b, *p, node);
            }
        for (const Pt *q : {&q1, &q2})
            if (detail::on_segment(p1, p2, *q)) {
                const std::size_t node = node_of(*q);
                place(0, c.a, *q, node);
                place(1, c.b, *q, node);
            }
    }
    if (!order_events()) return WalkResult::kFail;

    // the pieces of one straight stretch between two input points: where
    // both sides have one between the same points, they share it
    for (int s = 0; s < 2; ++s)
        for (std::size_t r = 0; r < events_[s].size(); ++r) {
            const std::vector<Event> &ev = events_[s][r];
            for (std::size_t k = 0; k < ev.size() && ev.size() > 1; ++k) {
                const Event &e = ev[k], &f = ev[k + 1 < ev.size() ? k + 1 : 0];
                if (e.kind != kCrossing && f.kind != kCrossing && piece_count(s, r, k) == 0)
                    straight_[s].emplace(std::make_pair(e.node, f.node), r);
            }
        }

    if (!find_statuses()) return WalkResult::kFail;

    // The four operations of the pair are traced alike, so that all four
    // stay with the exact answers rounded point by point, or all four go to
    // one snap-rounded arrangement: every piece of either boundary lies on
    // the boundary of one of them.
    Tracing traced[4];
    for (int o = 0; o < 4; ++o) {
        traced[o].with_plans = o == static_cast<int>(op_);
        if (!trace(static_cast<Op>(o), grid, traced[o])) return WalkResult::kFail;
    }
    // (the snap-rounded fallback takes the contacts as found)
    const auto hand_over = [&] {
        rounding.contacts = true;
        rounding.crossings = contacts_.crossings;
        rounding.touches = contacts_.touches;
    };
    for (const Tracing &t : traced)
        if (!t.rings_hold) {
            rounding.kind = Rounding::kFull;
            hand_over();
            return WalkResult::kSnap;
        }
    const bool clean = rounds_cleanly(*this, grid, arrangement_pieces(traced));
    if (!assemble(traced[static_cast<int>(op_)], out)) return WalkResult::kFail;
    if (clean) return WalkResult::kDone;
    // the exact results' rings rounded point by point (those that round to
    // nothing left out), of the intersection, difference and union: where
    // the snap-rounded arrangement keeps these three, it keeps every face
    for (int o = 0; o < 3; ++o) {
        std::vector<PlannedPolygon> exact;
        Tracing again;
        if (o == static_cast<int>(op_)) {
            exact = out;
        } else if (!trace(static_cast<Op>(o), grid, again) || !assemble(again, exact)) {
            out.clear();
            return WalkResult::kFail;
        }
        rounded_rings(grid, exact, rounding.exact[o]);
    }
    rounding.kind = Rounding::kPointwiseUnlessChanged;
    hand_over();
    return WalkResult::kSnap;
}

// The status of every piece of both boundaries; false where one cannot be
// told.
bool Walk::find_statuses() {
    for (int s = 0; s < 2; ++s) {
        status_[s].resize(events_[s].size());
        for (std::size_t r = 0; r < events_[s].size(); ++r) {
            const std::size_t pieces = events_[s][r].empty() ? 1 : events_[s][r].size();
            status_[s][r].resize(pieces);
            for (std::size_t k = 0; k < pieces; ++k)
                if (!status_of(s, r, k, status_[s][r][k])) return false;
        }
    }
    return true;
}

// The loops of operation op: its kept pieces joined where they meet, a ring
// split where it passes a point twice, and whether each loop with a moved
// point holds (or rounds to nothing). False where the pieces cannot be
// joined.
bool Walk::trace(Op op, const Grid &grid, Tracing &t) const {
    std::vector<Edge> &edges = t.edges;
    std::vector<std::size_t> outs(nodes_.size() + 1, 0), ins(nodes_.size(), 0);
    for (int s = 0; s < 2; ++s)
        for (std::size_t r = 0; r < events_[s].size(); ++r) {
            const std::vector<Event> &ev = events_[s][r];
            for (std::size_t k = 0; k < status_[s][r].size(); ++k) {
                const int keep = kKeep[s][status_[s][r][k]][static_cast<int>(op)];
                if (!keep) continue;
                // kept the way the interior lies left of it
                const bool back = (keep < 0) == side_[s]->left(r);
                Edge e{s, r, ev.empty() ? npos : k, back, npos, npos, false};
                if (!ev.empty()) {
                    const std::size_t u = ev[k].node, w = ev[k + 1 < ev.size() ? k + 1 : 0].node;
                    e.from = e.back ? w : u;
                    e.to = e.back ? u : w;
                    ++outs[e.from];
                    ++ins[e.to];
                }
                edges.push_back(e);
            }
        }
    // every point is left as often as it is reached
    for (std::size_t v = 0; v < nodes_.size(); ++v)
        if (outs[v] != ins[v]) return false;

    // the edges leaving each node, in one array
    std::vector<std::size_t> start(nodes_.size() + 1, 0);
    for (std::size_t v = 0; v < nodes_.size(); ++v) start[v + 1] = start[v] + outs[v];
    std::vector<std::size_t> leaving_at(start.back());
    std::vector<std::size_t> fill(start.begin(), start.end() - 1);
    for (std::size_t i = 0; i < edges.size(); ++i)
        if (edges[i].from != npos) leaving_at[fill[edges[i].from]++] = i;

    std::vector<std::size_t> at(nodes_.size(), npos);  // a point's place in the ring being traced
    std::vector<std::size_t> ring;                      // its edges
    for (std::size_t first = 0; first < edges.size(); ++first) {
        if (edges[first].used) continue;
        edges[first].used = true;
        if (edges[first].k == npos) {
            if (!t.with_plans) continue;
            // counter-clockwise read forwards where the interior lies left
            // of a shell or right of a hole
            const Edge &e = edges[first];
            const Rings &rings = *side_[e.side];
            const bool ccw = rings.left(e.run) != rings.index().hole(e.run);
            t.plans.push_back(Plan{piece(e)});
            t.plan_nodes.emplace_back();
            t.plan_edges.emplace_back();
            t.whole_turn.push_back(ccw != e.back ? 1 : -1);
            t.keep.push_back(1);
            continue;
        }
        // a ring that passes a point twice is split there: the edges since
        // that point close a loop of their own
        const auto close = [&](std::size_t from) {
            bool moved = false;
            for (std::size_t i = from; i < ring.size(); ++i) {
                at[edges[ring[i]].from] = npos;
                moved = moved || nodes_[edges[ring[i]].from].moved;
            }
            // rings that vanish when rounded are left out
            Rounded r = Rounded::kHolds;
            std::size_t points = 0;
            for (std::size_t i = from; i < ring.size() && points <= 64; ++i)
                points += 1 + piece_count(edges[ring[i]].side, edges[ring[i]].run, edges[ring[i]].k);
            if (moved && points <= 64) r = small_ring(grid, loop_points(edges, ring, from));
            t.rings_hold = t.rings_hold && r != Rounded::kSpoils;
            for (std::size_t i = from; i < ring.size(); ++i) edges[ring[i]].vanishes = r == Rounded::kVanishes;
            if (t.with_plans) {
                Plan plan;
                std::vector<std::size_t> plan_of;
                for (std::size_t i = from; i < ring.size(); ++i) {
                    plan.push_back(piece(edges[ring[i]]));
                    plan_of.push_back(edges[ring[i]].from);
                }
                t.keep.push_back(r != Rounded::kVanishes);
                t.whole_turn.push_back(0);
                t.plan_edges.emplace_back(ring.begin() + static_cast<std::ptrdiff_t>(from), ring.end());
                t.plans.push_back(std::move(plan));
                t.plan_nodes.push_back(std::move(plan_of));
            }
            ring.resize(from);
        };
        std::size_t e = first;
        for (;;) {
            const std::size_t u = edges[e].from;
            if (at[u] != npos) close(at[u]);
            at[u] = ring.size();
            ring.push_back(e);
            const std::size_t v = edges[e].to;
            std::size_t next = npos;
            for (std::size_t i = start[v]; i < start[v + 1]; ++i) {
                const std::size_t c = leaving_at[i];
                if (edges[c].used && c != first) continue;
                if (next == npos) {
                    next = c;
                } else {
                    const std::pair<Pt, Pt> d = entering(edges[e]);
                    if (turns_less(d, leaving(edges[next]), leaving(edges[c]))) next = c;
                }
            }
            if (next == npos) return false;
            if (next == first) break;
            e = next;
            edges[e].used = true;
        }
        close(0);
    }
    return true;
}

// Every piece of either boundary (each is kept by some operation), for the
// rounding check: a piece drops out where it rounds to nothing in every
// operation that keeps it. Sets which pieces of each run are kept.
std::vector<KeptPiece> Walk::arrangement_pieces(const Tracing (&traced)[4]) {
    // per piece: how many operations keep it, and in how many it vanishes
    std::vector<std::vector<std::pair<int, int>>> count[2];
    for (int s = 0; s < 2; ++s) {
        count[s].resize(events_[s].size());
        for (std::size_t r = 0; r < events_[s].size(); ++r) count[s][r].assign(status_[s][r].size(), {0, 0});
    }
    for (const Tracing &t : traced)
        for (const Edge &e : t.edges) {
            std::pair<int, int> &c = count[e.side][e.run][e.k == npos ? 0 : e.k];
            ++c.first;
            c.second += e.vanishes ? 1 : 0;
        }
    std::vector<KeptPiece> pieces;
    for (int s = 0; s < 2; ++s) {
        kept_[s].resize(events_[s].size());
        for (std::size_t r = 0; r < events_[s].size(); ++r) {
            const std::vector<Event> &ev = events_[s][r];
            kept_[s][r].assign(status_[s][r].size(), 0);
            for (std::size_t k = 0; k < status_[s][r].size(); ++k) {
                const std::pair<int, int> c = count[s][r][k];
                const bool vanishes = c.second == c.first;
                kept_[s][r][k] = !vanishes;
                if (ev.empty()) continue;
                const std::size_t u = ev[k].node, w = ev[k + 1 < ev.size() ? k + 1 : 0].node;
                pieces.push_back(KeptPiece{s, r, k, false, u, w, false, vanishes});
            }
        }
    }
    return pieces;
}

// The loops of a tracing assembled into polygons (see the other assemble()).
bool Walk::assemble(Tracing &t, std::vector<PlannedPolygon> &out) const {
    std::vector<int> turn(t.plans.size());
    for (std::size_t i = 0; i < t.plans.size(); ++i)
        turn[i] = t.whole_turn[i] ? t.whole_turn[i] : loop_turn(t.edges, t.plan_edges[i], 0);
    return assemble(t.plans, t.plan_nodes, turn, t.keep, out);
}

// The rings of polygons with their points rounded to the grid (repeated
// points dropped), each with its interior to the left.
void Walk::rounded_rings(const Grid &grid, const std::vector<PlannedPolygon> &polygons, std::vector<Loop> &out) {
    const auto rounded = [&](const Plan &plan) {
        Loop l;
        for_each_point(plan, [&](const Pt &q) {
            const Pt r = grid.snap(q);
            if (l.empty() || l.back() != r) l.push_back(r);
        });
        while (l.size() > 1 && l.back() == l.front()) l.pop_back();
        out.push_back(std::move(l));
    };
    for (const PlannedPolygon &p : polygons) {
        rounded(p.shell);
        for (const Plan &h : p.holes) rounded(h);
    }
}

}  // namespace

std::size_t WalkGraph::piece_count(int s, std::size_t r, std::size_t k) const {
    const std::vector<Event> &ev = events_[s][r];
    const std::size_t n = loop(s, r).size(), m = ev.size();
    const Event &e = ev[k], &f = ev[k + 1 < m ? k + 1 : 0];
    std::size_t dist = (f.seg + n - e.seg) % n;
    if (k + 1 == m && dist == 0) dist = n;
    return dist - (f.kind == kVertex ? 1 : 0);
}

bool WalkGraph::kept_segment(int s, const Segment &seg) const {
    const std::vector<Event> &ev = events_[s][seg.run];
    const std::vector<char> &kept = kept_[s][seg.run];
    if (ev.empty()) return kept[0] != 0;
    // the events on the segment, and the piece that reaches its start
    const auto lo = std::lower_bound(ev.begin(), ev.end(), seg.index,
                                     [](const Event &e, std::size_t i) { return e.seg < i; });
    std::size_t k = static_cast<std::size_t>(lo - ev.begin());
    const bool starts_with_vertex = lo != ev.end() && lo->seg == seg.index && lo->kind == kVertex;
    if (!starts_with_vertex && kept[k ? k - 1 : ev.size() - 1]) return true;
    for (; k < ev.size() && ev[k].seg == seg.index; ++k)
        if (kept[k]) return true;
    return false;
}

bool WalkGraph::cut_segment(int s, const Segment &seg) const {
    const std::vector<Event> &ev = events_[s][seg.run];
    auto it = std::lower_bound(ev.begin(), ev.end(), seg.index, [](const Event &e, std::size_t i) { return e.seg < i; });
    for (; it != ev.end() && it->seg == seg.index; ++it)
        if (nodes_[it->node].moved) return true;
    return false;
}

WalkResult walk(Op op, const Rings &a, const Rings &b, const Grid &grid, std::vector<PlannedPolygon> &out,
                Rounding &rounding) {
    std::vector<PlannedPolygon> result;
    Walk w(op, a, b);
    const WalkResult r = w.run(grid, result, rounding);
    if (r == WalkResult::kDone) out = std::move(result);
    return r;
}

}  // namespace clip
}  // namespace geometry
}  // namespace lumenfold
