// The signed distance of points to an outline through an index built once: a
// tree of boxes over the boundary segments, walked for the nearest segment
// and for the segments a horizontal ray from the point may cross.

#include <algorithm>
#include <cmath>

#include "kernels/kernels.h"

namespace lumenfold {
namespace geometry {
namespace kernels {

namespace {

constexpr std::uint32_t kLeafSize = 8;
constexpr std::size_t kMaxSegments = std::size_t(1) << 31;

// Distance from p to the box: a lower bound of the distance to anything in it.
inline double box_distance(double x0, double y0, double x1, double y1, const Pt &p) {
    const double dx = std::max({x0 - p.x, 0.0, p.x - x1});
    const double dy = std::max({y0 - p.y, 0.0, p.y - y1});
    return std::hypot(dx, dy);
}

}  // namespace

OutlineIndex::OutlineIndex(const Outline &outline) {
    std::uint32_t ring_id = 0;
    for (const auto &rings : outline.polygons) {
        if (rings.empty()) continue;
        polygon_begin_.push_back(ring_id);
        for (const auto &ring : rings) {
            const std::size_t n = ring.size();
            if (segments_.size() + n >= kMaxSegments) {
                ok_ = false;
                return;
            }
            for (std::size_t i = 0; i < n; ++i) {
                const Pt &a = ring[i], &b = ring[i + 1 == n ? 0 : i + 1];
                if (!std::isfinite(a.x) || !std::isfinite(a.y)) ok_ = false;
                segments_.push_back(Segment{a, b, ring_id});
            }
            ++ring_id;
        }
    }
    polygon_begin_.push_back(ring_id);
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

bool OutlineIndex::inside(const Pt &p) const {
    // The winding of every ring about p, as the area's location counts it: an
    // edge spanning the horizontal through p (half-open) adds its direction
    // where p lies left of it, and p on an edge puts it on that ring. Only
    // edges reaching p's row at or right of p can do either.
    struct Turn {
        std::uint32_t ring;
        long winding;
        bool on;
    };
    std::vector<Turn> turns;  // one entry a ring met (a few: a point's row meets few rings)
    auto add = [&](std::uint32_t ring, int step, bool on) {
        auto t = std::find_if(turns.rbegin(), turns.rend(), [ring](const Turn &u) { return u.ring == ring; });
        if (t == turns.rend()) {
            turns.push_back(Turn{ring, step, on});
        } else {
            t->winding += step;
            t->on = t->on || on;
        }
    };
    std::uint32_t stack[64];
    int top = 0;
    stack[top++] = 0;
    while (top) {
        const Node &n = nodes_[stack[--top]];
        if (p.y < n.y0 || p.y > n.y1 || p.x > n.x1) continue;
        if (n.end == n.first) {
            stack[top++] = n.left;
            stack[top++] = n.left + 1;
            continue;
        }
        for (std::uint32_t i = n.first; i < n.end; ++i) {
            const Pt &a = segments_[i].a, &b = segments_[i].b;
            const bool above_a = a.y > p.y, above_b = b.y > p.y;
            if (above_a != above_b) {
                const int o = detail::orient(a, b, p);
                if (o == 0)
                    add(segments_[i].ring, 0, true);
                else if (above_b && o > 0)
                    add(segments_[i].ring, 1, false);
                else if (above_a && o < 0)
                    add(segments_[i].ring, -1, false);
            } else if ((a.y == p.y || b.y == p.y) && detail::on_segment(a, b, p)) {
                add(segments_[i].ring, 0, true);
            }
        }
    }
    // 1 inside, 0 outside, -1 on the ring
    auto where = [&](std::uint32_t ring) {
        for (const Turn &t : turns)
            if (t.ring == ring) return t.on ? -1 : t.winding ? 1 : 0;
        return 0;
    };
    // an outer ring inside, no hole of its polygon inside or touched (only
    // the rings met can hold p)
    for (const Turn &t : turns) {
        if (t.on || !t.winding) continue;
        const auto k = std::upper_bound(polygon_begin_.begin(), polygon_begin_.end(), t.ring) - 1;
        if (*k != t.ring) continue;  // a hole
        bool in = true;
        for (std::uint32_t h = t.ring + 1; h < *(k + 1) && in; ++h) in = where(h) == 0;
        if (in) return true;
    }
    return false;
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
    return inside(p) ? best : -best;
}

}  // namespace kernels
}  // namespace geometry
}  // namespace lumenfold
