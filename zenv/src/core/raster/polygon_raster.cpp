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
// Work: the edges of every ring go into one table (an edge that reaches no
// pixel row is dropped) with the rows each reaches beside it, and an order of
// the table by first row (none where the edges already come so; a counting
// sort where the rows are few for the edges); a stripe of rows sweeps down
// that order keeping the edges that reach the current row, so each edge is
// looked at on its own rows only, and a row's work is its crossings and runs.
// Edges that run on along one row or one column go in as one, and rows whose
// edges all run upright repeat the runs of the row above. Ellipses are kept
// the same way.

#include "zenv/core/detail/polygon_raster.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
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

// A growing array of plain items whose new storage is left as it is: tables
// and a row's crossings are written through a pointer into room made first.
template <class T>
class Buffer {
public:
    T* data() { return p_.get(); }
    const T* data() const { return p_.get(); }
    size_t size() const { return n_; }
    bool empty() const { return n_ == 0; }
    T& operator[](size_t i) { return p_[i]; }
    const T& operator[](size_t i) const { return p_[i]; }
    const T* begin() const { return p_.get(); }
    const T* end() const { return p_.get() + n_; }

    void clear() { n_ = 0; }
    // Room for n items in all (at least doubling where it grows).
    T* reserve(size_t n) {
        if (n > cap_) {
            const size_t cap = std::max({n, 2 * cap_, size_t(16)});
            std::unique_ptr<T[]> p(new T[cap]);
            if (n_) std::copy(p_.get(), p_.get() + n_, p.get());
            p_.swap(p);
            cap_ = cap;
        }
        return p_.get();
    }
    // The count of items written into the room reserve() made.
    void set_size(size_t n) { n_ = n; }
    void push_back(const T& v) {
        if (n_ == cap_) reserve(n_ + 1);
        p_[n_++] = v;
    }

private:
    std::unique_ptr<T[]> p_;
    size_t n_ = 0, cap_ = 0;
};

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

// p / d rounded down, and the remainder p - q d in [0, d) (d > 0; the
// quotient fits 64 bits).
inline void floor_divmod(i128 p, i64 d, i64* q, i64* r) {
    if (p == static_cast<i64>(p)) {  // one 64-bit division
        const i64 a = static_cast<i64>(p);
        i64 f = a / d, m = a % d;
        if (m < 0) {
            --f;
            m += d;
        }
        *q = f;
        *r = m;
        return;
    }
    i128 f = p / d, m = p % d;
    if (m < 0) {
        --f;
        m += d;
    }
    *q = static_cast<i64>(f);
    *r = static_cast<i64>(m);
}

// ---- the edge table ------------------------------------------------------------

struct FixedPoint {
    i64 x, y;
};

// An edge in its ring's fixed units (y0 <= y1), with the ring and its shift.
struct Edge {
    i64 x0, y0, x1, y1;
    int ring;
    int shift;
};

// The pixel rows [first, last] an item reaches, counted from the window's
// first row (the window's height fits an int).
struct RowRange {
    std::int32_t first, last;
};

struct RingInfo {
    int polygon;
    int shift;
    bool hole;
};

// A crossing at (q + r / den) fixed units (0 <= r < den), its floor and
// remainder kept so that two crossings compare without overflow, and the ring
// it belongs to. Its x lies between the edge's ends, so q fits 64 bits.
struct Crossing {
    i64 q;
    i64 den;
    i64 r;
    int ring;
};

inline bool before(const Crossing& a, const Crossing& b) {
    if (a.q != b.q) return a.q < b.q;
    return static_cast<i128>(a.r) * b.den < static_cast<i128>(b.r) * a.den;
}

inline bool ring_then_x(const Crossing& a, const Crossing& b) {
    return a.ring != b.ring ? a.ring < b.ring : before(a, b);
}

// Boundary pixels [a, b] of a ring on a row, the ring and a (as a - xlo, of
// the window's columns) in one key to sort by.
struct RingSpan {
    std::uint64_t key;
    i64 b;

