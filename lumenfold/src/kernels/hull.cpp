// Convex hull by the monotone chain, with the exact orientation test, behind
// an Akl-Toussaint filter that drops the points strictly inside the polygon
// of the extreme points before anything is sorted.

#include <algorithm>
#include <cmath>

#include "kernels/kernels.h"

namespace lumenfold {
namespace geometry {
namespace kernels {

namespace {

// A point with its index; sorting by (x, y, index) is a stable sort by
// (x, y) of the points in index order.
struct Key {
    double x;
    double y;
    std::size_t i;
};

inline bool before(const Key &a, const Key &b) {
    return a.x < b.x || (a.x == b.x && (a.y < b.y || (a.y == b.y && a.i < b.i)));
}

// True only when c lies strictly to the left of the directed line a -> b:
// the determinant in double with an error bound twice Shewchuk's first
// bound, and a magnitude far from the underflow range, so that a positive
// answer is exact. A doubtful case (or NaN, or infinity) says false, which
// keeps the point: the chain then decides it exactly.
inline bool surely_left(const Pt &a, const Pt &b, const Pt &c) {
    const double l = (a.x - c.x) * (b.y - c.y);
    const double r = (a.y - c.y) * (b.x - c.x);
    const double sum = std::fabs(l) + std::fabs(r);
    constexpr double kBound = 2 * (3.0 + 16.0 * 0x1p-53) * 0x1p-53;
    return l - r > kBound * sum && sum > 0x1p-900;
}

// The extreme points in the directions -y, x - y, x, x + y, y, y - x, -x,
// -x - y: turning counter-clockwise (y up) around the hull, each at or after
// the one before it. Returns their number after repetitions are dropped;
// 0 when a coordinate among them is not finite or beyond 2^500 in size,
// where products of differences could overflow (these extremes bound every
// point).
std::size_t extreme_polygon(const Pt *points, std::size_t n, Pt out[8]) {
    std::size_t first = 0;
    while (first < n && (std::isnan(points[first].x) || std::isnan(points[first].y))) ++first;
    if (first == n) return 0;
    std::size_t best[8];
    double key[8];
    const auto keys = [](const Pt &p, double k[8]) {
        k[0] = -p.y;
        k[1] = p.x - p.y;
        k[2] = p.x;
        k[3] = p.x + p.y;
        k[4] = p.y;
        k[5] = p.y - p.x;
        k[6] = -p.x;
        k[7] = -p.x - p.y;
    };
    keys(points[first], key);
    for (std::size_t d = 0; d < 8; ++d) best[d] = first;
    for (std::size_t i = first + 1; i < n; ++i) {
        double k[8];
        keys(points[i], k);
        for (std::size_t d = 0; d < 8; ++d) {
            if (k[d] > key[d]) {  // NaN is never greater
                key[d] = k[d];
                best[d] = i;
            }
        }
    }
    std::size_t m = 0;
    for (std::size_t d = 0; d < 8; ++d) {
        const Pt &p = points[best[d]];
        if (!(std::fabs(p.x) <= 0x1p500 && std::fabs(p.y) <= 0x1p500)) return 0;
        if (m == 0 || !(out[m - 1] == p)) out[m++] = p;
    }
    while (m > 1 && out[m - 1] == out[0]) --m;
    return m;
}

}  // namespace

std::vector<std::size_t> convex_hull(const Pt *points, std::size_t n, bool negative) {
    // Points strictly inside the polygon of the extreme points lie strictly
    // inside the hull: no vertex of it, nor a repetition of one. Every other
    // point goes on, so the hull and the indices chosen stay those of the
    // whole set.
    Pt poly[8];
    const std::size_t m = n >= 8 ? extreme_polygon(points, n, poly) : 0;
    std::vector<Key> order;
    order.reserve(m >= 3 ? std::min<std::size_t>(n, 1024) : n);
    for (std::size_t i = 0; i < n; ++i) {
        const Pt &p = points[i];
        if (std::isnan(p.x) || std::isnan(p.y)) continue;
        if (m >= 3) {
            bool inside = true;
            for (std::size_t e = 0; e < m; ++e) inside &= surely_left(poly[e], poly[e + 1 < m ? e + 1 : 0], p);
            if (inside) continue;
        }
        order.push_back(Key{p.x, p.y, i});
    }
    std::sort(order.begin(), order.end(), before);
    // repetitions keep the point of the lowest index
    order.erase(std::unique(order.begin(), order.end(),
                            [](const Key &a, const Key &b) { return a.x == b.x && a.y == b.y; }),
                order.end());
    const auto pt = [](const Key &k) { return Pt{k.x, k.y}; };
    if (order.size() < 3) {
        std::vector<std::size_t> out;
        for (const Key &k : order) out.push_back(k.i);
        return out;
    }

    // Lower chain left to right, then upper chain right to left; a turn that
    // is not strictly to the left drops the middle point.
    std::vector<Key> hull(2 * order.size());
    std::size_t k = 0;
    for (std::size_t i = 0; i < order.size(); ++i) {
        while (k >= 2 && detail::orient(pt(hull[k - 2]), pt(hull[k - 1]), pt(order[i])) <= 0) --k;
        hull[k++] = order[i];
    }
    const std::size_t lower = k + 1;
    for (std::size_t i = order.size() - 1; i-- > 0;) {
        while (k >= lower && detail::orient(pt(hull[k - 2]), pt(hull[k - 1]), pt(order[i])) <= 0) --k;
        hull[k++] = order[i];
    }
    // The last point is the first again. All points on one line leave the
    // two extreme points.
    std::vector<std::size_t> out(k - 1);
    for (std::size_t i = 0; i + 1 < k; ++i) out[i] = hull[i].i;
    if (out.size() >= 3 && negative) std::reverse(out.begin() + 1, out.end());
    return out;
}

}  // namespace kernels
}  // namespace geometry
}  // namespace lumenfold
