// Constructions: minimum-area rectangles, sampling of curves and rings,
// interpolation along line strings, the discrete Frechet distance,
// simplification and appending points.

#include <cmath>
#include <limits>
#include <stdexcept>

#include "kernels/kernels.h"
#include "measure/measure.h"
#include "measure/normalise.h"
#include "relate/shape.h"

namespace lumenfold {
namespace geometry {
namespace detail {

namespace {

constexpr double kPi = 3.14159265358979323846;
// Work that one count or step argument may ask for: 2^26 elements (the cap
// of docs/architecture/runtime.md, Raw pointers).
constexpr double kMaxWork = 67108864.0;

// Never returns, so callers can treat the operand as non-empty on the line after their check. The
// line number reported is the one in this helper, so func is what tells the reader which operation
// was refused.
[[noreturn]] void empty_operand(const char *func) {
    throw Exception(-20000, "the geometry is empty", func, ZN_SOURCE_FILE, __LINE__);
}

// Appends without clearing the target, which lets the multi-polygon branch below gather many rings
// into one list. Both float and 32-bit int coordinates fit a double exactly, so nothing is rounded
// here.
template <class P>
void add_points(const std::vector<P> &v, std::vector<Pt> &out) {
    for (const P &p : v) out.push_back(Pt{double(p.x), double(p.y)});
}

}  // namespace

void min_area_rect(const Operand &a, RotateRect2f &out) {
    Shape s;
    make_shape(a, s);  // refuses non-finite coordinates
    if (s.dim == Dim::kEmpty) empty_operand("min_area_rect");
    // An ellipse needs no hull: its rectangle shares the centre and angle and is twice the
    // half-extents wide and high. norm() is applied last, to the complete rectangle.
    if (a.kind == OperandKind::kEllipse) {
        RotateRect2f r(Point2f(static_cast<float>(s.cx), static_cast<float>(s.cy)),
                       Size2f(static_cast<float>(2 * s.ew), static_cast<float>(2 * s.eh)),
                       Radian(static_cast<float>(a.v[4])));
        out = r.norm();
        return;
    }
    // Only outer rings are gathered, since a hole lies within its outer ring and cannot widen the
    // hull. The last branch takes every remaining kind to be a vector of Polygon2f, so a new
    // operand kind needs its own branch before it or the cast reads the wrong type.
    std::vector<Pt> pts;
    if (a.kind == OperandKind::kRing) {
        if (a.integer) add_points(*static_cast<const std::vector<Point2i> *>(a.object), pts);
        else add_points(*static_cast<const std::vector<Point2f> *>(a.object), pts);
    } else if (a.kind == OperandKind::kPolygon) {
        add_points(static_cast<const Polygon2f *>(a.object)->outer, pts);
    } else {
        for (const Polygon2f &p : *static_cast<const std::vector<Polygon2f> *>(a.object)) add_points(p.outer, pts);
    }
    // The hull comes back as indices into pts, so the chosen points are copied into an array of
    // their own: the rectangle kernel reads a pointer and a count.
    const std::vector<std::size_t> idx = kernels::convex_hull(pts.data(), pts.size(), true);
    std::vector<Pt> hull;
    hull.reserve(idx.size());
    for (std::size_t i : idx) hull.push_back(pts[i]);
    const kernels::MinRect m = kernels::min_area_rect(hull.data(), hull.size());
    out = RotateRect2f(Point2f(static_cast<float>(m.center.x), static_cast<float>(m.center.y)),
                       Size2f(static_cast<float>(m.width), static_cast<float>(m.height)),
                       Radian(static_cast<float>(m.angle)));
}

void sampling(const Operand &a, std::size_t n, Ring2f &out) {
    // Tested before any allocation. A count of exactly 67108864 is still accepted.
    if (static_cast<double>(n) > kMaxWork)
        throw std::invalid_argument("sampling: the count n exceeds 67108864 points");
    Shape s;
    make_shape(a, s);
    // A circle uses its radius for both half-axes, and any other kind is read through ew and eh as
    // an ellipse.
    const double w = a.kind == OperandKind::kCircle ? s.r : s.ew;
    const double h = a.kind == OperandKind::kCircle ? s.r : s.eh;
    Ring2f r;
    // A count of 0 gives an empty ring. Any other count gives n + 1 points, the extra one being
    // the closing point.
    if (n > 0) {
        r.reserve(n + 1);
        // from angle 0, turning so that the ring has the result orientation
        // (a negative shoelace sum)
        for (std::size_t k = 0; k < n; ++k) {
            // The angle is computed afresh from k rather than summed, so rounding does not build
            // up around the ring. With n = 4 and no tilt, k = 1 gives -pi/2, hence u near 0 and v
            // = -h: the point straight below the centre at (cx, cy - h).
            const double t = -2 * kPi * double(k) / double(n);
            const double u = w * std::cos(t), v = h * std::sin(t);
            // u and v are measured along the shape's own axes; the cosine and sine in s turn them
            // into the plane before the centre is added.
            r.push_back(Point2f(static_cast<float>(s.cx + u * s.cs - v * s.sn),
                                static_cast<float>(s.cy + u * s.sn + v * s.cs)));
        }
        // The first point is copied, not computed again at a full turn, because the sine of a
        // rounded 2 pi is not exactly 0 and the ring would then miss exact closure.
        r.push_back(r.front());
    }
    out = std::move(r);
}

namespace {

// Appends one segment for each side, including the one from the last vertex back to the first,
// whether or not the ring repeats its first point.
template <class P>
void ring_segments(const std::vector<P> &ring, MultiSegment2f &out) {
    std::size_t n = ring.size();
    // Dropping the repeated point avoids a zero-length segment at the wrap. A B C A shrinks to n =
    // 3 and gives AB, BC, CA, the same as the open ring A B C.
    if (n > 1 && ring.front() == ring.back()) --n;
    // A lone vertex has no side. Two distinct vertices still give two segments, there and back.
    if (n < 2) return;
    for (std::size_t i = 0; i < n; ++i) {
        const P &p = ring[i], &q = ring[(i + 1) % n];
        out.push_back(Segment2f(Point2f(static_cast<float>(p.x), static_cast<float>(p.y)),
                                Point2f(static_cast<float>(q.x), static_cast<float>(q.y))));
    }
}

// The outer ring's segments come first, then those of each hole in order. The result is flat, with
// no mark of where one ring ends.
template <class Poly>
void polygon_segments(const Poly &p, MultiSegment2f &out) {
    ring_segments(p.outer, out);
    for (const auto &h : p.inners) ring_segments(h, out);
}

}  // namespace

MultiSegment2f segment_sampling(const Ring2f &g) {
    MultiSegment2f out;
    ring_segments(g, out);
    return out;
}
// Integer input also gives float segments, so coordinates beyond 2^24 in size may be rounded.
MultiSegment2f segment_sampling(const Ring2i &g) {
    MultiSegment2f out;
    ring_segments(g, out);
    return out;
}
MultiSegment2f segment_sampling(const Polygon2f &g) {
    MultiSegment2f out;
    polygon_segments(g, out);
    return out;
}
MultiSegment2f segment_sampling(const Polygon2i &g) {
    MultiSegment2f out;
    polygon_segments(g, out);
    return out;
}
MultiSegment2f segment_sampling(const MultiPolygon2f &g) {
    MultiSegment2f out;
    for (const auto &p : g) polygon_segments(p, out);
    return out;
}
MultiSegment2f segment_sampling(const MultiPolygon2i &g) {
    MultiSegment2f out;
    for (const auto &p : g) polygon_segments(p, out);
    return out;
}

namespace {

// The points of a line string in double, refused when empty or not finite.
template <class P>
std::vector<Pt> string_points(const std::vector<P> &v, const char *func) {
    // The two refusals differ in type: an empty string throws Exception, a non-finite coordinate
    // std::invalid_argument. Callers rely on the result holding at least one point, as they read
    // its back().
    if (v.empty()) empty_operand(func);
    std::vector<Pt> pts;
    add_points(v, pts);
    for (const Pt &p : pts)
        if (!std::isfinite(p.x) || !std::isfinite(p.y))
            throw std::invalid_argument(std::string(func) + ": a coordinate is not finite");
    return pts;
}

// The point at distance d along the path, d within [0, length].
Pt along(const std::vector<Pt> &pts, double d) {
    // Writing i + 1 < size() makes a single point skip the loop. For (0,0), (3,4), (3,10) and d =
    // 7, the first side takes 5 and leaves 2, then t = 2/6 on the second gives (3,6).
    for (std::size_t i = 0; i + 1 < pts.size(); ++i) {
        const double l = std::hypot(pts[i + 1].x - pts[i].x, pts[i + 1].y - pts[i].y);
        // The l > 0 test passes over repeated vertices, where d / l would be 0/0 when d is 0.
        if (d <= l && l > 0) {
            const double t = d / l;
            return Pt{pts[i].x + t * (pts[i + 1].x - pts[i].x), pts[i].y + t * (pts[i + 1].y - pts[i].y)};
        }
        d -= l;
    }
    // Reached by a single point, by a path of zero length, and when rounding leaves a trace of d
    // after the last side.
    return pts.back();
}

double path_length(const std::vector<Pt> &pts) { return kernels::path_length(pts.data(), pts.size(), false); }

template <class P, class Out>
void interpolate_one(const std::vector<P> &line, float distance, Out &out) {
    const std::vector<Pt> pts = string_points(line, "line_interpolate");
    // NaN would slip through the clamp below, fail each comparison in along and come out as the
    // last point, so it has to be refused here.
    if (std::isnan(distance)) throw std::invalid_argument("line_interpolate: the distance is NaN");
    const double len = path_length(pts);
    // Distances outside the path stop at its ends: on a path of length 10, -2 gives the first
    // point and 25 the last.
    const double d = std::min(std::max(double(distance), 0.0), len);
    out = to_point<Out>(along(pts, d));
}

template <class P, class Out>
void interpolate_all(const std::vector<P> &line, float distance, Out &out) {
    const std::vector<Pt> pts = string_points(line, "line_interpolate");
    // Written as a negation so that NaN is refused together with zero and negative distances.
    if (!(distance > 0)) throw std::invalid_argument("line_interpolate: the distance must be positive");
    const double len = path_length(pts);
    // Length 10 and distance 3 give 3 points, at 3, 6 and 9; the start is not among them. A
    // distance longer than the path gives none. The count stays a double until it has passed the
    // limit, since converting an oversized double to an integer is undefined.
    const double count = std::floor(len / double(distance));
    if (count > kMaxWork) throw std::invalid_argument("line_interpolate: the distance gives more than 67108864 points");
    Out result;
    result.reserve(static_cast<std::size_t>(count));
    // walk once: every multiple of the distance up to the length
    double next = distance, done = 0;
    std::size_t k = 1;
    for (std::size_t i = 0; i + 1 < pts.size() && k <= count; ++i) {
        const double l = std::hypot(pts[i + 1].x - pts[i].x, pts[i + 1].y - pts[i].y);
        // Both next and done are measured from the start of the path, and one side may hold
        // several multiples. With sides of 4 and 6 and distance 3, the first side yields 3 at t =
        // 0.75, the second yields 6 at t = 2/6 and 9 at t = 5/6.
        while (k <= count && next <= done + l) {
            const double t = l > 0 ? (next - done) / l : 0;
            result.push_back(to_point<typename Out::value_type>(
                Pt{pts[i].x + t * (pts[i + 1].x - pts[i].x), pts[i].y + t * (pts[i + 1].y - pts[i].y)}));
            ++k;
            // Multiplied from k instead of adding the distance each time: k needs at most 27 bits
            // and a float 24, so the product is exact in a double and no drift builds up.
            next = double(k) * distance;
        }
        done += l;
    }
    // rounding may leave the last multiple just past the summed length
    while (k <= count) {
        // Filling up with the end point makes the result hold exactly count points.
        result.push_back(to_point<typename Out::value_type>(pts.back()));
        ++k;
    }
    out = std::move(result);
}

}  // namespace

void line_interpolate(const LineString2f &l, float d, Point2f &out) { interpolate_one(l, d, out); }
void line_interpolate(const LineString2i &l, float d, Point2i &out) { interpolate_one(l, d, out); }
void line_interpolate(const LineString2f &l, float d, MultiPoint2f &out) { interpolate_all(l, d, out); }
void line_interpolate(const LineString2i &l, float d, MultiPoint2i &out) { interpolate_all(l, d, out); }

namespace {

// Two rows of the coupling table: c(i, j) = max(|a_i b_j|, min of the
// three predecessors).
template <class P>
float frechet(const std::vector<P> &va, const std::vector<P> &vb) {
    const std::vector<Pt> a = string_points(va, "discrete_frechet_distance");
    const std::vector<Pt> b = string_points(vb, "discrete_frechet_distance");
    // Only two rows as long as b are kept, so memory grows with b alone while time grows with the
    // product of both lengths.
    std::vector<double> prev(b.size()), cur(b.size());
    for (std::size_t i = 0; i < a.size(); ++i) {
        for (std::size_t j = 0; j < b.size(); ++j) {
            const double d = std::hypot(a[i].x - b[j].x, a[i].y - b[j].y);
            double m;
            // The first row and column have a single predecessor. For a = (0,0), (1,0) and b =
            // (0,1), (1,1) the rows are 1, 1.414 and 1.414, 1, so the distance is 1.
            if (i == 0 && j == 0) m = d;
            else if (i == 0) m = std::max(cur[j - 1], d);
            else if (j == 0) m = std::max(prev[0], d);
            else m = std::max(std::min(std::min(prev[j], prev[j - 1]), cur[j - 1]), d);
            cur[j] = m;
        }
        // After the swap prev holds the row just finished, which is why the answer is read from
        // prev once the loop ends.
        std::swap(prev, cur);
    }
    return static_cast<float>(prev.back());
}

}  // namespace

float discrete_frechet_distance(const LineString2f &a, const LineString2f &b) { return frechet(a, b); }
float discrete_frechet_distance(const LineString2i &a, const LineString2i &b) { return frechet(a, b); }

namespace {

// The end-point fit of a line string or ring; rings keep three vertices at
// least (the first, the one farthest from it, the one farthest from their
// chord) and their closure; no tolerance above 0 changes anything.
template <class R>
void simplify_run(R &r, float tolerance, bool ring) {
    // The negated test also leaves the run alone for a NaN tolerance.
    if (!(tolerance > 0) || r.size() < 3) return;
    std::vector<Pt> pts;
    add_points(r, pts);
    const bool closed = ring && pts.front() == pts.back();
    std::vector<std::size_t> keep = kernels::end_point_fit(pts.data(), pts.size(), tolerance, ring);
    if (ring) {
        // The closing point is the first vertex again. It is taken out so that the test below
        // counts distinct corners, and put back when the output is built.
        if (closed && !keep.empty() && keep.back() == pts.size() - 1) keep.pop_back();
        if (keep.size() < 3) {
            const std::size_t n = closed ? pts.size() - 1 : pts.size();
            std::size_t far = 0, third = 0;
            double best = -1;
            for (std::size_t i = 0; i < n; ++i) {
                const double d = std::hypot(pts[i].x - pts[0].x, pts[i].y - pts[0].y);
                // The strict comparison keeps the first of equally far vertices, and far stays 0
                // when all of them coincide with the start.
                if (d > best) best = d, far = i;
            }
            best = -1;
            for (std::size_t i = 0; i < n; ++i) {
                // This is the chord's length times the distance from its line. The chord is the
                // same for each vertex, so the order is that of the distances and no division is
                // needed.
                const double d = std::fabs((pts[far].x - pts[0].x) * (pts[i].y - pts[0].y) -
                                           (pts[far].y - pts[0].y) * (pts[i].x - pts[0].x));
                if (i != 0 && i != far && d > best) best = d, third = i;
            }
            if (far == 0 || best < 0) return;  // fewer than three distinct points: as it is
            // Sorting the indices keeps the ring's direction. For (0,0), (4,0), (4,3), (0,3), far
            // is 2 and vertices 1 and 3 tie at 12, so the first wins and vertices 0, 1, 2 are
            // kept.
            keep = {0, std::min(far, third), std::max(far, third)};
        }
    }
    R out;
    out.reserve(keep.size() + 1);
    // Vertices are taken from r, not from the double copies, so those that stay keep their exact
    // values.
    for (std::size_t i : keep) out.push_back(r[i]);
    if (closed) out.push_back(out.front());
    r = std::move(out);
}

template <class Poly>
void simplify_polygon(Poly &p, float tolerance) {
    // Each ring is fitted on its own and no hole is removed, however small it is against the
    // tolerance.
    simplify_run(p.outer, tolerance, true);
    for (auto &h : p.inners) simplify_run(h, tolerance, true);
}

}  // namespace

void simplify(LineString2f &g, float t) { simplify_run(g, t, false); }
void simplify(LineString2i &g, float t) { simplify_run(g, t, false); }
void simplify(Ring2f &g, float t) { simplify_run(g, t, true); }
void simplify(Ring2i &g, float t) { simplify_run(g, t, true); }
void simplify(Polygon2f &g, float t) { simplify_polygon(g, t); }
void simplify(Polygon2i &g, float t) { simplify_polygon(g, t); }

namespace {

// Appends to a point sequence; a closed ring (two points or more, the last
// repeating the first) takes new points before its closing point.
template <class R, class P>
void append_points(R &r, const P *first, std::size_t n, bool ring) {
    std::vector<P> copy(first, first + n);  // the source may be the target
    // Decided before inserting, while back() is still the old end. A single point does not count
    // as closed.
    const bool closed = ring && r.size() > 1 && r.front() == r.back();
    if (closed) {
        // A B C A with D added becomes A B C D A, whereas an open A B C becomes A B C D and stays
        // open.
        r.insert(r.end() - 1, copy.begin(), copy.end());
    } else {
        r.insert(r.end(), copy.begin(), copy.end());
    }
}

}  // namespace

void append(LineString2f &g, const Point2f &p) { append_points(g, &p, 1, false); }
void append(LineString2f &g, const MultiPoint2f &p) { append_points(g, p.data(), p.size(), false); }
void append(Ring2f &g, const Point2f &p) { append_points(g, &p, 1, true); }
void append(Ring2f &g, const MultiPoint2f &p) { append_points(g, p.data(), p.size(), true); }
// A multi-point has no closure to keep, so new points go at the end even if its last point equals
// its first.
void append(MultiPoint2f &g, const Point2f &p) { append_points(g, &p, 1, false); }
void append(MultiPoint2f &g, const MultiPoint2f &p) { append_points(g, p.data(), p.size(), false); }
void append(LineString2i &g, const Point2i &p) { append_points(g, &p, 1, false); }
void append(LineString2i &g, const MultiPoint2i &p) { append_points(g, p.data(), p.size(), false); }
void append(Ring2i &g, const Point2i &p) { append_points(g, &p, 1, true); }
void append(Ring2i &g, const MultiPoint2i &p) { append_points(g, p.data(), p.size(), true); }
void append(MultiPoint2i &g, const Point2i &p) { append_points(g, &p, 1, false); }
void append(MultiPoint2i &g, const MultiPoint2i &p) { append_points(g, p.data(), p.size(), false); }

}  // namespace detail
}  // namespace geometry
}  // namespace lumenfold
