// Snap-rounded overlays (see snap.h).
//
// The cell of a grid point is the set of points that round to it: a box,
// half open as the rounding rule breaks ties. Hot cells are those of every
// vertex and of every proper crossing of the two operands' edges (the cell
// of the exact crossing, found in expansion arithmetic). Each edge is routed
// through the grid points of the hot cells it meets, in the order it meets
// them (all tests exact: the places where a segment enters a cell are ratios
// compared by orientation tests). On a uniform grid this leaves no crossing
// but at the grid points; on float32's grid, whose cells grow with the
// magnitude, the rounded edges are checked, and rounded again with their own
// crossings where one remains.
//
// The rounded edges of both operands make one planar arrangement: each edge
// carries the net number of times each operand's rings (turned so that the
// interior lies to the left) run along it; edges both operands' rings run
// along as often each way drop out. The faces are traced around the
// vertices (edges in angular order); each connected part of the arrangement
// gets the winding numbers of its outer face from a ray cast down from its
// lowest vertex, and the winding numbers of its other faces by crossing its
// edges. A face lies in an operand where its winding number is positive. The
// result's rings are the edges with a kept face on the left and a face not
// kept on the right, joined turning furthest left (so that each ring bounds
// one connected piece); its polygons are the pieces of kept faces joined
// across edges, and across the outer face of a part lying inside another.

#include "clip/snap.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <unordered_map>
#include <utility>
#include <vector>

#include "detail/box_tree.h"
#include "relate/exact.h"
#include "relate/expansion.h"

namespace lumenfold {
namespace geometry {
namespace clip {

namespace {

using detail::ChainIndex;
using detail::CleanArea;
using detail::CleanPolygon;
using detail::Contact;
using detail::Expansion;
using detail::Loop;
using detail::PointRun;
using detail::Pt;
using detail::PtHash;
using detail::orient;

constexpr std::uint32_t kNone = 0xffffffffu;

inline int sgn(double v) { return (v > 0) - (v < 0); }

// ---------------------------------------------------------------- a segment and the cells

// A place along a segment p -> q: its start (kind 0), its end (kind 1), or
// where x (kind 2) or y (kind 3) takes the value v; `closed` says whether
// the place itself belongs to the stretch it bounds.
struct Param {
    int kind;
    double v;
    bool closed;
};

class Along {
public:
    Along(const Pt &p, const Pt &q) : p_(p), q_(q), sx_(sgn(q.x - p.x)), sy_(sgn(q.y - p.y)) {}

    // Sign of t(a) - t(b), exact: the parameter where x = v is (v - p.x) /
    // (q.x - p.x); two of them on different axes compare by the side of the
    // point (vx, vy) of the segment's line.
    int compare(const Param &a, const Param &b) const {
        if (a.kind < 2 && b.kind < 2) return (a.kind > b.kind) - (a.kind < b.kind);
        if (a.kind < 2) return -compare(b, a);
        const bool ax = a.kind == 2;
        const double from = ax ? p_.x : p_.y, to = ax ? q_.x : q_.y;
        const int s = ax ? sx_ : sy_;
        if (b.kind == 0) return sgn(a.v - from) * s;
        if (b.kind == 1) return sgn(a.v - to) * s;
        if (b.kind == a.kind) return sgn(a.v - b.v) * s;
        const Pt r = ax ? Pt{a.v, b.v} : Pt{b.v, a.v};
        const int c = -orient(p_, q_, r) * sx_ * sy_;
        return ax ? c : -c;
    }

    // Whether the segment meets the cell box cx x cy; `entry` the place it
    // enters it.
    bool meets(const Cell &cx, const Cell &cy, Param &entry) const {
        Param lo{0, 0, true}, hi{1, 0, true};
        const auto raise = [&](const Param &c) {
            const int s = compare(c, lo);
            if (s > 0) lo = c;
            else if (s == 0) lo.closed = lo.closed && c.closed;
        };
        const auto lower = [&](const Param &c) {
            const int s = compare(c, hi);
            if (s < 0) hi = c;
            else if (s == 0) hi.closed = hi.closed && c.closed;
        };
        for (int axis = 0; axis < 2; ++axis) {
            const Cell &c = axis ? cy : cx;
            const int s = axis ? sy_ : sx_;
            if (s == 0) {
                if (!c.holds(axis ? p_.y : p_.x)) return false;
                continue;
            }
            Param from{2 + axis, c.lo, c.lo_closed}, to{2 + axis, c.hi, c.hi_closed};
            if (s < 0) std::swap(from, to);
            if (std::isfinite(from.v)) raise(from);
            if (std::isfinite(to.v)) lower(to);
        }
        const int s = compare(lo, hi);
        if (s > 0 || (s == 0 && !(lo.closed && hi.closed))) return false;
        entry = lo;
        return true;
    }

