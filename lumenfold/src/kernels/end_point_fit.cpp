// End-point fit of polylines and rings (Ramer, Douglas and Peucker) on an
// explicit stack.

#include <algorithm>
#include <cmath>
#include <utility>

#include "kernels/kernels.h"

namespace lumenfold {
namespace geometry {
namespace kernels {

double segment_distance(const Pt &a, const Pt &b, const Pt &p) {
    const double dx = b.x - a.x, dy = b.y - a.y;
    const double len2 = dx * dx + dy * dy;
    double t = 0;
    // Clamping t keeps the nearest point on the segment: with a = (0,0), b = (10,0) and p =
    // (13,4), t = 1.3 becomes 1 and the distance is 5. When a equals b, t stays 0 and the distance
    // is the one to a.
    if (len2 > 0) t = std::min(1.0, std::max(0.0, ((p.x - a.x) * dx + (p.y - a.y) * dy) / len2));
    return std::hypot(p.x - (a.x + t * dx), p.y - (a.y + t * dy));
}

std::vector<std::size_t> end_point_fit(const Pt *points, std::size_t n, double epsilon, bool closed) {
    std::vector<std::size_t> keep;
    if (closed && n > 1 && points[n - 1] == points[0]) --n;
    // The negated test also sends a NaN epsilon here, where every remaining point is kept.
    if (!(epsilon > 0) || n <= 2) {
        for (std::size_t i = 0; i < n; ++i) keep.push_back(i);
        return keep;
    }
    // Positions 0 .. last along the path; a closed path ends at point 0 again.
    const std::size_t last = closed ? n : n - 1;
    // Position n occurs only on a closed path and stands for point 0.
    auto at = [&](std::size_t i) -> const Pt & { return points[i == n ? 0 : i]; };
    std::vector<char> kept(last + 1, 0);
    kept[0] = kept[last] = 1;
    std::vector<std::pair<std::size_t, std::size_t>> stack;
    if (closed) {
        // Split at the point farthest from point 0.
        std::size_t far = 1;
        double d = -1;
        for (std::size_t i = 1; i < n; ++i) {
            const double e = std::hypot(points[i].x - points[0].x, points[i].y - points[0].y);
            if (e > d) {
                d = e;
                far = i;
            }
        }
        kept[far] = 1;
        stack.emplace_back(far, last);
        stack.emplace_back(0, far);
    } else {
        stack.emplace_back(0, last);
    }
    while (!stack.empty()) {
        const std::size_t a = stack.back().first, b = stack.back().second;
        stack.pop_back();
        if (b <= a + 1) continue;
        double worst = -1;
        std::size_t at_worst = a + 1;
        for (std::size_t i = a + 1; i < b; ++i) {
            const double e = segment_distance(at(a), at(b), at(i));
            if (e > worst) {
                worst = e;
                at_worst = i;
            }
        }
        // A distance equal to epsilon does not split. The split point lies strictly between a and
        // b, so both new spans are shorter and the loop ends.
        if (worst > epsilon) {
            kept[at_worst] = 1;
            stack.emplace_back(at_worst, b);
            stack.emplace_back(a, at_worst);
        }
    }
    // Stops before position n, which on a closed path is point 0 again, so that point is listed
    // once; the scan gives the indices in ascending order whatever order the spans were split in.
    for (std::size_t i = 0; i < n; ++i)
        if (kept[i]) keep.push_back(i);
    return keep;
}

}  // namespace kernels
}  // namespace geometry
}  // namespace lumenfold
