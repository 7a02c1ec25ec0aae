// Shape tests: simplicity, validity with its failure bits, and the three
// rectangle tests. Non-finite coordinates are a failure here, never an
// error.

#include <cmath>
#include <cstdint>

#include "lumenfold/geometry/enums.h"
#include "measure/measure.h"
#include "measure/normalise.h"

namespace lumenfold {
namespace geometry {
namespace detail {

namespace {

template <class P>
Loop points_of(const std::vector<P> &v) {
    Loop out;
    out.reserve(v.size());
    for (const P &p : v) out.push_back(Pt{double(p.x), double(p.y)});
    return out;
}

bool finite(const Loop &l) {
    for (const Pt &p : l)
        if (!std::isfinite(p.x) || !std::isfinite(p.y)) return false;
    return true;
}

// The path without the closing point of a closed ring and without points
// equal to their predecessor; `duplicates` tells whether there were any.
Loop path_of(const Loop &in, bool ring, bool &duplicates) {
    Loop out;
    duplicates = false;
    for (const Pt &p : in) {
        if (!out.empty() && out.back() == p) {
            duplicates = true;
            continue;
        }
        out.push_back(p);
    }
    if (ring && out.size() > 1 && out.front() == out.back()) out.pop_back();
    return out;
}

bool spike_at(const Pt &a, const Pt &b, const Pt &c) {
    return orient(a, b, c) == 0 && (b.x - a.x) * (c.x - b.x) + (b.y - a.y) * (c.y - b.y) < 0;
}

bool has_spikes(const Loop &p, bool ring) {
    const std::size_t n = p.size();
    if (n < 3) return ring && n == 2;  // a ring of two points runs there and back
    for (std::size_t i = ring ? 0 : 1; i < (ring ? n : n - 1); ++i)
        if (spike_at(p[(i + n - 1) % n], p[i], p[(i + 1) % n])) return true;
    return false;
}

// Whether two segments of the path that are not neighbours meet, swept in x.
bool meets_itself(const Loop &p, bool ring) {
    const std::size_t n = p.size();
    const std::size_t segs = ring ? n : (n ? n - 1 : 0);
    if (segs < 2) return false;
    const bool closed_path = !ring && p.front() == p.back();
    std::vector<std::size_t> order(segs);
    for (std::size_t i = 0; i < segs; ++i) order[i] = i;
    const auto a = [&](std::size_t i) { return p[i]; };
    const auto b = [&](std::size_t i) { return p[(i + 1) % n]; };
    const auto xmin = [&](std::size_t i) { return std::min(a(i).x, b(i).x); };
    const auto xmax = [&](std::size_t i) { return std::max(a(i).x, b(i).x); };
    std::sort(order.begin(), order.end(), [&](std::size_t l, std::size_t r) { return xmin(l) < xmin(r); });
    for (std::size_t u = 0; u < segs; ++u) {
        const std::size_t i = order[u];
        for (std::size_t v = u + 1; v < segs && xmin(order[v]) <= xmax(i); ++v) {
            const std::size_t j = order[v];
            const std::size_t lo = std::min(i, j), hi = std::max(i, j);
            const bool neighbours = hi == lo + 1 || ((ring || closed_path) && lo == 0 && hi == segs - 1);
            const Contact c = segment_contact(a(i), b(i), a(j), b(j));
            if (c == Contact::kApart) continue;
            // neighbours share one end; a crossing is more (an overlap of
            // neighbours is a spike, found apart)
            if (neighbours && c != Contact::kProper) continue;
            return true;
        }
    }
    return false;
}

bool collinear(const Loop &p) {
    for (std::size_t i = 2; i < p.size(); ++i)
        if (orient(p[0], p[1], p[i]) != 0) return false;
    return true;
}

// Failure bits of one ring or line string.
int path_failures(const Loop &raw, bool ring) {
    if (raw.empty()) return kEmpty;
    if (!finite(raw)) return kInvalidCoordinate;
    int bits = 0;
    bool dup = false;
    const Loop p = path_of(raw, ring, dup);
    if (dup) bits |= kDuplicatePoints;
    if (p.size() < (ring ? 3u : 2u)) return bits | kFewPoints;
    if (ring && collinear(p)) bits |= kWrongTopologicalDimension;
    if (has_spikes(p, ring)) bits |= kSpikes;
    if (meets_itself(p, ring)) bits |= kSelfIntersections;
    return bits;
}

int simple_failure(const Loop &raw, bool ring) {
    if (raw.empty()) return kSimpleEmpty;
    if (!finite(raw)) return kSimpleInvalidCoordinate;
    bool dup = false;
    const Loop p = path_of(raw, ring, dup);
    if (p.size() < (ring ? 3u : 2u)) return kSimpleFewPoints;
    if (has_spikes(p, ring)) return kSimpleSpikes;
    if (meets_itself(p, ring)) return kSimpleSelfIntersections;
    return kSimpleNoFailure;
}

// A ring's point lying off another's boundary, located in it; `fallback`
// when every point lies on it.
bool ring_inside(const Loop &inner, const Loop &outer, bool fallback) {
    const PointRun run(outer.data(), outer.size());
    for (const Pt &p : inner) {
        const Location l = locate_in_ring(run, p);
        if (l != Location::kBoundary) return l == Location::kInterior;
    }
    return fallback;
}

bool rings_cross(const Loop &a, const Loop &b) {
    for (std::size_t i = 0; i < a.size(); ++i)
        for (std::size_t j = 0; j < b.size(); ++j)
            if (segment_contact(a[i], a[(i + 1) % a.size()], b[j], b[(j + 1) % b.size()]) == Contact::kProper)
                return true;
    return false;
}

template <class Poly>
int polygon_failures(const Poly &poly) {
    const Loop outer = points_of(poly.outer);
    int bits = 0;
    const int o = path_failures(outer, true);
    if (o & kEmpty) return kEmpty;
    if (o) bits |= o | kPolygonOuterFailure;
    std::vector<Loop> holes;
    for (const auto &h : poly.inners) {
        const Loop hole = points_of(h);
        const int f = path_failures(hole, true);
        if (f) bits |= f | kPolygonInnersFailure;
        bool dup = false;
        if (!f || !(f & (kEmpty | kInvalidCoordinate | kFewPoints))) holes.push_back(path_of(hole, true, dup));
    }
    if (bits & kInvalidCoordinate) return bits;
    bool dup = false;
    const Loop shell = path_of(outer, true, dup);
    if (shell.size() < 3) return bits;
    for (std::size_t i = 0; i < holes.size(); ++i) {
        if (rings_cross(shell, holes[i])) bits |= kSelfIntersections;
        else if (!ring_inside(holes[i], shell, true)) bits |= kInteriorRingsOutside;
        for (std::size_t j = 0; j < holes.size(); ++j) {
            if (i == j) continue;
            if (j > i && rings_cross(holes[i], holes[j])) bits |= kSelfIntersections;
            else if (ring_inside(holes[i], holes[j], false)) bits |= kNestedInteriorRings;
        }
    }
    return bits;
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
    int operator()(const std::vector<P> &v) const { return path_failures(points_of(v), ring); }
    int operator()(const Polygon2f &p) const { return polygon_failures(p); }
    int operator()(const Polygon2i &p) const { return polygon_failures(p); }
};

struct SimplicityOf {
    bool ring;
    template <class P>
    int operator()(const std::vector<P> &v) const { return simple_failure(points_of(v), ring); }
    template <class Poly>
    int polygon(const Poly &p) const {
        const int o = simple_failure(points_of(p.outer), true);
        if (o) return o;
        bool dup = false;
        const Loop shell = path_of(points_of(p.outer), true, dup);
        for (const auto &h : p.inners) {
            const int f = simple_failure(points_of(h), true);
            if (f) return f;
            if (rings_cross(shell, path_of(points_of(h), true, dup))) return kSimpleSelfIntersections;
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
    bool dup = false;
    const Loop p = path_of(points_of(v), true, dup);
    if (p.size() != 4 || !finite(p)) return false;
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