    // Whether a stretch entered at a lies before one entered at b (a place
    // that belongs to its own stretch comes first at a tie).
    bool earlier(const Param &a, const Param &b) const {
        const int s = compare(a, b);
        return s < 0 || (s == 0 && a.closed && !b.closed);
    }

private:
    Pt p_, q_;
    int sx_, sy_;
};

// The grid value a ratio rounds to (or, with `pixel`, whose cell() holds
// it), exactly: from the estimate, the neighbouring cells are tried until
// one holds the ratio; side(v) is the sign of the ratio minus v.
template <class Side>
double round_ratio(const Grid &g, double estimate, bool pixel, Side &&side) {
    double c = g.round(estimate);
    for (int step = 0; step < 64; ++step) {
        const Cell cell = pixel ? g.cell(c) : g.rounding_cell(c);
        if (std::isfinite(cell.lo)) {
            const int s = side(cell.lo);
            if (s < 0 || (s == 0 && !cell.lo_closed)) {
                c = g.below(c);
                continue;
            }
        }
        if (std::isfinite(cell.hi)) {
            const int s = side(cell.hi);
            if (s > 0 || (s == 0 && !cell.hi_closed)) {
                c = g.above(c);
                continue;
            }
        }
        return c;
    }
    return c;
}

double round_ratio(const Grid &g, const Expansion &num, const Expansion &den, bool pixel) {
    const int sd = den.sign();
    return round_ratio(g, num.estimate() / den.estimate(), pixel,
                       [&](double v) { return (num - den * Expansion(v)).sign() * sd; });
}

using i128 = __int128;

inline int sign_of(i128 v) { return (v > 0) - (v < 0); }

// The crossing's cell on the integer grid where its segments' ends are
// integers small enough that every product and sum of the expansion
// arithmetic is exact in double: each expansion is then one double, its
// value, and the cell and estimate are found from the values directly (the
// same results, without the expansions' work). False where that does not
// hold.
bool small_integer_cell(const Grid &g, const Pt &p1, const Pt &p2, const Pt &q1, const Pt &q2, Pt *estimate,
                        bool pixel, Pt &cell) {
    if (!g.integer()) return false;
    for (const Pt *p : {&p1, &p2, &q1, &q2})
        for (const double v : {p->x, p->y})
            if (!(std::fabs(v) <= 0x1p24) || v != std::floor(v)) return false;
    const auto i = [](double v) { return static_cast<std::int64_t>(v); };
    const std::int64_t ax = i(q1.x), ay = i(q1.y), bx = i(q2.x), by = i(q2.y);
    const auto orientation = [&](const Pt &c) {
        return (ax - i(c.x)) * (by - i(c.y)) - (ay - i(c.y)) * (bx - i(c.x));
    };
    const std::int64_t d1 = orientation(p1), d2 = orientation(p2), den = d1 - d2;
    if (den == 0) return false;
    const auto magnitude = [](std::int64_t v) { return static_cast<i128>(v < 0 ? -v : v); };
    const i128 limit = static_cast<i128>(1) << 53;
    std::int64_t num[2];
    for (int k = 0; k < 2; ++k) {
        const std::int64_t v1 = k ? i(p1.y) : i(p1.x), v2 = k ? i(p2.y) : i(p2.x);
        if (magnitude(d1) * magnitude(v2) + magnitude(d2) * magnitude(v1) >= limit) return false;
        num[k] = d1 * v2 - d2 * v1;
    }
    const double dd = static_cast<double>(den);
    const Pt est{static_cast<double>(num[0]) / dd, static_cast<double>(num[1]) / dd};
    if (estimate) *estimate = est;
    const int sd = den > 0 ? 1 : -1;
    double at[2];
    for (int k = 0; k < 2; ++k) {
        // the sign of num / den - v, v a half: of 2 num - den 2v
        const auto side = [&](double v) {
            return sign_of(2 * static_cast<i128>(num[k]) - static_cast<i128>(den) * static_cast<std::int64_t>(2 * v)) * sd;
        };
        at[k] = round_ratio(g, k ? est.y : est.x, pixel, side);
    }
    cell = Pt{at[0], at[1]};
    return true;
}

}  // namespace

Pt crossing_cell(const Grid &g, const Pt &p1, const Pt &p2, const Pt &q1, const Pt &q2, Pt *estimate, bool pixel) {
    Pt cell;
    if (small_integer_cell(g, p1, p2, q1, q2, estimate, pixel, cell)) return cell;
    // with d1, d2 the orientations of p1 and p2 to q, the crossing is
    // (d1 p2 - d2 p1) / (d1 - d2)
    const Expansion d1 = detail::orientation_expansion(q1.x, q1.y, q2.x, q2.y, p1.x, p1.y);
    const Expansion d2 = detail::orientation_expansion(q1.x, q1.y, q2.x, q2.y, p2.x, p2.y);
    const Expansion den = d1 - d2;
    const Expansion nx = d1 * Expansion(p2.x) - d2 * Expansion(p1.x);
    const Expansion ny = d1 * Expansion(p2.y) - d2 * Expansion(p1.y);
    if (estimate) *estimate = Pt{nx.estimate() / den.estimate(), ny.estimate() / den.estimate()};
    return Pt{round_ratio(g, nx, den, pixel), round_ratio(g, ny, den, pixel)};
}

namespace {

// ---------------------------------------------------------------- snap rounding

// A ring of one operand (side 0 or 1), its interior to the left.
struct SRing {
    std::vector<Pt> pts;
    int side;
};

void drop_repeats(std::vector<Pt> &pts) {
    std::size_t k = 0;
    for (const Pt &p : pts)
        if (k == 0 || pts[k - 1] != p) pts[k++] = p;
    while (k > 1 && pts[k - 1] == pts[0]) --k;
    pts.resize(k);
}

class CollectContacts : public ChainIndex::ContactVisitor {
public:
    bool contact(const ChainIndex::Segment &a, const ChainIndex::Segment &b, Contact c) override {
        pairs.push_back({a, b, c});
        return false;
    }
    struct Pair {
        ChainIndex::Segment a, b;
        Contact c;
    };
    std::vector<Pair> pairs;
};

ChainIndex index_of(const std::vector<SRing> &rings) {
    ChainIndex index;
    for (std::size_t r = 0; r < rings.size(); ++r) index.add(PointRun(rings[r].pts.data(), rings[r].pts.size()), r, false);
    return index;
}

// A grid point a segment (ring, index) is routed through.
struct Hit {
    std::uint32_t ring, seg;
    Pt cell;
    bool own;  // a point of the segment's own (a crossing's cell, or a vertex inside it)
};

// The contacts of the rings that the arrangement needs resolved: proper
// crossings (the cell of each into `hot`, and for both its segments into
// `own`), and vertices inside another segment (the segment cut there: into
// `own`). True when there is any. `pixel`: crossings go to the grid point
// whose cell() holds them (full snap rounding), else as the result rounds.
bool hits_of_contacts(const Grid &g, const std::vector<SRing> &rings, const std::vector<CollectContacts::Pair> &pairs,
                      std::vector<Pt> &hot, std::vector<Hit> &own, bool pixel) {
    bool any = false;
    const auto hit = [](const ChainIndex::Segment &s, const Pt &p) {
        return Hit{static_cast<std::uint32_t>(s.run), static_cast<std::uint32_t>(s.index), p, true};
    };
    const auto from = [&](const ChainIndex::Segment &s) { return rings[s.run].pts[s.index]; };
    const auto to = [&](const ChainIndex::Segment &s) {
        const std::vector<Pt> &pts = rings[s.run].pts;
        return pts[s.index + 1 < pts.size() ? s.index + 1 : 0];
    };
    for (const auto &c : pairs) {
        const Pt p1 = from(c.a), p2 = to(c.a), q1 = from(c.b), q2 = to(c.b);
        if (c.c == Contact::kProper) {
            const Pt x = crossing_cell(g, p1, p2, q1, q2, nullptr, pixel);
            hot.push_back(x);
            own.push_back(hit(c.a, x));
            own.push_back(hit(c.b, x));
            any = true;
            continue;
        }
        for (const Pt *v : {&p1, &p2})
            if (*v != q1 && *v != q2 && detail::on_segment(q1, q2, *v)) {
                own.push_back(hit(c.b, *v));
                any = true;
            }
        for (const Pt *v : {&q1, &q2})
            if (*v != p1 && *v != p2 && detail::on_segment(p1, p2, *v)) {
                own.push_back(hit(c.a, *v));
                any = true;
            }
    }
    return any;
}

bool crossings_of(const Grid &g, const std::vector<SRing> &rings, std::vector<Pt> &hot, std::vector<Hit> &own,
                  bool pixel) {
    const ChainIndex index = index_of(rings);
    CollectContacts found;
    index.visit_self_contacts(found);
    return hits_of_contacts(g, rings, found.pairs, hot, own, pixel);
}

// Whether the line through p and q may cross box b (its corners not all
// clearly on one side, allowing for the rounding of the products).
bool line_may_cross(const detail::BoxTree::Box &b, const Pt &p, const Pt &q) {
    const double dx = q.x - p.x, dy = q.y - p.y;
    const double x0 = b.x0 - p.x, x1 = b.x1 - p.x, y0 = b.y0 - p.y, y1 = b.y1 - p.y;
    const double c[4] = {dx * y0 - dy * x0, dx * y0 - dy * x1, dx * y1 - dy * x1, dx * y1 - dy * x0};
    const double margin = 1e-12 * (std::fabs(dx) + std::fabs(dy)) *
                          (std::max(std::fabs(x0), std::fabs(x1)) + std::max(std::fabs(y0), std::fabs(y1)));
    const bool above = c[0] > margin && c[1] > margin && c[2] > margin && c[3] > margin;
    const bool below = c[0] < -margin && c[1] < -margin && c[2] < -margin && c[3] < -margin;
    return !(above || below);
}

// The hot cells each segment meets: a hit for each edge of a cell's closed
// box the segment meets (a segment that meets a cell reaches its box's
// boundary or lies within it, and then both its ends round to it). Each
// segment asks a tree of the boxes, pruned by the line through it, so that
// a long slanted segment asks the cells along it alone.
std::vector<Hit> hits_of(const Grid &g, const std::vector<SRing> &rings, std::vector<Pt> cells) {
    if (cells.empty()) return {};
    std::sort(cells.begin(), cells.end(), [](const Pt &l, const Pt &r) { return l.x < r.x || (l.x == r.x && l.y < r.y); });
    cells.erase(std::unique(cells.begin(), cells.end()), cells.end());
    std::vector<detail::BoxTree::Box> boxes(cells.size());
    for (std::size_t k = 0; k < cells.size(); ++k) {
        const Cell cx = g.cell(cells[k].x), cy = g.cell(cells[k].y);
        boxes[k] = detail::BoxTree::Box{std::isfinite(cx.lo) ? cx.lo : -DBL_MAX, std::isfinite(cy.lo) ? cy.lo : -DBL_MAX,
                                        std::isfinite(cx.hi) ? cx.hi : DBL_MAX, std::isfinite(cy.hi) ? cy.hi : DBL_MAX};
    }
    const detail::BoxTree tree(boxes);
    std::vector<Hit> hits;
    for (std::size_t r = 0; r < rings.size(); ++r) {
        const std::vector<Pt> &pts = rings[r].pts;
        const std::size_t n = pts.size();
        for (std::size_t i = 0; i < n; ++i) {
            const Pt p = pts[i], q = pts[i + 1 < n ? i + 1 : 0];
            const detail::BoxTree::Box seg{std::min(p.x, q.x), std::min(p.y, q.y), std::max(p.x, q.x), std::max(p.y, q.y)};
            tree.walk([&](const detail::BoxTree::Box &node) { return node.meets(seg) && line_may_cross(node, p, q); },
                      [&](std::uint32_t first, std::uint32_t end) {
                          for (std::uint32_t k = first; k < end; ++k) {
                              const std::uint32_t c = tree.order()[k];
                              const detail::BoxTree::Box &b = boxes[c];
                              if (!b.meets(seg)) continue;
                              const Pt corner[4] = {Pt{b.x0, b.y0}, Pt{b.x1, b.y0}, Pt{b.x1, b.y1}, Pt{b.x0, b.y1}};
                              for (int e = 0; e < 4; ++e)
                                  if (detail::segment_contact(corner[e], corner[(e + 1) % 4], p, q) != Contact::kApart)
                                      hits.push_back(Hit{static_cast<std::uint32_t>(r), static_cast<std::uint32_t>(i),
                                                         cells[c], false});
                          }
                      });
        }
    }
    return hits;
}

// Every segment routed from its rounded start through the grid points of
// the cells given for it that it meets, in the order it meets them.
void route(const Grid &g, std::vector<SRing> &rings, std::vector<Hit> hits) {
    const auto key = [](const Hit &h) { return (std::uint64_t(h.ring) << 32) | h.seg; };
    std::sort(hits.begin(), hits.end(), [&](const Hit &l, const Hit &r) { return key(l) < key(r); });
    std::size_t h = 0;
    std::vector<std::pair<Param, Pt>> on;
    for (std::size_t r = 0; r < rings.size(); ++r) {
        const std::vector<Pt> &pts = rings[r].pts;
        const std::size_t n = pts.size();
        std::vector<Pt> out;
        out.reserve(n);
        for (std::size_t i = 0; i < n; ++i) {
            const Pt p = pts[i], q = pts[i + 1 < n ? i + 1 : 0];
            const Pt sp = g.snap(p), sq = g.snap(q);
            const Along seg(p, q);
            on.clear();
            for (; h < hits.size() && hits[h].ring == r && hits[h].seg == i; ++h) {
                const Pt c = hits[h].cell;
                if (c == sp || c == sq) continue;
                Param entry;
                if (seg.meets(g.cell(c.x), g.cell(c.y), entry)) {
                    on.push_back({entry, c});
                } else if (hits[h].own) {
                    // a crossing at a half, rounded away from zero: its cell
                    // as the rounding has it
                    const Cell cx = g.rounding_cell(c.x), cy = g.rounding_cell(c.y);
                    const Cell closed_x{cx.lo, cx.hi, true, true}, closed_y{cy.lo, cy.hi, true, true};
                    if (seg.meets(closed_x, closed_y, entry)) on.push_back({entry, c});
                }
            }
            // cells entered at one place (a segment through a corner they
            // share) in the order of their centres along it, so that the
            // order never rests on the order the hits were found in
            const auto along = [&](const Pt &c) { return (c.x - p.x) * (q.x - p.x) + (c.y - p.y) * (q.y - p.y); };
            std::sort(on.begin(), on.end(), [&](const auto &l, const auto &m) {
                if (seg.earlier(l.first, m.first)) return true;
                if (seg.earlier(m.first, l.first)) return false;
                const double dl = along(l.second), dm = along(m.second);
                if (dl != dm) return dl < dm;
                return l.second.x < m.second.x || (l.second.x == m.second.x && l.second.y < m.second.y);
            });
            out.push_back(sp);
            for (const auto &c : on) out.push_back(c.second);
        }
        drop_repeats(out);
        rings[r].pts = std::move(out);
    }
    rings.erase(std::remove_if(rings.begin(), rings.end(), [](const SRing &r) { return r.pts.size() < 3; }),
                rings.end());
}

// Rounding: first every vertex and every crossing, each crossing onto both
// its segments (the exact overlay's points rounded one by one), and every
// segment cut at the vertices lying inside it. Then, as long as rounded
// edges cross, the crossings' cells are hot and every edge that meets one
// is routed through it (and segments are cut at vertices that come to lie
// inside them).
// True when the first pass left no crossing; with `stop`, it stops there
// at the first crossing (false).
bool snap_round(const Grid &g, std::vector<SRing> &rings, bool full, bool stop = false,
                const std::vector<CollectContacts::Pair> *known = nullptr) {
    std::vector<Pt> hot;
    std::vector<Hit> own;
    if (known)
        hits_of_contacts(g, rings, *known, hot, own, full);
    else
        crossings_of(g, rings, hot, own, full);
    if (full) {
        for (const SRing &r : rings)
            for (const Pt &p : r.pts) hot.push_back(g.snap(p));
        std::vector<Hit> hits = hits_of(g, rings, hot);
        hits.insert(hits.end(), own.begin(), own.end());
        route(g, rings, std::move(hits));
    } else {
        route(g, rings, std::move(own));
    }
    bool clean = true;
    for (int pass = 0; pass < 64; ++pass) {
        hot.clear();
        own.clear();
        if (!crossings_of(g, rings, hot, own, full)) break;
        clean = clean && hot.empty();
        if (stop && !clean) return false;
        std::vector<Hit> hits = hits_of(g, rings, hot);
        hits.insert(hits.end(), own.begin(), own.end());
        route(g, rings, std::move(hits));
    }
    return clean;
}

// ---------------------------------------------------------------- the arrangement

struct UnionFind {
    std::vector<std::uint32_t> parent;
    explicit UnionFind(std::size_t n) : parent(n) {
        for (std::size_t i = 0; i < n; ++i) parent[i] = static_cast<std::uint32_t>(i);
    }
    std::uint32_t find(std::uint32_t a) {
        while (parent[a] != a) a = parent[a] = parent[parent[a]];
        return a;
    }
    void join(std::uint32_t a, std::uint32_t b) { parent[find(a)] = find(b); }
};

// Whether the direction from o to p comes before the one from o to q,
// counter-clockwise from +x (exact).
bool angle_less(const Pt &o, const Pt &p, const Pt &q) {
    const auto half = [&](const Pt &t) { return (t.y > o.y || (t.y == o.y && t.x > o.x)) ? 0 : 1; };
    const int hp = half(p), hq = half(q);
    if (hp != hq) return hp < hq;
    return detail::cross_sign(o, p, o, q) > 0;
}

class Arrangement {
public:
    explicit Arrangement(const std::vector<SRing> &rings) {
        build(rings);
        label();
    }
    // the polygons of the faces operation op keeps
    CleanArea result(Op op) const;

private:
    void build(const std::vector<SRing> &rings);
    void label();
    std::uint32_t tail(std::uint32_t h) const { return h & 1 ? edges_[h >> 1].v : edges_[h >> 1].u; }
    std::uint32_t head(std::uint32_t h) const { return h & 1 ? edges_[h >> 1].u : edges_[h >> 1].v; }
    // net runs of operand s along half-edge h
    int net(std::uint32_t h, int s) const {
        const int m = edges_[h >> 1].net[s];
        return h & 1 ? -m : m;
    }
    // the half-edge leaving the tail of h next clockwise from it
    std::uint32_t clockwise(std::uint32_t h) const {
        const std::uint32_t v = tail(h);
        const std::uint32_t b = out_start_[v], d = out_start_[v + 1] - b;
        return out_[b + (pos_[h] - b + d - 1) % d];
    }
    // the next half-edge of the face left of h: at its head, the first
    // clockwise from the way back
    std::uint32_t next(std::uint32_t h) const { return clockwise(h ^ 1u); }
    static bool kept(Op op, bool in_a, bool in_b) {
        switch (op) {
        case Op::kIntersection:
            return in_a && in_b;
        case Op::kDifference:
            return in_a && !in_b;
        case Op::kUnion:
            return in_a || in_b;
        default:
            return in_a != in_b;
        }
    }

