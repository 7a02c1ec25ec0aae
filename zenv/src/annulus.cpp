// Annulus spreading (zenv/imgproc/annulus.h) over the sampling engine.

#include "zenv/imgproc/annulus.h"

#include <cmath>

#include "sampling.h"

namespace zenv {

namespace {

// Holds everything as double, in pixels and radians. r1 and a1 belong to row 0 and column 0 of the
// spread image, so r1 > r2 or a1 > a2 is legal and only reverses that axis.
struct Annulus {
    double cx, cy, r1, r2, a1, a2;

    bool valid() const {
        const double v[6] = {cx, cy, r1, r2, a1, a2};
        for (double x : v)
            if (!std::isfinite(x)) return false;
        // Equal radii or equal angles are refused because warp_circle_spread_inv divides by both
        // differences. The 1e-6 lets a full turn pass when its angles carry rounding error.
        return r1 >= 0 && r2 >= 0 && r1 != r2 && a1 != a2 && std::fabs(a2 - a1) <= 2 * M_PI + 1e-6;
    }
};

Annulus annulus_of(const lumenfold::geometry::Point2f& c, double r1, double r2, const lumenfold::geometry::Radian& a1,
                   const lumenfold::geometry::Radian& a2) {
    return Annulus{c.x, c.y, r1, r2, a1.radian, a2.radian};
}

// Puts the first of n samples on lo and the last on hi: 10 samples over 0 to 90 step by 10. A
// single sample stays on lo.
double step(double lo, double hi, int n) { return n > 1 ? (hi - lo) / (n - 1) : 0; }

}  // namespace

bool warp_circle_spread(const Mat& src, Mat& dst, const lumenfold::geometry::Point2f& center, double r1, double r2,
                        const lumenfold::geometry::Radian& a1, const lumenfold::geometry::Radian& a2, Size dsize,
                        InterMethod flags, BorderTypes border_mode, const Scalar& border_value) {
    const Annulus a = annulus_of(center, r1, r2, a1, a2);
    if (!detail::sampling_source_ok(src) || !a.valid()) return false;
    double w = dsize.width, h = dsize.height;
    // One bad extent replaces both. The default has a column per pixel of the longer arc and a row
    // per pixel of radius, plus one as both ends are sampled: radii 10 and 50 over a sweep of π
    // give 159 by 41.
    if (dsize.width <= 0 || dsize.height <= 0) {
        w = std::ceil(std::fabs(a.a2 - a.a1) * std::max(a.r1, a.r2) - 1e-9) + 1;
        h = std::ceil(std::fabs(a.r2 - a.r1) - 1e-9) + 1;
        // Compared as double, since huge radii could make w and h too large to convert to an
        // integer.
        if (w * h > static_cast<double>(1 << 26))
            detail::check_raster_size(1 << 26, 2, "the annulus", "warp_circle_spread");
    }
    detail::check_raster_size(static_cast<std::int64_t>(w), static_cast<std::int64_t>(h), "dsize",
                              "warp_circle_spread");
    const int W = static_cast<int>(w), H = static_cast<int>(h);
    const double dt = step(a.a1, a.a2, W), dr = step(a.r1, a.r2, H);
    return detail::sample_image(
        src, dst, W, H,
        [a, dt, dr](int y, int n, double* sx, double* sy) {
            const double r = a.r1 + dr * y;
            for (int x = 0; x < n; ++x) {
                const double t = a.a1 + dt * x;
                sx[x] = a.cx + r * std::cos(t);
                sy[x] = a.cy + r * std::sin(t);
            }
        },
        flags, border_mode, border_value);
}

bool warp_circle_spread_inv(const Mat& src, Mat& dst, const Size& dsize, const lumenfold::geometry::Point2f& center,
                            double r1, double r2, const lumenfold::geometry::Radian& a1,
                            const lumenfold::geometry::Radian& a2, InterMethod flags, BorderTypes border_mode,
                            const Scalar& border_value) {
    const Annulus a = annulus_of(center, r1, r2, a1, a2);
    if (!detail::sampling_source_ok(src) || !a.valid()) return false;
    double w = dsize.width, h = dsize.height;
    // The default raster reaches from the origin to the outer circle's right and bottom: centre
    // (100, 80) with radius 50 gives 151 by 131. Parts at negative coordinates are cut off.
    if (dsize.width <= 0 || dsize.height <= 0) {
        const double rmax = std::max(a.r1, a.r2);
        w = std::max(1.0, std::ceil(a.cx + rmax) + 1);
        h = std::max(1.0, std::ceil(a.cy + rmax) + 1);
        if (w * h > static_cast<double>(1 << 26))
            detail::check_raster_size(1 << 26, 2, "the annulus", "warp_circle_spread_inv");
    }
    detail::check_raster_size(static_cast<std::int64_t>(w), static_cast<std::int64_t>(h), "dsize",
                              "warp_circle_spread_inv");
    const int W = src.cols, H = src.rows;
    const double sweep = a.a2 - a.a1, two_pi = 2 * M_PI;
    return detail::sample_image(
        src, dst, static_cast<int>(w), static_cast<int>(h),
        [a, W, H, sweep, two_pi](int y, int n, double* sx, double* sy) {
            for (int x = 0; x < n; ++x) {
                const double dx = x - a.cx, dy = y - a.cy;
                const double r = std::hypot(dx, dy);
                // The angle measured from a1 in the sweep's direction, in [0, 2π).
                double t = std::atan2(dy, dx) - a.a1;
                // Mirroring makes t grow from a1 toward a2 for a falling sweep too. fmod keeps the
                // sign of its argument, hence the added turn below.
                if (sweep < 0) t = -t;
                t = std::fmod(t, two_pi);
                if (t < 0) t += two_pi;
                // Past the sweep: the nearer end (behind a1 counts as negative).
                const double span = std::fabs(sweep);
                // For a sweep of 90 degrees, t = 350 becomes -10, just before column 0, while t =
                // 100 stays just past the last column.
                if (t > span && t - span > two_pi - t) t -= two_pi;
                // Undoes the forward steps: t = span lands on column W - 1 and r = r2 on row H -
                // 1. A single column or row has no scale, so the plain offset serves as the
                // coordinate.
                sx[x] = W > 1 ? t / span * (W - 1) : t;
                sy[x] = H > 1 ? (r - a.r1) / (a.r2 - a.r1) * (H - 1) : r - a.r1;
            }
        },
        flags, border_mode, border_value);
}

}  // namespace zenv
