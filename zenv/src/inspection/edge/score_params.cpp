// The edge score parameters (zenv/inspection/edge_score.h).

#include <cmath>

#include "zenv/inspection/edge_score.h"

namespace zenv {

// Holds the settings by which single edges and edge pairs are scored, as plain values behind
// setters and getters. The constructors store what they are given without a test; the threshold
// and pair size setters check their range and leave the old value in place when they return false.
SingleEdgeScoreParams::SingleEdgeScoreParams(bool first_edge, bool strongest_edge, int score_threshold)
    : first_edge_(first_edge), strongest_edge_(strongest_edge), score_threshold_(score_threshold) {}

void SingleEdgeScoreParams::enable_first_edge(bool enable) { first_edge_ = enable; }

bool SingleEdgeScoreParams::get_first_edge_enabled() const { return first_edge_; }

void SingleEdgeScoreParams::enable_strongest_edge(bool enable) { strongest_edge_ = enable; }

bool SingleEdgeScoreParams::get_strongest_edge_enabled() const { return strongest_edge_; }

bool SingleEdgeScoreParams::set_score_threshold(int threshold) {
    // Both ends belong to the range: 0 and 100 are stored, -1 and 101 are refused.
    if (threshold < 0 || threshold > 100) return false;
    score_threshold_ = threshold;
    return true;
}

int SingleEdgeScoreParams::get_score_threshold() const { return score_threshold_; }

DualEdgeScoreParams::DualEdgeScoreParams(const SingleEdgeScoreParams &single, bool pair_size_enabled, double pair_size)
    : single_(single), pair_size_enabled_(pair_size_enabled), pair_size_(pair_size) {}

void DualEdgeScoreParams::set_single_edge_score_param(const SingleEdgeScoreParams &single) { single_ = single; }

SingleEdgeScoreParams DualEdgeScoreParams::get_single_edge_score_param() const { return single_; }

void DualEdgeScoreParams::enable_pair_size(bool enable) { pair_size_enabled_ = enable; }

bool DualEdgeScoreParams::get_pair_size_enabled() const { return pair_size_enabled_; }

bool DualEdgeScoreParams::set_pair_size(double size) {
    // Infinity would pass size > 0, so it needs the finite test. Zero is refused along with
    // negative sizes.
    if (!std::isfinite(size) || !(size > 0)) return false;
    pair_size_ = size;
    return true;
}

double DualEdgeScoreParams::get_pair_size() const { return pair_size_; }

}  // namespace zenv
