// The polygon rasteriser: for each pixel row, the exact crossings of the ring
// edges with the row's centre line give the open interior of every ring (the
// even-odd rule), and the points of the edges on that line give its boundary.
// A polygon covers its outer ring's interior and boundary less its holes' open
// interiors. Vertices are fixed-point integers (shift 0 for integer rings, 20
// bits for rings of doubles); crossings are the rationals
// x0 + (Y - y0)(x1 - x0)/(y1 - y0) in fixed units, compared with pixel centres
// in 128-bit integers, so no pixel depends on rounding. Ellipses and their
// sectors give each row's span in closed form.

#include "zenv/core/detail/polygon_raster.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>

#include "core/mat/mat_internal.h"
#include "core/parallel/parallel.h"
#include "zenv/core/detail/mat_kernels.h"

namespace zenv {
namespace raster {

namespace {

using i128 = __int128;
using i64 = std::int64_t;

constexpr int kRealShift = 20;  // rings of doubles on a grid of 2^-20 px

// Integer runs [a, b] (both included), sorted and disjoint after normalise().
struct Spans {
    std::vector<std::pair<i64, i64>> v;

    void add(i64 a, i64 b) {
        if (a <= b) v.emplace_back(a, b);
    }
    void normalise() {
        std::sort(v.begin(), v.end());
        std::vector<std::pair<i64, i64>> out;
        for (const auto& s : v) {
            if (!out.empty() && s.first <= out.back().second + 1) out.back().second = std::max(out.back().second, s.second);
            else out.push_back(s);
        }
        v.swap(out);
    }
};

// a minus b, both normalised.
Spans subtract(const Spans& a, const Spans& b) {
    Spans out;
    size_t j = 0;
    for (auto s : a.v) {
        i64 lo = s.first;
        const i64 hi = s.second;
        while (j < b.v.size() && b.v[j].second < lo) ++j;
        size_t k = j;
        while (lo <= hi && k < b.v.size() && b.v[k].first <= hi) {
            if (b.v[k].first > lo) out.add(lo, b.v[k].first - 1);
            lo = std::max(lo, b.v[k].second + 1);
            ++k;
        }
        if (lo <= hi) out.add(lo, hi);
    }
    return out;
}

Spans unite(Spans a, const Spans& b) {
    a.v.insert(a.v.end(), b.v.begin(), b.v.end());
    a.normalise();
    return a;
}

i128 floor_div(i128 n, i128 d) {  // d > 0
    i128 q = n / d;
    if ((n % d != 0) && (n < 0)) --q;
    return q;
}

i128 ceil_div(i128 n, i128 d) {  // d > 0
    i128 q = n / d;
    if ((n % d != 0) && (n > 0)) ++q;
    return q;
}

i64 clamp64(i128 v) {
    if (v > INT64_MAX / 4) return INT64_MAX / 4;
    if (v < INT64_MIN / 4) return INT64_MIN / 4;
    return static_cast<i64>(v);
}

struct Edge {
    i64 x0, y0, x1, y1;  // fixed units, y0 <= y1
};

struct FixedPoint {
    i64 x, y;
};

// A crossing at num / den fixed units (den > 0), kept with its floor and
// remainder so that two crossings compare without overflow.
struct Crossing {
    i128 num;
    i64 den;
    i128 q;
    i64 r;
};

bool before(const Crossing& a, const Crossing& b) {
    if (a.q != b.q) return a.q < b.q;
    return static_cast<i128>(a.r) * b.den < static_cast<i128>(b.r) * a.den;
}

struct PreparedRing {
    std::vector<Edge> edges;
    int shift = 0;
    i64 ymin = 0, ymax = -1;  // fixed units
};

// A ring's edges, closing edge included; a repeated last point adds nothing.
PreparedRing prepare(const std::vector<FixedPoint>& ring, int shift) {
    PreparedRing r;
    r.shift = shift;
    const size_t n = ring.size();
    if (n == 0) return r;
    r.edges.reserve(n);
    r.ymin = r.ymax = ring[0].y;
    for (size_t i = 0; i < n; ++i) {
        const FixedPoint& a = ring[i];
        const FixedPoint& b = ring[(i + 1) % n];
        Edge e{a.x, a.y, b.x, b.y};
        if (e.y0 > e.y1) {
            std::swap(e.x0, e.x1);
            std::swap(e.y0, e.y1);
        }
        r.edges.push_back(e);
        r.ymin = std::min(r.ymin, a.y);
        r.ymax = std::max(r.ymax, a.y);
    }
    return r;
}

// Pixels of row y strictly inside the ring (by the even-odd rule) and those on
// its boundary, within columns [xlo, xhi].
void ring_row(const PreparedRing& r, i64 y, i64 xlo, i64 xhi, Spans* inside, Spans* boundary) {
    const i64 Y = y * (i64(1) << r.shift);
    if (Y < r.ymin || Y > r.ymax) return;
    const i128 unit = i128(1) << r.shift;
    // Crossings for edges with y0 <= Y < y1 (half-open: a vertex on the line
    // counts once, horizontal edges never).
    std::vector<Crossing> xs;
    for (const Edge& e : r.edges) {
        if (e.y0 == e.y1) {
            if (e.y0 == Y && boundary) {
                const i128 lo = ceil_div(std::min(e.x0, e.x1), unit), hi = floor_div(std::max(e.x0, e.x1), unit);
                boundary->add(std::max<i64>(clamp64(lo), xlo), std::min<i64>(clamp64(hi), xhi));
            }
            continue;
        }
        if (Y < e.y0 || Y > e.y1) continue;
        const i64 den = e.y1 - e.y0;
        const i128 num = static_cast<i128>(e.x0) * den + static_cast<i128>(Y - e.y0) * (e.x1 - e.x0);
        const i128 pden = static_cast<i128>(den) * unit;  // crossing in pixels: num / pden
        if (boundary && num % pden == 0) {
            const i128 x = num / pden;
            if (x >= xlo && x <= xhi) boundary->add(static_cast<i64>(x), static_cast<i64>(x));
        }
        if (Y < e.y1) {
            const i128 q = floor_div(num, den);
            xs.push_back(Crossing{num, den, q, static_cast<i64>(num - q * den)});
        }
    }
    if (!inside || xs.size() < 2) return;
    std::sort(xs.begin(), xs.end(), before);
    for (size_t i = 0; i + 1 < xs.size(); i += 2) {
        // Integers strictly between the two crossings.
        const i128 lo = floor_div(xs[i].num, static_cast<i128>(xs[i].den) * unit) + 1;
        const i128 hi = ceil_div(xs[i + 1].num, static_cast<i128>(xs[i + 1].den) * unit) - 1;
        inside->add(std::max<i64>(clamp64(lo), xlo), std::min<i64>(clamp64(hi), xhi));
    }
}

struct PreparedPolygon {
    PreparedRing outer;
    std::vector<PreparedRing> holes;
    i64 row0 = 0, row1 = -1;  // pixel rows the outer ring reaches
};

Spans polygon_row(const PreparedPolygon& p, i64 y, i64 xlo, i64 xhi) {
    Spans in, edge;
    ring_row(p.outer, y, xlo, xhi, &in, &edge);
    Spans covered = unite(in, edge);
    if (covered.v.empty()) return covered;
    for (const PreparedRing& h : p.holes) {
        Spans hin, hedge;
        ring_row(h, y, xlo, xhi, &hin, &hedge);
        if (hin.v.empty()) continue;
        hin.normalise();
        hedge.normalise();
        covered = subtract(covered, subtract(hin, hedge));
    }
    return covered;
}

std::vector<FixedPoint> fixed_of(const Ring& ring) {
    std::vector<FixedPoint> out;
    out.reserve(ring.size());
    for (const IntPoint& p : ring) out.push_back(FixedPoint{p.x, p.y});
    return out;
}

bool integral_ring(const RealRing& ring) {
    for (const RealPoint& p : ring)
        if (!(p.x == std::floor(p.x) && p.y == std::floor(p.y) && std::fabs(p.x) <= 2147483647.0 &&
              std::fabs(p.y) <= 2147483647.0))
            return false;
    return true;
}

bool finite_ring(const RealRing& ring) {
    for (const RealPoint& p : ring)
        if (!std::isfinite(p.x) || !std::isfinite(p.y)) return false;
    return true;
}

// Sutherland-Hodgman against the box [x0, x1] x [y0, y1]. Inside the open box
// the even-odd coverage of the result equals the ring's; what the clip adds
// runs along the box's sides, which lie outside the image.
RealRing clip_ring(const RealRing& ring, double x0, double y0, double x1, double y1) {
    RealRing cur = ring;
    for (int side = 0; side < 4 && !cur.empty(); ++side) {
        auto in = [&](const RealPoint& p) {
            switch (side) {
                case 0: return p.x >= x0;
                case 1: return p.x <= x1;
                case 2: return p.y >= y0;
                default: return p.y <= y1;
            }
        };
        auto cut = [&](const RealPoint& a, const RealPoint& b) {
            const bool vertical = side < 2;
            const double bound = side == 0 ? x0 : side == 1 ? x1 : side == 2 ? y0 : y1;
            const double t = vertical ? (bound - a.x) / (b.x - a.x) : (bound - a.y) / (b.y - a.y);
            RealPoint p{a.x + t * (b.x - a.x), a.y + t * (b.y - a.y)};
            if (vertical) p.x = bound;
            else p.y = bound;
            return p;
        };
        RealRing out;
        out.reserve(cur.size() + 4);
        for (size_t i = 0; i < cur.size(); ++i) {
            const RealPoint& a = cur[i];
            const RealPoint& b = cur[(i + 1) % cur.size()];
            const bool ia = in(a), ib = in(b);
            if (ia) out.push_back(a);
            if (ia != ib) out.push_back(cut(a, b));
        }
        cur.swap(out);
    }
    return cur;
}

// Fixed-point vertices; a ring reaching beyond 2^30 is clipped first to a box
// of that size around the window (its vertices inside stay exact).
std::vector<FixedPoint> fixed_of(const RealRing& ring, i64 xhi, i64 yhi) {
    const double lim = 1073741824.0;
    bool far = false;
    for (const RealPoint& p : ring) far = far || std::fabs(p.x) > lim || std::fabs(p.y) > lim;
    const RealRing clipped =
        far ? clip_ring(ring, -lim, -lim, std::max(lim, xhi + 1.0), std::max(lim, yhi + 1.0)) : ring;
    std::vector<FixedPoint> out;
    out.reserve(clipped.size());
    const double unit = static_cast<double>(i64(1) << kRealShift);
    for (const RealPoint& p : clipped)
        out.push_back(FixedPoint{static_cast<i64>(std::nearbyint(p.x * unit)), static_cast<i64>(std::nearbyint(p.y * unit))});
    return out;
}

PreparedPolygon finish(PreparedPolygon q) {
    const i128 unit = i128(1) << q.outer.shift;
    q.row0 = clamp64(ceil_div(q.outer.ymin, unit));
    q.row1 = clamp64(floor_div(q.outer.ymax, unit));
    return q;
}

// ---- ellipses -------------------------------------------------------------------

struct PreparedEllipse {
    double cx, cy;
    double A, Bk, Cyy, Cy;  // row y: A X^2 + (Bk Y) X + (Cyy Y^2 - 1) <= 0 with X = x - cx, Y = y - cy
    double half_height;
    bool degenerate = false;
    bool circle = false;    // a == b: each row's half-width directly
    double r = 0;
    bool sector = false;
    bool wide = false;      // sweep above pi: the sector is the ellipse less an open wedge
    double g1x, g1y, g2x, g2y;  // wedge half-planes g . (p - c) >= 0
};

bool prepare_ellipse(const EllipseArea& e, PreparedEllipse* out, RealPolygon* segment) {
    if (!std::isfinite(e.cx) || !std::isfinite(e.cy) || !std::isfinite(e.a) || !std::isfinite(e.b) ||
        !std::isfinite(e.cos_angle) || !std::isfinite(e.sin_angle) || !std::isfinite(e.start) || std::isnan(e.sweep))
        return false;
    const double a = std::fabs(e.a), b = std::fabs(e.b);
    const double c = e.cos_angle, s = e.sin_angle;
    const bool whole = !(e.sweep < 2 * 3.141592653589793);
    if (e.sweep < 0) return false;
    if (a == 0 || b == 0 || (!whole && e.sweep == 0)) {
        // A segment (or a point): the points of the degenerate ellipse the
        // sector reaches, centre included for a sector.
        auto at = [&](double t) {
            const double u = a * std::cos(t), v = b * std::sin(t);
            return RealPoint{e.cx + u * c - v * s, e.cy + u * s + v * c};
        };
        segment->outer.clear();
        if (whole) {
            segment->outer = {at(0.0), at(3.141592653589793)};
            if (a == 0) segment->outer = {at(0.5 * 3.141592653589793), at(1.5 * 3.141592653589793)};
        } else if (e.sweep == 0) {
            segment->outer = {RealPoint{e.cx, e.cy}, at(e.start)};
        } else {
            segment->outer = {RealPoint{e.cx, e.cy}, at(e.start), at(e.start + e.sweep)};
        }
        out->degenerate = true;
        return true;
    }
    PreparedEllipse p;
    p.cx = e.cx;
    p.cy = e.cy;
    const double ia2 = 1.0 / (a * a), ib2 = 1.0 / (b * b);
    p.A = c * c * ia2 + s * s * ib2;
    p.Bk = 2.0 * c * s * (ia2 - ib2);
    p.Cyy = s * s * ia2 + c * c * ib2;
    p.half_height = std::sqrt(a * a * s * s + b * b * c * c);
    if (a == b) {
        p.circle = true;
        p.r = a;
        p.half_height = a;
    }
    if (!whole) {
        p.sector = true;
        // q = M (p - c) with M = diag(1/a, 1/b) R^T; the parameter angle of q
        // lies in [start, start + sweep]. Half-plane normals in image space:
        // g = M^T n with n1 = (-sin start, cos start), n2 = (sin end, -cos end).
        const double e0 = e.start, e1 = e.start + e.sweep;
        auto mt = [&](double nx, double ny, double* gx, double* gy) {
            const double ux = nx / a, uy = ny / b;  // diag(1/a, 1/b) n
            *gx = c * ux - s * uy;                  // R ux,uy
            *gy = s * ux + c * uy;
        };
        mt(-std::sin(e0), std::cos(e0), &p.g1x, &p.g1y);
        mt(std::sin(e1), -std::cos(e1), &p.g2x, &p.g2y);
        p.wide = e.sweep > 3.141592653589793;
    }
    *out = p;
    return true;
}

// Integer range of x where alpha * x + beta >= 0 (closed) or > 0 (open).
void half_line(double alpha, double beta, bool open, i64 xlo, i64 xhi, i64* lo, i64* hi) {
    *lo = xlo;
    *hi = xhi;
    if (alpha == 0) {
        if (open ? !(beta > 0) : !(beta >= 0)) *hi = -1;
        return;
    }
    const double t = -beta / alpha;
    if (!std::isfinite(t)) {
        // The bound lies beyond any pixel: all or nothing by the side it leaves.
        const bool all = alpha > 0 ? t < 0 : t > 0;
        if (!all) *hi = -1;
        return;
    }
    if (alpha > 0) {
        const double f = open ? std::floor(t) + 1 : std::ceil(t);
        *lo = static_cast<i64>(std::max(f, -1.0e15));
    } else {
        const double f = open ? std::ceil(t) - 1 : std::floor(t);
        *hi = static_cast<i64>(std::min(f, 1.0e15));
    }
    *lo = std::max<i64>(*lo, xlo);
    *hi = std::min<i64>(*hi, xhi);
}

void ellipse_row(const PreparedEllipse& p, i64 y, i64 xlo, i64 xhi, Spans* out) {
    const double Y = static_cast<double>(y) - p.cy;
    double x0, x1;
    if (p.circle) {
        const double ay = std::fabs(Y);
        if (ay > p.r) return;
        x1 = std::sqrt((p.r - ay) * (p.r + ay));
        x0 = -x1;
    } else {
        const double B = p.Bk * Y, C = p.Cyy * Y * Y - 1.0;
        const double D = B * B - 4.0 * p.A * C;
        if (!(D >= 0)) return;
        const double r = std::sqrt(D);
        // The smaller root by the cancellation-free form.
        if (B >= 0) {
            const double qv = -0.5 * (B + r);
            x0 = qv / p.A;
            x1 = qv != 0 ? C / qv : 0.0;
        } else {
            const double qv = -0.5 * (B - r);
            x1 = qv / p.A;
            x0 = qv != 0 ? C / qv : 0.0;
        }
    }
    if (x0 > x1) std::swap(x0, x1);
    const double lo = std::ceil(p.cx + x0), hi = std::floor(p.cx + x1);
    i64 l = static_cast<i64>(std::max(lo, xlo - 1.0)), h = static_cast<i64>(std::min(hi, xhi + 1.0));
    l = std::max<i64>(l, xlo);
    h = std::min<i64>(h, xhi);
    if (l > h) return;
    if (!p.sector) {
        out->add(l, h);
        return;
    }
    // Half-plane g . (x - cx, Y) >= 0 as alpha x + beta.
    i64 a0, a1, b0, b1;
    if (!p.wide) {
        half_line(p.g1x, -p.g1x * p.cx + p.g1y * Y, false, xlo, xhi, &a0, &a1);
        half_line(p.g2x, -p.g2x * p.cx + p.g2y * Y, false, xlo, xhi, &b0, &b1);
        out->add(std::max({l, a0, b0}), std::min({h, a1, b1}));
        return;
    }
    // Less the open wedge where both are negative.
    half_line(-p.g1x, p.g1x * p.cx - p.g1y * Y, true, xlo, xhi, &a0, &a1);
    half_line(-p.g2x, p.g2x * p.cx - p.g2y * Y, true, xlo, xhi, &b0, &b1);
    const i64 w0 = std::max(a0, b0), w1 = std::min(a1, b1);
    if (w0 > w1) {
        out->add(l, h);
        return;
    }
    out->add(l, std::min(h, w0 - 1));
    out->add(std::max(l, w1 + 1), h);
}

void run_rows(const std::vector<PreparedPolygon>& polygons, const std::vector<PreparedEllipse>& ellipses,
              i64 xlo, i64 xhi, i64 ylo, i64 yhi, const std::function<void(int y, int x0, int x1)>& emit) {
    i64 ymin = INT64_MAX, ymax = INT64_MIN;
    for (const PreparedPolygon& p : polygons) {
        ymin = std::min(ymin, p.row0);
        ymax = std::max(ymax, p.row1);
    }
    for (const PreparedEllipse& e : ellipses) {
        const double lo = std::ceil(e.cy - e.half_height), hi = std::floor(e.cy + e.half_height);
        ymin = std::min<i64>(ymin, static_cast<i64>(std::max(lo, ylo - 1.0)));
        ymax = std::max<i64>(ymax, static_cast<i64>(std::min(hi, yhi + 1.0)));
    }
    const i64 y0 = std::max<i64>(ymin, ylo), y1 = std::min<i64>(ymax, yhi);
    if (y0 > y1) return;
    const i64 rows = y1 - y0 + 1;
    const i64 per_stripe = 8;
    const i64 stripes = (rows + per_stripe - 1) / per_stripe;
    // Each row: every shape's crossings, then the caller's spans (about a
    // byte per pixel).
    const double shapes = static_cast<double>(polygons.size() + ellipses.size());
    const detail::Work work = detail::Work::ops(static_cast<double>(rows) * 20 * shapes) +
                              detail::Work::bytes(static_cast<double>(rows) * static_cast<double>(xhi - xlo + 1));
    detail::parallel_run(0, stripes, stripes, work, [&](i64 lo, i64 hi) {
        for (i64 y = y0 + lo * per_stripe; y < std::min(y1 + 1, y0 + hi * per_stripe); ++y) {
            Spans row;
            for (const PreparedPolygon& p : polygons) {
                if (y < p.row0 || y > p.row1) continue;
                Spans s = polygon_row(p, y, xlo, xhi);
                row.v.insert(row.v.end(), s.v.begin(), s.v.end());
            }
            for (const PreparedEllipse& e : ellipses) ellipse_row(e, y, xlo, xhi, &row);
            row.normalise();
            for (const auto& s : row.v) emit(static_cast<int>(y), static_cast<int>(s.first), static_cast<int>(s.second + 1));
        }
    });
}

void add_int(const Polygon& p, std::vector<PreparedPolygon>* out) {
    if (p.outer.empty()) return;
    PreparedPolygon q;
    q.outer = prepare(fixed_of(p.outer), 0);
    for (const Ring& h : p.holes) q.holes.push_back(prepare(fixed_of(h), 0));
    out->push_back(finish(std::move(q)));
}

void add_real(const RealPolygon& p, i64 xhi, i64 yhi, std::vector<PreparedPolygon>* out) {
    if (p.outer.empty() || !finite_ring(p.outer)) return;
    for (const RealRing& h : p.holes)
        if (!finite_ring(h)) return;
    bool integral = integral_ring(p.outer);
    for (const RealRing& h : p.holes) integral = integral && integral_ring(h);
    if (integral) {
        auto to_int = [](const RealRing& r) {
            Ring out;
            out.reserve(r.size());
            for (const RealPoint& q : r) out.push_back(IntPoint{static_cast<int>(q.x), static_cast<int>(q.y)});
            return out;
        };
        Polygon ip;
        ip.outer = to_int(p.outer);
        for (const RealRing& h : p.holes) ip.holes.push_back(to_int(h));
        add_int(ip, out);
        return;
    }
    PreparedPolygon q;
    q.outer = prepare(fixed_of(p.outer, xhi, yhi), kRealShift);
    if (q.outer.edges.empty()) return;
    for (const RealRing& h : p.holes) {
        PreparedRing r = prepare(fixed_of(h, xhi, yhi), kRealShift);
        if (!r.edges.empty()) q.holes.push_back(std::move(r));
    }
    out->push_back(finish(std::move(q)));
}

}  // namespace

std::vector<Polygon> from_geometry(const lumenfold::geometry::MultiPolygon2i& region) {
    std::vector<Polygon> out;
    out.reserve(region.size());
    auto ring_of = [](const lumenfold::geometry::Ring2i& r) {
        Ring ring;
        ring.reserve(r.size());
        for (const auto& p : r) ring.push_back(IntPoint{p.x, p.y});
        return ring;
    };
    for (const lumenfold::geometry::Polygon2i& p : region) {
        Polygon q;
        q.outer = ring_of(p.outer);
        for (const auto& h : p.inners) q.holes.push_back(ring_of(h));
        out.push_back(std::move(q));
    }
    return out;
}

void row_spans(const std::vector<Polygon>& polygons, int width, int height,
               const std::function<void(int y, int x0, int x1)>& emit) {
    if (width <= 0 || height <= 0) return;
    window_spans(polygons, 0, 0, width, height, emit);
}

void window_spans(const std::vector<Polygon>& polygons, int x, int y, int width, int height,
                  const std::function<void(int y, int x0, int x1)>& emit) {
    if (width <= 0 || height <= 0 || polygons.empty()) return;
    std::vector<PreparedPolygon> prepared;
    prepared.reserve(polygons.size());
    for (const Polygon& p : polygons) add_int(p, &prepared);
    if (prepared.empty()) return;
    run_rows(prepared, {}, x, i64(x) + width - 1, y, i64(y) + height - 1, emit);
}

void row_spans(const Area& area, int width, int height, const std::function<void(int y, int x0, int x1)>& emit) {
    window_spans(area, 0, 0, width, height, emit);
}

void window_spans(const Area& area, int x, int y, int width, int height,
                  const std::function<void(int y, int x0, int x1)>& emit) {
    if (width <= 0 || height <= 0 || area.empty()) return;
    const i64 xlo = x, ylo = y, xhi = i64(x) + width - 1, yhi = i64(y) + height - 1;
    std::vector<PreparedPolygon> prepared;
    prepared.reserve(area.polygons.size() + area.real_polygons.size());
    for (const Polygon& p : area.polygons) add_int(p, &prepared);
    for (const RealPolygon& p : area.real_polygons) add_real(p, xhi, yhi, &prepared);
    std::vector<PreparedEllipse> ellipses;
    for (const EllipseArea& e : area.ellipses) {
        PreparedEllipse pe;
        RealPolygon segment;
        if (!prepare_ellipse(e, &pe, &segment)) continue;
        if (pe.degenerate) add_real(segment, xhi, yhi, &prepared);
        else ellipses.push_back(pe);
    }
    if (prepared.empty() && ellipses.empty()) return;
    run_rows(prepared, ellipses, xlo, xhi, ylo, yhi, emit);
}

namespace {

void check_mask(const Mat& mask) {
    static const char kFunc[] = "zenv::raster::write_mask";
    if (mask.type() != 0 || mask.own_dims() != 2)
        detail::bad_argument("The mask must be a two-dimensional 8UC1 array", kFunc, ZN_SOURCE_FILE,
                             __LINE__);
    if (!mask.empty()) detail::check_storage(mask, kFunc);
}

}  // namespace

void write_mask(const std::vector<Polygon>& polygons, Mat& mask, uchar value) {
    check_mask(mask);
    if (mask.empty()) return;
    row_spans(polygons, mask.cols, mask.rows, [&](int y, int x0, int x1) {
        std::memset(mask.data + static_cast<size_t>(y) * mask.step.buf[0] + static_cast<size_t>(x0), value,
                    static_cast<size_t>(x1 - x0));
    });
}

void write_mask(const Area& area, Mat& mask, uchar value) {
    check_mask(mask);
    if (mask.empty()) return;
    row_spans(area, mask.cols, mask.rows, [&](int y, int x0, int x1) {
        std::memset(mask.data + static_cast<size_t>(y) * mask.step.buf[0] + static_cast<size_t>(x0), value,
                    static_cast<size_t>(x1 - x0));
    });
}

}  // namespace raster
}  // namespace zenv