    int ring() const { return static_cast<int>(key >> 32); }
    i64 a(i64 xlo) const { return xlo + static_cast<i64>(key & 0xffffffffu); }
    bool operator<(const RingSpan& o) const { return key < o.key; }
};

inline std::uint64_t span_key(int ring, i64 a, i64 xlo) {
    return (static_cast<std::uint64_t>(ring) << 32) | static_cast<std::uint64_t>(a - xlo);
}

// Joins the edge a -> b (rows r) to e (rows *er), the ring's edge that ends
// at a, where both lie level on one row or both run upright along one column
// in one direction: the joined edge has the pixels and crossings of the two.
inline bool join_edge(i64 xa, i64 ya, i64 xb, i64 yb, RowRange r, Edge* e, RowRange* er) {
    if (e->y0 == e->y1) {
        if (yb != ya || ya != e->y0) return false;
        const i64 lo = std::min({e->x0, e->x1, xb}), hi = std::max({e->x0, e->x1, xb});
        e->x0 = lo;
        e->x1 = hi;
        return true;
    }
    if (e->x0 != e->x1 || xa != e->x0 || xb != xa) return false;
    if (e->y1 == ya && yb > ya) {  // on down
        e->y1 = yb;
        er->last = r.last;
        return true;
    }
    if (e->y0 == ya && yb < ya) {  // on up
        e->y0 = yb;
        er->first = r.first;
        return true;
    }
    return false;
}

// The rings of the polygons, as the edges that reach the rows [ylo, yhi],
// each edge's rows beside it.
struct EdgeTable {
    i64 ylo, yhi;
    Buffer<Edge> edges;
    Buffer<RowRange> rows;
    std::vector<RingInfo> rings;
    int polygons = 0;
    i64 row0 = INT64_MAX, row1 = INT64_MIN;  // rows the outer rings reach (unclipped)
    i64 crossings = 0;                       // rows summed over the edges

    EdgeTable(i64 y_lo, i64 y_hi) : ylo(y_lo), yhi(y_hi) {}

    // A ring's edges, closing edge included; a repeated last point adds
    // nothing. An edge that is not level takes the rows of its crossings,
    // y0 <= Y < y1, and gives the boundary pixels on those rows; the pixel of
    // its far end comes from the ring's next edge there, which starts at it or
    // lies level through it, except at a vertex whose two edges both end
    // there: such a vertex on a row goes in as an edge of no length (a level
    // edge gives its boundary pixels and no crossing). So an edge is looked at
    // only on the rows where it crosses, and an edge spanning one row once.
    // Edges that run on along one row or one column in one direction go in as
    // one (a side traced through every pixel is one edge).
    template <class Point>
    void add_ring(const std::vector<Point>& ring, int shift, bool hole) {
        const size_t n = ring.size();
        const int id = static_cast<int>(rings.size());
        rings.push_back(RingInfo{polygons, shift, hole});
        if (n == 0) return;
        size_t m = edges.size();
        // Room for the edges and the vertices where two edges end (no two of
        // them side by side).
        Edge* const out = edges.reserve(m + n + n / 2 + 1);
        RowRange* const out_rows = rows.reserve(m + n + n / 2 + 1);
        const Point* const p = ring.data();
        const i64 lo_row = ylo, hi_row = yhi, mask = (i64(1) << shift) - 1;
        i64 ymin = p[0].y, ymax = p[0].y, sum = 0;
        i64 ybefore = p[n - 1].y;  // of the vertex before a
        bool joinable = false;     // out[m - 1] is the edge that ends at a
        for (size_t i = 0; i < n; ++i) {
            const i64 xa = p[i].x, ya = p[i].y;
            const size_t next = i + 1 < n ? i + 1 : 0;
            const i64 xb = p[next].x, yb = p[next].y;
            ymin = std::min(ymin, ya);
            ymax = std::max(ymax, ya);
            if (ybefore < ya && yb < ya && (ya & mask) == 0) {  // both edges end at a, on a row
                const i64 row = ya >> shift;
                if (row >= lo_row && row <= hi_row) {
                    out[m] = Edge{xa, ya, xa, ya, id, shift};
                    out_rows[m] = RowRange{static_cast<std::int32_t>(row - lo_row), static_cast<std::int32_t>(row - lo_row)};
                    ++m;
                    joinable = false;
                }
            }
            ybefore = ya;
            const bool down = ya <= yb;
            const i64 x0 = down ? xa : xb, y0 = down ? ya : yb, x1 = down ? xb : xa, y1 = down ? yb : ya;
            // Rows ceil(y0 / unit) .. ceil(y1 / unit) - 1 (a level edge: its
            // row, if it lies on one), by arithmetic shifts.
            const i64 first = std::max(lo_row, -((-y0) >> shift));
            const i64 last = std::min(hi_row, y0 == y1 ? y1 >> shift : -((-y1) >> shift) - 1);
            if (first > last) {
                joinable = false;
                continue;
            }
            sum += last - first + 1;
            const RowRange r{static_cast<std::int32_t>(first - lo_row), static_cast<std::int32_t>(last - lo_row)};
            if (joinable && join_edge(xa, ya, xb, yb, r, &out[m - 1], &out_rows[m - 1])) continue;
            out[m] = Edge{x0, y0, x1, y1, id, shift};
            out_rows[m] = r;
            ++m;
            joinable = true;
        }
        edges.set_size(m);
        rows.set_size(m);
        crossings += sum;
        if (!hole) {
            row0 = std::min(row0, -((-ymin) >> shift));
            row1 = std::max(row1, ymax >> shift);
        }
    }

