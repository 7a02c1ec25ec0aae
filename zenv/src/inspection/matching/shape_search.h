#pragma once

// The search of shape-based template matching (rules in
// docs/architecture/matching.md): response maps and an exhaustive grid at
// the coarse level, refinement down the pyramid, a least-squares fit of the
// pose at the fine level, IoU suppression.

#include <cstdint>
#include <vector>

#include "inspection/matching/model_data.h"
#include "zenv/core/mat.h"

namespace zenv {
namespace matching {

struct SearchSettings {
    double accept = 0.8;
    std::int64_t num_to_find = 1;
    bool ignore_polarity = false;
    double iou = 0.5;
    int mode = 1;
    std::int64_t time_limit_ms = 0;
};

// What the search reads of a model and a Dof, copied out under their locks.
struct SearchModel {
    TrainedModel model;
    int noise = 10;
};

struct SearchRanges {
    double rot_nominal = 0, rot_low = 0, rot_high = 0, rot_period = 6.283185307179586;
    Zone size, size_x, size_y;
};

// Matches of the model in the image (single channel; 8U, 16U, 16S, 32F or
// 64F) whose origin lies on a nonzero pixel of `region` (8U, the image's
// size), best first.
void shape_search(const SearchModel& model, const SearchRanges& ranges, const SearchSettings& settings,
                  const Mat& image, const Mat& region, std::vector<MatchData>& out);

}  // namespace matching
}  // namespace zenv
