// The polygon rasteriser: for each pixel row, the exact crossings of the ring
// edges with the row's centre line give the open interior of every ring (the
// even-odd rule), and the points of the edges on that line give its boundary.
// A polygon covers its outer ring's interior and boundary less its holes' open
// interiors. Vertices are fixed-point integers (shift 0 for integer rings, 20
// bits for rings of doubles); crossings are the rationals
// x0 + (Y - y0)(x1 - x0)/(y1 - y0) in fixed units, compared with pixel centres
// in 128-bit integers, so no pixel depends on rounding. Ellipses and their
// sectors give each row's span in closed form.
//
// Work: the edges of every ring go into one table sorted once by the first
// pixel row they reach (an edge that reaches none is dropped); a stripe of
// rows sweeps down it keeping the edges that reach the current row, so each
// edge is looked at on its own rows only, and a row's work is its crossings
// and runs. Ellipses are kept the same way.

#include "zenv/core/detail/polygon_raster.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <mutex>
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

// ---- runs of a row -------------------------------------------------------------

using Span = std::pair<i64, i64>;

// Integer runs [a, b] (both included), sorted and disjoint after normalise().
struct Spans {
    std::vector<Span> v;

    void add(i64 a, i64 b) {
        if (a <= b) v.emplace_back(a, b);
    }
    // Sorts and merges runs that overlap or touch, in place.
    void normalise() {
        const auto by_first = [](const Span& p, const Span& q) { return p.first < q.first; };
        if (!std::is_sorted(v.begin(), v.end(), by_first)) std::sort(v.begin(), v.end(), by_first);
        merge();
    }
    // Merges the runs, sorted by their first pixel, that overlap or touch.
    void merge() {
        if (v.size() < 2) return;
        size_t n = 0;
        for (size_t i = 1; i < v.size(); ++i) {
            if (v[i].first <= v[n].second + 1) v[n].second = std::max(v[n].second, v[i].second);
            else v[++n] = v[i];
        }
        v.resize(n + 1);
    }
};

// out = a minus b, both normalised.
void subtract(const Spans& a, const Spans& b, Spans* out) {
    out->v.clear();
    size_t j = 0;
    for (auto s : a.v) {
        i64 lo = s.first;
        const i64 hi = s.second;
        while (j < b.v.size() && b.v[j].second < lo) ++j;
        size_t k = j;
        while (lo <= hi && k < b.v.size() && b.v[k].first <= hi) {
            if (b.v[k].first > lo) out->add(lo, b.v[k].first - 1);
            lo = std::max(lo, b.v[k].second + 1);
            ++k;
        }
        if (lo <= hi) out->add(lo, hi);
    }
}

i128 floor_div(i128 n, i128 d) {  // d > 0
    if (n == static_cast<i64>(n) && d == static_cast<i64>(d)) {  // one 64-bit division
        const i64 a = static_cast<i64>(n), b = static_cast<i64>(d);
        const i64 q = a / b;
        return q - ((a % b != 0) && (a < 0));
    }
    i128 q = n / d;
    if ((n % d != 0) && (n < 0)) --q;
    return q;
}

i64 clamp64(i128 v) {
    if (v > INT64_MAX / 4) return INT64_MAX / 4;
    if (v < INT64_MIN / 4) return INT64_MIN / 4;
    return static_cast<i64>(v);
}

// ---- the edge table ------------------------------------------------------------

struct FixedPoint {
    i64 x, y;
};

// An edge that reaches at least one pixel row of the window.
struct RowEdge {
    i64 x0, y0, x1, y1;  // fixed units, y0 <= y1
    i64 first, last;     // the pixel rows it reaches, within the window
    int ring;
};

struct RingInfo {
    int polygon;
    int shift;
    bool hole;
};

// A crossing at num / den fixed units (den > 0), kept as its floor q and
// remainder r (num = q den + r) so that two crossings compare without
// overflow, and the ring it belongs to.
struct Crossing {
    i128 q;
    i64 den;
    i64 r;
    int ring;
};

bool before(const Crossing& a, const Crossing& b) {
    if (a.q != b.q) return a.q < b.q;
    return static_cast<i128>(a.r) * b.den < static_cast<i128>(b.r) * a.den;
}

