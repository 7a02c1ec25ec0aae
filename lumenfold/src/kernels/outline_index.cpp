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

constexpr std::size_t kMaxSegments = std::size_t(1) << 31;

// Distance from p to the box: a lower bound of the distance to anything in it.
inline double box_distance(const detail::BoxTree::Box &b, const Pt &p) {
    const double dx = std::max({b.x0 - p.x, 0.0, p.x - b.x1});
    const double dy = std::max({b.y0 - p.y, 0.0, p.y - b.y1});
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
    std::vector<detail::BoxTree::Box> boxes;
    boxes.reserve(segments_.size());
    for (const Segment &s : segments_)
        boxes.push_back({std::min(s.a.x, s.b.x), std::min(s.a.y, s.b.y), std::max(s.a.x, s.b.x), std::max(s.a.y, s.b.y)});
    tree_ = detail::BoxTree(boxes);
    // the segments in the tree's order, so that a leaf reads a run of them
    std::vector<Segment> ordered;
    ordered.reserve(segments_.size());
    for (std::uint32_t i : tree_.order()) ordered.push_back(segments_[i]);
    segments_.swap(ordered);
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
    tree_.walk([&](const detail::BoxTree::Box &b) { return p.y >= b.y0 && p.y <= b.y1 && p.x <= b.x1; },
               [&](std::uint32_t first, std::uint32_t end) {
                   for (std::uint32_t i = first; i < end; ++i) {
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
               });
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
    if (tree_.empty()) return ok_ ? -INFINITY : NAN;
    // A box whose bound exceeds the best distance by more than rounding can
    // explain holds no nearer segment: the minimum is the scan's, to the bit.
    constexpr double kMargin = 1 + 1e-9;
    double best = INFINITY;
    tree_.walk([&](const detail::BoxTree::Box &b) { return !(box_distance(b, p) > best * kMargin); },
               [&](std::uint32_t first, std::uint32_t end) {
                   for (std::uint32_t i = first; i < end; ++i)
                       best = std::min(best, segment_distance(segments_[i].a, segments_[i].b, p));
               },
               [&](const detail::BoxTree::Box &b) { return box_distance(b, p); });
    if (best == 0) return 0;
    return inside(p) ? best : -best;
}

}  // namespace kernels
}  // namespace geometry
}  // namespace lumenfold
