// Ordering of polygon and point sets (zenv/imgproc/geometry_sort.h).

#include "zenv/imgproc/geometry_sort.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <vector>

namespace lg = lumenfold::geometry;

namespace zenv {

namespace {

// Sorts polygons or points into rows or columns. Each element is reduced to one Key, order() turns
// the keys into a permutation of indices, and the elements are copied out in that order. An
// unknown axis or feature throws; otherwise the sorts return true. The result is built apart and
// moved in at the end, so source and destination may be the same object.
struct Key {
    double x, y;
};

// One pass gathers the bounding box and two extreme vertices: low has the smallest y, then the
// smallest x; high the largest y, then the largest x. The feature then picks among them.
template <class Ring>
Key polygon_key(const Ring &ring, MultipolygonSortFeat feature) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Must come before ring[0] is read. The NaN key sends empty rings to the end of the order.
    if (ring.empty()) return Key{nan, nan};
    double xmin = INFINITY, ymin = INFINITY, xmax = -INFINITY, ymax = -INFINITY;
    Key low{double(ring[0].x), double(ring[0].y)}, high = low;
    for (const auto &p : ring) {
        const double x = p.x, y = p.y;
        xmin = std::min(xmin, x);
        xmax = std::max(xmax, x);
        ymin = std::min(ymin, y);
        ymax = std::max(ymax, y);
        if (y < low.y || (y == low.y && x < low.x)) low = Key{x, y};
        if (y > high.y || (y == high.y && x > high.x)) high = Key{x, y};
    }
    switch (feature) {
    // Shoelace sums, where a is twice the signed area, hence the division by 3 * a. The square (0,
    // 0), (2, 0), (2, 2), (0, 2) gives a = 8 and cx = 24, so x = 1. The winding's sign cancels
    // out, and a repeated closing vertex adds nothing to a, cx or cy.
    case kSortGeomMassCenter: {
        const std::size_t n = ring.size();
        double a = 0, cx = 0, cy = 0, sx = 0, sy = 0;
        for (std::size_t i = 0; i < n; ++i) {
            const double x0 = ring[i].x, y0 = ring[i].y, x1 = ring[(i + 1) % n].x, y1 = ring[(i + 1) % n].y;
            const double c = x0 * y1 - x1 * y0;
            a += c;
            cx += (x0 + x1) * c;
            cy += (y0 + y1) * c;
            sx += x0;
            sy += y0;
        }
        if (a != 0) return Key{cx / (3 * a), cy / (3 * a)};
        // With no net area, as for a point or a flat ring, the mean of the vertices stands in.
        return Key{sx / double(n), sy / double(n)};
    }
    case kSortGeomYminXmin: return low;
    case kSortGeomYmaxXmax: return high;
    case kSortGeomBBoxCenter: return Key{(xmin + xmax) / 2, (ymin + ymax) / 2};
    case kSortGeomBBoxYminXmin: return Key{xmin, ymin};
    case kSortGeomBBoxYminXmax: return Key{xmax, ymin};
    case kSortGeomBBoxYmaxXmin: return Key{xmin, ymax};
    case kSortGeomBBoxYmaxXmax: return Key{xmax, ymax};
    }
    throw std::invalid_argument("sort_geometry: unknown sort feature");
}

// a < b with NaN after every number, in the direction asked for
bool before(double a, double b, bool reverse) {
    const bool na = std::isnan(a), nb = std::isnan(b);
    // NaN goes last in both directions and two NaNs tie, which keeps this the strict weak ordering
    // std::stable_sort requires.
    if (na || nb) return !na && nb;
    return reverse ? b < a : a < b;
}

// With axis 0, tolerance 5 and keys (x, y) of (7, 10), (3, 12), (1, 30), the first two share a row
// as 12 - 10 < 5. Sorting that row by x gives the indices 1, 0, 2.
std::vector<std::size_t> order(const std::vector<Key> &keys, int axis, bool reverse_primary,
                               bool reverse_secondary, double tolerance) {
    if (axis != 0 && axis != 1) throw std::invalid_argument("sort_geometry: the axis must be 0 (rows) or 1 (columns)");
    const auto first = [&](std::size_t i) { return axis == 0 ? keys[i].y : keys[i].x; };
    const auto second = [&](std::size_t i) { return axis == 0 ? keys[i].x : keys[i].y; };
    std::vector<std::size_t> idx(keys.size());
    for (std::size_t i = 0; i < idx.size(); ++i) idx[i] = i;
    std::stable_sort(idx.begin(), idx.end(),
                     [&](std::size_t a, std::size_t b) { return before(first(a), first(b), reverse_primary); });
    // rows (or columns): runs of neighbours closer than the tolerance
    std::size_t start = 0;
    // The extra pass at k == idx.size() closes the last run.
    for (std::size_t k = 1; k <= idx.size(); ++k) {
        // Neighbours are compared, not the run's ends: 0, 4, 8 form one run at tolerance 5. The
        // test is strict, so at tolerance 0 even equal keys stay in separate runs and keep their
        // source order. A NaN difference also ends the run.
        if (k < idx.size() && std::fabs(first(idx[k]) - first(idx[k - 1])) < tolerance) continue;
        // Reorders a run once it is complete, so the neighbour test above still sees its members
        // in primary order.
        std::stable_sort(idx.begin() + static_cast<std::ptrdiff_t>(start), idx.begin() + static_cast<std::ptrdiff_t>(k),
                         [&](std::size_t a, std::size_t b) { return before(second(a), second(b), reverse_secondary); });
        start = k;
    }
    return idx;
}

template <class M>
bool sort_polygons(const M &source, M &destination, MultipolygonSortFeat feature, int axis, bool rp, bool rs,
                   double tolerance) {
    // Checked up front because polygon_key is not called for an empty source and returns before
    // its switch for an empty ring.
    if (feature < kSortGeomMassCenter || feature > kSortGeomBBoxYmaxXmax)
        throw std::invalid_argument("sort_geometry: unknown sort feature");
    std::vector<Key> keys;
    keys.reserve(source.size());
    for (const auto &p : source) keys.push_back(polygon_key(p.outer, feature));
    const std::vector<std::size_t> idx = order(keys, axis, rp, rs, tolerance);
    M out;
    out.reserve(source.size());
    for (std::size_t i : idx) out.push_back(source[i]);
    destination = std::move(out);
    return true;
}

// A point is its own key, so no feature is needed.
template <class M>
bool sort_points(const M &source, M &destination, int axis, bool rp, bool rs, double tolerance) {
    std::vector<Key> keys;
    keys.reserve(source.size());
    for (const auto &p : source) keys.push_back(Key{double(p.x), double(p.y)});
    const std::vector<std::size_t> idx = order(keys, axis, rp, rs, tolerance);
    M out;
    out.reserve(source.size());
    for (std::size_t i : idx) out.push_back(source[i]);
    destination = std::move(out);
    return true;
}

}  // namespace

bool sort_geometry(const lg::MultiPolygon2f &source, lg::MultiPolygon2f &destination, MultipolygonSortFeat feature,
                   int axis, bool reverse_primary, bool reverse_secondary, double tolerance) {
    return sort_polygons(source, destination, feature, axis, reverse_primary, reverse_secondary, tolerance);
}
bool sort_geometry(const lg::MultiPolygon2i &source, lg::MultiPolygon2i &destination, MultipolygonSortFeat feature,
                   int axis, bool reverse_primary, bool reverse_secondary, double tolerance) {
    return sort_polygons(source, destination, feature, axis, reverse_primary, reverse_secondary, tolerance);
}
bool sort_geometry(const lg::MultiPoint2f &source, lg::MultiPoint2f &destination, int axis, bool reverse_primary,
                   bool reverse_secondary, double tolerance) {
    return sort_points(source, destination, axis, reverse_primary, reverse_secondary, tolerance);
}
bool sort_geometry(const lg::MultiPoint2i &source, lg::MultiPoint2i &destination, int axis, bool reverse_primary,
                   bool reverse_secondary, double tolerance) {
    return sort_points(source, destination, axis, reverse_primary, reverse_secondary, tolerance);
}

}  // namespace zenv