bool ring_then_x(const Crossing& a, const Crossing& b) { return a.ring != b.ring ? a.ring < b.ring : before(a, b); }

// Boundary pixels [a, b] of a ring on a row, the ring and a (as a - xlo, of
// the window's columns) in one key to sort by.
struct RingSpan {
    std::uint64_t key;
    i64 b;

    RingSpan(int ring, i64 a, i64 b_, i64 xlo)
        : key((static_cast<std::uint64_t>(ring) << 32) | static_cast<std::uint64_t>(a - xlo)), b(b_) {}
    int ring() const { return static_cast<int>(key >> 32); }
    i64 a(i64 xlo) const { return xlo + static_cast<i64>(key & 0xffffffffu); }
    bool operator<(const RingSpan& o) const { return key < o.key; }
};

// The rings of the polygons, as the edges that reach the rows [ylo, yhi].
struct EdgeTable {
    i64 ylo, yhi;
    std::vector<RowEdge> edges;
    std::vector<RingInfo> rings;
    int polygons = 0;
    i64 row0 = INT64_MAX, row1 = INT64_MIN;  // rows the outer rings reach (unclipped)

    // A ring's edges, closing edge included; a repeated last point adds
    // nothing.
    void add_ring(const std::vector<FixedPoint>& ring, int shift, bool hole) {
        const size_t n = ring.size();
        const int id = static_cast<int>(rings.size());
        if (edges.capacity() < edges.size() + n) edges.reserve(std::max(edges.size() + n, 2 * edges.capacity()));
        rings.push_back(RingInfo{polygons, shift, hole});
        i64 ymin = n ? ring[0].y : 0, ymax = n ? ring[0].y : -1;
        for (size_t i = 0; i < n; ++i) {
            const FixedPoint& a = ring[i];
            const FixedPoint& b = ring[(i + 1) % n];
            RowEdge e{a.x, a.y, b.x, b.y, 0, 0, id};
            if (e.y0 > e.y1) {
                std::swap(e.x0, e.x1);
                std::swap(e.y0, e.y1);
            }
            ymin = std::min(ymin, a.y);
            ymax = std::max(ymax, a.y);
            // Rows ceil(y0 / unit) .. floor(y1 / unit), by arithmetic shifts.
            e.first = std::max(ylo, -((-e.y0) >> shift));
            e.last = std::min(yhi, e.y1 >> shift);
            if (e.first <= e.last) edges.push_back(e);
        }
        if (!hole && n) {
            row0 = std::min(row0, -((-ymin) >> shift));
            row1 = std::max(row1, ymax >> shift);
        }
    }

    void add_polygon(const std::vector<FixedPoint>& outer, const std::vector<std::vector<FixedPoint>>& holes,
                     int shift) {
        add_ring(outer, shift, false);
        for (const auto& h : holes) add_ring(h, shift, true);
        ++polygons;
    }
};

// Sorts keys whose low 32 bits are distinct: by their high 32 bits in two
// stable passes of 16 bits where there are many (a pass whose digit is the
// same for all is skipped), else by comparison.
void sort_keys(std::vector<std::uint64_t>* keys) {
    const size_t n = keys->size();
    if (n < (size_t(1) << 14)) {
        std::sort(keys->begin(), keys->end());
        return;
    }
    std::vector<std::uint64_t> other(n);
    std::vector<size_t> start(65537);
    for (int shift = 32; shift < 64; shift += 16) {
        std::fill(start.begin(), start.end(), 0);
        for (std::uint64_t k : *keys) ++start[((k >> shift) & 0xffff) + 1];
        if (std::find(start.begin(), start.end(), n) != start.end()) continue;
        for (size_t d = 1; d < start.size(); ++d) start[d] += start[d - 1];
        for (std::uint64_t k : *keys) other[start[(k >> shift) & 0xffff]++] = k;
        keys->swap(other);
    }
}

// Items with rows [first, last], sorted by first, with the greatest last row
// of each block of kBlock, so that a stripe finds the items alive at its first
// row by looking only at the blocks that hold one.
template <class T>
struct RowSchedule {
    static constexpr size_t kBlock = 64;
    std::vector<T> items;
    std::vector<i64> block_last;

