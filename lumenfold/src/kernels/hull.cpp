// Convex hull by the monotone chain, with the exact orientation test.

#include <algorithm>
#include <cmath>

#include "kernels/kernels.h"

namespace lumenfold {
namespace geometry {
namespace kernels {

std::vector<std::size_t> convex_hull(const Pt *points, std::size_t n, bool negative) {
    std::vector<std::size_t> order;
    order.reserve(n);
    for (std::size_t i = 0; i < n; ++i)
        if (!std::isnan(points[i].x) && !std::isnan(points[i].y)) order.push_back(i);
    std::stable_sort(order.begin(), order.end(), [points](std::size_t a, std::size_t b) {
        return points[a].x < points[b].x || (points[a].x == points[b].x && points[a].y < points[b].y);
    });
    order.erase(std::unique(order.begin(), order.end(),
                            [points](std::size_t a, std::size_t b) { return points[a] == points[b]; }),
                order.end());
    if (order.size() < 3) return order;

    // Lower chain left to right, then upper chain right to left; a turn that
    // is not strictly to the left drops the middle point.
    std::vector<std::size_t> hull(2 * order.size());
    std::size_t k = 0;
    for (std::size_t i = 0; i < order.size(); ++i) {
        while (k >= 2 && detail::orient(points[hull[k - 2]], points[hull[k - 1]], points[order[i]]) <= 0) --k;
        hull[k++] = order[i];
    }
    const std::size_t lower = k + 1;
    for (std::size_t i = order.size() - 1; i-- > 0;) {
        while (k >= lower && detail::orient(points[hull[k - 2]], points[hull[k - 1]], points[order[i]]) <= 0) --k;
        hull[k++] = order[i];
    }
    hull.resize(k - 1);  // the last point is the first again
    // All points on one line leave the two extreme points.
    if (hull.size() >= 3 && negative) std::reverse(hull.begin() + 1, hull.end());
    return hull;
}

}  // namespace kernels
}  // namespace geometry
}  // namespace lumenfold
