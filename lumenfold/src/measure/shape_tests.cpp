// Shape tests: simplicity, validity with its failure bits, and the three
// rectangle tests. Non-finite coordinates are a failure here, never an
// error.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

#include "lumenfold/geometry/enums.h"
#include "measure/measure.h"
#include "measure/normalise.h"

namespace lumenfold {
namespace geometry {
namespace detail {

namespace {

// The caller's points in double, without points equal to their
// predecessor and without the closing point of a closed ring, read in one
// pass that also notes whether every coordinate is finite.
struct Path {
    Loop pts;
    bool finite = true;
};

template <class P>
Path path_of(const std::vector<P> &v, bool ring) {
    Path out;
    Loop &pts = out.pts;
    pts.resize(v.size());
    std::size_t k = 0;
    bool finite = true;
    for (const P &q : v) {
        const Pt p{double(q.x), double(q.y)};
        finite &= std::isfinite(p.x) & std::isfinite(p.y);
        pts[k] = p;
        k += k == 0 || pts[k - 1] != p;  // a repeated point is overwritten by the next
    }
    pts.resize(k);
    if (ring && k > 1 && pts.front() == pts.back()) pts.pop_back();
    out.finite = finite;
    return out;
}

// The path turns straight back at b.
bool spike_at(const Pt &a, const Pt &b, const Pt &c) {
    return (b.x - a.x) * (c.x - b.x) + (b.y - a.y) * (c.y - b.y) < 0 && orient(a, b, c) == 0;
}

// Whether run r of an index (the path p, repeating no point in succession)
// turns straight back somewhere. A path that does so turns back in x or in
// y, so only the first points of its chains are asked.
bool has_spikes(const ChainIndex &index, std::size_t r, const Loop &p, bool ring) {
    const std::size_t n = p.size();
    if (n < 3) return ring && n == 2;  // a ring of two points runs there and back
    bool spike = false;
    index.for_chain_starts(r, [&](std::size_t i) {
        if (i > 0 && i + 1 < n) spike |= spike_at(p[i - 1], p[i], p[i + 1]);
        else if (ring && i == n - 1) spike |= spike_at(p[n - 2], p[n - 1], p[0]);
        else if (ring && i == 0) spike |= spike_at(p[n - 1], p[0], p[1]);
    });
    return spike;
}

bool collinear(const Loop &p) {
    for (std::size_t i = 2; i < p.size(); ++i)
        if (orient(p[0], p[1], p[i]) != 0) return false;
    return true;
}

// Two touching segments (their contact is no proper crossing) share either
// one point, returned in `at`, or a piece of positive length (true).
bool shares_piece(const Pt &p1, const Pt &p2, const Pt &q1, const Pt &q2, Pt &at) {
    if (orient(p1, p2, q1) == 0 && orient(p1, p2, q2) == 0) {
        // collinear: the overlap of the two ranges along an axis the first
        // segment is not perpendicular to
        const bool by_x = p1.x != p2.x;
        const auto c = [by_x](const Pt &v) { return by_x ? v.x : v.y; };
        const double lo = std::max(std::min(c(p1), c(p2)), std::min(c(q1), c(q2)));
        const double hi = std::min(std::max(c(p1), c(p2)), std::max(c(q1), c(q2)));
        if (lo < hi) return true;
        for (const Pt *v : {&p1, &p2, &q1, &q2})
            if (c(*v) == lo) {
                at = *v;
                break;
            }
        return false;
    }
    // not collinear: an endpoint of one lies on the other
    for (const Pt *v : {&q1, &q2})
        if (on_segment(p1, p2, *v)) {
            at = *v;
            return false;
        }
    at = on_segment(q1, q2, p1) ? p1 : p2;
    return false;
}

// Whether segments s and t of a path of `segs` segments follow each other
// (in a closed path the last one and the first one too).
bool neighbours(std::size_t s, std::size_t t, std::size_t segs, bool closed) {
    const std::size_t lo = std::min(s, t), hi = std::max(s, t);
    return hi == lo + 1 || (closed && lo == 0 && hi == segs - 1);
}

// Whether run r of an index, a path that repeats no point in succession,
// meets itself other than where neighbouring segments join: a crossing, a
// touch or a shared piece of segments that do not follow each other (a
// neighbour turning straight back is a spike, found apart). A ring joins its
// last point to its first; a line string whose ends coincide is closed
// there.
bool meets_itself(const ChainIndex &index, const Loop &p, bool ring) {
    const bool closed = ring || (p.size() > 2 && p.front() == p.back());
    const std::size_t segs = index.segments(0);
    if (segs < 2) return false;
    std::vector<ChainIndex::Touch> touches;
    if (index.meet_self(&touches) == Contact::kProper) return true;
    for (const ChainIndex::Touch &t : touches)
        if (!neighbours(t.a.index, t.b.index, segs, closed)) return true;
    return false;
}

// One path (at least two distinct points) alone in an index.
struct Indexed {
    ChainIndex index;
    Indexed(const Loop &p, bool ring) { index.add(PointRun(p.data(), p.size()), ring ? 0 : ChainIndex::npos, false); }
};

// The failures of a ring or line string found point by point (everything
// but its contact with itself). An empty one has none: it is valid, as the
// other geometry libraries answer. A line string needs two distinct finite
// points and nothing more, a ring three distinct points on more than one
// line and no spike; repeated points are allowed in both.
int point_failures(bool empty, const Path &path, bool ring) {
    if (empty) return 0;
    if (!path.finite) return kInvalidCoordinate;
    if (path.pts.size() < (ring ? 3u : 2u)) return kFewPoints;
    return ring && collinear(path.pts) ? kWrongTopologicalDimension : 0;
}

template <class P>
int path_failures(const std::vector<P> &v, bool ring) {
    const Path path = path_of(v, ring);
    int bits = point_failures(v.empty(), path, ring);
    if (!ring || v.empty() || (bits & (kInvalidCoordinate | kFewPoints))) return bits;
    const Indexed one(path.pts, true);
    if (has_spikes(one.index, 0, path.pts, true)) bits |= kSpikes;
    if (meets_itself(one.index, path.pts, true)) bits |= kSelfIntersections;
    return bits;
}

// The first reason why a ring or line string is not simple. Empty ones and
// those of one distinct point are simple (they cannot meet themselves); a
// ring of two runs there and back, a spike; repeated points are allowed.
template <class P>
int simple_failure(const std::vector<P> &v, bool ring) {
    const Path p = path_of(v, ring);
    if (!p.finite) return kSimpleInvalidCoordinate;
    if (p.pts.size() < 2) return kSimpleNoFailure;
    if (ring && p.pts.size() == 2) return kSimpleSpikes;
    const Indexed one(p.pts, ring);
    if (has_spikes(one.index, 0, p.pts, ring)) return kSimpleSpikes;
    if (meets_itself(one.index, p.pts, ring)) return kSimpleSelfIntersections;
    return kSimpleNoFailure;
}

// Union-find over the rings of a polygon and the points where they touch.
struct Components {
    std::vector<std::size_t> parent;
    std::size_t add() {
        parent.push_back(parent.size());
        return parent.size() - 1;
    }
    std::size_t find(std::size_t i) {
        while (parent[i] != i) i = parent[i] = parent[parent[i]];
        return i;
    }
    // false when a and b were joined already: the new link closes a cycle
    bool join(std::size_t a, std::size_t b) {
        a = find(a);
        b = find(b);
        if (a == b) return false;
        parent[a] = b;
        return true;
    }
};

bool inside_box(const Envelope &inner, const Envelope &outer) {
    return inner.xmin >= outer.xmin && inner.xmax <= outer.xmax && inner.ymin >= outer.ymin &&
           inner.ymax <= outer.ymax;
}

struct RingContact {
    std::size_t a, b;  // rings, a < b
    Pt at;
};

// How the rings of a polygon (the shell first, then the holes; each valid
// alone) lie to each other, from the point contacts of distinct rings and
// the index of all of them: at most one point of contact between two
// rings, holes inside the shell and outside each other, and touching points
// that leave the interior connected (rings and touching points form no
// cycle).
int ring_topology(const std::vector<Loop> &rings, const ChainIndex &index, std::vector<RingContact> &contacts) {
    std::sort(contacts.begin(), contacts.end(), [](const RingContact &l, const RingContact &r) {
        if (l.a != r.a) return l.a < r.a;
        if (l.b != r.b) return l.b < r.b;
        return l.at.x < r.at.x || (l.at.x == r.at.x && l.at.y < r.at.y);
    });
    contacts.erase(std::unique(contacts.begin(), contacts.end(),
                               [](const RingContact &l, const RingContact &r) {
                                   return l.a == r.a && l.b == r.b && l.at == r.at;
                               }),
                   contacts.end());
    for (std::size_t i = 1; i < contacts.size(); ++i)
        if (contacts[i].a == contacts[i - 1].a && contacts[i].b == contacts[i - 1].b) return kSelfIntersections;

    int bits = 0;
    // a vertex of ring r off the boundary of ring s, located in s (two rings
    // share one point at most here, and a valid ring has three)
    const auto located = [&](std::size_t r, std::size_t s) {
        for (const Pt &p : rings[r]) {
            const Location l = index.locate_in_run(s, p);
            if (l != Location::kBoundary) return l;
        }
        return Location::kBoundary;
    };
    std::vector<Envelope> env(rings.size(), Envelope::none());
    for (std::size_t r = 1; r < rings.size(); ++r)
        for (const Pt &p : rings[r]) env[r].add(p);
    for (std::size_t h = 1; h < rings.size(); ++h)
        if (located(h, 0) != Location::kInterior) bits |= kInteriorRingsOutside;
    for (std::size_t h = 1; h < rings.size(); ++h)
        for (std::size_t k = 1; k < rings.size(); ++k)
            if (h != k && inside_box(env[h], env[k]) && located(h, k) == Location::kInterior)
                bits |= kNestedInteriorRings;

    Components comp;
    for (std::size_t r = 0; r < rings.size(); ++r) comp.add();
    std::vector<std::pair<Pt, std::size_t>> points;  // touching point, its node
    const auto node_of = [&](const Pt &p) {
        for (const auto &q : points)
            if (q.first == p) return q.second;
        points.emplace_back(p, comp.add());
        return points.back().second;
    };
    std::vector<std::pair<std::size_t, std::size_t>> links;  // (ring, point node), each once
    for (const RingContact &c : contacts) {
        const std::size_t n = node_of(c.at);
        links.emplace_back(c.a, n);
        links.emplace_back(c.b, n);
    }
    std::sort(links.begin(), links.end());
    links.erase(std::unique(links.begin(), links.end()), links.end());
    for (const auto &l : links)
        if (!comp.join(l.first, l.second)) return bits | kSelfIntersections;
    return bits;
}

// The rings' own failures (with the outer and inner failure bits), then, when
// every ring is valid, how they lie to each other. One chain index of all
// rings finds both kinds of contact at once.
template <class Poly>
int polygon_failures(const Poly &poly) {
    // the empty polygon is valid; holes without a shell are not
    if (poly.outer.empty()) return poly.inners.empty() ? 0 : kEmpty | kPolygonOuterFailure;
    const std::size_t n = 1 + poly.inners.size();
    std::vector<Loop> rings(n);
    std::vector<int> own(n, 0);
    for (std::size_t r = 0; r < n; ++r) {
        const auto &raw = r ? poly.inners[r - 1] : poly.outer;
        Path path = path_of(raw, true);
        own[r] = raw.empty() ? kEmpty : point_failures(false, path, true);
        rings[r] = std::move(path.pts);
    }
    ChainIndex index;
    for (std::size_t r = 0; r < n; ++r) {
        const bool usable = !(own[r] & (kEmpty | kInvalidCoordinate | kFewPoints));
        index.add(PointRun(rings[r].data(), usable ? rings[r].size() : 0), 0, r > 0);  // run r is ring r
        if (usable && has_spikes(index, r, rings[r], true)) own[r] |= kSpikes;
    }
    std::vector<ChainIndex::Touch> touches;
    std::vector<RingContact> contacts;
    bool crossing = false;
    if (index.meet_self(&touches) == Contact::kProper) {
        // which rings cross themselves; else two rings cross each other
        crossing = true;
        for (std::size_t r = 0; r < n; ++r)
            if (index.run(r).size() && meets_itself(Indexed(rings[r], true).index, rings[r], true))
                own[r] |= kSelfIntersections;
    } else {
        for (const ChainIndex::Touch &t : touches) {
            if (t.a.run == t.b.run) {
                if (!neighbours(t.a.index, t.b.index, index.segments(t.a.run), true))
                    own[t.a.run] |= kSelfIntersections;
                continue;
            }
            Pt at{0, 0};
            if (shares_piece(index.from(t.a), index.to(t.a), index.from(t.b), index.to(t.b), at)) crossing = true;
            else contacts.push_back(RingContact{std::min(t.a.run, t.b.run), std::max(t.a.run, t.b.run), at});
        }
    }
    int bits = 0;
    for (std::size_t r = 0; r < n; ++r)
        if (own[r]) bits |= own[r] | (r ? kPolygonInnersFailure : kPolygonOuterFailure);
    // how the rings lie to each other is asked of valid rings only
    if (bits) return bits;
    return crossing ? kSelfIntersections : ring_topology(rings, index, contacts);
}

template <class F>
decltype(auto) with_object(const Operand &a, F f) {
    switch (a.kind) {
    case OperandKind::kPolygon:
        return a.integer ? f(*static_cast<const Polygon2i *>(a.object)) : f(*static_cast<const Polygon2f *>(a.object));
    default:
        return a.integer ? f(*static_cast<const std::vector<Point2i> *>(a.object))
                         : f(*static_cast<const std::vector<Point2f> *>(a.object));
    }
}

struct ValidityOf {
    bool ring;
    template <class P>
    int operator()(const std::vector<P> &v) const { return path_failures(v, ring); }
    int operator()(const Polygon2f &p) const { return polygon_failures(p); }
    int operator()(const Polygon2i &p) const { return polygon_failures(p); }
};

struct SimplicityOf {
    bool ring;
    template <class P>
    int operator()(const std::vector<P> &v) const { return simple_failure(v, ring); }
    // a polygon is simple when each of its rings is
    template <class Poly>
    int polygon(const Poly &p) const {
        const int o = simple_failure(p.outer, true);
        if (o) return o;
        for (const auto &h : p.inners) {
            const int f = simple_failure(h, true);
            if (f) return f;
        }
        return kSimpleNoFailure;
    }
    int operator()(const Polygon2f &p) const { return polygon(p); }
    int operator()(const Polygon2i &p) const { return polygon(p); }
};

}  // namespace

int validity(const Operand &a) { return with_object(a, ValidityOf{a.kind != OperandKind::kLineString}); }

GeoIsSampleFailType simplicity(const Operand &a) {
    return static_cast<GeoIsSampleFailType>(with_object(a, SimplicityOf{a.kind != OperandKind::kLineString}));
}

namespace {

// The four corners of a ring that may be a rectangle, else false.
template <class P>
bool four_corners(const std::vector<P> &v, Pt c[4]) {
    const Path path = path_of(v, true);
    const Loop &p = path.pts;
    if (p.size() != 4 || !path.finite) return false;
    for (int i = 0; i < 4; ++i) c[i] = p[i];
    return true;
}

// Exact for int coordinates (differences in int64, products in 128 bits);
// floats within a relative tolerance.
bool right_angle(const Pt &e, const Pt &f, bool integer) {
    if (integer) {
        const __int128 d = static_cast<__int128>(static_cast<std::int64_t>(e.x)) * static_cast<std::int64_t>(f.x) +
                           static_cast<__int128>(static_cast<std::int64_t>(e.y)) * static_cast<std::int64_t>(f.y);
        return d == 0;
    }
    return std::fabs(e.x * f.x + e.y * f.y) <= 1e-5 * std::hypot(e.x, e.y) * std::hypot(f.x, f.y);
}

bool axis_parallel(const Pt &e, bool integer) {
    if (integer) return e.x == 0 || e.y == 0;
    return std::min(std::fabs(e.x), std::fabs(e.y)) <= 1e-5 * std::hypot(e.x, e.y);
}

template <class P>
int rectangle_kind(const std::vector<P> &v) {  // 0 none, 1 axis-aligned, 2 rotated
    const bool integer = std::is_integral<decltype(P::x)>::value;
    Pt c[4];
    if (!four_corners(v, c)) return 0;
    Pt e[4];
    for (int i = 0; i < 4; ++i) {
        e[i] = Pt{c[(i + 1) % 4].x - c[i].x, c[(i + 1) % 4].y - c[i].y};
        if (e[i].x == 0 && e[i].y == 0) return 0;
    }
    for (int i = 0; i < 4; ++i)
        if (!right_angle(e[i], e[(i + 1) % 4], integer)) return 0;
    // four right angles and no turn back: the sides turn one way
    const int s = orient(c[0], c[1], c[2]);
    for (int i = 1; i < 4; ++i)
        if (orient(c[i], c[(i + 1) % 4], c[(i + 2) % 4]) != s) return 0;
    for (int i = 0; i < 4; ++i)
        if (!axis_parallel(e[i], integer)) return 2;
    return 1;
}

int rect_kind(const Operand &a) {
    return a.integer ? rectangle_kind(*static_cast<const std::vector<Point2i> *>(a.object))
                     : rectangle_kind(*static_cast<const std::vector<Point2f> *>(a.object));
}

}  // namespace

bool is_rect(const Operand &a) { return rect_kind(a) != 0; }
bool is_axial_rect(const Operand &a) { return rect_kind(a) == 1; }
bool is_rotate_rect(const Operand &a) { return rect_kind(a) == 2; }

}  // namespace detail
}  // namespace geometry
}  // namespace lumenfold