    // Sorts the items (first rows from ylo on) where they are not in order,
    // and indexes their blocks.
    void build(i64 ylo) {
        const auto by_first = [](const T& a, const T& b) { return a.first < b.first; };
        if (!std::is_sorted(items.begin(), items.end(), by_first)) sort_items(ylo);
        block_last.assign((items.size() + kBlock - 1) / kBlock, INT64_MIN);
        for (size_t k = 0; k < items.size(); ++k)
            block_last[k / kBlock] = std::max(block_last[k / kBlock], items[k].last);
    }
    void sort_items(i64 ylo) {
        std::vector<std::uint64_t> keys(items.size());
        for (size_t k = 0; k < items.size(); ++k)
            keys[k] = (static_cast<std::uint64_t>(items[k].first - ylo) << 32) | static_cast<std::uint64_t>(k);
        sort_keys(&keys);
        std::vector<T> sorted;
        sorted.reserve(items.size());
        for (std::uint64_t key : keys) sorted.push_back(items[static_cast<size_t>(key & 0xffffffffu)]);
        items.swap(sorted);
    }
    // The items alive at row lo that start before it, into `alive`; returns
    // the index of the first item starting at lo or later.
    size_t alive_at(i64 lo, std::vector<size_t>* alive) const {
        const size_t next = static_cast<size_t>(
            std::partition_point(items.begin(), items.end(), [lo](const T& t) { return t.first < lo; }) -
            items.begin());
        for (size_t b = 0; b * kBlock < next; ++b) {
            if (block_last[b] < lo) continue;
            for (size_t k = b * kBlock; k < std::min(next, (b + 1) * kBlock); ++k)
                if (items[k].last >= lo) alive->push_back(k);
        }
        return next;
    }
};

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


// ---- the sweep -----------------------------------------------------------------

struct RowEllipse {
    PreparedEllipse e;
    i64 first, last;
};

// What one stripe reuses from row to row.
struct Scratch {
    std::vector<size_t> edges, ellipses;  // alive on the current row
    std::vector<Crossing> xs;
    std::vector<RingSpan> bs;
    Spans covered, in, edge, cut, rest, row;
};

// The pixels strictly between the crossings of a ring taken in pairs.
void inside_of(const Crossing* xs, size_t n, int shift, i64 xlo, i64 xhi, Spans* out) {
    // With a crossing at (q + r / den) / 2^shift pixels (0 <= r < den): its
    // floor is q >> shift, its ceiling that plus one unless it is a whole
    // pixel.
    for (size_t i = 0; i + 1 < n; i += 2) {
        const Crossing &a = xs[i], &b = xs[i + 1];
        const i128 lo = (a.q >> shift) + 1;
        const i128 hi = (b.r == 0 ? -((-b.q) >> shift) : (b.q >> shift) + 1) - 1;
        out->add(std::max<i64>(clamp64(lo), xlo), std::min<i64>(clamp64(hi), xhi));
    }
}

// The crossings (edges with y0 <= Y < y1: a vertex on the line counts once,
// horizontal edges never) and boundary pixels of the alive edges on row y.
void edges_on_row(const std::vector<RowEdge>& edges, const std::vector<RingInfo>& rings, const std::vector<size_t>& alive,
                  i64 y, i64 xlo, i64 xhi, Scratch* s) {
    s->xs.clear();
    s->bs.clear();
    for (size_t k : alive) {
        const RowEdge& e = edges[k];
        const int shift = rings[static_cast<size_t>(e.ring)].shift;
        const i128 unit = i128(1) << shift;
        const i64 Y = y * (i64(1) << shift);
        if (e.y0 == e.y1) {
            const i64 lo = -((-std::min(e.x0, e.x1)) >> shift), hi = std::max(e.x0, e.x1) >> shift;
            const i64 a = std::max(lo, xlo), b = std::min(hi, xhi);
            if (a <= b) s->bs.emplace_back(e.ring, a, b, xlo);
            continue;
        }
        // The crossing num / den in fixed units, q + r / den (an upright
        // edge's at x0).
        const i64 den = e.y1 - e.y0;
        i128 q = e.x0;
        i64 r = 0;
        if (e.x0 != e.x1) {
            const i128 num = static_cast<i128>(e.x0) * den + static_cast<i128>(Y - e.y0) * (e.x1 - e.x0);
            q = floor_div(num, den);
            r = static_cast<i64>(num - q * den);
        }
        if (r == 0 && (q & (unit - 1)) == 0) {  // on a pixel centre
            const i128 x = q >> shift;
            if (x >= xlo && x <= xhi) s->bs.emplace_back(e.ring, static_cast<i64>(x), static_cast<i64>(x), xlo);
        }
        if (Y < e.y1) s->xs.push_back(Crossing{q, den, r, e.ring});
    }
    std::sort(s->xs.begin(), s->xs.end(), ring_then_x);
    std::sort(s->bs.begin(), s->bs.end());
}

