// The signed distance of points to an outline through an index built once:
// a tree of boxes over the boundary segments for the nearest one, the
// monotone-chain index of the rings for the side.

#include <algorithm>
#include <cmath>

#include "kernels/kernels.h"

namespace lumenfold {
namespace geometry {
namespace kernels {

namespace {

constexpr std::uint32_t kLeafSize = 8;

// Distance from p to the box: a lower bound of the distance to anything in it.
inline double box_distance(double x0, double y0, double x1, double y1, const Pt &p) {
    const double dx = std::max({x0 - p.x, 0.0, p.x - x1});
    const double dy = std::max({y0 - p.y, 0.0, p.y - y1});
    return std::hypot(dx, dy);
}

}  // namespace

OutlineIndex::OutlineIndex(const Outline &outline) {
    std::size_t polygon = 0;
    for (const auto &rings : outline.polygons) {
        if (rings.empty()) continue;
        for (std::size_t r = 0; r < rings.size(); ++r) {
            const auto &ring = rings[r];
            const std::size_t n = ring.size();
            for (std::size_t i = 0; i < n; ++i) {
                const Pt &a = ring[i], &b = ring[i + 1 == n ? 0 : i + 1];
                if (!std::isfinite(a.x) || !std::isfinite(a.y)) ok_ = false;
                segments_.push_back(Segment{a, b});
            }
            if (!rings_.add(detail::PointRun(ring.data(), n), polygon, r > 0)) ok_ = false;
        }
        ++polygon;
    }
    if (segments_.size() >= (std::size_t(1) << 31)) ok_ = false;
    if (!ok_ || segments_.empty()) return;
    nodes_.reserve(2 * (segments_.size() / kLeafSize + 1));
    nodes_.push_back(Node{});
    build(0, 0, static_cast<std::uint32_t>(segments_.size()));
}

void OutlineIndex::build(std::uint32_t node, std::uint32_t first, std::uint32_t end) {
    double x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
    double cx0 = INFINITY, cy0 = INFINITY, cx1 = -INFINITY, cy1 = -INFINITY;
    for (std::uint32_t i = first; i < end; ++i) {
        const Segment &s = segments_[i];
        x0 = std::min({x0, s.a.x, s.b.x}), x1 = std::max({x1, s.a.x, s.b.x});
        y0 = std::min({y0, s.a.y, s.b.y}), y1 = std::max({y1, s.a.y, s.b.y});
        const double cx = (s.a.x + s.b.x) * 0.5, cy = (s.a.y + s.b.y) * 0.5;
        cx0 = std::min(cx0, cx), cx1 = std::max(cx1, cx);
        cy0 = std::min(cy0, cy), cy1 = std::max(cy1, cy);
    }
    nodes_[node] = Node{x0, y0, x1, y1, first, end, 0};
    if (end - first <= kLeafSize) return;
    // halves by the segments' centres along the longer side of their spread
    const std::uint32_t mid = first + (end - first) / 2;
    const bool by_x = cx1 - cx0 >= cy1 - cy0;
    std::nth_element(segments_.begin() + first, segments_.begin() + mid, segments_.begin() + end,
                     [by_x](const Segment &u, const Segment &v) {
                         return by_x ? u.a.x + u.b.x < v.a.x + v.b.x : u.a.y + u.b.y < v.a.y + v.b.y;
                     });
    const std::uint32_t left = static_cast<std::uint32_t>(nodes_.size());
    nodes_[node].left = left;
    nodes_[node].first = nodes_[node].end = 0;
    nodes_.push_back(Node{});
    nodes_.push_back(Node{});
    build(left, first, mid);
    build(left + 1, mid, end);
}

double OutlineIndex::distance(const Pt &p) const {
    if (nodes_.empty()) return ok_ ? -INFINITY : NAN;
    // A box whose bound exceeds the best distance by more than rounding can
    // explain holds no nearer segment: the minimum is the scan's, to the bit.
    constexpr double kMargin = 1 + 1e-9;
    double best = INFINITY;
    std::uint32_t stack[64];
    int top = 0;
    stack[top++] = 0;
    while (top) {
        const Node &n = nodes_[stack[--top]];
        if (box_distance(n.x0, n.y0, n.x1, n.y1, p) > best * kMargin) continue;
        if (n.end > n.first) {
            for (std::uint32_t i = n.first; i < n.end; ++i)
                best = std::min(best, segment_distance(segments_[i].a, segments_[i].b, p));
            continue;
        }
        // the nearer child last, so that it is walked first
        const Node &l = nodes_[n.left], &r = nodes_[n.left + 1];
        const bool left_first = box_distance(l.x0, l.y0, l.x1, l.y1, p) <= box_distance(r.x0, r.y0, r.x1, r.y1, p);
        stack[top++] = left_first ? n.left + 1 : n.left;
        stack[top++] = left_first ? n.left : n.left + 1;
    }
    if (best == 0) return 0;
    return rings_.locate_in_area(p) == detail::Location::kInterior ? best : -best;
}

}  // namespace kernels
}  // namespace geometry
}  // namespace lumenfold
