// The line rasteriser: one walk along the major axis, clipped to the image
// before it starts, with the minor coordinate computed from the segment at
// every step (exactly for integer endpoints), so clipping changes no pixel.

#include "zenv/core/detail/line_raster.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace zenv {
namespace raster {

namespace {

using i64 = std::int64_t;
using i128 = __int128;

i128 floor_div(i128 n, i128 d) {  // d > 0
    i128 q = n / d;
    if ((n % d != 0) && (n < 0)) --q;
    return q;
}

// Gathers pixels into runs of one row before handing them on.
struct Runs {
    bool steep;
    int width, height;
    const std::function<void(int, int, int)>& emit;
    int ry = 0, rx0 = 0, rx1 = 0;
    bool open = false;

    // Pixel (u, v) in major/minor coordinates.
    void pixel(i64 u, i64 v) {
        const i64 x = steep ? v : u, y = steep ? u : v;
        if (x < 0 || y < 0 || x >= width || y >= height) return;
        const int xi = static_cast<int>(x), yi = static_cast<int>(y);
        if (open && yi == ry && xi == rx1) {
            ++rx1;
            return;
        }
        if (open && yi == ry && xi + 1 == rx0) {
            rx0 = xi;
            return;
        }
        flush();
        open = true;
        ry = yi;
        rx0 = xi;
        rx1 = xi + 1;
    }
    // The rows v0 .. v1 of column u.
    void column(i64 u, i64 v0, i64 v1) {
        const i64 vmax = steep ? width : height;
        v0 = std::max<i64>(v0, 0);
        v1 = std::min<i64>(v1, vmax - 1);
        if (!steep) {
            for (i64 v = v0; v <= v1; ++v) pixel(u, v);
            return;
        }
        if (v0 > v1 || u < 0 || u >= height) return;
        flush();
        emit(static_cast<int>(u), static_cast<int>(v0), static_cast<int>(v1 + 1));
    }
    void flush() {
        if (open) emit(ry, rx0, rx1);
        open = false;
    }
};

i64 clamp_to(double v, i64 lo, i64 hi) {
    if (!(v >= static_cast<double>(lo))) return lo;
    if (v > static_cast<double>(hi)) return hi;
    return static_cast<i64>(v);
}

// The segment's minor coordinate at major coordinate u (ua < ub), weighted
// from both ends: exact at the ends, and no cancellation against a far end.
double lerp(double ua, double va, double ub, double vb, double u) {
    const double du = ub - ua;
    return va * ((ub - u) / du) + vb * ((u - ua) / du);
}

// The major coordinate where the segment's line reaches minor coordinate v.
double u_at(double ua, double va, double ub, double vb, double v) {
    const double dv = vb - va;
    return ua * ((vb - v) / dv) + ub * ((v - va) / dv);
}

bool integral(double v) { return v == std::floor(v) && std::fabs(v) <= 2147483648.0; }

}  // namespace

void line_spans(double ax, double ay, double bx, double by, LineMode mode, int width, int height,
                const std::function<void(int y, int x0, int x1)>& emit) {
    if (width <= 0 || height <= 0) return;
    if (!std::isfinite(ax) || !std::isfinite(ay) || !std::isfinite(bx) || !std::isfinite(by)) return;
    const bool steep = std::fabs(by - ay) > std::fabs(bx - ax);
    double ua = steep ? ay : ax, va = steep ? ax : ay, ub = steep ? by : bx, vb = steep ? bx : by;
    if (ua > ub) {
        std::swap(ua, ub);
        std::swap(va, vb);
    }
    const i64 umax = steep ? height : width, vmax = steep ? width : height;
    const double du = ub - ua, dv = vb - va;
    Runs runs{steep, width, height, emit};

    // Major steps that can reach the image (with a step of margin for the
    // corners of 4-connected runs), from the segment clipped in double.
    // The margins keep every pixel of a step left out (and the corners next
    // to it) outside the image.
    double lo_u = std::max(ua, -8.0), hi_u = std::min(ub, static_cast<double>(umax) + 8.0);
    if (du > 0 && dv != 0) {
        const double t0 = u_at(ua, va, ub, vb, -8.0), t1 = u_at(ua, va, ub, vb, static_cast<double>(vmax) + 8.0);
        lo_u = std::max(lo_u, std::min(t0, t1));
        hi_u = std::min(hi_u, std::max(t0, t1));
    } else if (!(va >= -8.0 && va <= static_cast<double>(vmax) + 8.0)) {
        return;
    }
    if (lo_u > hi_u + 1.0) return;

    if (mode == LineMode::kCrossed) {
        const i64 u0 = std::max<i64>(clamp_to(std::floor(lo_u + 0.5) - 4, -16, umax + 16), clamp_to(std::floor(ua + 0.5), -16, umax + 16));
        const i64 u1 = std::min<i64>(clamp_to(std::floor(hi_u + 0.5) + 4, -16, umax + 16), clamp_to(std::floor(ub + 0.5), -16, umax + 16));
        auto v_at = [&](double u) { return du > 0 ? lerp(ua, va, ub, vb, u) : va; };
        for (i64 u = u0; u <= u1; ++u) {
            const double cl = static_cast<double>(u) - 0.5, cr = static_cast<double>(u) + 0.5;
            const double ul = std::max(ua, cl);
            const bool right_open = ub >= cr;
            const double ur = right_open ? cr : ub;
            if (ul > ur || (right_open && ul >= ur && du > 0)) continue;
            const double vl = v_at(ul), vr = v_at(ur);
            double vlow, vhigh;
            bool high_open = false;
            if (dv == 0 || du == 0) {
                vlow = vhigh = va;
            } else if (dv > 0) {
                vlow = vl;
                vhigh = vr;
                high_open = right_open;
            } else {
                vlow = vr;
                vhigh = vl;
            }
            const double r0 = std::floor(vlow + 0.5);
            const double r1 = high_open ? std::ceil(vhigh + 0.5) - 1 : std::floor(vhigh + 0.5);
            runs.column(u, clamp_to(r0, -16, vmax + 16), clamp_to(r1, -16, vmax + 16));
        }
        runs.flush();
        return;
    }

    const i64 us = clamp_to(std::floor(ua + 0.5), -16, umax + 16), ue = clamp_to(std::floor(ub + 0.5), -16, umax + 16);
    const i64 c0 = std::max<i64>(us, clamp_to(std::floor(lo_u + 0.5) - 4, -16, umax + 16));
    const i64 c1 = std::min<i64>(ue, clamp_to(std::floor(hi_u + 0.5) + 4, -16, umax + 16));
    if (c0 > c1) return;
    const bool exact = integral(ua) && integral(va) && integral(ub) && integral(vb);
    const i64 iua = exact ? static_cast<i64>(ua) : 0, iva = exact ? static_cast<i64>(va) : 0;
    const i64 idu = exact ? static_cast<i64>(ub) - iua : 0, idv = exact ? static_cast<i64>(vb) - iva : 0;
    // The minor step at major step u.
    auto row_at = [&](i64 u) -> i64 {
        if (exact) {
            if (idu == 0) return iva;
            return iva + static_cast<i64>(floor_div(static_cast<i128>(2) * (u - iua) * idv + idu, static_cast<i128>(2) * idu));
        }
        const double v = du > 0 ? lerp(ua, va, ub, vb, static_cast<double>(u)) : va;
        return clamp_to(std::floor(v + 0.5), -(i64(1) << 40), i64(1) << 40);
    };
    // |distance| of pixel (u, v) from the line, up to a common factor.
    auto off_line = [&](i64 u, i64 v) -> long double {
        if (exact) {
            const i128 f = static_cast<i128>(v - iva) * idu - static_cast<i128>(u - iua) * idv;
            return static_cast<long double>(f < 0 ? -f : f);
        }
        return std::fabs(static_cast<long double>(static_cast<double>(v) - va) * du -
                         static_cast<long double>(static_cast<double>(u) - ua) * dv);
    };
    i64 prev = row_at(c0);
    for (i64 u = c0; u <= c1; ++u) {
        const i64 v = u == c0 ? prev : row_at(u);
        if (u > c0 && v != prev && mode == LineMode::kConnected4) {
            // The corner nearer the line; on a tie the major step first.
            if (off_line(u - 1, v) < off_line(u, prev)) runs.pixel(u - 1, v);
            else runs.pixel(u, prev);
        }
        runs.pixel(u, v);
        prev = v;
    }
    runs.flush();
}

}  // namespace raster
}  // namespace zenv