    struct Edge {
        std::uint32_t u, v;  // vertices, u < v
        int net[2];
    };
    std::vector<Pt> verts_;
    std::vector<Edge> edges_;
    std::vector<std::uint32_t> out_start_, out_, pos_;  // half-edges leaving each vertex, by angle
    // the faces (the face left of each half-edge), their winding numbers
    // in each operand, and the faces joined as one region of the plane (a
    // part's outer face and the face it lies in)
    std::uint32_t faces_ = 0;
    std::vector<std::uint32_t> face_;
    std::vector<int> wind_[2];
    UnionFind joined_{0};
};

void Arrangement::build(const std::vector<SRing> &rings) {
    std::unordered_map<Pt, std::uint32_t, PtHash> vid;
    const auto vertex = [&](const Pt &p) {
        const auto it = vid.emplace(p, static_cast<std::uint32_t>(verts_.size()));
        if (it.second) verts_.push_back(p);
        return it.first->second;
    };
    std::unordered_map<std::uint64_t, std::uint32_t> eid;
    for (const SRing &r : rings) {
        const std::size_t n = r.pts.size();
        for (std::size_t i = 0; i < n; ++i) {
            std::uint32_t a = vertex(r.pts[i]), b = vertex(r.pts[i + 1 < n ? i + 1 : 0]);
            int sign = 1;
            if (a > b) {
                std::swap(a, b);
                sign = -1;
            }
            const auto it = eid.emplace((std::uint64_t(a) << 32) | b, static_cast<std::uint32_t>(edges_.size()));
            if (it.second) edges_.push_back(Edge{a, b, {0, 0}});
            edges_[it.first->second].net[r.side] += sign;
        }
    }
    // edges both operands run along as often each way drop out
    edges_.erase(std::remove_if(edges_.begin(), edges_.end(), [](const Edge &e) { return !e.net[0] && !e.net[1]; }),
                 edges_.end());
    const std::size_t nv = verts_.size();
    out_start_.assign(nv + 1, 0);
    for (const Edge &e : edges_) {
        ++out_start_[e.u + 1];
        ++out_start_[e.v + 1];
    }
    for (std::size_t v = 0; v < nv; ++v) out_start_[v + 1] += out_start_[v];
    out_.resize(2 * edges_.size());
    pos_.resize(2 * edges_.size());
    std::vector<std::uint32_t> fill(out_start_.begin(), out_start_.end() - 1);
    for (std::uint32_t h = 0; h < 2 * edges_.size(); ++h) out_[fill[tail(h)]++] = h;
    for (std::size_t v = 0; v < nv; ++v) {
        const Pt o = verts_[v];
        std::sort(out_.begin() + out_start_[v], out_.begin() + out_start_[v + 1],
                  [&](std::uint32_t l, std::uint32_t r) { return angle_less(o, verts_[head(l)], verts_[head(r)]); });
        for (std::uint32_t k = out_start_[v]; k < out_start_[v + 1]; ++k) pos_[out_[k]] = k;
    }
}

void Arrangement::label() {
    const std::uint32_t nh = static_cast<std::uint32_t>(2 * edges_.size());
    joined_ = UnionFind(0);
    if (!nh) return;
    // faces: the cycles of next()
    std::vector<std::uint32_t> &face = face_;
    face.assign(nh, kNone);
    std::uint32_t &faces = faces_;
    for (std::uint32_t h = 0; h < nh; ++h) {
        if (face[h] != kNone) continue;
        std::uint32_t c = h;
        do {
            face[c] = faces;
            c = next(c);
        } while (c != h);
        ++faces;
    }
    // the half-edges of each face
    std::vector<std::uint32_t> face_start(faces + 1, 0), face_edges(nh);
    for (std::uint32_t h = 0; h < nh; ++h) ++face_start[face[h] + 1];
    for (std::uint32_t f = 0; f < faces; ++f) face_start[f + 1] += face_start[f];
    {
        std::vector<std::uint32_t> fill(face_start.begin(), face_start.end() - 1);
        for (std::uint32_t h = 0; h < nh; ++h) face_edges[fill[face[h]]++] = h;
    }
    // connected parts of the arrangement, each with its lowest, then
    // leftmost vertex
    const std::size_t nv = verts_.size();
    UnionFind parts(nv);
    for (const Edge &e : edges_) parts.join(e.u, e.v);
    std::vector<std::uint32_t> low(nv, kNone);
    const auto lower = [&](std::uint32_t a, std::uint32_t b) {
        const Pt &p = verts_[a], &q = verts_[b];
        return p.y < q.y || (p.y == q.y && p.x < q.x);
    };
    for (std::uint32_t v = 0; v < nv; ++v) {
        if (out_start_[v] == out_start_[v + 1]) continue;
        const std::uint32_t r = parts.find(v);
        if (low[r] == kNone || lower(v, low[r])) low[r] = v;
    }
    // winding numbers of the faces: the outer face of each part from a ray
    // cast down from its lowest vertex, the others across edges. The edges
    // a ray may meet (those spanning its x: least x <= x < largest x) come
    // from a sweep over x, the parts taken in order of their lowest
    // vertices' x.
    std::vector<std::uint32_t> roots;
    for (std::uint32_t r = 0; r < nv; ++r)
        if (low[r] != kNone) roots.push_back(r);
    std::sort(roots.begin(), roots.end(),
              [&](std::uint32_t l, std::uint32_t r) { return verts_[low[l]].x < verts_[low[r]].x; });
    const auto min_x = [&](std::uint32_t e) { return std::min(verts_[edges_[e].u].x, verts_[edges_[e].v].x); };
    const auto max_x = [&](std::uint32_t e) { return std::max(verts_[edges_[e].u].x, verts_[edges_[e].v].x); };
    std::vector<std::uint32_t> by_x;
    for (std::uint32_t e = 0; e < edges_.size(); ++e)
        if (verts_[edges_[e].u].x != verts_[edges_[e].v].x) by_x.push_back(e);
    std::sort(by_x.begin(), by_x.end(), [&](std::uint32_t l, std::uint32_t r) { return min_x(l) < min_x(r); });
    struct Ray {
        int w[2];
        std::uint32_t below;  // the nearest edge under the vertex, as a half-edge running rightwards
    };
    std::vector<Ray> rays(nv, Ray{{0, 0}, kNone});
    std::vector<std::uint32_t> active;
    std::size_t entered = 0;
    for (const std::uint32_t r : roots) {
        const std::uint32_t v0 = low[r];
        const Pt o = verts_[v0];
        for (; entered < by_x.size() && min_x(by_x[entered]) <= o.x; ++entered) active.push_back(by_x[entered]);
        active.erase(std::remove_if(active.begin(), active.end(), [&](std::uint32_t e) { return max_x(e) <= o.x; }),
                     active.end());
        Ray &ray = rays[r];
        for (const std::uint32_t e : active) {
            const Edge &ed = edges_[e];
            if (ed.u == v0 || ed.v == v0) continue;
            const Pt &a = verts_[ed.u], &b = verts_[ed.v];
            const bool rightwards = a.x < b.x;
            const int side = orient(a, b, o);
            if (rightwards ? side <= 0 : side >= 0) continue;  // the edge passes above
            for (int s = 0; s < 2; ++s) ray.w[s] += rightwards ? ed.net[s] : -ed.net[s];
            const std::uint32_t h = rightwards ? 2 * e : 2 * e + 1;
            if (ray.below == kNone) {
                ray.below = h;
                continue;
            }
            // the higher of two edges under o that do not cross
            const Pt p1 = verts_[tail(h)], p2 = verts_[head(h)], q1 = verts_[tail(ray.below)],
                     q2 = verts_[head(ray.below)];
            int higher = 0;  // +1: h is higher
            for (const Pt *t : {&q1, &q2})
                if (!higher && p1.x <= t->x && t->x <= p2.x) higher = -orient(p1, p2, *t);
            for (const Pt *t : {&p1, &p2})
                if (!higher && q1.x <= t->x && t->x <= q2.x) higher = orient(q1, q2, *t);
            if (higher > 0) ray.below = h;
        }
    }
    std::vector<int> *wind = wind_;
    wind[0].assign(faces, 0);
    wind[1].assign(faces, 0);
    std::vector<char> known(faces, 0);
    joined_ = UnionFind(faces);
    UnionFind &joined = joined_;  // faces that are one region of the plane
    std::vector<std::uint32_t> stack;
    for (std::uint32_t r = 0; r < nv; ++r) {
        const std::uint32_t v0 = low[r];
        if (v0 == kNone) continue;
        // every edge leaves v0 upwards or to the right: the last by angle
        // has the outer face on its left
        const std::uint32_t outer = face[out_[out_start_[v0 + 1] - 1]];
        const int *w = rays[r].w;
        const std::uint32_t below = rays[r].below;
        wind[0][outer] = w[0];
        wind[1][outer] = w[1];
        known[outer] = 1;
        if (below != kNone) joined.join(outer, face[below]);
        stack.assign(1, outer);
        while (!stack.empty()) {
            const std::uint32_t f = stack.back();
            stack.pop_back();
            for (std::uint32_t k = face_start[f]; k < face_start[f + 1]; ++k) {
                const std::uint32_t h = face_edges[k];
                const std::uint32_t g = face[h ^ 1u];
                if (known[g]) continue;
                known[g] = 1;
                for (int s = 0; s < 2; ++s) wind[s][g] = wind[s][f] - net(h, s);
                stack.push_back(g);
            }
        }
    }
}

CleanArea Arrangement::result(Op op) const {
    CleanArea out;
    const std::uint32_t nh = static_cast<std::uint32_t>(2 * edges_.size());
    if (!nh) return out;
    const std::uint32_t faces = faces_;
    const std::vector<std::uint32_t> &face = face_;
    UnionFind joined = joined_;
    std::vector<char> in(faces);
    for (std::uint32_t f = 0; f < faces; ++f) in[f] = kept(op, wind_[0][f] > 0, wind_[1][f] > 0);
    // polygons: kept faces joined across edges
    for (std::uint32_t e = 0; e < edges_.size(); ++e) {
        const std::uint32_t f = face[2 * e], g = face[2 * e + 1];
        if (in[f] && in[g]) joined.join(f, g);
    }
    // the result's rings: from each boundary half-edge (kept face on its
    // left), at each vertex the first boundary half-edge clockwise from the
    // way back
    const auto boundary = [&](std::uint32_t h) { return in[face[h]] && !in[face[h ^ 1u]]; };
    std::vector<char> used(nh, 0);
    std::unordered_map<std::uint32_t, std::size_t> polygon_of;  // joined face -> result polygon
    struct Traced {
        Loop loop;
        std::uint32_t group;
    };
    std::vector<Traced> loops;
    std::vector<Loop> pieces;
    for (std::uint32_t h0 = 0; h0 < nh; ++h0) {
        if (used[h0] || !boundary(h0)) continue;
        Loop loop;
        std::uint32_t h = h0;
        do {
            used[h] = 1;
            loop.push_back(verts_[tail(h)]);
            std::uint32_t c = next(h);
            while (!boundary(c)) c = clockwise(c);
            h = c;
        } while (h != h0);
        pieces.clear();
        detail::split_at_repeats(loop, pieces);
        const std::uint32_t group = joined.find(face[h0]);
        for (Loop &l : pieces) loops.push_back(Traced{std::move(l), group});
    }
    // shells turn left (counter-clockwise), holes right; one shell a polygon
    std::vector<std::pair<std::uint32_t, std::size_t>> holes;
    for (std::size_t i = 0; i < loops.size(); ++i) {
        const Loop &l = loops[i].loop;
        if (l.size() < 3) continue;
        std::size_t k = 0;
        for (std::size_t j = 1; j < l.size(); ++j)
            if (l[j].y < l[k].y || (l[j].y == l[k].y && l[j].x < l[k].x)) k = j;
        const int turn = orient(l[(k + l.size() - 1) % l.size()], l[k], l[(k + 1) % l.size()]);
        if (turn > 0) {
            polygon_of[loops[i].group] = out.size();
            Loop shell(l.rbegin(), l.rend());
            out.push_back(CleanPolygon{std::move(shell), {}});
        } else if (turn < 0) {
            holes.emplace_back(loops[i].group, i);
        }
    }
    for (const auto &hg : holes) {
        const auto it = polygon_of.find(hg.first);
        if (it == polygon_of.end()) continue;
        const Loop &l = loops[hg.second].loop;
        out[it->second].holes.emplace_back(l.rbegin(), l.rend());
    }
    return out;
}

// The rings of a polygon set, each turned so that its interior lies to its
// left (shells counter-clockwise, holes clockwise), without repeated points.
// `where` (when given) receives for each ring in turn the index of its
// ring in `rings`, or kNone where it is left out, and whether it is turned
// round.
void add_rings(const CleanArea &area, int side, std::vector<SRing> &rings,
               std::vector<std::pair<std::uint32_t, bool>> *where = nullptr) {
    for (const CleanPolygon &p : area)
        for (std::size_t r = 0; r <= p.holes.size(); ++r) {
            SRing ring{r ? p.holes[r - 1] : p.shell, side};
            drop_repeats(ring.pts);
            const std::vector<Pt> &l = ring.pts;
            const std::size_t given = r ? p.holes[r - 1].size() : p.shell.size();
            if (where) where->emplace_back(kNone, false);
            if (l.size() < 3) continue;
            std::size_t k = 0;
            for (std::size_t j = 1; j < l.size(); ++j)
                if (l[j].y < l[k].y || (l[j].y == l[k].y && l[j].x < l[k].x)) k = j;
            const int turn = orient(l[(k + l.size() - 1) % l.size()], l[k], l[(k + 1) % l.size()]);
            if (turn == 0) continue;
            const bool turned = (turn > 0) == (r > 0);
            if (turned) std::reverse(ring.pts.begin(), ring.pts.end());
            if (where && l.size() == given) where->back() = {static_cast<std::uint32_t>(rings.size()), turned};
            rings.push_back(std::move(ring));
        }
}

// The directed edges of rings, the vertices where a ring runs straight on
// left out, in order.
std::vector<std::pair<Pt, Pt>> edges_of(const std::vector<Loop> &loops) {
    std::vector<std::pair<Pt, Pt>> out;
    for (const Loop &l : loops) {
        const std::size_t n = l.size();
        std::vector<Pt> corners;
        for (std::size_t i = 0; i < n; ++i) {
            const Pt &a = l[(i + n - 1) % n], &b = l[i], &c = l[(i + 1) % n];
            const bool straight = detail::orient(a, b, c) == 0 &&
                                  (b.x != a.x ? (c.x > b.x) == (b.x > a.x) : (c.y > b.y) == (b.y > a.y));
            if (!straight) corners.push_back(b);
        }
        for (std::size_t i = 0; i < corners.size(); ++i) out.emplace_back(corners[i], corners[(i + 1) % corners.size()]);
    }
    const auto less = [](const Pt &p, const Pt &q) { return p.x < q.x || (p.x == q.x && p.y < q.y); };
    std::sort(out.begin(), out.end(), [&](const auto &e, const auto &f) {
        if (e.first != f.first) return less(e.first, f.first);
        return less(e.second, f.second);
    });
    return out;
}

}  // namespace

// The walk's contacts of the two operands' rings as contacts of the rings
// given (the rings in turn, side by side, found again where one was left
// out or turned round); false where a ring of the walk's is not among them
// as it was.
bool known_contacts(const Rounding &rounding, const std::vector<std::pair<std::uint32_t, bool>> (&where)[2],
                    const std::vector<SRing> &rings, std::vector<CollectContacts::Pair> &out) {
    if (!rounding.contacts) return false;
    for (int s = 0; s < 2; ++s)
        for (const auto &w : where[s])
            if (w.first == kNone) return false;
    const auto segment = [&](int s, const ChainIndex::Segment &g, ChainIndex::Segment &to) {
        if (g.run >= where[s].size()) return false;
        const auto w = where[s][g.run];
        const std::size_t n = rings[w.first].pts.size();
        if (g.index >= n) return false;
        to = ChainIndex::Segment{w.first, w.second ? (2 * n - 2 - g.index) % n : g.index};
        return true;
    };
    out.clear();
    for (const auto *list : {&rounding.crossings, &rounding.touches})
        for (const ChainIndex::Touch &t : *list) {
            CollectContacts::Pair p{{0, 0}, {0, 0}, list == &rounding.crossings ? Contact::kProper : Contact::kTouch};
            if (!segment(0, t.a, p.a) || !segment(1, t.b, p.b)) return false;
            out.push_back(p);
        }
    return true;
}

CleanArea snap_overlay(Op op, const CleanArea &a, const CleanArea &b, bool integer, const Rounding &rounding) {
    const Grid g(integer);
    std::vector<SRing> given;
    std::vector<std::pair<std::uint32_t, bool>> where[2];
    add_rings(a, 0, given, &where[0]);
    add_rings(b, 1, given, &where[1]);
    // (the walk's contacts where it found them, else a search)
    std::vector<CollectContacts::Pair> found;
    const std::vector<CollectContacts::Pair> *known = known_contacts(rounding, where, given, found) ? &found : nullptr;
    if (rounding.kind != Rounding::kPointwiseUnlessChanged) {
        snap_round(g, given, rounding.kind == Rounding::kFull, false, known);
        return Arrangement(given).result(op);
    }
    // pointwise, unless rounded edges still cross (then at once: the
    // rest of the pointwise rounding is not needed) or the intersection,
    // difference or union differs from the exact one rounded point by point
    std::vector<SRing> rings = given;
    if (snap_round(g, rings, false, true, known)) {
        const Arrangement pointwise(rings);
        bool kept = true;
        for (int o = 0; o < 3 && kept; ++o) {
            const CleanArea out = pointwise.result(static_cast<Op>(o));
            std::vector<Loop> found;
            for (const CleanPolygon &p : out) {
                found.emplace_back(p.shell.rbegin(), p.shell.rend());
                for (const Loop &h : p.holes) found.emplace_back(h.rbegin(), h.rend());
            }
            const std::vector<Loop> &exact = rounding.exact[o];
            kept = found.size() == exact.size() && edges_of(found) == edges_of(exact);
        }
        if (kept) return pointwise.result(op);
    }
    snap_round(g, given, true, false, known);
    return Arrangement(given).result(op);
}

CleanArea snap_rounded(const CleanArea &a, bool integer) {
    return snap_overlay(Op::kUnion, a, CleanArea(), integer);
}

}  // namespace clip
}  // namespace geometry
}  // namespace lumenfold
