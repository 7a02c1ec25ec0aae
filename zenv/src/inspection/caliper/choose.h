#pragma once

// Choosing edges and edge pairs on the calipers of a row by the edge score
// parameters (zenv/inspection/edge_score.h). Rules in
// docs/architecture/edge-finders.md, "Choosing edges".

#include <vector>

#include "inspection/caliper/row.h"
#include "zenv/inspection/edge_score.h"

namespace zenv {
namespace caliper {

// The edges of a walk that count: of a polarity the setting asks for (along
// the walk), at or above the sensitivity threshold, and with 100 times their
// score at or above the score threshold.
std::vector<WalkEdge> counting(const std::vector<WalkEdge> &walk, EdgePolarityType want, double sensitivity,
                               int score_threshold);

// The edge the single-edge parameters choose of edges that count (in walk
// order): the strongest (the best score; equal scores by contrast, then the
// first), else the first, else the one nearest the caliper's centre. False
// when there is none.
bool choose_edge(const std::vector<WalkEdge> &edges, const SingleEdgeScoreParams &params, WalkEdge &out);

struct PairPick {
    WalkEdge first, second;
    double width;  // the distance between the two edges along the caliper
    double score;  // the mean of the edges' scores, times the pair-size factor

    // The mean of the edges' contrasts: it ranks pairs of equal scores.
    double contrast() const { return (first.edge.contrast + second.edge.contrast) / 2; }
    // Whether this pair ranks before `other` by score (ranks_before).
    bool outranks(const PairPick &other) const;
};

// The pairs of a walk: an edge of polarity 1 followed, in the walk, by one of
// polarity 2, both counting (among the 256 strongest of the walk), with a
// width in [min_width, max_width] and, with the pair size on, a positive
// pair-size factor; in walk order of the first edge, then of the second.
std::vector<PairPick> edge_pairs(const std::vector<WalkEdge> &walk, EdgePolarityType polarity1,
                                 EdgePolarityType polarity2, double sensitivity, const DualEdgeScoreParams &params,
                                 double min_width, double max_width);

enum class PairRule {
    kParams,  // by the score parameters: strongest, else first, else nearest the centre
    kWidest,     // equal widths by score
    kNarrowest,  // equal widths by score
};
bool choose_pair(const std::vector<PairPick> &pairs, PairRule rule, const SingleEdgeScoreParams &params, PairPick &out);

}  // namespace caliper
}  // namespace zenv