// The covered runs of the polygons on row y, into s->row: per polygon, its
// outer ring's interior and boundary less the open interiors of its holes.
void polygons_on_row(const std::vector<RingInfo>& rings, i64 xlo, i64 xhi, Scratch* s) {
    size_t i = 0, j = 0;
    int polygon = -1;
    auto flush = [&] {
        s->row.v.insert(s->row.v.end(), s->covered.v.begin(), s->covered.v.end());
        s->covered.v.clear();
    };
    while (i < s->xs.size() || j < s->bs.size()) {
        const int ring =
            std::min(i < s->xs.size() ? s->xs[i].ring : INT_MAX, j < s->bs.size() ? s->bs[j].ring() : INT_MAX);
        size_t i2 = i, j2 = j;
        while (i2 < s->xs.size() && s->xs[i2].ring == ring) ++i2;
        while (j2 < s->bs.size() && s->bs[j2].ring() == ring) ++j2;
        const RingInfo& info = rings[static_cast<size_t>(ring)];
        if (info.polygon != polygon) {
            flush();
            polygon = info.polygon;
        }
        if (!info.hole) {
            // Both parts come sorted by their first pixel.
            inside_of(s->xs.data() + i, i2 - i, info.shift, xlo, xhi, &s->covered);
            const size_t inside = s->covered.v.size();
            for (size_t k = j; k < j2; ++k) s->covered.v.emplace_back(s->bs[k].a(xlo), s->bs[k].b);
            std::inplace_merge(s->covered.v.begin(), s->covered.v.begin() + static_cast<std::ptrdiff_t>(inside),
                               s->covered.v.end(), [](const Span& p, const Span& q) { return p.first < q.first; });
            s->covered.merge();
        } else if (!s->covered.v.empty()) {
            s->in.v.clear();
            inside_of(s->xs.data() + i, i2 - i, info.shift, xlo, xhi, &s->in);
            if (!s->in.v.empty()) {
                s->in.normalise();
                s->edge.v.clear();
                for (size_t k = j; k < j2; ++k) s->edge.v.emplace_back(s->bs[k].a(xlo), s->bs[k].b);
                s->edge.merge();
                subtract(s->in, s->edge, &s->cut);
                subtract(s->covered, s->cut, &s->rest);
                std::swap(s->covered.v, s->rest.v);
            }
        }
        i = i2;
        j = j2;
    }
    flush();
}

// Drops the alive items whose last row lies above y.
template <class T>
void retire(const std::vector<T>& items, i64 y, std::vector<size_t>* alive) {
    alive->erase(std::remove_if(alive->begin(), alive->end(), [&](size_t k) { return items[k].last < y; }),
                 alive->end());
}

// Everything a sweep of the rows needs: the edges and ellipses by first row,
// the rings, the columns and the rows that may hold a pixel.
struct Sweep {
    RowSchedule<RowEdge> edges;
    RowSchedule<RowEllipse> ellipses;
    std::vector<RingInfo> rings;
    i64 xlo = 0, xhi = -1, y0 = 0, y1 = -1;
    detail::Work work = detail::Work::ops(0);

