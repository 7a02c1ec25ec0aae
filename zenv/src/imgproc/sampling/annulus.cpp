// Annulus spreading (zenv/imgproc/annulus.h) over the sampling engine.

#include "zenv/imgproc/annulus.h"

#include <algorithm>
#include <cmath>
#include <type_traits>
#include <vector>

#include "imgproc/sampling/sampling.h"

namespace zenv {

namespace {

// An annular sector as plain doubles: each entry point rebuilds it from its arguments or from the
// stored members, checks valid() and only then does any mapping. Both the image warps and the
// point and polygon mappings work from it, so they share one convention: column 0 lies on angle
// a1, the last column on a2, row 0 on radius r1 and the last row on r2. Neither pair has to
// ascend; r1 > r2 flips the rows and a1 > a2 reverses the sweep.
struct Annulus {
    double cx, cy, r1, r2, a1, a2;

    bool valid() const {
        const double v[6] = {cx, cy, r1, r2, a1, a2};
        for (double x : v)
            if (!std::isfinite(x)) return false;
        // Unequal radii and unequal angles keep the divisions by span and by r2 - r1 in polar_of
        // away from zero. The 1e-6 slack admits a full turn given in float: 2π rounded to float is
        // about 1.7e-7 more than the double value.
        return r1 >= 0 && r2 >= 0 && r1 != r2 && a1 != a2 && std::fabs(a2 - a1) <= 2 * M_PI + 1e-6;
    }
};

Annulus annulus_of(const lumenfold::geometry::Point2f& c, double r1, double r2, const lumenfold::geometry::Radian& a1,
                   const lumenfold::geometry::Radian& a2) {
    return Annulus{c.x, c.y, r1, r2, a1.radian, a2.radian};
}

// Both ends are samples, so n samples leave n - 1 gaps: 10 to 20 over 11 samples steps by 1. A
// single sample stays on lo.
double step(double lo, double hi, int n) { return n > 1 ? (hi - lo) / (n - 1) : 0; }

// Rectangle coordinates (W x H) of the image point at (dx, dy) from the
// centre: the angle from a1 in the sweep's direction, in [0, 2π) (past the
// sweep: toward the nearer end, behind a1 negative), and the radius.
void polar_of(const Annulus& a, int W, int H, double dx, double dy, double& px, double& py) {
    const double sweep = a.a2 - a.a1, span = std::fabs(sweep), two_pi = 2 * M_PI;
    double t = std::atan2(dy, dx) - a.a1;
    if (sweep < 0) t = -t;
    // fmod keeps the sign of its first argument, so the result may lie anywhere in (-2π, 2π) and a
    // negative one needs one more turn.
    t = std::fmod(t, two_pi);
    if (t < 0) t += two_pi;
    // Example with a quarter sweep, span 1.57: t = 2 is 0.43 past the far end and stays, giving a
    // column beyond W - 1. t = 6 is 4.43 past that end but only 0.28 before a1, so it becomes
    // -0.28 and a column just left of 0.
    if (t > span && t - span > two_pi - t) t -= two_pi;
    // With a single column or row there is no gap to scale by, so the offset is left in radians or
    // in pixels of radius.
    px = W > 1 ? t / span * (W - 1) : t;
    py = H > 1 ? (std::hypot(dx, dy) - a.r1) / (a.r2 - a.r1) * (H - 1) : std::hypot(dx, dy) - a.r1;
}

}  // namespace

bool warp_circle_spread(const Mat& src, Mat& dst, const lumenfold::geometry::Point2f& center, double r1, double r2,
                        const lumenfold::geometry::Radian& a1, const lumenfold::geometry::Radian& a2, Size dsize,
                        InterMethod flags, BorderTypes border_mode, const Scalar& border_value) {
    const Annulus a = annulus_of(center, r1, r2, a1, a2);
    if (!detail::sampling_source_ok(src) || !a.valid()) return false;
    double w = dsize.width, h = dsize.height;
    // One non-positive dimension is enough to have both derived. The width is the arc length at
    // the larger radius, so neighbouring columns are at most about one pixel apart there: radii 10
    // and 20 over a quarter turn give ceil(31.42) + 1 = 33 columns and 10 + 1 = 11 rows. The 1e-9
    // stops rounding noise just above a whole number from adding a column or row.
    if (dsize.width <= 0 || dsize.height <= 0) {
        w = std::ceil(std::fabs(a.a2 - a.a1) * std::max(a.r1, a.r2) - 1e-9) + 1;
        h = std::ceil(std::fabs(a.r2 - a.r1) - 1e-9) + 1;
        // The product is compared in double, before any conversion to an integer type, because
        // large radii can give values that int64 cannot hold.
        if (w * h > static_cast<double>(1 << 26))
            detail::check_raster_size(1 << 26, 2, "the annulus", "warp_circle_spread");
    }
    detail::check_raster_size(static_cast<std::int64_t>(w), static_cast<std::int64_t>(h), "dsize",
                              "warp_circle_spread");
    const int W = static_cast<int>(w), H = static_cast<int>(h);
    const double dt = step(a.a1, a.a2, W), dr = step(a.r1, a.r2, H);
    // The cosines and sines of the columns, once for all rows (the same
    // values the rows would compute), for rows of up to 2^20 columns.
    std::vector<double> ct, st;
    // A single row would use each table entry just once, so it computes its angles directly, as
    // very wide rows do to avoid the memory.
    if (H > 1 && W <= (1 << 20)) {
        ct.resize(static_cast<size_t>(W));
        st.resize(static_cast<size_t>(W));
        for (int x = 0; x < W; ++x) {
            const double t = a.a1 + dt * x;
            ct[static_cast<size_t>(x)] = std::cos(t);
            st[static_cast<size_t>(x)] = std::sin(t);
        }
    }
    // The tables are captured by reference, so this callable must not outlive the function. With
    // tables in use, n must not exceed W, their length.
    const detail::PositionRow rows = [a, dt, dr, &ct, &st](int y, int n, double* sx, double* sy) {
        const double r = a.r1 + dr * y;
        if (!ct.empty()) {
            for (int x = 0; x < n; ++x) {
                sx[x] = a.cx + r * ct[static_cast<size_t>(x)];
                sy[x] = a.cy + r * st[static_cast<size_t>(x)];
            }
            return;
        }
        for (int x = 0; x < n; ++x) {
            const double t = a.a1 + dt * x;
            sx[x] = a.cx + r * std::cos(t);
            sy[x] = a.cy + r * std::sin(t);
        }
    };
    return detail::sample_image(src, dst, W, H, rows, flags, border_mode, border_value);
}

// The backward warp: src is the unrolled rectangle and dst the image holding the annulus. For
// every dst pixel polar_of gives the position to sample in src; pixels off the sector get
// positions outside the rectangle, which are left to border_mode.
bool warp_circle_spread_inv(const Mat& src, Mat& dst, const Size& dsize, const lumenfold::geometry::Point2f& center,
                            double r1, double r2, const lumenfold::geometry::Radian& a1,
                            const lumenfold::geometry::Radian& a2, InterMethod flags, BorderTypes border_mode,
                            const Scalar& border_value) {
    const Annulus a = annulus_of(center, r1, r2, a1, a2);
    if (!detail::sampling_source_ok(src) || !a.valid()) return false;
    double w = dsize.width, h = dsize.height;
    if (dsize.width <= 0 || dsize.height <= 0) {
        const double rmax = std::max(a.r1, a.r2);
        // The derived image keeps its origin at (0, 0) and reaches just past the outer circle:
        // centre (50, 40) with radius 20 gives 71 x 61. Parts of the annulus at negative
        // coordinates fall outside, and the floor of 1 covers a circle lying wholly there.
        w = std::max(1.0, std::ceil(a.cx + rmax) + 1);
        h = std::max(1.0, std::ceil(a.cy + rmax) + 1);
        if (w * h > static_cast<double>(1 << 26))
            detail::check_raster_size(1 << 26, 2, "the annulus", "warp_circle_spread_inv");
    }
    detail::check_raster_size(static_cast<std::int64_t>(w), static_cast<std::int64_t>(h), "dsize",
                              "warp_circle_spread_inv");
    const int W = src.cols, H = src.rows;
    return detail::sample_image(
        src, dst, static_cast<int>(w), static_cast<int>(h),
        [a, W, H](int y, int n, double* sx, double* sy) {
            for (int x = 0; x < n; ++x) polar_of(a, W, H, x - a.cx, y - a.cy, sx[x], sy[x]);
        },
        flags, border_mode, border_value);
}

// ---- WarpCirclePolar ---------------------------------------------------------

namespace {

using GPoint = lumenfold::geometry::Point2f;

// Image point of rectangle coordinates (x column, y row).
void to_cart(const Annulus& a, int W, int H, double x, double y, double& cx, double& cy) {
    // The same step as in warp_circle_spread, so a rectangle point maps to the very position that
    // warp samples for it. Coordinates outside the rectangle simply extrapolate.
    const double t = a.a1 + step(a.a1, a.a2, W) * x, r = a.r1 + step(a.r1, a.r2, H) * y;
    cx = a.cx + r * std::cos(t);
    cy = a.cy + r * std::sin(t);
}

// Rectangle coordinates of an image point.
void to_polar(const Annulus& a, int W, int H, double x, double y, double& px, double& py) {
    polar_of(a, W, H, x - a.cx, y - a.cy, px, py);
}

// Rings densified to edges of at most one pixel, then mapped point by
// point; an open ring stays open (its closing edge is densified, its first
// point not repeated).
template <class Ring, class Map>
Ring map_ring(const Ring& ring, Map&& map, size_t& budget) {
    // Straight edges turn into curves under the mapping, which is why points are added before it
    // is applied. The budget is passed by reference and shrinks with each edge.
    Ring out;
    const size_t n = ring.size();
    if (n == 0) return out;
    const bool closed = n > 1 && ring.front().x == ring.back().x && ring.front().y == ring.back().y;
    // An open ring of three or more points has n edges, counting the one back to its start. A
    // closed ring already stores that edge, and one or two points form no loop.
    const size_t edges = n >= 3 && !closed ? n : n - 1;
    for (size_t i = 0; i < edges; ++i) {
        const double x0 = ring[i].x, y0 = ring[i].y;
        const double x1 = ring[(i + 1) % n].x, y1 = ring[(i + 1) % n].y;
        // At least one piece, so a zero-length edge still emits its start point. An edge of length
        // 2.5 is cut into 3 pieces, at 0, 1/3 and 2/3 of its length.
        const double pieces = std::max(1.0, std::ceil(std::hypot(x1 - x0, y1 - y0)));
        if (!(pieces <= static_cast<double>(budget)))
            detail::check_raster_size(1 << 26, 2, "the polygons' length", "WarpCirclePolar");
        budget -= static_cast<size_t>(pieces);
        // Each edge emits its start but not its end, which the next edge supplies; otherwise every
        // corner would appear twice.
        for (int k = 0; k < static_cast<int>(pieces); ++k)
            out.push_back(map(x0 + (x1 - x0) * (k / pieces), y0 + (y1 - y0) * (k / pieces)));
    }
    // No edge starts at the last point in these cases, so it is added here. For a closed ring this
    // repeats the mapped first point and keeps the ring closed.
    if (closed || n < 3) out.push_back(map(ring[n - 1].x, ring[n - 1].y));
    return out;
}

template <class Multi, class Map>
Multi map_polygons(const Multi& src, Map&& map) {
    // One allowance of 2^26 pieces is shared by all outer rings and holes, bounding the total
    // output rather than each ring.
    size_t budget = size_t(1) << 26;
    Multi out;
    for (const auto& poly : src) {
        typename Multi::Polygon p;
        p.outer = map_ring(poly.outer, map, budget);
        for (const auto& hole : poly.inners) p.inners.push_back(map_ring(hole, map, budget));
        out.push_back(p);
    }
    return out;
}

bool finite_points(const lumenfold::geometry::MultiPolygon2f& m) {
    for (const auto& p : m) {
        for (const auto& q : p.outer)
            if (!std::isfinite(q.x) || !std::isfinite(q.y)) return false;
        for (const auto& h : p.inners)
            for (const auto& q : h)
                if (!std::isfinite(q.x) || !std::isfinite(q.y)) return false;
    }
    return true;
}

bool finite_points(const lumenfold::geometry::MultiPolygon2i&) { return true; }

// A mapped integer point: rounded, ties away from zero; false beyond int.
bool round_point(double x, double y, lumenfold::geometry::Point2i& p) {
    const double rx = std::round(x), ry = std::round(y);
    // Compared in double, where both int limits are exact, and before the cast, which is undefined
    // out of range. The negated form also turns NaN away. On failure p is left as it was.
    if (!(rx >= -2147483648.0 && rx <= 2147483647.0 && ry >= -2147483648.0 && ry <= 2147483647.0)) return false;
    p = lumenfold::geometry::Point2i(static_cast<int>(rx), static_cast<int>(ry));
    return true;
}

// Polar names the source side: true maps rectangle coordinates to the image, false maps the image
// to the rectangle.
template <bool Polar, class Multi>
bool map_set(const Annulus& a, const Size& size, const Multi& src, Multi& dst) {
    if (!a.valid() || size.width < 1 || size.height < 1 || !finite_points(src)) return false;
    const int W = size.width, H = size.height;
    bool ok = true;
    auto map = [&](double x, double y) {
        double u, v;
        if (Polar)
            to_cart(a, W, H, x, y, u, v);
        else
            to_polar(a, W, H, x, y, u, v);
        typename Multi::Polygon::Ring::value_type p;
        if constexpr (std::is_same<Multi, lumenfold::geometry::MultiPolygon2i>::value) {
            // map_ring has no way to stop early, so a failure is remembered in ok and the whole
            // result is dropped afterwards.
            ok = round_point(u, v, p) && ok;
        } else {
            p = GPoint(static_cast<float>(u), static_cast<float>(v));
        }
        return p;
    };
    Multi out = map_polygons(src, map);
    if (!ok) return false;
    // The result is built aside and swapped in last, so dst keeps its contents on failure and may
    // be the same object as src.
    static_cast<std::vector<typename Multi::Polygon>&>(dst).swap(out);
    return true;
}

}  // namespace

WarpCirclePolar::WarpCirclePolar()
    : center_(0.0f, 0.0f), r1_(0), r2_(1), a1_(0.0f), a2_(static_cast<float>(2 * M_PI)) {}

// Delegating first gives the members valid defaults, a full unit disc about the origin, which
// remain if set_annular refuses the arguments.
WarpCirclePolar::WarpCirclePolar(const GPoint& center, double r1, double r2, const lumenfold::geometry::Radian& a1,
                                 const lumenfold::geometry::Radian& a2)
    : WarpCirclePolar() {
    set_annular(center, r1, r2, a1, a2);
}

WarpCirclePolar::WarpCirclePolar(const WarpCirclePolar& other) = default;
WarpCirclePolar& WarpCirclePolar::operator=(const WarpCirclePolar& other) = default;
WarpCirclePolar::~WarpCirclePolar() = default;

// All values are checked together before the first is stored, so a refused call leaves the
// previous annulus intact.
bool WarpCirclePolar::set_annular(const GPoint& center, double r1, double r2, const lumenfold::geometry::Radian& a1,
                                  const lumenfold::geometry::Radian& a2) {
    if (!annulus_of(center, r1, r2, a1, a2).valid()) return false;
    center_ = center;
    r1_ = r1;
    r2_ = r2;
    a1_ = a1;
    a2_ = a2;
    return true;
}

// The centre is always written; a null pointer skips its value.
void WarpCirclePolar::get_annular(GPoint& center, double* r1, double* r2, lumenfold::geometry::Radian* a1,
                                  lumenfold::geometry::Radian* a2) const {
    center = center_;
    if (r1) *r1 = r1_;
    if (r2) *r2 = r2_;
    if (a1) *a1 = a1_;
    if (a2) *a2 = a2_;
}

// Size is that of the unrolled rectangle. With the default annulus and size 5 x 2, point (1, 1)
// lies at angle 2π/4 and radius 1, so it maps to about (0, 1).
bool WarpCirclePolar::polar_to_cart(const Size& size, const GPoint& src, GPoint& dst) const {
    const Annulus a = annulus_of(center_, r1_, r2_, a1_, a2_);
    if (!a.valid() || size.width < 1 || size.height < 1 || !std::isfinite(src.x) || !std::isfinite(src.y))
        return false;
    double x, y;
    to_cart(a, size.width, size.height, src.x, src.y, x, y);
    dst = GPoint(static_cast<float>(x), static_cast<float>(y));
    return true;
}

bool WarpCirclePolar::polar_to_cart(const Size& size, const lumenfold::geometry::MultiPolygon2f& src,
                                    lumenfold::geometry::MultiPolygon2f& dst) const {
    return map_set<true>(annulus_of(center_, r1_, r2_, a1_, a2_), size, src, dst);
}

bool WarpCirclePolar::polar_to_cart(const Size& size, const lumenfold::geometry::MultiPolygon2i& src,
                                    lumenfold::geometry::MultiPolygon2i& dst) const {
    return map_set<true>(annulus_of(center_, r1_, r2_, a1_, a2_), size, src, dst);
}

// The reverse of the example above: (0, 1) has angle π/2, a quarter of the sweep, hence column 1
// of 0 to 4, and radius 1, hence row 1. Points off the sector still succeed, with coordinates
// outside the rectangle.
bool WarpCirclePolar::cart_to_polar(const Size& size, const GPoint& src, GPoint& dst) const {
    const Annulus a = annulus_of(center_, r1_, r2_, a1_, a2_);
    if (!a.valid() || size.width < 1 || size.height < 1 || !std::isfinite(src.x) || !std::isfinite(src.y))
        return false;
    double x, y;
    to_polar(a, size.width, size.height, src.x, src.y, x, y);
    dst = GPoint(static_cast<float>(x), static_cast<float>(y));
    return true;
}

bool WarpCirclePolar::cart_to_polar(const Size& size, const lumenfold::geometry::MultiPolygon2f& src,
                                    lumenfold::geometry::MultiPolygon2f& dst) const {
    return map_set<false>(annulus_of(center_, r1_, r2_, a1_, a2_), size, src, dst);
}

bool WarpCirclePolar::cart_to_polar(const Size& size, const lumenfold::geometry::MultiPolygon2i& src,
                                    lumenfold::geometry::MultiPolygon2i& dst) const {
    return map_set<false>(annulus_of(center_, r1_, r2_, a1_, a2_), size, src, dst);
}

bool WarpCirclePolar::circle_spread(const Mat& src, Mat& dst, const Size& dsize, InterMethod flags,
                                    BorderTypes border_mode, const Scalar& border_value) {
    return warp_circle_spread(src, dst, center_, r1_, r2_, a1_, a2_, dsize, flags, border_mode, border_value);
}

bool WarpCirclePolar::circle_spread_inv(const Mat& src, Mat& dst, const Size& dsize, InterMethod flags,
                                        BorderTypes border_mode, const Scalar& border_value) {
    return warp_circle_spread_inv(src, dst, dsize, center_, r1_, r2_, a1_, a2_, flags, border_mode, border_value);
}

}  // namespace zenv
