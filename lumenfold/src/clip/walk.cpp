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
#include <array>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <tuple>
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

// Sorts (key, value) pairs by key, smallest first: a radix sort a byte of
// the key at a time, passing over the bytes all keys share (short lists by
// comparison). Pairs of one key come in no particular order.
using Keyed = std::pair<std::uint64_t, std::size_t>;
void sort_by_key(std::vector<Keyed> &v) {
    if (v.size() < 256) {
        std::sort(v.begin(), v.end(), [](const Keyed &l, const Keyed &r) { return l.first < r.first; });
        return;
    }
    std::vector<Keyed> w(v.size());
    for (int shift = 0; shift < 64; shift += 8) {
        std::size_t count[257] = {};
        for (const Keyed &e : v) ++count[((e.first >> shift) & 255) + 1];
        if (count[((v[0].first >> shift) & 255) + 1] == v.size()) continue;
        for (int d = 0; d < 256; ++d) count[d + 1] += count[d];
        for (const Keyed &e : v) w[count[(e.first >> shift) & 255]++] = e;
        v.swap(w);
    }
}

// A key that sorts as the double d does (-0 just below 0).
inline std::uint64_t order_key(double d) {
    std::uint64_t u;
    std::memcpy(&u, &d, sizeof u);
    return u >> 63 ? ~u : u | (std::uint64_t(1) << 63);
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

// Calls f(i, j) for the pairs of boxes a[i] and b[j] that meet (closed
// boxes), swept along x, or along y with `along_y`: output-sensitive where
// the boxes are small beside their spread along that axis. f returns false
// to stop, and so does this.
template <class F>
bool for_meeting_boxes(const std::vector<Envelope> &a, const std::vector<Envelope> &b, bool along_y, F &&f) {
    const auto lo = [along_y](const Envelope &e) { return along_y ? e.ymin : e.xmin; };
    const auto hi = [along_y](const Envelope &e) { return along_y ? e.ymax : e.xmax; };
    const auto meet = [](const Envelope &p, const Envelope &q) {
        return p.xmin <= q.xmax && q.xmin <= p.xmax && p.ymin <= q.ymax && q.ymin <= p.ymax;
    };
    const auto sorted = [&](const std::vector<Envelope> &e) {
        std::vector<Keyed> by(e.size());
        for (std::size_t i = 0; i < by.size(); ++i) by[i] = {order_key(lo(e[i])), i};
        sort_by_key(by);
        std::vector<std::size_t> order(e.size());
        for (std::size_t i = 0; i < by.size(); ++i) order[i] = by[i].second;
        return order;
    };
    const std::vector<std::size_t> oa = sorted(a), ob = sorted(b);
    std::vector<std::size_t> open_a, open_b;  // the boxes met so far that may still meet the next ones
    // box e (of one list) against the open boxes of the other, which drop out
    // once they end before e starts
    const auto against = [&](const Envelope &e, const std::vector<Envelope> &other, std::vector<std::size_t> &open,
                             auto &&call) {
        std::size_t kept = 0;
        for (std::size_t j : open)
            if (hi(other[j]) >= lo(e)) open[kept++] = j;
        open.resize(kept);
        for (std::size_t j : open)
            if (meet(e, other[j]) && !call(j)) return false;
        return true;
    };
    std::size_t u = 0, v = 0;
    while (u < oa.size() || v < ob.size()) {
        if (v == ob.size() || (u < oa.size() && lo(a[oa[u]]) <= lo(b[ob[v]]))) {
            const std::size_t i = oa[u++];
            if (!against(a[i], b, open_b, [&](std::size_t j) { return f(i, j); })) return false;
            open_a.push_back(i);
        } else {
            const std::size_t j = ob[v++];
            if (!against(b[j], a, open_a, [&](std::size_t i) { return f(i, j); })) return false;
            open_b.push_back(j);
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
    static constexpr std::size_t kNearPairs = 256;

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

// Collects every pair of segments that meet or come within the visit's
// reach of each other.
class PairCollector : public ChainIndex::ContactVisitor {
public:
    bool contact(const Segment &a, const Segment &b, Contact) override {
        pairs.push_back(ChainIndex::Touch{a, b});
        return false;
    }
    bool near(const Segment &a, const Segment &b) override {
        pairs.push_back(ChainIndex::Touch{a, b});
        return false;
    }
    std::vector<ChainIndex::Touch> pairs;
};

// Every pair of segments of one index that meet or come within `reach` of
// each other, as a walk of the index along each segment finds them: the
// pairs of different chains from the chain tree, the pairs within one
// chain by a scan along it (a chain moves forward in x and y, so the
// segments after one only draw away from it), each pair once.
std::vector<ChainIndex::Touch> self_pairs(const ChainIndex &index, double reach) {
    PairCollector collect;
    index.visit_self_near(reach, collect);
    const double reach2 = reach * (1 + 1e-6) * reach * (1 + 1e-6);
    std::vector<std::size_t> starts;
    for (std::size_t r = 0; r < index.runs(); ++r) {
        starts.clear();
        index.for_chain_starts(r, [&](std::size_t i) { starts.push_back(i); });
        starts.push_back(index.segments(r));
        for (std::size_t c = 0; c + 1 < starts.size(); ++c)
            for (std::size_t i = starts[c]; i < starts[c + 1]; ++i) {
                const Segment g{r, i};
                const Pt g1 = index.from(g), g2 = index.to(g);
                for (std::size_t j = i + 1; j < starts[c + 1]; ++j) {
                    const Segment h{r, j};
                    const Pt h1 = index.from(h), h2 = index.to(h);
                    const double gap_x = std::max(std::min(h1.x, h2.x) - std::max(g1.x, g2.x),
                                                  std::min(g1.x, g2.x) - std::max(h1.x, h2.x));
                    const double gap_y = std::max(std::min(h1.y, h2.y) - std::max(g1.y, g2.y),
                                                  std::min(g1.y, g2.y) - std::max(h1.y, h2.y));
                    if (gap_x > reach * 1.01 || gap_y > reach * 1.01) break;
                    if (detail::segment_contact(g1, g2, h1, h2) != Contact::kApart ||
                        detail::end_distance2(g1, g2, h1, h2) <= reach2)
                        collect.pairs.push_back(ChainIndex::Touch{g, h});
                }
            }
    }
    return std::move(collect.pairs);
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
class Contacts : public ChainIndex::ContactVisitor {
public:
    bool contact(const Segment &a, const Segment &b, Contact c) override {
        (c == Contact::kProper ? crossings : touches).push_back(ChainIndex::Touch{a, b});
        return false;
    }
    bool near(const Segment &a, const Segment &b) override {
        if (nears.size() == kNearPairs) {
            crowded = true;
            reach = 0;
            return false;
        }
        nears.push_back(ChainIndex::Touch{a, b});
        return false;
    }
    std::vector<ChainIndex::Touch> crossings, touches, nears;
    bool crowded = false;  // too many pairs near each other: asked along each segment where needed
    static constexpr std::size_t kNearPairs = 4096;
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

class Walk {
public:
    Walk(Op op, const Rings &a, const Rings &b) : op_(op), side_{&a, &b} {
        for (int s = 0; s < 2; ++s) events_[s].resize(side_[s]->index().runs());
    }
    WalkResult run(const Grid &grid, std::vector<PlannedPolygon> &out, Rounding &rounding);

private:
    struct Node {
        Pt at;
        bool exact;
        double ylow;  // a crossing lies no lower than this (both segments reach it)
        // a crossing: whether `at` is rounded (it moves when put on the
        // grid), the box the exact crossing lies in, and its two segments
        bool moved = false;
        Envelope near = Envelope::none();
        Segment on[2] = {{0, 0}, {0, 0}};
    };
    // A kept piece: from event k of a ring to the next (a ring without
    // events: the whole ring, k = npos), turned round or not.
    struct Edge {
        int side;
        std::size_t run, k;
        bool back;
        std::size_t from, to;  // nodes (npos for a whole ring)
        bool used;
        bool vanishes = false;  // its ring shrinks to nothing when rounded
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
    bool assemble(std::vector<Plan> &plans, const std::vector<std::vector<std::size_t>> &nodes,
                  const std::vector<int> &turn, const std::vector<char> &keep, std::vector<PlannedPolygon> &out) const;
    // a node, and the points of a plan (its pieces' nodes given), as points
    // of a short ring
    RingPoint ring_point(std::size_t v) const;
    std::vector<RingPoint> ring_points(const Plan &plan, const std::vector<std::size_t> &nodes) const;
    int plan_turn(const Plan &plan, const std::vector<std::size_t> &nodes, double &area) const;
    // whether the result stays valid with its crossings rounded to the grid
    bool rounds_cleanly(const Grid &grid, const std::vector<Edge> &edges) const;
    bool kept_segment(int s, const Segment &seg) const;
    // whether segment `seg` of side s holds a crossing that moves
    bool cut_segment(int s, const Segment &seg) const;
    bool off_grid(const Grid &grid) const;
    int loop_turn(const std::vector<Edge> &edges, const std::vector<std::size_t> &ring, std::size_t from) const;

    Op op_;
    const Rings *side_[2];
    std::vector<std::vector<Event>> events_[2];
    std::vector<Node> nodes_;
    std::unordered_map<Pt, std::size_t, PtHash> exact_nodes_;
    // per side, its pieces of one straight stretch between two input
    // points, by their end nodes (from, to)
    std::unordered_map<std::pair<std::size_t, std::size_t>, std::size_t, PairHash> straight_[2];
    // per side and run, whether each piece is kept (a run without events:
    // one flag for the whole ring)
    std::vector<std::vector<char>> kept_[2];
    // the pairs of segments (a of side 0, b of side 1) that meet or come
    // near each other, within reach_
    Contacts contacts_;
    double reach_ = 0;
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

// Whether segment `seg` of side s lies (in part) in a kept piece.
bool Walk::kept_segment(int s, const Segment &seg) const {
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

bool Walk::cut_segment(int s, const Segment &seg) const {
    const std::vector<Event> &ev = events_[s][seg.run];
    auto it = std::lower_bound(ev.begin(), ev.end(), seg.index, [](const Event &e, std::size_t i) { return e.seg < i; });
    for (; it != ev.end() && it->seg == seg.index; ++it)
        if (nodes_[it->node].moved) return true;
    return false;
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

// The result, with its crossings rounded to the grid, stays as the exact
// one is (and valid) when, for every kept crossing that moves: no kept
// segment but its own two reaches the box of its cell and of the exact
// crossing's place; the edges it starts (arms, from the rounded point to
// the next point of their pieces) meet no kept segment but their own, the
// crossing segments at their ends and the segments that touch their far
// ends there, and no other crossing's box or arm but at shared ends; arms
// from one point keep the turns the two crossing segments make there; no
// two crossings round onto one point; and no ring lies in the sliver an
// arm sweeps. Conservative: any doubt asks for the snap-rounded overlay.
bool Walk::rounds_cleanly(const Grid &grid, const std::vector<Edge> &edges) const {
    std::vector<Pt> at(nodes_.size());
    bool any = false;
    for (std::size_t v = 0; v < nodes_.size(); ++v) {
        at[v] = nodes_[v].moved ? grid.snap(nodes_[v].at) : nodes_[v].at;
        any = any || nodes_[v].moved;
    }
    if (!any) return true;
    // the probes: a box per moved node, an arm per end of a kept piece at one
    // (and a fixed piece: a kept stretch between points that stay, on a
    // segment that holds a moving crossing, which stands for that segment)
    struct Probe {
        std::size_t node;  // the moved node (a box, or an arm's start)
        std::size_t far;   // an arm's far node (npos: a vertex of its run)
        int side;          // an arm's run's side, its segment there, and
        Segment seg;       // whether it runs the segment's way
        bool forward;
        bool box;
        bool fixed = false;
        Pt beyond{0, 0};  // an arm to a vertex: the next point of its piece past that vertex
    };
    std::vector<Probe> probes;
    std::vector<Pt> pts;
    std::vector<std::size_t> first;  // per probe, its first point in pts
    std::vector<std::size_t> boxed(nodes_.size(), npos);  // the box probe of each moved node
    std::unordered_map<Pt, std::size_t, PtHash> landing;
    landing.reserve(nodes_.size());
    // (two arms and two fixed stretches at most per kept piece, a box per node)
    probes.reserve(4 * edges.size() + nodes_.size());
    first.reserve(probes.capacity());
    pts.reserve(8 * edges.size() + 4 * nodes_.size());
    const auto box_of = [&](std::size_t v) {
        if (boxed[v] != npos) return true;
        boxed[v] = probes.size();
        if (!landing.emplace(at[v], v).second) return false;  // two crossings round onto one point
        const Cell cx = grid.rounding_cell(at[v].x), cy = grid.rounding_cell(at[v].y);
        Envelope e = nodes_[v].near;
        e.add(Pt{cx.lo, cy.lo});
        e.add(Pt{cx.hi, cy.hi});
        if (!std::isfinite(e.xmin) || !std::isfinite(e.xmax) || !std::isfinite(e.ymin) || !std::isfinite(e.ymax))
            return false;
        first.push_back(pts.size());
        pts.insert(pts.end(), {Pt{e.xmin, e.ymin}, Pt{e.xmax, e.ymin}, Pt{e.xmax, e.ymax}, Pt{e.xmin, e.ymax}});
        probes.push_back(Probe{v, npos, 0, Segment{0, 0}, false, true});
        return true;
    };
    const auto arm = [&](std::size_t v, const Pt &to, std::size_t far, int side, const Segment &seg, bool forward) {
        first.push_back(pts.size());
        pts.insert(pts.end(), {at[v], to});
        probes.push_back(Probe{v, far, side, seg, forward, false});
    };
    for (const Edge &e : edges) {
        if (e.k == npos || e.vanishes) continue;
        const std::vector<Event> &ev = events_[e.side][e.run];
        const Event &from = ev[e.k], &to = ev[e.k + 1 < ev.size() ? e.k + 1 : 0];
        const bool mf = nodes_[from.node].moved, mt = nodes_[to.node].moved;
        if (!mf && !mt) continue;
        if ((mf && !box_of(from.node)) || (mt && !box_of(to.node))) return false;
        const PointRun &l = loop(e.side, e.run);
        const std::size_t n = l.size(), count = piece_count(e.side, e.run, e.k), f = next_of(from.seg, n);
        if (mf) {
            arm(from.node, count ? l[f] : at[to.node], count ? npos : to.node, e.side, Segment{e.run, from.seg}, true);
            if (count) probes.back().beyond = count > 1 ? l[next_of(f, n)] : at[to.node];
        }
        if (mt) {
            arm(to.node, count ? l[(f + count - 1) % n] : at[from.node], count ? npos : from.node, e.side,
                Segment{e.run, to.seg}, false);
            if (count) probes.back().beyond = count > 1 ? l[(f + count - 2) % n] : at[from.node];
        }
    }
    // the kept stretches that stay on segments holding a moving crossing
    for (const Edge &e : edges) {
        if (e.k == npos || e.vanishes) continue;
        const std::vector<Event> &ev = events_[e.side][e.run];
        const Event &from = ev[e.k], &to = ev[e.k + 1 < ev.size() ? e.k + 1 : 0];
        const bool mf = nodes_[from.node].moved, mt = nodes_[to.node].moved;
        const PointRun &l = loop(e.side, e.run);
        const std::size_t n = l.size(), count = piece_count(e.side, e.run, e.k), f = next_of(from.seg, n);
        const auto fixed = [&](const Pt &a, const Pt &b, std::size_t seg) {
            if (!cut_segment(e.side, Segment{e.run, seg})) return;
            first.push_back(pts.size());
            pts.insert(pts.end(), {a, b});
            Probe p{npos, npos, e.side, Segment{e.run, seg}, true, false};
            p.fixed = true;
            probes.push_back(p);
        };
        if (count == 0) {
            if (!mf && !mt) fixed(at[from.node], at[to.node], from.seg);
            continue;
        }
        if (!mf) fixed(at[from.node], l[f], from.seg);
        if (!mt) fixed(l[(f + count - 1) % n], at[to.node], (f + count - 1) % n);
    }
    if (probes.empty()) return true;
    // a node that rounds onto the vertex its arm runs to (the arm shrinks to
    // nothing): its ring goes on from that vertex, along the other arm
    std::vector<Pt> lands(nodes_.size(), Pt{NAN, NAN});
    std::vector<int> arm_count(nodes_.size(), 0);
    std::vector<char> empty(probes.size(), 0);
    for (std::size_t i = 0; i < probes.size(); ++i) {
        if (probes[i].box || probes[i].fixed) continue;
        ++arm_count[probes[i].node];
        if (pts[first[i]] != pts[first[i] + 1]) continue;
        if (probes[i].far != npos) return false;
        empty[i] = 1;
        lands[probes[i].node] = pts[first[i]];
    }
    for (std::size_t v = 0; v < nodes_.size(); ++v)
        if (!std::isnan(lands[v].x) && arm_count[v] != 2 && arm_count[v] != 4) return false;
    // the arms from each node, in one array
    std::vector<std::size_t> arm_start(nodes_.size() + 1, 0), arm_list;
    for (std::size_t i = 0; i < probes.size(); ++i)
        if (!probes[i].box && !probes[i].fixed && !empty[i]) ++arm_start[probes[i].node + 1];
    for (std::size_t v = 0; v < nodes_.size(); ++v) arm_start[v + 1] += arm_start[v];
    arm_list.resize(arm_start.back());
    {
        std::vector<std::size_t> fill(arm_start.begin(), arm_start.end() - 1);
        for (std::size_t i = 0; i < probes.size(); ++i)
            if (!probes[i].box && !probes[i].fixed && !empty[i]) arm_list[fill[probes[i].node]++] = i;
    }
    struct ArmRange {
        const std::size_t *first, *last;
        const std::size_t *begin() const { return first; }
        const std::size_t *end() const { return last; }
    };
    const auto arms_of = [&](std::size_t v) {
        return ArmRange{arm_list.data() + arm_start[v], arm_list.data() + arm_start[v + 1]};
    };
    // arms from one point make the turns the crossing segments make there,
    // and none runs along another
    for (std::size_t v = 0; v < nodes_.size(); ++v) {
        const ArmRange from = arms_of(v);
        for (const std::size_t *a = from.begin(); a != from.end(); ++a)
            for (const std::size_t *b = a + 1; b != from.end(); ++b) {
                const Probe &p = probes[*a], &q = probes[*b];
                const Pt o = at[p.node], pe = pts[first[*a] + 1], qe = pts[first[*b] + 1];
                const int turn = detail::orient(o, pe, qe);
                if (turn == 0) {
                    const bool same = pe.x != o.x ? (pe.x > o.x) == (qe.x > o.x) : (pe.y > o.y) == (qe.y > o.y);
                    if (same) return false;
                    continue;
                }
                if (p.side == q.side) continue;
                const ChainIndex &ip = side_[p.side]->index(), &iq = side_[q.side]->index();
                const int exact = detail::cross_sign(ip.from(p.seg), ip.to(p.seg), iq.from(q.seg), iq.to(q.seg)) *
                                  (p.forward ? 1 : -1) * (q.forward ? 1 : -1);
                if (exact != turn) return false;
            }
    }
    // where a node rounds onto the vertex an arm runs to, its ring goes on
    // from there as that arm's piece does: in the arm's place among the
    // node's other arms, not back along one
    for (std::size_t i = 0; i < probes.size(); ++i) {
        if (!empty[i]) continue;
        const Probe &d = probes[i];
        const Pt v = pts[first[i]], o = d.beyond;
        for (std::size_t k : arms_of(d.node)) {
            const Probe &q = probes[k];
            const Pt qe = pts[first[k] + 1];
            if (detail::orient(v, qe, o) == 0 && (qe.x != v.x ? (qe.x > v.x) == (o.x > v.x) : (qe.y > v.y) == (o.y > v.y)))
                return false;
            if (q.side == d.side) continue;
            const ChainIndex &iq = side_[q.side]->index(), &id = side_[d.side]->index();
            const int exact = detail::cross_sign(iq.from(q.seg), iq.to(q.seg), id.from(d.seg), id.to(d.seg)) *
                              (q.forward ? 1 : -1) * (d.forward ? 1 : -1);
            if (detail::orient(v, qe, o) != exact) return false;
        }
    }
    // arms that end at one point keep there the turns their segments make
    {
        // (grouped by their ends through a table of the ends, each group a
        // chain; each pair asked with the arm made first as p)
        std::vector<std::size_t> arms;
        for (std::size_t i = 0; i < probes.size(); ++i)
            if (!probes[i].box && !probes[i].fixed && !empty[i]) arms.push_back(i);
        std::size_t size = 16;
        int bits = 4;
        for (; size < 2 * arms.size(); ++bits) size *= 2;
        std::vector<std::size_t> table(size, npos), next(arms.size(), npos);
        // (the top bits of a product, which every bit of the end sways)
        const auto slot = [bits](const Pt &e) {
            std::uint64_t x, y;
            const double ex = e.x + 0.0, ey = e.y + 0.0;  // (-0 as 0)
            std::memcpy(&x, &ex, sizeof x);
            std::memcpy(&y, &ey, sizeof y);
            const std::uint64_t h = ((x ^ (y >> 29) ^ (y << 35)) * 0x9e3779b97f4a7c15ull) ^ y;
            return static_cast<std::size_t>((h * 0xc2b2ae3d27d4eb4full) >> (64 - bits));
        };
        for (std::size_t a = 0; a < arms.size(); ++a) {
            const Pt e = pts[first[arms[a]] + 1];
            std::size_t h = slot(e);
            while (table[h] != npos && pts[first[arms[table[h]]] + 1] != e) h = (h + 1) & (size - 1);
            next[a] = table[h];
            table[h] = a;
        }
        for (std::size_t h = 0; h < size; ++h)
            for (std::size_t b = table[h]; b != npos; b = next[b])
                for (std::size_t a = next[b]; a != npos; a = next[a]) {
                    const Probe &p = probes[arms[a]], &q = probes[arms[b]];
                    if (p.node == q.node || p.far == q.node) continue;
                    const Pt e = pts[first[arms[a]] + 1];
                    const int turn = detail::orient(e, at[p.node], at[q.node]);
                    // two pieces of one segment on either side of a point they
                    // both end at: the segment passes straight through it, and
                    // so must the arms
                    if (p.far != npos && p.far == q.far && p.side == q.side && p.seg.run == q.seg.run &&
                        p.seg.index == q.seg.index) {
                        const Pt u = at[p.node], w = at[q.node];
                        const bool apart = u.x != e.x ? (u.x < e.x) != (w.x < e.x) : (u.y < e.y) != (w.y < e.y);
                        if (turn == 0 && apart) continue;
                        return false;
                    }
                    // from the end back along each arm's segment
                    const ChainIndex &ip = side_[p.side]->index(), &iq = side_[q.side]->index();
                    const int exact = detail::cross_sign(ip.from(p.seg), ip.to(p.seg), iq.from(q.seg), iq.to(q.seg)) *
                                      (p.forward ? 1 : -1) * (q.forward ? 1 : -1);
                    if (turn == 0 || exact != turn) return false;
                }
    }
    // Whether an arm keeps the reach from the segments that cross its own
    // (at its segment's other crossings) or continue it, and turns at its
    // end (a vertex of its run) as its segment does.
    const auto far_from = [&](const Pt &p1, const Pt &p2, const Pt &q1, const Pt &q2) {
        if (detail::segment_contact(p1, p2, q1, q2) != Contact::kApart) return false;
        return detail::end_distance2(p1, p2, q1, q2) > 1.01 * reach_ * reach_;
    };
    // The ends of an arm: the segments before and after its own, and its far
    // node.
    const auto arm_ends_clear = [&](std::size_t i) {
        const Probe &p = probes[i];
        const Pt x = pts[first[i]], e = pts[first[i] + 1];
        const int s = p.side;
        const ChainIndex &own = side_[s]->index();
        const std::size_t n = loop(s, p.seg.run).size();
        const Segment prev{p.seg.run, prev_of(p.seg.index, n)}, next{p.seg.run, next_of(p.seg.index, n)};
        const Pt a1 = own.from(p.seg), a2 = own.to(p.seg);
        for (const Segment &g : {prev, next}) {
            const Pt g1 = own.from(g), g2 = own.to(g);
            if (p.far == npos && (g1 == e || g2 == e)) {
                // the ring goes on from e along g: the same turn as from the
                // exact crossing
                const Pt o = g1 == e ? g2 : g1;
                const int exact = detail::cross_sign(a1, a2, e, o) * (p.forward ? 1 : -1);
                if (exact == 0 || detail::orient(x, e, o) != exact) return false;
                continue;
            }
            if (!far_from(x, e, g1, g2)) return false;
        }
        if (p.far != npos && nodes_[p.far].exact) return false;
        return true;
    };
    // The arms on one segment against the other points on it: an input point
    // there (but the arm's own nodes) fails, and so does a segment crossing
    // it there that comes within the reach of the arm. A long segment holds
    // many crossings: the crossing segments are asked where their boxes, grown
    // by twice the reach, meet the arm's (farther ones keep the reach, in
    // double too).
    std::vector<std::size_t> arms;
    for (std::size_t i = 0; i < probes.size(); ++i)
        if (!probes[i].box && !probes[i].fixed && !empty[i]) arms.push_back(i);
    const auto seg_less = [&](std::size_t l, std::size_t r) {
        const Probe &p = probes[l], &q = probes[r];
        if (p.side != q.side) return p.side < q.side;
        if (p.seg.run != q.seg.run) return p.seg.run < q.seg.run;
        return p.seg.index < q.seg.index;
    };
    {
        std::vector<Keyed> by_seg;
        for (std::size_t i : arms) {
            const Probe &p = probes[i];
            by_seg.emplace_back((std::uint64_t(p.side) << 63) | (std::uint64_t(p.seg.run) << 32) | p.seg.index, i);
        }
        sort_by_key(by_seg);
        for (std::size_t k = 0; k < arms.size(); ++k) arms[k] = by_seg[k].second;
    }
    const double kept_off = reach_ * (0.75 / 1.5);  // a little over half a step's diagonal
    std::vector<std::size_t> touched;    // per segment: the nodes of the input points on it,
    std::vector<const Event *> crossed;  // its crossings,
    std::vector<Envelope> arm_boxes, cross_boxes;  // and the boxes of its arms and crossing segments
    const auto arms_clear = [&]() {
        for (std::size_t g = 0, h; g < arms.size(); g = h) {
            h = g + 1;
            while (h < arms.size() && !seg_less(arms[g], arms[h])) ++h;
            for (std::size_t k = g; k < h; ++k)
                if (!arm_ends_clear(arms[k])) return false;
            const Probe &p0 = probes[arms[g]];
            const int s = p0.side;
            const ChainIndex &own = side_[s]->index(), &other = side_[1 - s]->index();
            const std::vector<Event> &ev = events_[s][p0.seg.run];
            auto it = std::lower_bound(ev.begin(), ev.end(), p0.seg.index,
                                       [](const Event &f, std::size_t k) { return f.seg < k; });
            touched.clear();
            crossed.clear();
            for (; it != ev.end() && it->seg == p0.seg.index; ++it) {
                if (it->kind != kCrossing)
                    touched.push_back(it->node);
                else
                    crossed.push_back(&*it);
            }
            std::sort(touched.begin(), touched.end());
            touched.erase(std::unique(touched.begin(), touched.end()), touched.end());
            // (an arm lies where the result will have it; what stands for a
            // crossing segment, its arms and its fixed stretches, keeps within
            // half a step's diagonal of it, and so do the cells of the arm's
            // rounded ends and its sliver of the arm: an arm a little farther
            // from the segment than that meets none of them)
            const auto meets = [&](std::size_t i, const Event &c) {
                const Probe &p = probes[i];
                if (c.node == p.node || c.node == p.far) return true;
                const Pt a1 = pts[first[i]], a2 = pts[first[i] + 1], t1 = other.from(c.other), t2 = other.to(c.other);
                return detail::segment_contact(a1, a2, t1, t2) == Contact::kApart &&
                       detail::end_distance2(a1, a2, t1, t2) > kept_off * kept_off;
            };
            for (std::size_t k = g; k < h; ++k) {
                const Probe &p = probes[arms[k]];
                for (std::size_t v : touched)
                    if (v != p.node && v != p.far) return false;
            }
            if ((h - g) * crossed.size() <= 64) {
                for (std::size_t k = g; k < h; ++k)
                    for (const Event *c : crossed)
                        if (!meets(arms[k], *c)) return false;
                continue;
            }
            arm_boxes.clear();
            cross_boxes.clear();
            for (std::size_t k = g; k < h; ++k) {
                Envelope b = Envelope::none();
                b.add(pts[first[arms[k]]]);
                b.add(pts[first[arms[k]] + 1]);
                arm_boxes.push_back(b);
            }
            const double grow = 2 * reach_;
            for (const Event *c : crossed) {
                Envelope b = Envelope::none();
                b.add(other.from(c->other));
                b.add(other.to(c->other));
                cross_boxes.push_back(Envelope{b.xmin - grow, b.ymin - grow, b.xmax + grow, b.ymax + grow});
            }
            const Pt a1 = own.from(p0.seg), a2 = own.to(p0.seg);
            const bool along_y = std::fabs(a2.y - a1.y) > std::fabs(a2.x - a1.x);
            if (!for_meeting_boxes(arm_boxes, cross_boxes, along_y,
                                   [&](std::size_t k, std::size_t c) { return meets(arms[g + k], *crossed[c]); }))
                return false;
        }
        return true;
    };
    // Most often nothing comes near: no two segments of the operands that do
    // not meet come within twice the farthest a rounded point moves (√2
    // steps: a rounded point's cell and the sliver its arm sweeps lie that
    // near the exact segment, an arm half as near), and every arm keeps the
    // rounding's reach from the segments that cross or continue its own (but
    // where it ends at one, turning there as its segment does). Then no edge
    // can pass through a rounded point's cell or an arm's sliver.
    const double apart = reach_ * (1.42 / 1.5);
    const auto pairs_apart = [&](const std::vector<ChainIndex::Touch> &pairs, int s, int t) {
        const ChainIndex &is = side_[s]->index(), &it = side_[t]->index();
        for (const ChainIndex::Touch &c : pairs)
            if (detail::end_distance2(is.from(c.a), is.to(c.a), it.from(c.b), it.to(c.b)) <= apart * apart)
                return false;
        return true;
    };
    // (where the pairs near each other were too many to keep, the indexes
    // are asked again, to the first pair that near)
    struct FirstNear : ChainIndex::ContactVisitor {
        bool contact(const Segment &, const Segment &, Contact) override { return false; }
        bool near(const Segment &, const Segment &) override {
            found = true;
            return true;
        }
        bool found = false;
    };
    const auto nothing_near = [&]() {
        if (!pairs_apart(contacts_.nears, 0, 1) || !pairs_apart(side_[0]->near_pairs(), 0, 0) ||
            !pairs_apart(side_[1]->near_pairs(), 1, 1))
            return false;
        for (int s = 0; s < 2; ++s) {
            if (!side_[s]->crowded()) continue;
            FirstNear first;
            side_[s]->index().visit_self_near(apart, first);
            if (first.found) return false;
        }
        if (contacts_.crowded) {
            FirstNear first;
            side_[0]->index().visit_near(side_[1]->index(), apart, first);
            if (first.found) return false;
        }
        return true;
    };
    if (nothing_near() && arms_clear()) return true;
    // The segments near each probe's: the segments themselves, their
    // neighbours along their rings, and the segments that meet them or come
    // within the rounding's reach of them (found with the contacts). An
    // edge that a rounded point or an arm from it meets comes that near the
    // arm's segment: only these are asked.
    const auto key = [](int s, const Segment &g) {
        return (std::uint64_t(s) << 63) | (std::uint64_t(g.run) << 32) | std::uint64_t(g.index);
    };
    const auto seg_of = [](std::uint64_t k) {
        return std::make_pair(int(k >> 63), Segment{std::size_t((k >> 32) & 0x7fffffffu), std::size_t(k & 0xffffffffu)});
    };
    // the segments of both sides numbered in turn, for the lists by segment:
    // per segment its list's slot (kNoList where it has none)
    constexpr std::uint32_t kNoList = 0xffffffffu;
    std::vector<std::size_t> run_first[2];
    std::size_t segment_count = 0;
    for (int s = 0; s < 2; ++s) {
        const ChainIndex &index = side_[s]->index();
        for (std::size_t r = 0; r < index.runs(); ++r) {
            run_first[s].push_back(segment_count);
            segment_count += index.segments(r);
        }
    }
    const auto number = [&](std::uint64_t k) {
        return run_first[k >> 63][(k >> 32) & 0x7fffffffu] + (k & 0xffffffffu);
    };
    std::vector<std::uint32_t> partner_slot(segment_count, kNoList);
    std::vector<std::pair<std::uint64_t, std::vector<std::uint64_t>>> partners;
    const auto partners_of = [&](std::uint64_t k) {
        const std::uint32_t slot = partner_slot[number(k)];
        return slot == kNoList ? nullptr : &partners[slot].second;
    };
    // whether a segment stands as it is in the result: kept, and holding no
    // moving crossing (found once per segment)
    std::vector<char> standing(segment_count, 0);
    const auto stands = [&](std::uint64_t k) {
        char &c = standing[number(k)];
        if (!c) {
            const auto sg = seg_of(k);
            c = cut_segment(sg.first, sg.second) || !kept_segment(sg.first, sg.second) ? 2 : 1;
        }
        return c == 1;
    };
    const auto probe_segments = [&](std::size_t i, auto &&f) {
        const Probe &p = probes[i];
        if (!p.box) return f(key(p.side, p.seg));
        f(key(0, nodes_[p.node].on[0]));
        f(key(1, nodes_[p.node].on[1]));
    };
    for (std::size_t i = 0; i < probes.size(); ++i) {
        if (empty[i]) continue;
        probe_segments(i, [&](std::uint64_t k) {
            std::uint32_t &slot = partner_slot[number(k)];
            if (slot != kNoList) return;
            slot = static_cast<std::uint32_t>(partners.size());
            partners.emplace_back(k, std::vector<std::uint64_t>());
        });
    }
    const auto link = [&](int s, const Segment &g, int t, const Segment &h) {
        if (std::vector<std::uint64_t> *l = partners_of(key(s, g))) l->push_back(key(t, h));
    };
    for (const auto *list : {&contacts_.crossings, &contacts_.touches, &contacts_.nears})
        for (const ChainIndex::Touch &c : *list) {
            link(0, c.a, 1, c.b);
            link(1, c.b, 0, c.a);
        }
    for (int s = 0; s < 2; ++s)
        for (const ChainIndex::Touch &c : side_[s]->near_pairs()) {
            link(s, c.a, s, c.b);
            link(s, c.b, s, c.a);
        }
    // where the pairs near each other were too many to keep, asked along the
    // segment of the index itself
    struct Collect : ChainIndex::ContactVisitor {
        std::vector<Segment> found;
        bool contact(const Segment &a, const Segment &, Contact) override {
            found.push_back(a);
            return false;
        }
        bool near(const Segment &a, const Segment &) override {
            found.push_back(a);
            return false;
        }
    };
    // (where most of an index's segments would be asked, its pairs are all
    // found in one pass instead: an operand near itself everywhere)
    std::size_t asked[2] = {0, 0}, segments[2] = {0, 0};
    for (const auto &entry : partners) ++asked[entry.first >> 63];
    for (int s = 0; s < 2; ++s)
        for (std::size_t r = 0; r < side_[s]->index().runs(); ++r) segments[s] += side_[s]->index().segments(r);
    const double margin = reach_ * (1 + 1e-9);  // every pair a walk along a segment finds, and more
    bool whole[2][2] = {{false, false}, {false, false}};  // [side asking][index asked]
    for (int s = 0; s < 2; ++s)
        for (int t = 0; t < 2; ++t) {
            if (!(t == s ? side_[s]->crowded() : contacts_.crowded) || 8 * asked[s] < segments[t]) continue;
            whole[s][t] = true;
            std::vector<ChainIndex::Touch> pairs;
            if (t == s) {
                pairs = self_pairs(side_[s]->index(), margin);
            } else {
                PairCollector collect;
                side_[0]->index().visit_near(side_[1]->index(), margin, collect);
                pairs = std::move(collect.pairs);
            }
            const int u = t == s ? s : 0, w = t == s ? s : 1;  // the sides of a pair's two segments
            for (const ChainIndex::Touch &c : pairs) {
                if (u == s) link(u, c.a, w, c.b);
                if (w == s) link(w, c.b, u, c.a);
            }
        }
    for (auto &entry : partners) {
        const auto sg = seg_of(entry.first);
        const int s = sg.first;
        const Pt g1 = side_[s]->index().from(sg.second), g2 = side_[s]->index().to(sg.second);
        for (int t = 0; t < 2; ++t) {
            if (!(t == s ? side_[s]->crowded() : contacts_.crowded) || whole[s][t]) continue;
            Collect collect;
            side_[t]->index().visit_segment(g1, g2, reach_, collect);
            for (const Segment &h : collect.found) entry.second.push_back(key(t, h));
        }
    }
    for (auto &entry : partners) {
        const auto sg = seg_of(entry.first);
        const std::size_t n = loop(sg.first, sg.second.run).size();
        entry.second.push_back(entry.first);
        entry.second.push_back(key(sg.first, Segment{sg.second.run, prev_of(sg.second.index, n)}));
        entry.second.push_back(key(sg.first, Segment{sg.second.run, next_of(sg.second.index, n)}));
    }
    // A probe whose segments' lists are short meets the segments in them
    // one by one. A probe on a segment near many others (a long segment
    // crossing many) meets only those whose boxes meet its own, found by a
    // sweep over the boxes, each asked whether it is in the probe's lists:
    // so a long segment costs what the pairs that come near cost, not their
    // square.
    constexpr std::size_t kListed = 64;
    std::vector<std::uint64_t> near;
    std::vector<std::array<const std::vector<std::uint64_t> *, 2>> lists_of;  // per probe, set below
    const auto near_probe = [&](std::size_t i) -> const std::vector<std::uint64_t> & {
        const std::vector<std::uint64_t> &l0 = *lists_of[i][0];
        if (!lists_of[i][1]) return l0;
        const std::vector<std::uint64_t> &l1 = *lists_of[i][1];
        near.clear();
        std::set_union(l0.begin(), l0.end(), l1.begin(), l1.end(), std::back_inserter(near));
        return near;
    };
    // (the lists of a swept probe's segments sorted, so that a segment is
    // looked up in them by bisection)
    std::vector<char> swept(probes.size(), 0);  // the probes met by the sweep
    std::vector<std::uint64_t> listed;           // the segments in the lists of swept probes
    {
        // (per segment: 1 where its list is taken, 2 where it is listed)
        std::vector<char> done(segment_count, 0);
        for (std::size_t i = 0; i < probes.size(); ++i) {
            if (empty[i]) continue;
            std::size_t size = 0;
            probe_segments(i, [&](std::uint64_t g) { size += partners_of(g)->size(); });
            if (size <= kListed) continue;
            swept[i] = 1;
            probe_segments(i, [&](std::uint64_t g) {
                if (done[number(g)] & 1) return;
                done[number(g)] |= 1;
                for (std::uint64_t k : *partners_of(g)) {
                    if (done[number(k)] & 2) continue;
                    done[number(k)] |= 2;
                    listed.push_back(k);
                }
            });
        }
    }
    std::sort(listed.begin(), listed.end());
    // every list sorted (a probe's segments looked up once), so that a
    // probe's near segments are its lists merged
    for (auto &entry : partners) {
        std::vector<std::uint64_t> &l = entry.second;
        if (std::is_sorted(l.begin(), l.end())) continue;
        std::sort(l.begin(), l.end());
        l.erase(std::unique(l.begin(), l.end()), l.end());
    }
    lists_of.assign(probes.size(), {nullptr, nullptr});
    for (std::size_t i = 0; i < probes.size(); ++i) {
        if (empty[i]) continue;
        int c = 0;
        probe_segments(i, [&](std::uint64_t g) { lists_of[i][c++] = partners_of(g); });
    }
    const auto is_near = [&](std::size_t i, std::uint64_t k) {
        for (const std::vector<std::uint64_t> *l : lists_of[i])
            if (l && std::binary_search(l->begin(), l->end(), k)) return true;
        return false;
    };
    const auto segment_box = [&](std::uint64_t k) {
        const auto sg = seg_of(k);
        const ChainIndex &index = side_[sg.first]->index();
        Envelope e = Envelope::none();
        e.add(index.from(sg.second));
        e.add(index.to(sg.second));
        return e;
    };
    const auto probe_box = [&](std::size_t i) {
        Envelope e = Envelope::none();
        for (std::size_t c = 0; c < (probes[i].box ? 4u : 2u); ++c) e.add(pts[first[i] + c]);
        return e;
    };
    // sweeps along the axis the boxes spread most along
    const auto spread_y = [](const std::vector<Envelope> &l, const std::vector<Envelope> &r) {
        Envelope all = Envelope::none();
        for (const auto *v : {&l, &r})
            for (const Envelope &e : *v) all.merge(e);
        return all.ymax - all.ymin > all.xmax - all.xmin;
    };
    const auto same = [](const Segment &a, const Segment &b) { return a.run == b.run && a.index == b.index; };
    const auto box_meets = [](const Pt *b, const Pt &s1, const Pt &s2) {
        for (const Pt *v : {&s1, &s2})
            if (v->x >= b[0].x && v->x <= b[2].x && v->y >= b[0].y && v->y <= b[2].y) return true;
        for (int k = 0; k < 4; ++k)
            if (detail::segment_contact(b[k], b[(k + 1) % 4], s1, s2) != Contact::kApart) return true;
        return false;
    };
    const auto back_along = [](const Pt &v, const Pt &e, const Pt &o) {
        return detail::orient(v, e, o) == 0 && (e.x != v.x ? (e.x > v.x) == (o.x > v.x) : (e.y > v.y) == (o.y > v.y));
    };
    // each arm and box against the operands' kept segments near it: segments
    // holding a moving crossing are stood for by their arms and fixed
    // stretches; the crossing segments at an arm's ends, and its own, are
    // expected
    const auto probe_meets_segment = [&](std::size_t i, std::uint64_t k) {
        const Probe &p = probes[i];
        const Pt *q = &pts[first[i]];
        const auto sg = seg_of(k);
        const int side = sg.first;
        const Segment b = sg.second;
        if (same(nodes_[p.node].on[side], b)) return true;
        if (!p.box && p.side == side && same(p.seg, b)) return true;
        if (!p.box && p.far != npos && !nodes_[p.far].exact && same(nodes_[p.far].on[side], b)) return true;
        const ChainIndex &index = side_[side]->index();
        const Pt s1 = index.from(b), s2 = index.to(b);
        if (p.box) {
            if (!box_meets(q, s1, s2)) return true;
            // a segment from the far end of one of the node's arms, not
            // turning into the sliver between the arm and the exact piece
            bool fine = false;
            for (std::size_t k2 : arms_of(p.node)) {
                const Probe &a = probes[k2];
                const Pt x = pts[first[k2]], e = pts[first[k2] + 1];
                if (s1 != e && s2 != e) continue;
                const Pt o = s1 == e ? s2 : s1;
                const ChainIndex &ia = side_[a.side]->index();
                const int exact = detail::cross_sign(ia.from(a.seg), ia.to(a.seg), e, o) * (a.forward ? -1 : 1);
                fine = fine || (exact != 0 && detail::orient(e, x, o) == exact);
            }
            // a segment going on from the vertex the node rounds onto, not
            // back along one of its arms
            const Pt v = lands[p.node];
            if (!fine && (s1 == v || s2 == v)) {
                const Pt o = s1 == v ? s2 : s1;
                bool back = false;
                for (std::size_t k2 : arms_of(p.node)) back = back || back_along(v, pts[first[k2] + 1], o);
                fine = !back;
            }
            return fine;
        }
        const Pt a1 = q[0], a2 = q[1];
        const Contact c = detail::segment_contact(a1, a2, s1, s2);
        if (c == Contact::kApart) return true;
        if (c == Contact::kTouch) {
            // touching only at the arm's far end
            if (detail::on_segment(s1, s2, a2) && !detail::on_segment(s1, s2, a1) &&
                (s1 == a2 || !detail::on_segment(a1, a2, s1)) && (s2 == a2 || !detail::on_segment(a1, a2, s2)))
                return true;
            // or only at its start, the vertex its node rounds onto, on a
            // segment going on from there (not back along the arm)
            const Pt v = lands[p.node];
            if (a1 == v && (s1 == v || s2 == v) && !back_along(v, a2, s1 == v ? s2 : s1)) return true;
        }
        return false;
    };
    for (std::size_t i = 0; i < probes.size(); ++i) {
        if (probes[i].fixed || empty[i] || swept[i]) continue;
        for (std::uint64_t k : near_probe(i))
            if (stands(k) && !probe_meets_segment(i, k)) return false;
    }
    {
        std::vector<std::size_t> with;
        std::vector<Envelope> with_box;
        for (std::size_t i = 0; i < probes.size(); ++i)
            if (!probes[i].fixed && !empty[i] && swept[i]) {
                with.push_back(i);
                with_box.push_back(probe_box(i));
            }
        // segments that hold a moving crossing are stood for by their arms
        // and fixed stretches; only kept segments count
        std::vector<std::uint64_t> kept;
        std::vector<Envelope> kept_box;
        for (std::uint64_t k : listed) {
            if (!stands(k)) continue;
            kept.push_back(k);
            kept_box.push_back(segment_box(k));
        }
        if (!for_meeting_boxes(with_box, kept_box, spread_y(with_box, kept_box), [&](std::size_t u, std::size_t v) {
                return probe_meets_segment(with[u], kept[v]) || !is_near(with[u], kept[v]);
            }))
            return false;
    }
    // arms against each other and the fixed stretches: they meet only at a
    // shared end, not running along each other (one piece between two moved
    // nodes is two arms on one segment; arms from one point were checked
    // above); no box meets a fixed stretch
    const auto lines_meet = [&](const Pt &p1, const Pt &p2, std::size_t pn, bool pf, const Pt &q1, const Pt &q2,
                                std::size_t qn, bool qf) {
        if (pf && qf) return true;  // fixed stretches stay as the exact result has them
        if (p1 == q2 && p2 == q1) return true;
        if (pn == qn && !pf) return true;
        // (two that share an end touch there, and meet elsewhere only
        // running along each other from it)
        if (p1 == q1 || p2 == q2 || p1 == q2 || p2 == q1) {
            const Pt v = (p2 == q2 || p2 == q1) ? p2 : p1;
            return !back_along(v, v == p1 ? p2 : p1, v == q1 ? q2 : q1);
        }
        return detail::segment_contact(p1, p2, q1, q2) == Contact::kApart;
    };
    const auto probes_meet = [&](std::size_t i, std::size_t j) {
        const Probe &p = probes[i], &q = probes[j];
        const Pt *pq = &pts[first[i]];
        const Pt q1 = pts[first[j]], q2 = pts[first[j] + 1];
        if (p.box) return !(q.fixed && box_meets(pq, q1, q2));
        return lines_meet(pq[0], pq[1], p.node, p.fixed, q1, q2, q.node, q.fixed);
    };
    const auto near_to = [&](std::size_t i, std::size_t j) { return is_near(i, key(probes[j].side, probes[j].seg)); };
    {
        // every two arms or fixed stretches whose boxes meet, found once by
        // a sweep along the axis they spread most along: asked both ways
        // where the other's segment is near the asking one's (looked up only
        // where they meet; two meet alike either way round, but where one is
        // a single point); the boxes against the fixed stretches
        struct Swept {
            double lo, hi, lo2, hi2;  // its box along the sweep and across
            Pt p1, p2;
            std::size_t node, id;
            bool fixed;
        };
        std::vector<Keyed> by_lo;
        std::vector<std::size_t> cells, fixed;
        std::vector<Envelope> cell_box, fixed_box;
        Envelope all = Envelope::none();
        for (std::size_t i = 0; i < probes.size(); ++i) {
            if (empty[i]) continue;
            const Envelope e = probe_box(i);
            if (probes[i].box) {
                cells.push_back(i);
                cell_box.push_back(e);
                continue;
            }
            all.merge(e);
            if (probes[i].fixed) {
                fixed.push_back(i);
                fixed_box.push_back(e);
            }
        }
        const bool along_y = all.ymax - all.ymin > all.xmax - all.xmin;
        for (std::size_t i = 0; i < probes.size(); ++i)
            if (!empty[i] && !probes[i].box)
                by_lo.emplace_back(order_key(std::min(along_y ? pts[first[i]].y : pts[first[i]].x,
                                                      along_y ? pts[first[i] + 1].y : pts[first[i] + 1].x)),
                                   i);
        sort_by_key(by_lo);
        std::vector<Swept> line;
        line.reserve(by_lo.size());
        for (const auto &k : by_lo) {
            const std::size_t i = k.second;
            const Pt p1 = pts[first[i]], p2 = pts[first[i] + 1];
            const Envelope e{std::min(p1.x, p2.x), std::min(p1.y, p2.y), std::max(p1.x, p2.x), std::max(p1.y, p2.y)};
            line.push_back(along_y ? Swept{e.ymin, e.ymax, e.xmin, e.xmax, p1, p2, probes[i].node, i, probes[i].fixed}
                                   : Swept{e.xmin, e.xmax, e.ymin, e.ymax, p1, p2, probes[i].node, i, probes[i].fixed});
        }
        // The arms and fixed stretches on each segment, and what meeting
        // each against those on the segments near its own costs: where that
        // is a few per record, the pairs are met through the near lists
        // instead of the sweep (long slanted segments side by side, a
        // star's spikes, overlap along any sweep far more often than they
        // come near; a long segment near many others is the sweep's).
        std::vector<std::uint32_t> on_start(segment_count + 1, 0);
        const auto segment_of = [&](const Swept &a) { return number(key(probes[a.id].side, probes[a.id].seg)); };
        for (const Swept &a : line) ++on_start[segment_of(a) + 1];
        for (std::size_t g = 0; g < segment_count; ++g) on_start[g + 1] += on_start[g];
        const std::size_t affordable = 32 * line.size();
        std::size_t through_lists = 0;
        for (std::size_t e = 0; e < partners.size() && through_lists <= affordable; ++e) {
            const std::size_t g = number(partners[e].first), here = on_start[g + 1] - on_start[g];
            if (!here) continue;
            std::size_t there = 0;
            for (std::uint64_t k : partners[e].second) there += on_start[number(k) + 1] - on_start[number(k)];
            through_lists += here * there;
        }
        if (through_lists <= affordable) {
            std::vector<std::uint32_t> on(line.size()), next(on_start.begin(), on_start.end() - 1);
            for (std::size_t u = 0; u < line.size(); ++u) on[next[segment_of(line[u])]++] = static_cast<std::uint32_t>(u);
            for (const auto &entry : partners) {
                const std::size_t g = number(entry.first);
                for (std::uint32_t x = on_start[g]; x < on_start[g + 1]; ++x) {
                    const Swept &a = line[on[x]];
                    for (std::uint64_t k : entry.second) {
                        const std::size_t h = number(k);
                        for (std::uint32_t y = on_start[h]; y < on_start[h + 1]; ++y) {
                            const Swept &b = line[on[y]];
                            if (on[y] == on[x] || (a.fixed && b.fixed) || b.lo > a.hi || a.lo > b.hi ||
                                b.lo2 > a.hi2 || a.lo2 > b.hi2)
                                continue;
                            if (!lines_meet(a.p1, a.p2, a.node, a.fixed, b.p1, b.p2, b.node, b.fixed)) return false;
                        }
                    }
                }
            }
        } else {
            for (std::size_t u = 0; u < line.size(); ++u) {
                const Swept &a = line[u];
                for (std::size_t w = u + 1; w < line.size() && line[w].lo <= a.hi; ++w) {
                    const Swept &b = line[w];
                    if (b.lo2 > a.hi2 || a.lo2 > b.hi2) continue;
                    const bool meet_ij = lines_meet(a.p1, a.p2, a.node, a.fixed, b.p1, b.p2, b.node, b.fixed);
                    const bool meet_ji = a.p1 == a.p2 || b.p1 == b.p2
                                             ? lines_meet(b.p1, b.p2, b.node, b.fixed, a.p1, a.p2, a.node, a.fixed)
                                             : meet_ij;
                    if ((!meet_ij && near_to(a.id, b.id)) || (!meet_ji && near_to(b.id, a.id))) return false;
                }
            }
        }
        if (!cells.empty() && !fixed.empty() &&
            !for_meeting_boxes(cell_box, fixed_box, spread_y(cell_box, fixed_box), [&](std::size_t u, std::size_t v) {
                return probes_meet(cells[u], fixed[v]) || !near_to(cells[u], fixed[v]);
            }))
            return false;
    }
    // no ring inside the sliver an arm sweeps (the hull of its start's box
    // and its end): a ring of a segment near the arm's, its first point in
    // that hull
    const auto sliver_holds_ring = [&](std::size_t i, std::uint64_t k) {
        const Pt *hull = &pts[first[boxed[probes[i].node]]];
        const Pt end = pts[first[i] + 1];
        Envelope tri = Envelope::none();
        for (int c = 0; c < 4; ++c) tri.add(hull[c]);
        tri.add(end);
        const auto sg = seg_of(k);
        const ChainIndex &index = side_[sg.first]->index();
        const std::size_t r = sg.second.run;
        if (sg.first == probes[i].side && r == probes[i].seg.run) return false;
        const Envelope &re = index.envelope(r);
        if (re.xmin < tri.xmin || re.xmax > tri.xmax || re.ymin < tri.ymin || re.ymax > tri.ymax) return false;
        const Pt v = index.run(r)[0];
        bool inside = v.x >= hull[0].x && v.x <= hull[2].x && v.y >= hull[0].y && v.y <= hull[2].y;
        for (int c = 0; c < 4 && !inside; ++c) {
            const Pt c1 = hull[c], c2 = hull[(c + 1) % 4];
            const int o1 = detail::orient(c1, c2, end), o2 = detail::orient(c2, end, v), o3 = detail::orient(end, c1, v),
                      o0 = detail::orient(c1, c2, v);
            inside = o1 != 0 && o0 * o1 >= 0 && o2 * o1 >= 0 && o3 * o1 >= 0;
        }
        return inside;
    };
    // (no ring fits in a sliver narrower or lower than the smallest ring)
    double ring_width = INFINITY, ring_height = INFINITY;
    for (int s = 0; s < 2; ++s) {
        const ChainIndex &index = side_[s]->index();
        for (std::size_t r = 0; r < index.runs(); ++r) {
            const Envelope &e = index.envelope(r);
            ring_width = std::min(ring_width, e.xmax - e.xmin);
            ring_height = std::min(ring_height, e.ymax - e.ymin);
        }
    }
    const auto sliver_box_of = [&](std::size_t i) {
        Envelope tri = probe_box(boxed[probes[i].node]);
        tri.add(pts[first[i] + 1]);
        return tri;
    };
    const auto ring_may_fit = [&](const Envelope &tri) {
        return tri.xmax - tri.xmin >= ring_width && tri.ymax - tri.ymin >= ring_height;
    };
    for (std::size_t i : arms) {
        if (swept[i] || !ring_may_fit(sliver_box_of(i))) continue;
        for (std::uint64_t k : near_probe(i))
            if (sliver_holds_ring(i, k)) return false;
    }
    {
        // a ring inside the sliver has its segments inside the sliver's box
        std::vector<std::size_t> with;
        std::vector<Envelope> sliver_box, listed_box;
        for (std::size_t i : arms) {
            if (!swept[i]) continue;
            const Envelope tri = sliver_box_of(i);
            if (!ring_may_fit(tri)) continue;
            with.push_back(i);
            sliver_box.push_back(tri);
        }
        for (std::uint64_t k : listed) listed_box.push_back(segment_box(k));
        if (!for_meeting_boxes(sliver_box, listed_box, spread_y(sliver_box, listed_box), [&](std::size_t u, std::size_t v) {
                return !sliver_holds_ring(with[u], listed[v]) || !is_near(with[u], listed[v]);
            }))
            return false;
    }
    return true;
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

    // the kept pieces
    std::vector<Edge> edges;
    std::vector<std::size_t> outs(nodes_.size() + 1, 0), ins(nodes_.size(), 0);
    for (int s = 0; s < 2; ++s)
        for (std::size_t r = 0; r < events_[s].size(); ++r) {
            const std::vector<Event> &ev = events_[s][r];
            const std::size_t pieces = ev.empty() ? 1 : ev.size();
            for (std::size_t k = 0; k < pieces; ++k) {
                Status st;
                if (!status_of(s, r, k, st)) return WalkResult::kFail;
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
        if (outs[v] != ins[v]) return WalkResult::kFail;

    // the edges leaving each node, in one array
    std::vector<std::size_t> start(nodes_.size() + 1, 0);
    for (std::size_t v = 0; v < nodes_.size(); ++v) start[v + 1] = start[v] + outs[v];
    std::vector<std::size_t> leaving_at(start.back());
    std::vector<std::size_t> fill(start.begin(), start.end() - 1);
    for (std::size_t i = 0; i < edges.size(); ++i)
        if (edges[i].from != npos) leaving_at[fill[edges[i].from]++] = i;

    std::vector<Plan> plans;
    std::vector<std::vector<std::size_t>> plan_nodes;  // the nodes of each plan's pieces
    std::vector<int> turn;                             // see assemble()
    std::vector<std::size_t> at(nodes_.size(), npos);  // a point's place in the ring being traced
    std::vector<std::size_t> ring;                      // its edges
    bool rings_hold = true;
    std::vector<char> keep;  // per plan: false where it rounds to nothing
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
            plan_nodes.emplace_back();
            turn.push_back(ccw != e.back ? 1 : -1);
            keep.push_back(1);
            continue;
        }
        // a ring that passes a point twice is split there: the edges since
        // that point close a loop of their own
        const auto close = [&](std::size_t from) {
            Plan plan;
            std::vector<std::size_t> plan_of;
            bool moved = false;
            for (std::size_t i = from; i < ring.size(); ++i) {
                plan.push_back(piece(edges[ring[i]]));
                plan_of.push_back(edges[ring[i]].from);
                at[edges[ring[i]].from] = npos;
                moved = moved || nodes_[edges[ring[i]].from].moved;
            }
            // rings that vanish when rounded are left out
            Rounded r = Rounded::kHolds;
            std::size_t points = 0;
            for (std::size_t i = from; i < ring.size() && points <= 64; ++i)
                points += 1 + piece_count(edges[ring[i]].side, edges[ring[i]].run, edges[ring[i]].k);
            if (moved && points <= 64) r = small_ring(grid, ring_points(plan, plan_of));
            rings_hold = rings_hold && r != Rounded::kSpoils;
            for (std::size_t i = from; i < ring.size(); ++i) edges[ring[i]].vanishes = r == Rounded::kVanishes;
            keep.push_back(r != Rounded::kVanishes);
            turn.push_back(loop_turn(edges, ring, from));
            ring.resize(from);
            plans.push_back(std::move(plan));
            plan_nodes.push_back(std::move(plan_of));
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
            if (next == npos) return WalkResult::kFail;
            if (next == first) break;
            e = next;
            edges[e].used = true;
        }
        close(0);
    }
    if (!rings_hold) {
        rounding.kind = Rounding::kFull;
        return WalkResult::kSnap;
    }
    for (int s = 0; s < 2; ++s) {
        kept_[s].resize(events_[s].size());
        for (std::size_t r = 0; r < events_[s].size(); ++r)
            kept_[s][r].assign(std::max<std::size_t>(1, events_[s][r].size()), 0);
    }
    for (const Edge &e : edges)
        if (!e.vanishes) kept_[e.side][e.run][e.k == npos ? 0 : e.k] = 1;
    const bool clean = rounds_cleanly(grid, edges);
    if (!assemble(plans, plan_nodes, turn, keep, out)) return WalkResult::kFail;
    if (clean) return WalkResult::kDone;
    // the exact result's rings rounded point by point (those that round to
    // nothing left out)
    rounding.kind = Rounding::kPointwiseUnlessChanged;
    const auto rounded = [&](const Plan &plan) {
        Loop l;
        for_each_point(plan, [&](const Pt &q) {
            const Pt r = grid.snap(q);
            if (l.empty() || l.back() != r) l.push_back(r);
        });
        while (l.size() > 1 && l.back() == l.front()) l.pop_back();
        rounding.exact.push_back(std::move(l));
    };
    for (const PlannedPolygon &p : out) {
        rounded(p.shell);
        for (const Plan &h : p.holes) rounded(h);
    }
    return WalkResult::kSnap;
}

}  // namespace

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
