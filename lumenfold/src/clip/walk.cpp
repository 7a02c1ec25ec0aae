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
// bounds separate them (where they do not, the walk gives up and Clipper
// runs). Each piece between two such points lies wholly inside or outside
// the other operand, or along it: a piece next to a crossing by the side
// of the crossing segment it lies on, a piece between two touches by one of
// its vertices or its exact midpoint located in the other operand, a piece
// along a segment of the other by the pieces' shared ends. Rings that meet
// nothing are located by one vertex and carried over whole. The pieces an
// operation keeps are joined where they meet; where more than one kept
// piece leaves a point, the result turns furthest left, so that each ring
// bounds one connected piece of the interior.

#include "clip/walk.h"

#include <algorithm>
#include <cmath>
#include <type_traits>
#include <unordered_map>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "lumenfold/geometry/shapes.h"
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
using Segment = ChainIndex::Segment;

inline std::size_t next_of(std::size_t i, std::size_t n) { return i + 1 == n ? 0 : i + 1; }
inline std::size_t prev_of(std::size_t i, std::size_t n) { return i ? i - 1 : n - 1; }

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
    explicit SelfContact(const ChainIndex &index) : index_(index) {}
    bool contact(const Segment &a, const Segment &b, Contact c) override {
        if (a.run == b.run && c == Contact::kTouch) {
            const std::size_t segs = index_.segments(a.run);
            const std::size_t lo = std::min(a.index, b.index), hi = std::max(a.index, b.index);
            if (hi == lo + 1 || (lo == 0 && hi == segs - 1)) return false;
        }
        found = true;
        return true;
    }
    bool found = false;

private:
    const ChainIndex &index_;
};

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

Rings::Rings(CleanArea area) : area_(std::move(area)), area_read_(true) {
    add_loops();
    bool plain = true;
    build(true, &plain);
    apart_ = apart_ && plain;
}

