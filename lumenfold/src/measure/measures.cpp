// Measures of one or two shapes: distance, centre, centroid, envelope,
// area, perimeter, length, emptiness and the convex hull.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <stdexcept>
#include <utility>
#include <vector>

#include "detail/box_tree.h"
#include "kernels/kernels.h"
#include "measure/measure.h"
#include "measure/rings.h"
#include "relate/shape.h"

namespace lumenfold {
namespace geometry {
namespace detail {

namespace {

constexpr double kPi = 3.14159265358979323846;

[[noreturn]] void empty_operand(const char *func) {
    throw Exception(-20000, "the geometry is empty", func, ZN_SOURCE_FILE, __LINE__);
}

template <class P>
PointRun run_of_points(const Operand &o) {
    const auto &v = *static_cast<const std::vector<P> *>(o.object);
    return PointRun(v.data(), v.size());
}

double seg_point(const Pt &a, const Pt &b, const Pt &p) {
    const double dx = b.x - a.x, dy = b.y - a.y;
    const double len2 = dx * dx + dy * dy;
    double t = len2 > 0 ? ((p.x - a.x) * dx + (p.y - a.y) * dy) / len2 : 0;
    t = t < 0 ? 0 : (t > 1 ? 1 : t);
    return std::hypot(a.x + t * dx - p.x, a.y + t * dy - p.y);
}

// The pieces of a shape's point set that distances are measured to: its
// points, and the segments of its line strings or of its rings' boundaries.
struct Pieces {
    std::vector<Pt> points;
    std::vector<std::pair<Pt, Pt>> segments;
    std::vector<Pt> vertices;  // every vertex, for the side tests of lines
};

void add_run(const PointRun &run, bool closed, Pieces &p) {
    const std::size_t n = run.size();
    for (std::size_t i = 0; i < n; ++i) p.vertices.push_back(run[i]);
    if (n == 1) p.points.push_back(run[0]);
    for (std::size_t i = 0; i + 1 < n; ++i) p.segments.emplace_back(run[i], run[i + 1]);
    if (closed && n > 2) p.segments.emplace_back(run[n - 1], run[0]);
}

Pieces pieces(const Shape &s) {
    Pieces p;
    if (s.dim == Dim::kPoints) {
        p.points = s.points;
        p.vertices = s.points;
    } else if (s.dim == Dim::kLines) {
        for (const PointRun &r : s.lines) add_run(r, false, p);
    } else if (s.dim == Dim::kArea) {
        for (const auto &polygon : s.area.polygons)
            for (const PointRun &r : polygon) add_run(r, true, p);
    }
    return p;
}

double pieces_scan(const Pieces &a, const Pieces &b) {
    double d = std::numeric_limits<double>::infinity();
    for (const Pt &p : a.points) {
        for (const Pt &q : b.points) d = std::min(d, std::hypot(p.x - q.x, p.y - q.y));
        for (const auto &s : b.segments) d = std::min(d, seg_point(s.first, s.second, p));
    }
    for (const auto &s : a.segments) {
        for (const Pt &q : b.points) d = std::min(d, seg_point(s.first, s.second, q));
        for (const auto &t : b.segments) {
            d = std::min(d, seg_point(s.first, s.second, t.first));
            d = std::min(d, seg_point(s.first, s.second, t.second));
            d = std::min(d, seg_point(t.first, t.second, s.first));
            d = std::min(d, seg_point(t.first, t.second, s.second));
        }
    }
    return d;
}

// Segments (or points, as segments of no length measured by hypot) in a
// tree of their boxes, for the nearest of them to many points.
class NearestIndex {
public:
    NearestIndex(const std::vector<std::pair<Pt, Pt>> &items, bool points) : items_(items), points_(points) {
        std::vector<BoxTree::Box> boxes;
        boxes.reserve(items.size());
        for (const auto &s : items)
            boxes.push_back({std::min(s.first.x, s.second.x), std::min(s.first.y, s.second.y),
                             std::max(s.first.x, s.second.x), std::max(s.first.y, s.second.y)});
        tree_ = BoxTree(boxes);
    }
    // Lowers best to the distance of p to an item where that is less. A box
    // farther than best by more than the rounding of a distance explains
    // (a factor 1 + 1e-12, and `slack` for the rounding of a point on a
    // segment, in proportion to the coordinates) holds no nearer item.
    void lower(const Pt &p, double slack, double &best) const {
        tree_.walk([&](const BoxTree::Box &b) { return !(box_distance(b, p) > best * (1 + 1e-12) + slack); },
                   [&](std::uint32_t first, std::uint32_t end) {
                       for (std::uint32_t k = first; k < end; ++k) {
                           const auto &s = items_[tree_.order()[k]];
                           best = std::min(best, points_ ? std::hypot(p.x - s.first.x, p.y - s.first.y)
                                                         : seg_point(s.first, s.second, p));
                       }
                   },
                   [&](const BoxTree::Box &b) { return box_distance(b, p); });
    }

private:
    static double box_distance(const BoxTree::Box &b, const Pt &p) {
        const double dx = std::max({b.x0 - p.x, 0.0, p.x - b.x1});
        const double dy = std::max({b.y0 - p.y, 0.0, p.y - b.y1});
        return std::hypot(dx, dy);
    }
    const std::vector<std::pair<Pt, Pt>> &items_;
    bool points_;
    BoxTree tree_;
};

// Sorted, each value once: repeats (a run of one repeated point, a path
// walked twice) add nothing to a minimum, and a nearest query would visit
// every copy of a tie.
inline bool pt_less(const Pt &p, const Pt &q) { return p.x < q.x || (p.x == q.x && p.y < q.y); }
std::vector<Pt> distinct(std::vector<Pt> v) {
    std::stable_sort(v.begin(), v.end(), [](const Pt &p, const Pt &q) { return pt_less(p, q); });
    v.erase(std::unique(v.begin(), v.end()), v.end());
    return v;
}
// Distinct points in an order of no pattern (fixed, so that the work does
// not vary from run to run): in an order that approaches the other shape
// step by step, each query would lower the best distance a little and walk
// most of the tree; in this one the best falls near its end within a few.
std::vector<Pt> queries(std::vector<Pt> v) {
    v = distinct(std::move(v));
    std::mt19937_64 shuffle(0x5eedu);
    for (std::size_t i = v.size(); i > 1; --i) std::swap(v[i - 1], v[shuffle() % i]);
    return v;
}
std::vector<std::pair<Pt, Pt>> distinct(std::vector<std::pair<Pt, Pt>> v) {
    std::stable_sort(v.begin(), v.end(), [](const auto &s, const auto &t) {
        return pt_less(s.first, t.first) || (s.first == t.first && pt_less(s.second, t.second));
    });
    v.erase(std::unique(v.begin(), v.end()), v.end());
    return v;
}

// The least distance between the pieces of two shapes: the least of the
// values the scan of every pair takes (a's points and segment ends to b's
// segments, b's points and segment ends to a's segments, points to points).
// Many pieces take the same values from trees of each one's distinct
// segments (and points), asked for the nearest to each of the other's
// distinct points: the minimum is the scan's, to the bit, in time near
// n log n instead of n m.
double pieces_distance(const Pieces &a, const Pieces &b) {
    constexpr double kScanPairs = 4096;
    const double pairs = double(a.points.size() + a.segments.size()) * double(b.points.size() + b.segments.size());
    const std::size_t most = std::size_t(1) << 31;
    if (pairs <= kScanPairs || a.segments.size() >= most || b.segments.size() >= most || a.points.size() >= most ||
        b.points.size() >= most)
        return pieces_scan(a, b);
    // the rounding of a point computed on a segment, and of the box
    // distances, is below a few units in the last place of the largest
    // coordinate
    double largest = 0;
    for (const Pieces *x : {&a, &b}) {
        for (const Pt &p : x->points) largest = std::max({largest, std::fabs(p.x), std::fabs(p.y)});
        for (const auto &s : x->segments)
            largest = std::max({largest, std::fabs(s.first.x), std::fabs(s.first.y), std::fabs(s.second.x),
                                std::fabs(s.second.y)});
    }
    const double slack = 1e-14 * largest;
    double d = std::numeric_limits<double>::infinity();
    const auto ends_to = [&](const Pieces &from, const Pieces &to) {
        if (to.segments.empty()) return;
        const auto segments = distinct(to.segments);
        const NearestIndex index(segments, false);
        std::vector<Pt> ends = from.points;
        for (const auto &s : from.segments) {
            ends.push_back(s.first);
            ends.push_back(s.second);
        }
        for (const Pt &p : queries(std::move(ends))) index.lower(p, slack, d);
    };
    ends_to(a, b);
    ends_to(b, a);
    if (!a.points.empty() && !b.points.empty()) {
        std::vector<std::pair<Pt, Pt>> lone;
        for (const Pt &q : distinct(b.points)) lone.emplace_back(q, q);
        const NearestIndex index(lone, true);
        for (const Pt &p : queries(a.points)) index.lower(p, slack, d);
    }
    return d;
}

bool is_disk(const Shape &s) { return s.kind == OperandKind::kCircle && s.dim == Dim::kArea; }

double shape_distance(const Shape &a, const Shape &b);

// A disk is r nearer than its centre.
double disk_distance(const Shape &disk, const Shape &other) {
    Shape c;
    c.dim = Dim::kPoints;
    c.points.assign(1, Pt{disk.cx, disk.cy});
    c.env.add(c.points[0]);
    const double d = shape_distance(c, other) - disk.r;
    return d > 0 ? d : 0;
}

// An infinite line meets a shape with vertices on both sides of it, or on
// it; otherwise the nearest vertex decides.
double line_distance(const Shape &line, const Shape &other) {
    const double norm = std::hypot(line.la, line.lb);
    if (other.kind == OperandKind::kLine) {
        if (line.la * other.lb != line.lb * other.la) return 0;
        // parallel: the other's c scaled to this line's (a, b)
        const double t = std::fabs(line.la) >= std::fabs(line.lb) ? other.la / line.la : other.lb / line.lb;
        return std::fabs(line.lc - other.lc / t) / norm;
    }
    const Pieces p = pieces(other);
    double lo = std::numeric_limits<double>::infinity(), hi = -lo;
    for (const Pt &v : p.vertices) {
        const double s = line.la * v.x + line.lb * v.y + line.lc;
        lo = std::min(lo, s);
        hi = std::max(hi, s);
    }
    if (lo <= 0 && hi >= 0) return 0;
    return std::min(std::fabs(lo), std::fabs(hi)) / norm;
}

double shape_distance(const Shape &a, const Shape &b) {
    if (is_disk(a)) return disk_distance(a, b);
    if (is_disk(b)) return disk_distance(b, a);
    if (a.kind == OperandKind::kLine) return line_distance(a, b);
    if (b.kind == OperandKind::kLine) return line_distance(b, a);
    if (relate_polygonal(Relation::kIntersects, a, b)) return 0;
    return pieces_distance(pieces(a), pieces(b));
}

// Measures of rings, polygons and polygon sets read as given, in one pass
// over each ring (kernels::edge_sums): each ring adds the area it bounds
// with its own shoelace sum taken positive, a hole subtracts it; lengths sum
// every ring, the closing edge included.
void refuse_non_finite(bool finite) {
    if (!finite) throw std::invalid_argument("geometry relation: a coordinate is not finite");
}

double rings_area(const Operand &o) {
    double total = 0;
    for_each_ring(o, [&](const PointRun &r, std::size_t, bool hole) {
        if (r.size() == 0) return;
        const kernels::EdgeSums e = kernels::edge_sums(r, true, r[0], kernels::kEdgeArea);
        refuse_non_finite(e.finite);
        total += (hole ? -0.5 : 0.5) * std::fabs(e.area2);
    });
    return total;
}

double rings_length(const Operand &o) {
    double total = 0;
    for_each_ring(o, [&](const PointRun &r, std::size_t, bool) {
        const kernels::EdgeSums e = kernels::edge_sums(r, true, Pt{0, 0}, kernels::kEdgeLength);
        refuse_non_finite(e.finite);
        total += e.length;
    });
    return total;
}

// The centroid of the area (each ring weighted as in rings_area, moments
// about the first point, which keeps the sums small); without area, of the
// boundary weighted by length; without length, the mean of the points.
Pt rings_centroid(const Operand &o) {
    Pt origin{0, 0};
    bool any = false;
    double a2 = 0, mx = 0, my = 0;
    for_each_ring(o, [&](const PointRun &r, std::size_t, bool hole) {
        if (r.size() == 0) return;
        if (!any) origin = r[0];
        any = true;
        const kernels::EdgeSums e = kernels::edge_sums(r, true, origin, kernels::kEdgeArea | kernels::kEdgeMoments);
        refuse_non_finite(e.finite);
        const double k = (e.area2 < 0 ? -1.0 : 1.0) * (hole ? -1.0 : 1.0);
        a2 += k * e.area2;
        mx += k * e.mx;
        my += k * e.my;
    });
    if (!any) empty_operand("centroid");
    if (a2 != 0) return Pt{origin.x + mx / (3 * a2), origin.y + my / (3 * a2)};
    double len = 0, lx = 0, ly = 0, sx = 0, sy = 0;
    std::size_t count = 0;
    for_each_ring(o, [&](const PointRun &r, std::size_t, bool) {
        const std::size_t n = r.size();
        for (std::size_t i = 0; i < n; ++i) {
            const Pt p = r[i], q = r[i + 1 < n ? i + 1 : 0];
            const double l = std::hypot(q.x - p.x, q.y - p.y);
            len += l;
            lx += l * ((p.x - origin.x) + (q.x - origin.x)) / 2;
            ly += l * ((p.y - origin.y) + (q.y - origin.y)) / 2;
            sx += p.x - origin.x;
            sy += p.y - origin.y;
        }
        count += n;
    });
    if (len > 0) return Pt{origin.x + lx / len, origin.y + ly / len};
    return Pt{origin.x + sx / double(count), origin.y + sy / double(count)};
}

Envelope envelope_of(const Operand &o, const Shape &s) {
    if (o.kind == OperandKind::kEllipse) {
        const double ex = std::hypot(s.ew * s.cs, s.eh * s.sn), ey = std::hypot(s.ew * s.sn, s.eh * s.cs);
        return Envelope{s.cx - ex, s.cy - ey, s.cx + ex, s.cy + ey};
    }
    if (o.kind == OperandKind::kPolygon || o.kind == OperandKind::kMultiPolygon) {
        // the holes too: a hole outside its shell still lies in the object
        Envelope e = s.env;
        for (const auto &polygon : s.area.polygons)
            for (const PointRun &r : polygon)
                for (std::size_t i = 0; i < r.size(); ++i) e.add(r[i]);
        return e;
    }
    return s.env;
}

void make_nonempty(const Operand &o, Shape &s, const char *func) {
    make_shape(o, s);
    if (s.dim == Dim::kEmpty) empty_operand(func);
}

}  // namespace

float distance(const Operand &a, const Operand &b) {
    Shape sa, sb;
    make_nonempty(a, sa, "distance");
    make_nonempty(b, sb, "distance");
    return static_cast<float>(shape_distance(sa, sb));
}

Pt center(const Operand &a) {
    Shape s;
    make_nonempty(a, s, "center");
    switch (a.kind) {
    case OperandKind::kCircle:
    case OperandKind::kEllipse:
    case OperandKind::kRotateRect:
    case OperandKind::kRect:
        return Pt{s.cx, s.cy};
    default: {
        const Envelope e = envelope_of(a, s);
        return Pt{(e.xmin + e.xmax) / 2, (e.ymin + e.ymax) / 2};
    }
    }
}

Pt centroid(const Operand &a) {
    if (ring_kind(a)) return rings_centroid(a);
    Shape s;
    make_nonempty(a, s, "centroid");
    switch (a.kind) {
    case OperandKind::kCircle:
    case OperandKind::kEllipse:
    case OperandKind::kRotateRect:
    case OperandKind::kRect:
        return Pt{s.cx, s.cy};
    default:
        break;
    }
    // the segments weighted by length, else the mean of the points
    const Pieces p = pieces(s);
    double len = 0, mx = 0, my = 0;
    for (const auto &seg : p.segments) {
        const double l = std::hypot(seg.second.x - seg.first.x, seg.second.y - seg.first.y);
        len += l;
        mx += l * (seg.first.x + seg.second.x) / 2;
        my += l * (seg.first.y + seg.second.y) / 2;
    }
    if (len > 0) return Pt{mx / len, my / len};
    const std::vector<Pt> &v = p.vertices.empty() ? p.points : p.vertices;
    double sx = 0, sy = 0;
    for (const Pt &q : v) {
        sx += q.x;
        sy += q.y;
    }
    return Pt{sx / double(v.size()), sy / double(v.size())};
}

void envelope(const Operand &a, Rect2f &out) {
    Shape s;
    make_nonempty(a, s, "envelope");
    const Envelope e = envelope_of(a, s);
    Rect2f r;
    r.min_corner.x = static_cast<float>(e.xmin);
    r.min_corner.y = static_cast<float>(e.ymin);
    r.size.w = static_cast<float>(e.xmax - e.xmin);
    r.size.h = static_cast<float>(e.ymax - e.ymin);
    out = r;
}

void envelope(const Operand &a, Rect2i &out) {
    Shape s;
    make_nonempty(a, s, "envelope");
    const Envelope e = envelope_of(a, s);
    const int x0 = round_to_int(e.xmin), y0 = round_to_int(e.ymin);
    const int x1 = round_to_int(e.xmax), y1 = round_to_int(e.ymax);
    Rect2i r;
    r.min_corner.x = x0;
    r.min_corner.y = y0;
    // sizes are unsigned: the exact difference, which fits 32 bits
    r.size.w = static_cast<unsigned int>(static_cast<std::int64_t>(x1) - x0);
    r.size.h = static_cast<unsigned int>(static_cast<std::int64_t>(y1) - y0);
    out = r;
}

float area(const Operand &a, const IGeometry &) {
    if (ring_kind(a)) return static_cast<float>(rings_area(a));
    Shape s;
    make_shape(a, s);
    if (s.dim != Dim::kArea) return 0;
    switch (a.kind) {
    case OperandKind::kCircle:
        return static_cast<float>(kPi * s.r * s.r);
    case OperandKind::kEllipse:
        return static_cast<float>(kPi * s.ew * s.eh);
    case OperandKind::kRect:
    case OperandKind::kRotateRect:
        return static_cast<float>(a.v[2] * a.v[3]);
    default:
        return 0;
    }
}

unsigned int area(const Operand &, const Rect2i &r) { return r.size.w * r.size.h; }

float perimeter(const Operand &a, const IGeometry &) {
    if (ring_kind(a)) return static_cast<float>(rings_length(a));
    Shape s;
    make_shape(a, s);
    switch (a.kind) {
    case OperandKind::kCircle:
        return static_cast<float>(2 * kPi * s.r);
    case OperandKind::kRect:
    case OperandKind::kRotateRect:
        return static_cast<float>(2 * (a.v[2] + a.v[3]));
    default:
        break;
    }
    double len = 0;
    for (const auto &seg : pieces(s).segments)
        len += 2 * std::hypot(seg.second.x - seg.first.x, seg.second.y - seg.first.y);
    return static_cast<float>(len);
}

unsigned int perimeter(const Operand &, const Rect2i &r) { return 2u * (r.size.w + r.size.h); }

float length(const Operand &a) {
    if (a.kind == OperandKind::kVector) return static_cast<float>(std::hypot(a.v[0], a.v[1]));
    if (a.kind == OperandKind::kLineString) {
        const kernels::EdgeSums e = a.integer
            ? kernels::edge_sums(run_of_points<Point2i>(a), false, Pt{0, 0}, kernels::kEdgeLength)
            : kernels::edge_sums(run_of_points<Point2f>(a), false, Pt{0, 0}, kernels::kEdgeLength);
        refuse_non_finite(e.finite);
        return static_cast<float>(e.length);
    }
    Shape s;
    make_shape(a, s);
    double len = 0;
    for (const auto &seg : pieces(s).segments) len += std::hypot(seg.second.x - seg.first.x, seg.second.y - seg.first.y);
    return static_cast<float>(len);
}

bool is_empty(const Operand &a) {
    switch (a.kind) {
    case OperandKind::kLineString:
    case OperandKind::kRing:
    case OperandKind::kMultiPoint:
        return a.integer ? static_cast<const std::vector<Point2i> *>(a.object)->empty()
                         : static_cast<const std::vector<Point2f> *>(a.object)->empty();
    case OperandKind::kPolygon:
        return a.integer ? static_cast<const Polygon2i *>(a.object)->outer.empty()
                         : static_cast<const Polygon2f *>(a.object)->outer.empty();
    case OperandKind::kMultiPolygon: {
        if (a.integer) {
            for (const Polygon2i &p : *static_cast<const std::vector<Polygon2i> *>(a.object))
                if (!p.outer.empty()) return false;
        } else {
            for (const Polygon2f &p : *static_cast<const std::vector<Polygon2f> *>(a.object))
                if (!p.outer.empty()) return false;
        }
        return true;
    }
    default:
        return false;
    }
}

namespace {

// The outer rings' points of a ring, polygon or multi-polygon.
template <class P>
void outer_points(const Operand &a, std::vector<Pt> &pts) {
    using Ring = std::vector<P>;
    const auto add = [&](const Ring &r) {
        for (const P &p : r) pts.push_back(Pt{double(p.x), double(p.y)});
    };
    using Poly = typename std::conditional<std::is_same<P, Point2i>::value, Polygon2i, Polygon2f>::type;
    if (a.kind == OperandKind::kRing) {
        pts.reserve(static_cast<const Ring *>(a.object)->size());
        add(*static_cast<const Ring *>(a.object));
    } else if (a.kind == OperandKind::kPolygon) {
        pts.reserve(static_cast<const Poly *>(a.object)->outer.size());
        add(static_cast<const Poly *>(a.object)->outer);
    } else {
        const auto &polygons = *static_cast<const std::vector<Poly> *>(a.object);
        std::size_t total = 0;
        for (const Poly &p : polygons) total += p.outer.size();
        pts.reserve(total);
        for (const Poly &p : polygons) add(p.outer);
    }
    for (const Pt &p : pts)
        if (!std::isfinite(p.x) || !std::isfinite(p.y))
            throw std::invalid_argument("convex_hull: a coordinate is not finite");
}

template <class R>
void hull_into(const Operand &a, R &out) {
    std::vector<Pt> pts;
    outer_points<typename R::value_type>(a, pts);
    const std::vector<std::size_t> h = kernels::convex_hull(pts.data(), pts.size(), true);
    R r;
    r.reserve(h.size() + 1);
    for (std::size_t i : h) r.push_back(to_point<typename R::value_type>(pts[i]));
    if (!r.empty()) r.push_back(r.front());
    out = std::move(r);
}

}  // namespace

void convex_hull(const Operand &a, Ring2f &out) { hull_into(a, out); }
void convex_hull(const Operand &a, Ring2i &out) { hull_into(a, out); }

}  // namespace detail
}  // namespace geometry
}  // namespace lumenfold