    Sweep(EdgeTable table, const std::vector<PreparedEllipse>& prepared, i64 x_lo, i64 x_hi)
        : rings(std::move(table.rings)), xlo(x_lo), xhi(x_hi) {
        const i64 ylo = table.ylo, yhi = table.yhi;
        i64 ymin = table.row0, ymax = table.row1;
        // An ellipse takes part on the rows of its height, widened by a
        // margin for the rounding of that height (its rows' own test decides).
        for (const PreparedEllipse& e : prepared) {
            const double lo = std::ceil(e.cy - e.half_height), hi = std::floor(e.cy + e.half_height);
            ymin = std::min<i64>(ymin, static_cast<i64>(std::max(lo, ylo - 1.0)));
            ymax = std::max<i64>(ymax, static_cast<i64>(std::min(hi, yhi + 1.0)));
            const double margin = 2 + (std::fabs(e.cy) + e.half_height) * 0x1p-40;
            const double wlo = std::floor(e.cy - e.half_height - margin), whi = std::ceil(e.cy + e.half_height + margin);
            RowEllipse r{e, static_cast<i64>(std::max(wlo, ylo - 1.0)), static_cast<i64>(std::min(whi, yhi + 1.0))};
            r.first = std::max(r.first, ylo);
            r.last = std::min(r.last, yhi);
            if (r.first <= r.last) ellipses.items.push_back(r);
        }
        y0 = std::max<i64>(ymin, ylo);
        y1 = std::min<i64>(ymax, yhi);
        if (y0 > y1) return;
        edges.items = std::move(table.edges);
        edges.build(ylo);
        ellipses.build(ylo);
        // Each row: its crossings (sorted), then the caller's spans (about a
        // byte per pixel).
        double crossings = 0, ellipse_rows = 0;
        for (const RowEdge& e : edges.items) crossings += static_cast<double>(std::min(e.last, y1) - std::max(e.first, y0) + 1);
        for (const RowEllipse& e : ellipses.items)
            ellipse_rows += static_cast<double>(std::min(e.last, y1) - std::max(e.first, y0) + 1);
        const double rows = static_cast<double>(y1 - y0 + 1);
        work = detail::Work::ops(rows * 20 + crossings * 12 + ellipse_rows * 20) +
               detail::Work::bytes(rows * static_cast<double>(xhi - xlo + 1));
    }

    bool empty() const { return y0 > y1; }

    // Rows [lo, hi) in order: out(y, x0, x1) for each maximal run x0 .. x1 - 1.
    template <class Out>
    void run(i64 lo, i64 hi, Out&& out) const {
        Scratch s;
        size_t next_edge = edges.alive_at(lo, &s.edges);
        size_t next_ellipse = ellipses.alive_at(lo, &s.ellipses);
        for (i64 y = lo; y < hi; ++y) {
            while (next_edge < edges.items.size() && edges.items[next_edge].first <= y) s.edges.push_back(next_edge++);
            while (next_ellipse < ellipses.items.size() && ellipses.items[next_ellipse].first <= y)
                s.ellipses.push_back(next_ellipse++);
            retire(edges.items, y, &s.edges);
            retire(ellipses.items, y, &s.ellipses);
            if (s.edges.empty() && s.ellipses.empty()) continue;
            s.row.v.clear();
            if (!s.edges.empty()) {
                edges_on_row(edges.items, rings, s.edges, y, xlo, xhi, &s);
                polygons_on_row(rings, xlo, xhi, &s);
            }
            for (size_t k : s.ellipses) ellipse_row(ellipses.items[k].e, y, xlo, xhi, &s.row);
            s.row.normalise();
            for (const auto& r : s.row.v) out(static_cast<int>(y), static_cast<int>(r.first), static_cast<int>(r.second + 1));
        }
    }
};

void run_rows(const Sweep& sweep, const std::function<void(int y, int x0, int x1)>& emit) {
    if (sweep.empty()) return;
    detail::parallel_run(sweep.y0, sweep.y1 + 1, sweep.work, [&](i64 lo, i64 hi) { sweep.run(lo, hi, emit); });
}