Rings::Rings(const Operand &o) : given_(&o) {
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

bool Rings::check() const {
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
    SelfContact self(index_);
    index_.visit_self_contacts(self);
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

// A point where the two boundaries meet, on one ring: at a vertex of the
// ring, or inside one of its segments (an input point of the other
// operand, or a crossing).
enum Kind { kVertex, kOnSegment, kCrossing };

struct Event {
    std::size_t seg;  // the segment it lies in (a vertex: the segment it starts)
    Kind kind;
    std::size_t node;
    double t, err;  // place along the segment; err bounds a crossing's error
    Segment other;  // a crossing: the other operand's segment
};

// The meeting points of the two boundaries: crossings, and touches
// (input points), each point once.
struct PtHash {
    std::size_t operator()(const Pt &p) const {
        const std::size_t a = std::hash<double>()(p.x + 0.0), b = std::hash<double>()(p.y + 0.0);
        return a ^ (b + 0x9e3779b97f4a7c15ull + (a << 6) + (a >> 2));
    }
};

class Contacts : public ChainIndex::ContactVisitor {
public:
    bool contact(const Segment &a, const Segment &b, Contact c) override {
        (c == Contact::kProper ? crossings : touches).push_back(ChainIndex::Touch{a, b});
        return false;
    }
    std::vector<ChainIndex::Touch> crossings, touches;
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

class Walk {
public:
    Walk(Op op, const Rings &a, const Rings &b) : op_(op), side_{&a, &b} {
        for (int s = 0; s < 2; ++s) events_[s].resize(side_[s]->index().runs());
    }
    bool run(std::vector<PlannedPolygon> &out);

private:
    struct Node {
        Pt at;
        bool exact;
        double ylow;  // a crossing lies no lower than this (both segments reach it)
    };
    // A kept piece: from event k of a ring to the next (a ring without
    // events: the whole ring, k = npos), turned round or not.
    struct Edge {
        int side;
        std::size_t run, k;
        bool back;
        std::size_t from, to;  // nodes (npos for a whole ring)
        bool used;
    };
    static constexpr std::size_t npos = static_cast<std::size_t>(-1);

    const PointRun &loop(int s, std::size_t r) const { return side_[s]->run(r); }
    std::size_t node_of(const Pt &p);
    void place(int s, const Segment &seg, const Pt &p, std::size_t node);
    bool order_events();
    int before(int s, std::size_t r, const Event &e, const Event &f) const;
    // interior vertices of piece k of ring r: the first one and the count
    std::size_t piece_count(int s, std::size_t r, std::size_t k) const;
    bool status_of(int s, std::size_t r, std::size_t k, Status &st) const;
    bool located(int s, Location l, Status &st) const;
    Piece piece(const Edge &e) const;
    // the direction the edge leaves or enters its node by, as two input points
    std::pair<Pt, Pt> leaving(const Edge &e) const;
    std::pair<Pt, Pt> entering(const Edge &e) const;
    bool assemble(std::vector<Plan> &plans, const std::vector<int> &turn, std::vector<PlannedPolygon> &out) const;
    int loop_turn(const std::vector<Edge> &edges, const std::vector<std::size_t> &ring, std::size_t from) const;

    Op op_;
    const Rings *side_[2];
    std::vector<std::vector<Event>> events_[2];
    std::vector<Node> nodes_;
    std::unordered_map<Pt, std::size_t, PtHash> exact_nodes_;
    // per side, its pieces of one straight stretch between two input
    // points, by their end nodes (from, to)
    std::unordered_map<std::pair<std::size_t, std::size_t>, std::size_t, PairHash> straight_[2];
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
    const PointRun &l = loop(s, r);
    const Pt p = l[e.seg], q = l[next_of(e.seg, l.size())];
    const ChainIndex &other = side_[1 - s]->index();
    if (e.kind == kCrossing && f.kind == kCrossing) {
        if (e.t + e.err < f.t - f.err) return 1;
        if (f.t + f.err < e.t - e.err) return -1;
        return 0;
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
            std::sort(ev.begin(), ev.end(), [](const Event &e, const Event &f) {
                if (e.seg != f.seg) return e.seg < f.seg;
                if ((e.kind == kVertex) != (f.kind == kVertex)) return e.kind == kVertex;
                if (e.t != f.t) return e.t < f.t;
                return e.node < f.node;
            });
            ev.erase(std::unique(ev.begin(), ev.end(),
                                 [](const Event &e, const Event &f) { return e.seg == f.seg && e.node == f.node; }),
                     ev.end());
            for (std::size_t k = 0; k + 1 < ev.size(); ++k) {
                const Event &e = ev[k], &f = ev[k + 1];
                if (e.seg != f.seg) continue;
                if (e.kind == kVertex || f.kind == kVertex) {
                    if (e.kind == kVertex && f.kind == kVertex) return false;  // one vertex, two nodes
                    continue;
                }
                if (before(s, r, e, f) != 1) return false;
            }
        }
    return true;
}

std::size_t Walk::piece_count(int s, std::size_t r, std::size_t k) const {
    const std::vector<Event> &ev = events_[s][r];
    const std::size_t n = loop(s, r).size(), m = ev.size();
    const Event &e = ev[k], &f = ev[k + 1 < m ? k + 1 : 0];
    std::size_t dist = (f.seg + n - e.seg) % n;
    if (k + 1 == m && dist == 0) dist = n;
    return dist - (f.kind == kVertex ? 1 : 0);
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
// sums taken in turn; prev ends as the last point.
template <class Load>
void shoelace_range(Load load, std::size_t j0, std::size_t j1, bool reversed, __m128d &prev_out, __m128d &s0_out,
                    __m128d &s1_out) {
    // in locals: the sums stay in registers
    __m128d prev = prev_out, s0 = s0_out, s1 = s1_out;
    const auto term = [](__m128d a, __m128d b) { return _mm_mul_pd(a, _mm_shuffle_pd(b, b, 1)); };
    if (!reversed) {
        std::size_t j = j0;
        for (; j + 1 < j1; j += 2) {
            const __m128d p = load(j), q = load(j + 1);
            s0 = _mm_add_pd(s0, term(prev, p));
            s1 = _mm_add_pd(s1, term(p, q));
            prev = q;
        }
        if (j < j1) {
            const __m128d p = load(j);
            s0 = _mm_add_pd(s0, term(prev, p));
            prev = p;
        }
    } else {
        std::size_t j = j1;
        for (; j >= j0 + 2; j -= 2) {
            const __m128d p = load(j - 1), q = load(j - 2);
            s0 = _mm_add_pd(s0, term(prev, p));
            s1 = _mm_add_pd(s1, term(p, q));
            prev = q;
        }
        if (j > j0) {
            const __m128d p = load(j - 1);
            s0 = _mm_add_pd(s0, term(prev, p));
            prev = p;
        }
    }
    prev_out = prev;
    s0_out = s0;
    s1_out = s1;
}
#endif

// The shoelace sum of a plan: positive where it turns left. The products
// of each point with the one before, x y' and y x', are summed side by side
// (two lanes on x86-64).
double plan_area(const Plan &plan) {
#if defined(__SSE2__)
    // from the plan's first point (the first term, from itself, is 0)
    const Piece &c0 = plan.front();
    Pt start = c0.node;
    if (!c0.has_node) {
        const std::size_t n = c0.run->size();
        start = (*c0.run)[c0.back ? (c0.first + c0.count - 1) % n : c0.first];
    }
    __m128d prev = _mm_set_pd(start.y, start.x), s0 = _mm_setzero_pd(), s1 = _mm_setzero_pd();
    for (const Piece &c : plan) {
        if (c.has_node) {
            const __m128d p = _mm_set_pd(c.node.y, c.node.x);
            s0 = _mm_add_pd(s0, _mm_mul_pd(prev, _mm_shuffle_pd(p, p, 1)));
            prev = p;
        }
        const PointRun &run = *c.run;
        const std::size_t n = run.size();
        const std::size_t head = std::min(c.count, n - c.first), tail = c.count - head;
        const auto ranges = [&](auto &&load) {
            if (!c.back) {
                shoelace_range(load, c.first, c.first + head, false, prev, s0, s1);
                shoelace_range(load, 0, tail, false, prev, s0, s1);
            } else {
                shoelace_range(load, 0, tail, true, prev, s0, s1);
                shoelace_range(load, c.first, c.first + head, true, prev, s0, s1);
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
    // and from the last point back to the first
    const __m128d first = _mm_set_pd(start.y, start.x);
    s0 = _mm_add_pd(s0, _mm_mul_pd(prev, _mm_shuffle_pd(first, first, 1)));
    double lanes[2];
    _mm_storeu_pd(lanes, _mm_add_pd(s0, s1));
    return lanes[0] - lanes[1];
#else
    double sum = 0;
    bool any = false;
    Pt first{0, 0}, prev{0, 0};
    for_each_point(plan, [&](const Pt &p) {
        if (any)
            sum += prev.x * p.y - p.x * prev.y;
        else
            first = p;
        prev = p;
        any = true;
    });
    return any ? sum + (prev.x * first.y - first.x * prev.y) : 0;
#endif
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

// Loops turning left are shells; the others are holes of the smallest
// shell they lie in. turn[i]: +1 or -1 where plan i is a ring carried whole
// (it turns as its run, or the other way round), else 0.
bool Walk::assemble(std::vector<Plan> &plans, const std::vector<int> &turn, std::vector<PlannedPolygon> &out) const {
    std::vector<std::size_t> shells, holes;
    std::vector<double> area(plans.size(), 0);
    for (std::size_t i = 0; i < plans.size(); ++i) {
        // one loop alone bounds the result; a ring carried whole turns as
        // its run does; the others by their shoelace sums
        area[i] = plans.size() == 1 ? 1 : turn[i] ? turn[i] : plan_area(plans[i]);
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

bool Walk::run(std::vector<PlannedPolygon> &out) {
    const ChainIndex &ia = side_[0]->index(), &ib = side_[1]->index();
    Contacts contacts;
    ia.visit_contacts(ib, contacts);
    for (const ChainIndex::Touch &c : contacts.crossings) {
        const Pt p1 = ia.from(c.a), p2 = ia.to(c.a), q1 = ib.from(c.b), q2 = ib.to(c.b);
        double ea, eb;
        const double ta = crossing_parameter(p1, p2, q1, q2, ea), tb = crossing_parameter(q1, q2, p1, p2, eb);
        nodes_.push_back(Node{crossing_point(p1, p2, q1, q2, ta), false,
                              std::max(std::min(p1.y, p2.y), std::min(q1.y, q2.y))});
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
    if (!order_events()) return false;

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

    // the kept pieces
    std::vector<Edge> edges;
    std::vector<std::size_t> outs(nodes_.size() + 1, 0), ins(nodes_.size(), 0);
    for (int s = 0; s < 2; ++s)
        for (std::size_t r = 0; r < events_[s].size(); ++r) {
            const std::vector<Event> &ev = events_[s][r];
            const std::size_t pieces = ev.empty() ? 1 : ev.size();
            for (std::size_t k = 0; k < pieces; ++k) {
                Status st;
                if (!status_of(s, r, k, st)) return false;
                const int keep = kKeep[s][st][static_cast<int>(op_)];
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

    std::vector<Plan> plans;
    std::vector<int> turn;  // see assemble()
    std::vector<std::size_t> at(nodes_.size(), npos);  // a point's place in the ring being traced
    std::vector<std::size_t> ring;                      // its edges
    for (std::size_t first = 0; first < edges.size(); ++first) {
        if (edges[first].used) continue;
        edges[first].used = true;
        if (edges[first].k == npos) {
            // counter-clockwise read forwards where the interior lies left
            // of a shell or right of a hole
            const Edge &e = edges[first];
            const Rings &rings = *side_[e.side];
            const bool ccw = rings.left(e.run) != rings.index().hole(e.run);
            plans.push_back(Plan{piece(e)});
            turn.push_back(ccw != e.back ? 1 : -1);
            continue;
        }
        // a ring that passes a point twice is split there: the edges since
        // that point close a loop of their own
        const auto close = [&](std::size_t from) {
            Plan plan;
            for (std::size_t i = from; i < ring.size(); ++i) {
                plan.push_back(piece(edges[ring[i]]));
                at[edges[ring[i]].from] = npos;
            }
            turn.push_back(loop_turn(edges, ring, from));
            ring.resize(from);
            plans.push_back(std::move(plan));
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
    return assemble(plans, turn, out);
}

}  // namespace

bool walk(Op op, const Rings &a, const Rings &b, std::vector<PlannedPolygon> &out) {
    std::vector<PlannedPolygon> result;
    Walk w(op, a, b);
    if (!w.run(result)) return false;
    out = std::move(result);
    return true;
}

}  // namespace clip
}  // namespace geometry
}  // namespace lumenfold
