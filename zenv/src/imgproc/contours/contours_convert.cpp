// Conversions between shapes, chains of pixels and polygons.

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <string>

#include "imgproc/contours/contours_internal.h"
#include "detail/rounding.h"
#include "core/mat/mat_internal.h"
#include "zenv/imgproc/contours.h"
#include "zenv/imgproc/detail/pixel_runs.h"

namespace zenv {

namespace geo = lumenfold::geometry;
using contours::Pt;

namespace {

constexpr char kFile[] = ZN_SOURCE_FILE;
// Upper limit, 67,108,864, for the points or steps one conversion may produce. Chains, subdivided
// edges and sampled ellipses all use it.
constexpr std::int64_t kMaxSteps = std::int64_t(1) << 26;

// Without `nearest` the fraction is cut towards zero, so 2.7 gives 2 and -2.7 gives -2. NaN and
// values beyond the int range are settled before the cast, which would be undefined for them.
int to_int(double v, bool nearest) {
    if (nearest) return geo::detail::round_to_int(v);
    if (std::isnan(v)) return 0;
    if (v >= double(INT_MAX)) return INT_MAX;
    if (v <= double(INT_MIN)) return INT_MIN;
    return int(std::trunc(v));
}

// Keeps one output per input vertex, even if several land on the same pixel; chain() removes such
// repeats later.
template <class R>
std::vector<geo::Point2i> vertices(const R& ring, bool nearest) {
    std::vector<geo::Point2i> v;
    v.reserve(ring.size());
    for (const auto& p : ring) v.push_back(geo::Point2i(to_int(double(p.x), nearest), to_int(double(p.y), nearest)));
    return v;
}

// Steps a chain of `connectivity` neighbours takes from a to b.
std::int64_t steps(const geo::Point2i& a, const geo::Point2i& b, int connectivity) {
    // Widened to 64 bits before subtracting, as the difference of two ints may not fit in an int.
    const std::int64_t dx = std::llabs(std::int64_t(b.x) - a.x), dy = std::llabs(std::int64_t(b.y) - a.y);
    // From (0, 0) to (3, 2), 4-neighbour steps need 3 + 2 = 5 moves, while 8-neighbour steps need
    // max(3, 2) = 3 because diagonals cover both axes.
    return connectivity == 4 ? dx + dy : std::max(dx, dy);
}

// The ring as a closed chain of pixel steps: 8-neighbour steps follow the
// segment rounded at each step; 4-neighbour steps move along x or y,
// whichever keeps the chain nearer the segment (x on a tie).
geo::Ring2i chain(const std::vector<geo::Point2i>& v, int connectivity) {
    geo::Ring2i out;
    const size_t n = v.size();
    if (n == 0) return out;
    out.push_back(v[0]);
    for (size_t i = 0; i < n; ++i) {
        // The modulo adds the edge from the last vertex back to the first. If the input already
        // repeats its first vertex at the end, that edge has zero length and adds nothing new.
        const geo::Point2i a = v[i], b = v[(i + 1) % n];
        const std::int64_t dx = std::int64_t(b.x) - a.x, dy = std::int64_t(b.y) - a.y;
        if (connectivity == 8) {
            // The longer axis sets the step count, so neither coordinate moves by more than one
            // pixel per step. From (0, 0) to (3, 1) the points are (1, 0), (2, 1) and (3, 1). For
            // a zero-length edge m is 0 and the loop, with its division, is not entered.
            const std::int64_t m = std::max(std::llabs(dx), std::llabs(dy));
            for (std::int64_t k = 1; k <= m; ++k) {
                const double t = double(k) / double(m);
                out.push_back(geo::Point2i(geo::detail::round_to_int(a.x + t * double(dx)),
                                           geo::detail::round_to_int(a.y + t * double(dy))));
            }
        } else {
            std::int64_t x = a.x, y = a.y;
            // When a difference is zero its sign comes out as -1, but it is never used: `can_x` or
            // `can_y` is false for that axis.
            const int sx = dx > 0 ? 1 : -1, sy = dy > 0 ? 1 : -1;
            while (x != b.x || y != b.y) {
                // Distance from the segment's line, in units of |d|, after each move.
                auto off = [&](std::int64_t px, std::int64_t py) {
                    // The cross product with the edge vector, which compares distances in integers
                    // without a division. From (0, 0) to (2, 1), moving in x gives 1 and moving in
                    // y gives 2, so x goes first; the path is (1, 0), (1, 1), (2, 1).
                    return std::llabs((px - a.x) * dy - (py - a.y) * dx);
                };
                // An axis that has reached its target is not moved again, so the walk can't
                // overshoot and ends after exactly the |dx| + |dy| moves that steps() counts.
                const bool can_x = x != b.x, can_y = y != b.y;
                if (can_x && (!can_y || off(x + sx, y) <= off(x, y + sy))) x += sx;
                else y += sy;
                out.push_back(geo::Point2i(int(x), int(y)));
            }
        }
    }
    // Consecutive repeats (zero-length edges) are dropped; the ring stays closed.
    geo::Ring2i clean;
    for (const auto& p : out)
        if (clean.empty() || !(clean.back() == p)) clean.push_back(p);
    if (clean.size() > 1 && !(clean.back() == clean.front())) clean.push_back(clean.front());
    // A ring that shrinks to one pixel still gets a closing point, so any non-empty result has at
    // least two points and equal ends.
    if (clean.size() == 1) clean.push_back(clean.front());
    return clean;
}

void check_connectivity(int connectivity) {
    if (connectivity != 4 && connectivity != 8)
        detail::bad_argument("The connectivity must be 4 or 8, not " + std::to_string(connectivity),
                             "zenv::convert_to_connected", kFile, __LINE__);
}

// Running total of pixel steps for one call, shared by all its rings and polygons, so many small
// rings can't together exceed the limit.
struct Budget {
    std::int64_t used = 0;
    void add(const std::vector<geo::Point2i>& v, int connectivity) {
        for (size_t i = 0; i < v.size(); ++i) {
            // Tested after each edge, so the total stops growing just past the limit and can't
            // overflow 64 bits.
            used += steps(v[i], v[(i + 1) % v.size()], connectivity);
            if (used > kMaxSteps)
                detail::bad_argument("The shape spans more than 2^26 pixel steps", "zenv::convert_to_connected", kFile,
                                     __LINE__);
        }
    }
};

template <class P>
geo::Polygon2i connected_polygon(const P& p, bool nearest, int connectivity, Budget& budget) {
    std::vector<std::vector<geo::Point2i>> rings;
    rings.push_back(vertices(p.outer, nearest));
    for (const auto& h : p.inners) rings.push_back(vertices(h, nearest));
    // Every ring is counted before any chain is built, so an oversized polygon is refused before
    // memory is spent on its pixels.
    for (const auto& r : rings) budget.add(r, connectivity);
    geo::Polygon2i out;
    out.outer = chain(rings[0], connectivity);
    // Holes keep their order, and an empty hole stays as an empty ring.
    for (size_t i = 1; i < rings.size(); ++i) out.inners.push_back(chain(rings[i], connectivity));
    return out;
}

// Builds the result aside and swaps it in at the end. An error halfway leaves `dst` unchanged, and
// `src` may be the same object as `dst`.
template <class M>
void connected_multi(const M& src, geo::MultiPolygon2i& dst, bool nearest, int connectivity) {
    check_connectivity(connectivity);
    Budget budget;
    geo::MultiPolygon2i out;
    for (const auto& p : src) out.push_back(connected_polygon(p, nearest, connectivity, budget));
    dst.swap(out);
}

template <class P>
void connected_one(const P& src, geo::Polygon2i& dst, bool nearest, int connectivity) {
    check_connectivity(connectivity);
    Budget budget;
    geo::Polygon2i out = connected_polygon(src, nearest, connectivity, budget);
    dst = std::move(out);
}

// Same order as for polygons: check, round, count, then build, with `dst` touched last.
template <class R>
void connected_ring(const R& src, geo::Ring2i& dst, bool nearest, int connectivity) {
    check_connectivity(connectivity);
    Budget budget;
    const std::vector<geo::Point2i> v = vertices(src, nearest);
    budget.add(v, connectivity);
    geo::Ring2i out = chain(v, connectivity);
    dst.swap(out);
}

}  // namespace

// For integer sources `round_nearest` makes no difference, as an int passes through double
// unchanged.
void convert_to_connected(const geo::MultiPolygon2i& src, geo::MultiPolygon2i& dst, bool round_nearest, int connectivity) {
    connected_multi(src, dst, round_nearest, connectivity);
}
void convert_to_connected(const geo::MultiPolygon2f& src, geo::MultiPolygon2i& dst, bool round_nearest, int connectivity) {
    connected_multi(src, dst, round_nearest, connectivity);
}
void convert_to_connected(const geo::Polygon2i& src, geo::Polygon2i& dst, bool round_nearest, int connectivity) {
    connected_one(src, dst, round_nearest, connectivity);
}
void convert_to_connected(const geo::Polygon2f& src, geo::Polygon2i& dst, bool round_nearest, int connectivity) {
    connected_one(src, dst, round_nearest, connectivity);
}
void convert_to_connected(const geo::Ring2f& src, geo::Ring2i& dst, bool round_nearest, int connectivity) {
    connected_ring(src, dst, round_nearest, connectivity);
}
void convert_to_connected(const geo::Ring2i& src, geo::Ring2i& dst, bool round_nearest, int connectivity) {
    connected_ring(src, dst, round_nearest, connectivity);
}

namespace {

// Pixels whose centres a convex shape covers, row by row: range(y, lo, hi)
// gives the covered stretch of the line y (false for none).
template <class Range>
runs::PixelSet convex_pixels(double ymin, double ymax, Range range, const char* what) {
    runs::PixelSet set;
    // Inverted bounds mean an empty shape, and the result is then an empty set rather than an
    // error.
    if (!(ymin <= ymax) || !std::isfinite(ymin) || !std::isfinite(ymax))
        return set;
    // Only whole rows between the bounds count: 1.2 to 3.9 gives rows 2 and 3. A shape lying
    // wholly between two rows gives none.
    const double y0 = std::ceil(ymin), y1 = std::floor(ymax);
    if (y0 > y1) return set;
    // The margin of 2 at each end leaves room for the casts to int and for the exclusive end, one
    // past the last pixel.
    if (y0 < INT_MIN + 2 || y1 > INT_MAX - 2) detail::bad_argument(std::string("The ") + what + " lies beyond the int range",
                                                                   "zenv::convert_to_multipolygon", kFile, __LINE__);
    std::int64_t pixels = 0;
    for (double y = y0; y <= y1; ++y) {
        double lo, hi;
        if (!range(y, lo, hi)) continue;
        const double x0 = std::ceil(lo), x1 = std::floor(hi);
        if (x0 > x1) continue;
        if (x0 < INT_MIN + 2 || x1 > INT_MAX - 2)
            detail::bad_argument(std::string("The ") + what + " lies beyond the int range", "zenv::convert_to_multipolygon",
                                 kFile, __LINE__);
        pixels += std::int64_t(x1 - x0 + 1);
        // The row distance is limited too, so a very tall shape whose rows hold no pixel centres
        // can't keep the loop running.
        if (pixels > runs::kMaxPixels || (y - y0) > double(runs::kMaxPixels))
            detail::bad_argument(std::string("The ") + what + " covers more than 2^26 pixels",
                                 "zenv::convert_to_multipolygon", kFile, __LINE__);
        // The end is exclusive. A stretch from 1.5 to 4.2 covers pixels 2, 3 and 4 and becomes the
        // run 2 to 5. There is at most one run per row, in rising order of y.
        set.runs.push_back(runs::Run{int(y), int(x0), int(x1) + 1});
    }
    return set;
}

// The covered stretch of line y of a convex polygon (vertices in order).
bool polygon_range(const std::vector<Pt>& v, double y, double& lo, double& hi) {
    // Starting inverted makes the final test false when no edge meets the line. The smallest and
    // largest crossing are enough only because the polygon is convex; a notch would be filled.
    lo = INFINITY;
    hi = -INFINITY;
    for (size_t i = 0; i < v.size(); ++i) {
        const Pt &a = v[i], &b = v[(i + 1) % v.size()];
        // Both ends of an edge count. A vertex on the line is thus seen by two edges, which does
        // no harm as only the extremes are kept.
        if ((y < std::min(a.y, b.y)) || (y > std::max(a.y, b.y))) continue;
        // A horizontal edge would divide by zero below, so both its ends are taken instead. This
        // also handles a single point, whose only edge runs from itself to itself.
        if (a.y == b.y) {
            lo = std::min({lo, a.x, b.x});
            hi = std::max({hi, a.x, b.x});
        } else {
            // Linear interpolation along the edge: from (0, 0) to (4, 2), the line y = 1 is
            // crossed at x = 2.
            const double x = a.x + (y - a.y) * (b.x - a.x) / (b.y - a.y);
            lo = std::min(lo, x);
            hi = std::max(hi, x);
        }
    }
    return lo <= hi;
}

runs::PixelSet pixels_of(const std::vector<Pt>& corners, const char* what) {
    double ymin = INFINITY, ymax = -INFINITY;
    for (const Pt& p : corners) {
        // Must be tested per corner, since std::min and std::max would silently pass over a NaN
        // and the bounds would still look valid.
        if (!std::isfinite(p.x) || !std::isfinite(p.y))
            detail::bad_argument(std::string("The ") + what + " is not finite", "zenv::convert_to_multipolygon", kFile, __LINE__);
        ymin = std::min(ymin, p.y);
        ymax = std::max(ymax, p.y);
    }
    return convex_pixels(ymin, ymax, [&](double y, double& lo, double& hi) { return polygon_range(corners, y, lo, hi); }, what);
}

runs::PixelSet pixels_of_ellipse(double cx, double cy, double a, double b, double angle, const char* what) {
    if (!std::isfinite(cx) || !std::isfinite(cy) || !std::isfinite(a) || !std::isfinite(b) || !std::isfinite(angle))
        detail::bad_argument(std::string("The ") + what + " is not finite", "zenv::convert_to_multipolygon", kFile, __LINE__);
    const double c = std::cos(angle), s = std::sin(angle);
    // A zero semi-axis would make the inverse squares below infinite. The two ends are given by
    // the remaining semi-axis, and both coincide with the centre if the two are zero.
    if (a == 0 || b == 0) {  // a segment, or the centre alone
        const std::vector<Pt> seg{Pt{cx - a * c + b * s, cy - a * s - b * c}, Pt{cx + a * c - b * s, cy + a * s + b * c}};
        return pixels_of(seg, what);
    }
    // Half the height of the rotated ellipse: b at angle 0, a at a quarter turn.
    const double half = std::sqrt(a * a * s * s + b * b * c * c);
    const double ia = 1 / (a * a), ib = 1 / (b * b);
    // Putting the row's y into the ellipse equation leaves a quadratic in x, measured from the
    // centre, and its roots are the ends of the stretch. For a circle of radius 5 at yy = 3: qa =
    // 1/25, qb = 0, qc = -16/25, so the roots are -4 and 4.
    const double qa = c * c * ia + s * s * ib;
    return convex_pixels(cy - half, cy + half, [&](double y, double& lo, double& hi) {
        const double yy = y - cy;
        const double qb = 2 * yy * c * s * (ia - ib), qc = yy * yy * (s * s * ia + c * c * ib) - 1;
        const double disc = qb * qb - 4 * qa * qc;
        // No real root means that the line misses the ellipse, so the row gets no run.
        if (disc < 0) return false;
        const double r = std::sqrt(disc);
        lo = cx + (-qb - r) / (2 * qa);
        hi = cx + (-qb + r) / (2 * qa);
        return true;
    }, what);
}

// A ring's points without a repeated closing point.
template <class R>
std::vector<Pt> corners_of(const R& ring) {
    size_t n = ring.size();
    // A repeated closing point would add a zero-length edge, and since each edge yields at least
    // one piece, the point would show up twice in subdivided rings.
    if (n > 1 && ring.back() == ring.front()) --n;
    std::vector<Pt> v;
    for (size_t i = 0; i < n; ++i) v.push_back(Pt{double(ring[i].x), double(ring[i].y)});
    return v;
}

void traced(const runs::PixelSet& set, geo::MultiPolygon2i& dst) {
    geo::MultiPolygon2i out = runs::to_polygons(set);
    dst.swap(out);
}

// A closed ring through points t = 0 .. n - 1 of a curve, in the result
// orientation (negative shoelace sum): as drawn, counter-clockwise.
template <class F>
geo::Ring2f sampled(std::int64_t n, F at) {
    geo::Ring2f r;
    r.reserve(size_t(n) + 1);
    for (std::int64_t k = 0; k < n; ++k) {
        const Pt p = at(k);
        r.push_back(geo::Point2f(float(p.x), float(p.y)));
    }
    // The ring is closed by copying the first point rather than evaluating the curve at n, so both
    // ends are exactly equal despite rounding.
    if (!r.empty()) r.push_back(r.front());
    return r;
}

void check_step(float step, const char* func) {
    // Written as a negation so that NaN is refused as well. An infinite step passes and leaves
    // each edge in one piece.
    if (!(step > 0)) detail::bad_argument("The step must be positive", func, kFile, __LINE__);
}

// Pieces of each edge of a closed polygon so that no step exceeds `step`;
// more than 2^26 in all raise ValueError before anything is allocated.
std::vector<std::int64_t> pieces_of(const std::vector<Pt>& v, float step, const char* func) {
    check_step(step, func);
    std::vector<std::int64_t> pieces(v.size());
    std::int64_t total = 0;
    for (size_t i = 0; i < v.size(); ++i) {
        const Pt &a = v[i], &b = v[(i + 1) % v.size()];
        // An edge of length 10 with step 3 gets ceil(3.33) = 4 pieces of 2.5 each. The lower limit
        // of 1 keeps the start point of zero-length edges.
        const double k = std::max(1.0, std::ceil(std::hypot(b.x - a.x, b.y - a.y) / double(step)));
        // `k` is compared as a double first, because a huge or infinite value can't be cast to an
        // integer; only then is it added to the total.
        if (!(k <= double(kMaxSteps)) || (total += std::int64_t(k)) > kMaxSteps)
            detail::bad_argument("The step gives more than 2^26 points", func, kFile, __LINE__);
        pieces[i] = std::int64_t(k);
    }
    return pieces;
}

// Points along a closed polygon so that no step exceeds `step`, closed.
geo::Ring2f subdivided(const std::vector<Pt>& v, float step, const char* func) {
    const std::vector<std::int64_t> pieces = pieces_of(v, step, func);
    geo::Ring2f r;
    for (size_t i = 0; i < v.size(); ++i) {
        const Pt &a = v[i], &b = v[(i + 1) % v.size()];
        // Starts at 0, so each corner is kept, and stops before the edge's end, which the next
        // edge emits as its own start. An edge from 0 to 10 in 4 pieces gives 0, 2.5, 5 and 7.5.
        for (std::int64_t k = 0; k < pieces[i]; ++k) {
            const double t = double(k) / double(pieces[i]);
            r.push_back(geo::Point2f(float(a.x + t * (b.x - a.x)), float(a.y + t * (b.y - a.y))));
        }
    }
    if (!r.empty()) r.push_back(r.front());
    return r;
}

// Points on an ellipse so that no chord exceeds `step` (at least 3).
geo::Ring2f ellipse_ring(double cx, double cy, double a, double b, double angle, float step, const char* func) {
    check_step(step, func);
    const double big = std::max(std::fabs(a), std::fabs(b));
    double n = 3;
    // On a circle of radius `big`, n even points lie 2 * big * sin(pi / n) apart, and this is
    // solved for n. Radius 10 and step 5 give 12.43, rounded up to 13, with chords of 4.79. An
    // ellipse is that circle squeezed, so its chords are no longer. Steps of a full diameter or
    // more keep n at 3, and asin never sees an argument above 1.
    if (big > 0 && double(step) < 2 * big) n = std::max(3.0, std::ceil(M_PI / std::asin(double(step) / (2 * big))));
    if (!(n <= double(kMaxSteps))) detail::bad_argument("The step gives more than 2^26 points", func, kFile, __LINE__);
    const double c = std::cos(angle), s = std::sin(angle);
    const std::int64_t count = std::int64_t(n);
    return sampled(count, [&](std::int64_t k) {
        // The minus sign sets the direction of travel that the result orientation needs. The first
        // point, at t = 0, is the end of semi-axis `a`.
        const double t = -2 * M_PI * double(k) / double(count);
        const double u = a * std::cos(t), v = b * std::sin(t);
        return Pt{cx + u * c - v * s, cy + u * s + v * c};
    });
}

// Replaces whatever `dst` held with a single polygon without holes, and only once that polygon is
// complete.
void one_polygon(geo::Ring2f ring, geo::MultiPolygon2f& dst) {
    geo::MultiPolygon2f out;
    geo::Polygon2f p;
    p.outer = std::move(ring);
    out.push_back(std::move(p));
    dst.swap(out);
}

std::vector<Pt> rect_corners(const geo::Rect2f& r) {
    const geo::Ring2f ring = r.to_ring();
    return corners_of(ring);
}

}  // namespace

// The integer overloads cover the shape with pixels and trace the outline of that set, so a shape
// that covers no pixel centre leaves no runs to trace.
void convert_to_multipolygon(geo::MultiPolygon2i& dst, const geo::Rect2f& rect) {
    traced(pixels_of(rect_corners(rect), "rectangle"), dst);
}
void convert_to_multipolygon(geo::MultiPolygon2i& dst, const geo::RotateRect2f& rect) {
    traced(pixels_of(corners_of(rect.to_ring()), "rotated rectangle"), dst);
}
void convert_to_multipolygon(geo::MultiPolygon2i& dst, const geo::Circle2f& circle) {
    traced(pixels_of_ellipse(circle.center.x, circle.center.y, circle.radius, circle.radius, 0, "circle"), dst);
}
// The axis values are used directly as semi-axes, not as full widths.
void convert_to_multipolygon(geo::MultiPolygon2i& dst, const geo::Ellipse2f& ellipse) {
    traced(pixels_of_ellipse(ellipse.center.x, ellipse.center.y, ellipse.axis.w, ellipse.axis.h, ellipse.radian.radian,
                             "ellipse"),
           dst);
}
// The float overloads skip the pixels and place points on the exact outline, so `step` limits
// spacing, not accuracy at the corners.
void convert_to_multipolygon(geo::MultiPolygon2f& dst, const geo::Rect2f& rect, float step) {
    one_polygon(subdivided(rect_corners(rect), step, "zenv::convert_to_multipolygon"), dst);
}
void convert_to_multipolygon(geo::MultiPolygon2f& dst, const geo::RotateRect2f& rect, float step) {
    one_polygon(subdivided(corners_of(rect.to_ring()), step, "zenv::convert_to_multipolygon"), dst);
}
void convert_to_multipolygon(geo::MultiPolygon2f& dst, const geo::Circle2f& circle, float step) {
    one_polygon(ellipse_ring(circle.center.x, circle.center.y, circle.radius, circle.radius, 0, step,
                             "zenv::convert_to_multipolygon"),
                dst);
}
void convert_to_multipolygon(geo::MultiPolygon2f& dst, const geo::Ellipse2f& ellipse, float step) {
    one_polygon(ellipse_ring(ellipse.center.x, ellipse.center.y, ellipse.axis.w, ellipse.axis.h, ellipse.radian.radian,
                             step, "zenv::convert_to_multipolygon"),
                dst);
}

geo::Ring2f complement_ring(const geo::Ring2f& ring, float step) {
    // Checked before the empty test, so a bad step is reported even for an empty ring.
    check_step(step, "zenv::complement_ring");
    if (ring.empty()) return geo::Ring2f();
    return subdivided(corners_of(ring), step, "zenv::complement_ring");
}

geo::Ring2i complement_ring(const geo::Ring2i& ring, float step) {
    check_step(step, "zenv::complement_ring");
    geo::Ring2i out;
    if (ring.empty()) return out;
    const std::vector<Pt> v = corners_of(ring);
    // Shares the piece count with the float version, so both split a given edge alike, and the
    // limit applies before `out` grows.
    const std::vector<std::int64_t> pieces = pieces_of(v, step, "zenv::complement_ring");
    // Inserted points in double from the integer ends, rounded to nearest
    // (ties away from zero).
    for (size_t i = 0; i < v.size(); ++i) {
        const Pt &a = v[i], &b = v[(i + 1) % v.size()];
        for (std::int64_t j = 0; j < pieces[i]; ++j) {
            const double t = double(j) / double(pieces[i]);
            out.push_back(geo::Point2i(geo::detail::round_to_int(a.x + t * (b.x - a.x)),
                                       geo::detail::round_to_int(a.y + t * (b.y - a.y))));
        }
    }
    // `front()` is valid here because a non-empty ring has at least one corner and each corner
    // yields at least one piece.
    out.push_back(out.front());
    return out;
}

}  // namespace zenv
