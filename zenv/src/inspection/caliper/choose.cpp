// Choosing edges and edge pairs by the edge score parameters (choose.h).

#include "inspection/caliper/choose.h"

#include <algorithm>
#include <cmath>

namespace zenv {
namespace caliper {

// Reduces the edges of one walk to those that count, then settles on a single edge or a single
// pair. choose_edge expects a list such as counting returns, while edge_pairs applies the same
// limits itself before building the candidates for choose_pair. Nothing is kept between calls, and
// both choosers return false on an empty list without touching out. Walk order must be preserved
// by callers, because it defines which edge is first and breaks the remaining ties.
std::vector<WalkEdge> counting(const std::vector<WalkEdge> &walk, EdgePolarityType want, double sensitivity,
                               int score_threshold) {
    std::vector<WalkEdge> out;
    for (const WalkEdge &w : walk) {
        if (!polarity_matches(want, w.polarity)) continue;
        // The negated comparison also drops an edge whose sensitivity is NaN.
        if (!(w.edge.sensitivity >= sensitivity)) continue;
        // Scores run on a scale of 1 and the threshold on a scale of 100: a score of 0.25 becomes
        // 25 and passes a threshold of 25.
        if (!(100.0 * w.edge.score >= score_threshold)) continue;
        out.push_back(w);
    }
    return out;
}

bool choose_edge(const std::vector<WalkEdge> &edges, const SingleEdgeScoreParams &params, WalkEdge &out) {
    if (edges.empty()) return false;
    size_t pick = 0;
    // The strongest-edge flag wins when both flags are on. With only the first-edge flag on,
    // neither loop runs and pick stays at 0.
    if (params.get_strongest_edge_enabled()) {
        for (size_t i = 1; i < edges.size(); ++i)
            if (ranks_before(edges[i].edge.score, edges[i].edge.contrast, edges[pick].edge.score,
                             edges[pick].edge.contrast))
                pick = i;
    } else if (!params.get_first_edge_enabled()) {
        // The strict comparison keeps the earlier edge on a tie, so of offsets -3 and 3 the first
        // in the walk is taken.
        for (size_t i = 1; i < edges.size(); ++i)
            if (std::fabs(edges[i].edge.offset) < std::fabs(edges[pick].edge.offset)) pick = i;
    }
    out = edges[pick];
    return true;
}

std::vector<PairPick> edge_pairs(const std::vector<WalkEdge> &walk, EdgePolarityType polarity1,
                                 EdgePolarityType polarity2, double sensitivity, const DualEdgeScoreParams &params,
                                 double min_width, double max_width) {
    const int threshold = params.get_single_edge_score_param().get_score_threshold();
    std::vector<WalkEdge> edges;
    for (const WalkEdge &w : walk) {
        // An edge stays if it can serve in either role; the pair loops below test each role again.
        const bool one = polarity_matches(polarity1, w.polarity), two = polarity_matches(polarity2, w.polarity);
        if ((one || two) && w.edge.sensitivity >= sensitivity && 100.0 * w.edge.score >= threshold) edges.push_back(w);
    }
    // Bounded work: the 256 strongest, kept in walk order.
    constexpr size_t kMost = 256;
    // With 256 edges the double loop below visits at most 256 * 255 / 2 = 32640 pairs.
    if (edges.size() > kMost) {
        std::vector<size_t> order(edges.size());
        for (size_t i = 0; i < order.size(); ++i) order[i] = i;
        // Strength here is contrast, not score. The stable sort lets the earlier edge survive when
        // equal contrasts meet at the cut.
        std::stable_sort(order.begin(), order.end(),
                         [&](size_t a, size_t b) { return edges[a].edge.contrast > edges[b].edge.contrast; });
        order.resize(kMost);
        // Sorting the surviving indices restores walk order, which the pairing below relies on.
        std::sort(order.begin(), order.end());
        std::vector<WalkEdge> kept;
        for (size_t i : order) kept.push_back(edges[i]);
        edges.swap(kept);
    }
    const bool sized = params.get_pair_size_enabled();
    const double size = params.get_pair_size();
    std::vector<PairPick> out;
    for (size_t i = 0; i < edges.size(); ++i) {
        if (!polarity_matches(polarity1, edges[i].polarity)) continue;
        // Starting at i + 1 keeps an edge from pairing with itself and puts the second edge later
        // in the walk.
        for (size_t j = i + 1; j < edges.size(); ++j) {
            if (!polarity_matches(polarity2, edges[j].polarity)) continue;
            const double width = std::fabs(edges[j].edge.offset - edges[i].edge.offset);
            if (!(width >= min_width && width <= max_width)) continue;
            double factor = 1;
            if (sized) {
                // The factor falls linearly from 1 at the wanted size to 0 at a deviation of the
                // full size. For size 20, width 25 gives 1 - 5 / 20 = 0.75, and width 40 gives 0
                // and is dropped.
                factor = std::max(0.0, 1.0 - std::fabs(width - size) / size);
                if (!(factor > 0)) continue;
            }
            // Scores 0.8 and 0.6 with factor 0.75 give 0.7 * 0.75 = 0.525.
            out.push_back(PairPick{edges[i], edges[j], width, (edges[i].edge.score + edges[j].edge.score) / 2 * factor});
        }
    }
    return out;
}

bool PairPick::outranks(const PairPick &other) const {
    return ranks_before(score, contrast(), other.score, other.contrast());
}

bool choose_pair(const std::vector<PairPick> &pairs, PairRule rule, const SingleEdgeScoreParams &params,
                 PairPick &out) {
    if (pairs.empty()) return false;
    size_t pick = 0;
    // pick is captured by reference, so each call compares against the best pair so far.
    auto better = [&](size_t i) {
        const PairPick &a = pairs[i], &b = pairs[pick];
        switch (rule) {
            case PairRule::kWidest:
                return a.width > b.width || (a.width == b.width && a.outranks(b));
            case PairRule::kNarrowest:
                return a.width < b.width || (a.width == b.width && a.outranks(b));
            default:
                break;
        }
        if (params.get_strongest_edge_enabled()) return a.outranks(b);
        // No later pair replaces index 0, which has the earliest first edge and, for it, the
        // earliest second.
        if (params.get_first_edge_enabled()) return false;
        // The sum of the offsets is twice the midpoint's offset, which orders pairs just as the
        // midpoint would: -4 and 6 give 2 for a midpoint at 1.
        const double ca = std::fabs(a.first.edge.offset + a.second.edge.offset),
                     cb = std::fabs(b.first.edge.offset + b.second.edge.offset);
        return ca < cb;
    };
    for (size_t i = 1; i < pairs.size(); ++i)
        if (better(i)) pick = i;
    out = pairs[pick];
    return true;
}

}  // namespace caliper
}  // namespace zenv
