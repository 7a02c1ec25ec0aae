// The polygon rasteriser: for each pixel row, the exact crossings of the ring
// edges with the row's centre line give the open interior of every ring (the
// even-odd rule), and the points of the edges on that line give its boundary.
// A polygon covers its outer ring's interior and boundary less its holes' open
// interiors. Crossings are the rationals x0 + (y - y0)(x1 - x0)/(y1 - y0),
// compared with pixel centres in 128-bit integers, so no pixel depends on
// rounding.

#include "zenv/core/detail/polygon_raster.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <string>

#include "mat_internal.h"
#include "parallel.h"
#include "zenv/core/detail/mat_kernels.h"

namespace zenv {
namespace raster {

namespace {

using i128 = __int128;
using i64 = std::int64_t;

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

i64 floor_div(i128 n, i128 d) {  // d > 0
    i128 q = n / d;
    if ((n % d != 0) && (n < 0)) --q;
    return static_cast<i64>(q);
}

i64 ceil_div(i128 n, i128 d) {  // d > 0
    i128 q = n / d;
    if ((n % d != 0) && (n > 0)) ++q;
    return static_cast<i64>(q);
}

struct Edge {
    i64 x0, y0, x1, y1;  // y0 <= y1
};

// A ring's edges, closing edge included; a repeated last point adds nothing.
std::vector<Edge> edges_of(const Ring& ring) {
    std::vector<Edge> out;
    const size_t n = ring.size();
    if (n == 0) return out;
    for (size_t i = 0; i < n; ++i) {
        const IntPoint& a = ring[i];
        const IntPoint& b = ring[(i + 1) % n];
        Edge e{a.x, a.y, b.x, b.y};
        if (e.y0 > e.y1) {
            std::swap(e.x0, e.x1);
            std::swap(e.y0, e.y1);
        }
        out.push_back(e);
    }
    return out;
}

struct PreparedRing {
    std::vector<Edge> edges;
    i64 ymin = 0, ymax = -1;
};

PreparedRing prepare(const Ring& ring) {
    PreparedRing r;
    r.edges = edges_of(ring);
    if (!ring.empty()) {
        r.ymin = r.ymax = ring[0].y;
        for (const IntPoint& p : ring) {
            r.ymin = std::min<i64>(r.ymin, p.y);
            r.ymax = std::max<i64>(r.ymax, p.y);
        }
    }
    return r;
}

// Pixels of row y strictly inside the ring (by the even-odd rule) and those on
// its boundary, within columns [xlo, xhi].
void ring_row(const PreparedRing& r, i64 y, i64 xlo, i64 xhi, Spans* inside, Spans* boundary) {
    if (y < r.ymin || y > r.ymax) return;
    // Crossings as rationals num / den with den > 0, for edges with y0 <= y < y1
    // (half-open: a vertex on the line counts once, horizontal edges never).
    std::vector<std::pair<i128, i128>> xs;
    for (const Edge& e : r.edges) {
        if (e.y0 == e.y1) {
            if (e.y0 == y && boundary) boundary->add(std::max<i64>(std::min(e.x0, e.x1), xlo), std::min<i64>(std::max(e.x0, e.x1), xhi));
            continue;
        }
        if (y < e.y0 || y > e.y1) continue;
        const i128 den = e.y1 - e.y0;
        const i128 num = static_cast<i128>(e.x0) * den + static_cast<i128>(y - e.y0) * (e.x1 - e.x0);
        if (boundary && num % den == 0) {
            const i64 x = static_cast<i64>(num / den);
            if (x >= xlo && x <= xhi) boundary->add(x, x);
        }
        if (y < e.y1) xs.emplace_back(num, den);
    }
    if (!inside || xs.size() < 2) return;
    std::sort(xs.begin(), xs.end(), [](const std::pair<i128, i128>& a, const std::pair<i128, i128>& b) {
        return a.first * b.second < b.first * a.second;
    });
    for (size_t i = 0; i + 1 < xs.size(); i += 2) {
        // Integers strictly between the two crossings.
        const i64 lo = floor_div(xs[i].first, xs[i].second) + 1;
        const i64 hi = ceil_div(xs[i + 1].first, xs[i + 1].second) - 1;
        inside->add(std::max<i64>(lo, xlo), std::min<i64>(hi, xhi));
    }
}

struct PreparedPolygon {
    PreparedRing outer;
    std::vector<PreparedRing> holes;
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
    i64 ymin = INT64_MAX, ymax = INT64_MIN;
    for (const Polygon& p : polygons) {
        PreparedPolygon q;
        q.outer = prepare(p.outer);
        if (p.outer.empty()) continue;
        for (const Ring& h : p.holes) q.holes.push_back(prepare(h));
        ymin = std::min(ymin, q.outer.ymin);
        ymax = std::max(ymax, q.outer.ymax);
        prepared.push_back(std::move(q));
    }
    if (prepared.empty()) return;
    const i64 xlo = x, xhi = i64(x) + width - 1;
    const i64 y0 = std::max<i64>(ymin, y), y1 = std::min<i64>(ymax, i64(y) + height - 1);
    if (y0 > y1) return;
    const i64 rows = y1 - y0 + 1;
    const i64 per_stripe = 8;
    const i64 stripes = (rows + per_stripe - 1) / per_stripe;
    detail::parallel_run(0, stripes, stripes, [&](i64 lo, i64 hi) {
        for (i64 r = y0 + lo * per_stripe; r < std::min(y1 + 1, y0 + hi * per_stripe); ++r) {
            Spans row;
            for (const PreparedPolygon& p : prepared) {
                Spans s = polygon_row(p, r, xlo, xhi);
                row.v.insert(row.v.end(), s.v.begin(), s.v.end());
            }
            row.normalise();
            for (const auto& s : row.v) emit(static_cast<int>(r), static_cast<int>(s.first), static_cast<int>(s.second + 1));
        }
    });
}

void write_mask(const std::vector<Polygon>& polygons, Mat& mask, uchar value) {
    static const char kFunc[] = "zenv::raster::write_mask";
    if (mask.type() != 0 || mask.own_dims() != 2)
        detail::bad_argument("The mask must be a two-dimensional 8UC1 array", kFunc, "zenv/src/polygon_raster.cpp",
                             __LINE__);
    if (mask.empty()) return;
    detail::check_storage(mask, kFunc);
    row_spans(polygons, mask.cols, mask.rows, [&](int y, int x0, int x1) {
        std::memset(mask.data + static_cast<size_t>(y) * mask.step.buf[0] + static_cast<size_t>(x0), value,
                    static_cast<size_t>(x1 - x0));
    });
}

}  // namespace raster
}  // namespace zenv