// The runs of every stripe, concatenated in the order of their rows.
std::vector<RowRun> collect_rows(const Sweep& sweep) {
    std::vector<RowRun> out;
    if (sweep.empty()) return out;
    std::mutex lock;
    std::vector<std::pair<i64, std::vector<RowRun>>> parts;
    detail::parallel_run(sweep.y0, sweep.y1 + 1, sweep.work, [&](i64 lo, i64 hi) {
        std::vector<RowRun> runs;
        sweep.run(lo, hi, [&](int y, int x0, int x1) { runs.push_back(RowRun{y, x0, x1}); });
        std::lock_guard<std::mutex> hold(lock);
        parts.emplace_back(lo, std::move(runs));
    });
    std::sort(parts.begin(), parts.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    size_t n = 0;
    for (const auto& p : parts) n += p.second.size();
    out.reserve(n);
    for (const auto& p : parts) out.insert(out.end(), p.second.begin(), p.second.end());
    return out;
}

void add_int(const Polygon& p, EdgeTable* table) {
    if (p.outer.empty()) return;
    std::vector<std::vector<FixedPoint>> holes;
    holes.reserve(p.holes.size());
    for (const Ring& h : p.holes) holes.push_back(fixed_of(h));
    table->add_polygon(fixed_of(p.outer), holes, 0);
}

void add_real(const RealPolygon& p, i64 xhi, i64 yhi, EdgeTable* table) {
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
        add_int(ip, table);
        return;
    }
    std::vector<FixedPoint> outer = fixed_of(p.outer, xhi, yhi);
    if (outer.empty()) return;
    std::vector<std::vector<FixedPoint>> holes;
    for (const RealRing& h : p.holes) {
        std::vector<FixedPoint> r = fixed_of(h, xhi, yhi);
        if (!r.empty()) holes.push_back(std::move(r));
    }
    table->add_polygon(outer, holes, kRealShift);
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

namespace {

EdgeTable polygon_table(const std::vector<Polygon>& polygons, int y, int height) {
    EdgeTable table{y, i64(y) + height - 1, {}, {}};
    for (const Polygon& p : polygons) add_int(p, &table);
    return table;
}

Sweep area_sweep(const Area& area, int x, int y, int width, int height) {
    const i64 xhi = i64(x) + width - 1, yhi = i64(y) + height - 1;
    EdgeTable table{y, yhi, {}, {}};
    for (const Polygon& p : area.polygons) add_int(p, &table);
    for (const RealPolygon& p : area.real_polygons) add_real(p, xhi, yhi, &table);
    std::vector<PreparedEllipse> ellipses;
    for (const EllipseArea& e : area.ellipses) {
        PreparedEllipse pe;
        RealPolygon segment;
        if (!prepare_ellipse(e, &pe, &segment)) continue;
        if (pe.degenerate) add_real(segment, xhi, yhi, &table);
        else ellipses.push_back(pe);
    }
    return Sweep(std::move(table), ellipses, x, xhi);
}

}  // namespace

void row_spans(const std::vector<Polygon>& polygons, int width, int height,
               const std::function<void(int y, int x0, int x1)>& emit) {
    if (width <= 0 || height <= 0) return;
    window_spans(polygons, 0, 0, width, height, emit);
}

void window_spans(const std::vector<Polygon>& polygons, int x, int y, int width, int height,
                  const std::function<void(int y, int x0, int x1)>& emit) {
    if (width <= 0 || height <= 0 || polygons.empty()) return;
    run_rows(Sweep(polygon_table(polygons, y, height), {}, x, i64(x) + width - 1), emit);
}

void row_spans(const Area& area, int width, int height, const std::function<void(int y, int x0, int x1)>& emit) {
    window_spans(area, 0, 0, width, height, emit);
}

void window_spans(const Area& area, int x, int y, int width, int height,
                  const std::function<void(int y, int x0, int x1)>& emit) {
    if (width <= 0 || height <= 0 || area.empty()) return;
    run_rows(area_sweep(area, x, y, width, height), emit);
}

std::vector<RowRun> window_runs(const std::vector<Polygon>& polygons, int x, int y, int width, int height) {
    if (width <= 0 || height <= 0 || polygons.empty()) return {};
    return collect_rows(Sweep(polygon_table(polygons, y, height), {}, x, i64(x) + width - 1));
}

std::vector<RowRun> window_runs(const Area& area, int x, int y, int width, int height) {
    if (width <= 0 || height <= 0 || area.empty()) return {};
    return collect_rows(area_sweep(area, x, y, width, height));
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