    template <class RingT>
    void add_polygon(const RingT& outer, const std::vector<RingT>& holes, int shift) {
        add_ring(outer, shift, false);
        for (const RingT& h : holes) add_ring(h, shift, true);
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

// Items with the rows they reach, met by a sweep in the order of their first
// rows: the items stay where they are and `order` lists them by first row
// (stable; left empty when they already come so), with the greatest last row
// of each block of kBlock items in that order, so that a stripe finds the
// items alive at its first row by looking only at the blocks that hold one.
template <class T>
struct RowTable {
    static constexpr size_t kBlock = 64;
    Buffer<T> items;
    Buffer<RowRange> rows;
    std::vector<std::uint32_t> order;
    std::vector<std::int32_t> block_last;

    size_t size() const { return rows.size(); }
    std::uint32_t at(size_t k) const { return order.empty() ? static_cast<std::uint32_t>(k) : order[k]; }

    void build() {
        const size_t n = rows.size();
        const RowRange* const r = rows.data();
        std::int32_t lo = INT32_MAX, hi = INT32_MIN;
        size_t k = 0;
        for (; k < n && r[k].first >= hi; ++k) hi = r[k].first;  // in order so far
        order.clear();
        if (k < n) {
            lo = n ? r[0].first : 0;
            for (k = 0; k < n; ++k) {
                lo = std::min(lo, r[k].first);
                hi = std::max(hi, r[k].first);
            }
            sort_by_first(lo, hi);
        }
        block_last.assign((n + kBlock - 1) / kBlock, INT32_MIN);
        for (size_t b = 0; b < block_last.size(); ++b) {
            std::int32_t m = INT32_MIN;
            const size_t end = std::min(n, (b + 1) * kBlock);
            if (order.empty()) {
                for (size_t j = b * kBlock; j < end; ++j) m = std::max(m, r[j].last);
            } else {
                for (size_t j = b * kBlock; j < end; ++j) m = std::max(m, r[order[j]].last);
            }
            block_last[b] = m;
        }
    }
    // A counting sort where the first rows span few rows for the items
    // (work: items plus rows), else a sort of keys.
    void sort_by_first(std::int32_t lo, std::int32_t hi) {
        const size_t n = rows.size();
        const RowRange* const r = rows.data();
        const std::uint64_t range = static_cast<std::uint64_t>(static_cast<i64>(hi) - lo) + 1;
        order.resize(n);
        if (range <= 2 * static_cast<std::uint64_t>(n) + 1024) {
            std::vector<std::uint32_t> start(static_cast<size_t>(range) + 1, 0);
            for (size_t k = 0; k < n; ++k) ++start[static_cast<size_t>(r[k].first - lo) + 1];
            for (size_t d = 1; d < start.size(); ++d) start[d] += start[d - 1];
            for (size_t k = 0; k < n; ++k)
                order[start[static_cast<size_t>(r[k].first - lo)]++] = static_cast<std::uint32_t>(k);
            return;
        }
        std::vector<std::uint64_t> keys(n);
        for (size_t k = 0; k < n; ++k)
            keys[k] = (static_cast<std::uint64_t>(r[k].first - lo) << 32) | static_cast<std::uint64_t>(k);
        sort_keys(&keys);
        for (size_t k = 0; k < n; ++k) order[k] = static_cast<std::uint32_t>(keys[k] & 0xffffffffu);
    }
    // The items alive at row t that start before it, into `alive`; returns
    // the place in the order of the first item starting at t or later.
    template <class List>
    size_t alive_at(std::int32_t t, List* alive) const {
        size_t lo = 0, hi = rows.size();
        while (lo < hi) {
            const size_t mid = lo + (hi - lo) / 2;
            if (rows[at(mid)].first < t) lo = mid + 1;
            else hi = mid;
        }
        const size_t next = lo;
        for (size_t b = 0; b * kBlock < next; ++b) {
            if (block_last[b] < t) continue;
            for (size_t k = b * kBlock; k < std::min(next, (b + 1) * kBlock); ++k)
                if (rows[at(k)].last >= t) alive->push_back(at(k));
        }
        return next;
    }
};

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

// What one stripe reuses from row to row.
struct Scratch {
    Buffer<std::uint32_t> edges;  // alive on the current row
    std::vector<std::uint32_t> ellipses;
    Buffer<Crossing> xs;
    Buffer<RingSpan> bs;
    Spans covered, in, edge, cut, rest, row;
    // After a row whose edges all run upright past it: the first row where
    // one of them ends, and that row's runs, which hold on every row before
    // it where no edge starts.
    std::int32_t held_until = 0;
    Spans held;
};

// The pixels strictly between the crossings of a ring taken in pairs.
void inside_of(const Crossing* xs, size_t n, int shift, i64 xlo, i64 xhi, Spans* out) {
    // With a crossing at (q + r / den) / 2^shift pixels (0 <= r < den): its
    // floor is q >> shift, its ceiling that plus one unless it is a whole
    // pixel.
    for (size_t i = 0; i + 1 < n; i += 2) {
        const Crossing &a = xs[i], &b = xs[i + 1];
        const i64 lo = (a.q >> shift) + 1;
        const i64 hi = (b.r == 0 ? -((-b.q) >> shift) : (b.q >> shift) + 1) - 1;
        out->add(std::max(lo, xlo), std::min(hi, xhi));
    }
}

// Appends to out the union of runs a (sorted, apart) and boundary pixels b
// (sorted by their first pixel), sorted and apart.
void unite(const Spans& a, const RingSpan* b, size_t nb, i64 xlo, Spans* out) {
    const size_t start = out->v.size();
    size_t i = 0, j = 0;
    const size_t na = a.v.size();
    while (i < na || j < nb) {
        Span s;
        if (j == nb || (i < na && a.v[i].first <= b[j].a(xlo))) s = a.v[i++];
        else {
            s = Span(b[j].a(xlo), b[j].b);
            ++j;
        }
        if (out->v.size() > start && s.first <= out->v.back().second + 1)
            out->v.back().second = std::max(out->v.back().second, s.second);
        else out->v.push_back(s);
    }
}

// Sorts a row's items: a few by insertion (they mostly come in order), more
// by std::sort where they are not in order.
template <class T, class Less>
inline void sort_row(T* a, size_t n, Less less) {
    if (n < 2) return;
    if (n > 16) {
        if (!std::is_sorted(a, a + n, less)) std::sort(a, a + n, less);
        return;
    }
    for (size_t i = 1; i < n; ++i) {
        if (!less(a[i], a[i - 1])) continue;
        const T v = a[i];
        size_t j = i;
        do {
            a[j] = a[j - 1];
            --j;
        } while (j > 0 && less(v, a[j - 1]));
        a[j] = v;
    }
}

// The crossings (edges with y0 <= Y < y1: a vertex on the line counts once,
// horizontal edges never) of the alive edges on row y (t from the window's
// first row) and the boundary pixels of its level edges, dropping the edges
// that end on it (a crossing on a pixel centre is a boundary pixel too, which
// the callers take from the crossing). Boundary pixels that overlap or touch
// the last ones of the same ring join them (the next edge of a ring mostly
// goes on where the last one ended). True when all belong to one ring.
bool edges_on_row(const RowTable<Edge>& table, std::int32_t t, i64 y, i64 xlo, i64 xhi, Scratch* s) {
    const size_t n = s->edges.size();
    std::uint32_t* const ids = s->edges.data();
    const RowRange* const rows = table.rows.data();
    const Edge* const edges = table.items.data();
    Crossing* const xs = s->xs.data();  // room for n (run() made it)
    RingSpan* const bs = s->bs.data();
    size_t kept = 0, nx = 0, nb = 0;
    const int ring0 = n ? edges[ids[0]].ring : 0;
    bool one_ring = true;
    auto boundary = [&](int ring, i64 a, i64 b) {
        if (a > b) return;
        if (nb) {
            RingSpan& last = bs[nb - 1];
            const i64 la = last.a(xlo);
            if (last.ring() == ring && a <= last.b + 1 && b + 1 >= la) {
                if (a < la) last.key = span_key(ring, a, xlo);
                last.b = std::max(b, last.b);
                return;
            }
        }
        bs[nb++] = RingSpan{span_key(ring, a, xlo), b};
    };
    for (size_t i = 0; i < n; ++i) {
        const std::uint32_t k = ids[i];
        if (rows[k].last > t) ids[kept++] = k;  // still alive on the next row
        const Edge e = edges[k];  // a copy: the stores below may not alias it
        const int shift = e.shift;
        one_ring = one_ring && e.ring == ring0;
        if (e.y0 == e.y1) {
            const i64 lo = -((-std::min(e.x0, e.x1)) >> shift), hi = std::max(e.x0, e.x1) >> shift;
            boundary(e.ring, std::max(lo, xlo), std::min(hi, xhi));
            continue;
        }
        // The crossing x0 + (Y - y0)(x1 - x0) / den in fixed units, q + r / den
        // (an upright edge's at x0).
        const i64 Y = y * (i64(1) << shift);
        const i64 den = e.y1 - e.y0;
        i64 q = e.x0, r = 0;
        if (e.x0 != e.x1) {
            floor_divmod(static_cast<i128>(Y - e.y0) * (e.x1 - e.x0), den, &q, &r);
            q += e.x0;
        }
        xs[nx++] = Crossing{q, den, r, e.ring};
    }
    s->edges.set_size(kept);
    s->xs.set_size(nx);
    s->bs.set_size(nb);
    if (one_ring) sort_row(xs, nx, [](const Crossing& a, const Crossing& b) { return before(a, b); });
    else sort_row(xs, nx, [](const Crossing& a, const Crossing& b) { return ring_then_x(a, b); });
    sort_row(bs, nb, std::less<RingSpan>());
    return one_ring;
}

// Whether the edges `ids` all run upright (the same crossing on every row
// they reach), and the first row where one of them ends.
bool upright_until(const RowTable<Edge>& table, const Buffer<std::uint32_t>& ids, std::int32_t* until) {
    std::int32_t first_end = INT32_MAX;
    for (const std::uint32_t k : ids) {
        const Edge& e = table.items[k];
        if (e.x0 != e.x1 || e.y0 == e.y1) return false;
        first_end = std::min(first_end, table.rows[k].last);
    }
    *until = first_end;
    return true;
}

// The runs of row y where one ring holds all crossings and level boundary
// pixels (s->xs, s->bs, sorted), handed to out: an outer ring's interior and
// boundary, nothing for a hole's. Between two crossings taken in pairs lie
// the pixels of the interior, and a crossing on a pixel centre is a boundary
// pixel: together the closed range from the first's ceiling to the second's
// floor.
template <class Out>
void ring_on_row(const RingInfo& info, i64 y, i64 xlo, i64 xhi, const Scratch& s, Out&& out) {
    if (info.hole) return;
    const Crossing* const xs = s.xs.data();
    const RingSpan* const bs = s.bs.data();
    const size_t nx = s.xs.size() & ~size_t(1), nb = s.bs.size();
    const int shift = info.shift;
    size_t i = 0, j = 0;
    i64 a = 0, b = 0;
    bool open = false;
    // A crossing at (q + r / den) / 2^shift pixels (0 <= r < den): its floor
    // is q >> shift, its ceiling that plus one unless it is a whole pixel.
    while (i < nx || j < nb) {
        i64 lo, hi;
        if (i < nx) {
            const Crossing &c0 = xs[i], &c1 = xs[i + 1];
            lo = std::max(c0.r == 0 ? -((-c0.q) >> shift) : (c0.q >> shift) + 1, xlo);
            if (j < nb && bs[j].a(xlo) < lo) {
                lo = bs[j].a(xlo);
                hi = bs[j].b;
                ++j;
            } else {
                hi = std::min(c1.q >> shift, xhi);
                i += 2;
                if (lo > hi) continue;
            }
        } else {
            lo = bs[j].a(xlo);
            hi = bs[j].b;
            ++j;
        }
        if (open && lo <= b + 1) {
            b = std::max(b, hi);
            continue;
        }
        if (open) out(static_cast<int>(y), static_cast<int>(a), static_cast<int>(b + 1));
        a = lo;
        b = hi;
        open = true;
    }
    if (open) out(static_cast<int>(y), static_cast<int>(a), static_cast<int>(b + 1));
}

// The covered runs of the polygons on row y, into s->row: per polygon, its
// outer ring's interior and boundary less the open interiors of its holes.
void polygons_on_row(const std::vector<RingInfo>& rings, i64 xlo, i64 xhi, Scratch* s) {
    // The crossings on pixel centres join the boundary pixels.
    {
        size_t nb = s->bs.size();
        RingSpan* const out = s->bs.reserve(nb + s->xs.size());
        for (const Crossing& c : s->xs) {
            const int shift = rings[static_cast<size_t>(c.ring)].shift;
            if (c.r != 0 || (c.q & ((i64(1) << shift) - 1)) != 0) continue;
            const i64 x = c.q >> shift;
            if (x >= xlo && x <= xhi) out[nb++] = RingSpan{span_key(c.ring, x, xlo), x};
        }
        s->bs.set_size(nb);
        sort_row(s->bs.data(), nb, std::less<RingSpan>());
    }
    const Crossing* const xs = s->xs.data();
    const RingSpan* const bs = s->bs.data();
    const size_t nx = s->xs.size(), nb = s->bs.size();
    size_t i = 0, j = 0;
    int polygon = -1;
    s->covered.v.clear();
    auto flush = [&] {
        s->row.v.insert(s->row.v.end(), s->covered.v.begin(), s->covered.v.end());
        s->covered.v.clear();
    };
    while (i < nx || j < nb) {
        const int ring = std::min(i < nx ? xs[i].ring : INT_MAX, j < nb ? bs[j].ring() : INT_MAX);
        size_t i2 = i, j2 = j;
        while (i2 < nx && xs[i2].ring == ring) ++i2;
        while (j2 < nb && bs[j2].ring() == ring) ++j2;
        const RingInfo& info = rings[static_cast<size_t>(ring)];
        if (info.polygon != polygon) {
            flush();
            polygon = info.polygon;
        }
        if (!info.hole) {
            // Both parts come sorted by their first pixel.
            inside_of(xs + i, i2 - i, info.shift, xlo, xhi, &s->covered);
            s->rest.v.clear();
            unite(s->covered, bs + j, j2 - j, xlo, &s->rest);
            std::swap(s->covered.v, s->rest.v);
        } else if (!s->covered.v.empty()) {
            s->in.v.clear();
            inside_of(xs + i, i2 - i, info.shift, xlo, xhi, &s->in);
            if (!s->in.v.empty()) {
                s->in.normalise();
                s->edge.v.clear();
                for (size_t k = j; k < j2; ++k) s->edge.v.emplace_back(bs[k].a(xlo), bs[k].b);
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

// Everything a sweep of the rows needs: the edges and ellipses with their
// rows, the rings, the columns and the rows that may hold a pixel.
struct Sweep {
    RowTable<Edge> edges;
    RowTable<PreparedEllipse> ellipses;
    std::vector<RingInfo> rings;
    i64 xlo = 0, xhi = -1, ylo = 0, y0 = 0, y1 = -1;
    detail::Work work = detail::Work::ops(0);

    Sweep(EdgeTable table, const std::vector<PreparedEllipse>& prepared, i64 x_lo, i64 x_hi)
        : rings(std::move(table.rings)), xlo(x_lo), xhi(x_hi), ylo(table.ylo) {
        const i64 yhi = table.yhi;
        i64 ymin = table.row0, ymax = table.row1;
        // An ellipse takes part on the rows of its height, widened by a
        // margin for the rounding of that height (its rows' own test decides).
        double ellipse_rows = 0;
        for (const PreparedEllipse& e : prepared) {
            const double lo = std::ceil(e.cy - e.half_height), hi = std::floor(e.cy + e.half_height);
            ymin = std::min<i64>(ymin, static_cast<i64>(std::max(lo, ylo - 1.0)));
            ymax = std::max<i64>(ymax, static_cast<i64>(std::min(hi, yhi + 1.0)));
            const double margin = 2 + (std::fabs(e.cy) + e.half_height) * 0x1p-40;
            const double wlo = std::floor(e.cy - e.half_height - margin), whi = std::ceil(e.cy + e.half_height + margin);
            const i64 first = std::max(static_cast<i64>(std::max(wlo, ylo - 1.0)), ylo);
            const i64 last = std::min(static_cast<i64>(std::min(whi, yhi + 1.0)), yhi);
            if (first > last) continue;
            ellipses.items.push_back(e);
            ellipses.rows.push_back(
                RowRange{static_cast<std::int32_t>(first - ylo), static_cast<std::int32_t>(last - ylo)});
            ellipse_rows += static_cast<double>(last - first + 1);
        }
        y0 = std::max<i64>(ymin, ylo);
        y1 = std::min<i64>(ymax, yhi);
        if (y0 > y1) return;
        edges.items = std::move(table.edges);
        edges.rows = std::move(table.rows);
        edges.build();
        ellipses.build();
        // Each row: its crossings (sorted), then the caller's spans (about a
        // byte per pixel).
        const double rows = static_cast<double>(y1 - y0 + 1);
        work = detail::Work::ops(rows * 20 + static_cast<double>(table.crossings) * 12 + ellipse_rows * 20) +
               detail::Work::bytes(rows * static_cast<double>(xhi - xlo + 1));
    }

    bool empty() const { return y0 > y1; }

    // Rows [lo, hi) in order: out(y, x0, x1) for each maximal run x0 .. x1 - 1.
    template <class Out>
    void run(i64 lo, i64 hi, Out&& out) const {
        Scratch s;
        size_t next_edge = edges.alive_at(static_cast<std::int32_t>(lo - ylo), &s.edges);
        size_t next_ellipse = ellipses.alive_at(static_cast<std::int32_t>(lo - ylo), &s.ellipses);
        const size_t n_edges = edges.size(), n_ellipses = ellipses.size();
        const RowRange* const edge_rows = edges.rows.data();
        const std::uint32_t* const order = edges.order.empty() ? nullptr : edges.order.data();
        bool held = false;  // s.held gives this row's runs unless an edge starts on it
        for (i64 y = lo; y < hi; ++y) {
            const std::int32_t t = static_cast<std::int32_t>(y - ylo);
            const size_t starting = next_edge;
            for (; next_edge < n_edges; ++next_edge) {
                const std::uint32_t k = order ? order[next_edge] : static_cast<std::uint32_t>(next_edge);
                if (edge_rows[k].first > t) break;
                s.edges.push_back(k);
            }
            s.xs.reserve(s.edges.size());  // a crossing and a boundary run at most an edge
            s.bs.reserve(s.edges.size());
            for (; next_ellipse < n_ellipses; ++next_ellipse) {
                const std::uint32_t k = ellipses.at(next_ellipse);
                if (ellipses.rows[k].first > t) break;
                s.ellipses.push_back(k);
            }
            if (!s.ellipses.empty())
                s.ellipses.erase(std::remove_if(s.ellipses.begin(), s.ellipses.end(),
                                                [&](std::uint32_t k) { return ellipses.rows[k].last < t; }),
                                 s.ellipses.end());
            if (held && next_edge == starting && s.ellipses.empty() && t < s.held_until) {
                for (const auto& r : s.held.v)
                    out(static_cast<int>(y), static_cast<int>(r.first), static_cast<int>(r.second + 1));
                continue;
            }
            held = false;
            if (s.edges.empty() && s.ellipses.empty()) continue;
            s.row.v.clear();
            if (!s.edges.empty()) {
                const size_t alive = s.edges.size();
                const bool one_ring = edges_on_row(edges, t, y, xlo, xhi, &s);
                held = s.ellipses.empty() && s.edges.size() == alive && upright_until(edges, s.edges, &s.held_until);
                s.held.v.clear();
                if (one_ring && s.ellipses.empty()) {  // most rows: their runs straight out
                    if (s.xs.empty() && s.bs.empty()) continue;
                    const RingInfo& ring = rings[static_cast<size_t>(s.xs.empty() ? s.bs[0].ring() : s.xs[0].ring)];
                    if (!held) {
                        ring_on_row(ring, y, xlo, xhi, s, out);
                        continue;
                    }
                    ring_on_row(ring, y, xlo, xhi, s, [&](int row, int x0, int x1) {
                        s.held.v.emplace_back(x0, x1 - 1);
                        out(row, x0, x1);
                    });
                    continue;
                }
                polygons_on_row(rings, xlo, xhi, &s);
            }
            for (std::uint32_t k : s.ellipses) ellipse_row(ellipses.items[k], y, xlo, xhi, &s.row);
            s.row.normalise();
            if (held) s.held.v = s.row.v;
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
    if (sweep.empty()) return {};
    std::mutex lock;
    std::vector<std::pair<i64, std::vector<RowRun>>> parts;
    detail::parallel_run(sweep.y0, sweep.y1 + 1, sweep.work, [&](i64 lo, i64 hi) {
        std::vector<RowRun> runs;
        runs.reserve(static_cast<size_t>(hi - lo));  // a run a row, as most shapes have
        sweep.run(lo, hi, [&](int y, int x0, int x1) { runs.push_back(RowRun{y, x0, x1}); });
        std::lock_guard<std::mutex> hold(lock);
        parts.emplace_back(lo, std::move(runs));
    });
    if (parts.size() == 1) return std::move(parts[0].second);
    std::sort(parts.begin(), parts.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    size_t n = 0;
    for (const auto& p : parts) n += p.second.size();
    std::vector<RowRun> out;
    out.reserve(n);
    for (const auto& p : parts) out.insert(out.end(), p.second.begin(), p.second.end());
    return out;
}

void add_int(const Polygon& p, EdgeTable* table) {
    if (p.outer.empty()) return;
    table->add_polygon(p.outer, p.holes, 0);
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
    EdgeTable table(y, i64(y) + height - 1);
    for (const Polygon& p : polygons) add_int(p, &table);
    return table;
}

Sweep area_sweep(const Area& area, int x, int y, int width, int height) {
    const i64 xhi = i64(x) + width - 1, yhi = i64(y) + height - 1;
    EdgeTable table(y, yhi);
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
