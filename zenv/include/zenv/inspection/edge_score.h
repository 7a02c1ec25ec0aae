#pragma once

// The options by which the edge measurements along a caliper set pick and
// score their edges (docs/architecture/edge-finders.md, "Choosing edges").
// An edge's score is its contrast over 255 (at most 1); an edge counts when
// 100 times its score reaches the score threshold. Of the edges that count,
// the strongest-edge flag takes the highest score, else the first-edge flag
// the first in the search direction, else the one nearest the caliper's
// centre. A pair's score is the mean of its edges' scores, times
// max(0, 1 - |width - pair size| / pair size) when the pair-size flag is on.
//
// The copy members are inline and exported entry points of every binary that
// compiles them.

#include "zenv/core/exports.h"

namespace zenv {

class ZENV_EXPORTS SingleEdgeScoreParams {
public:
    SingleEdgeScoreParams(bool first_edge = true, bool strongest_edge = false, int score_threshold = 20);
    SingleEdgeScoreParams(const SingleEdgeScoreParams &other);
    SingleEdgeScoreParams &operator=(const SingleEdgeScoreParams &other);
    virtual ~SingleEdgeScoreParams();

    void enable_first_edge(bool enable);
    bool get_first_edge_enabled() const;
    void enable_strongest_edge(bool enable);
    bool get_strongest_edge_enabled() const;
    // 0 to 100.
    bool set_score_threshold(int threshold);
    int get_score_threshold() const;

private:
    bool first_edge_;
    bool strongest_edge_;
    int score_threshold_;
};

class ZENV_EXPORTS DualEdgeScoreParams {
public:
    DualEdgeScoreParams(const SingleEdgeScoreParams &single = SingleEdgeScoreParams(), bool pair_size_enabled = false,
                        double pair_size = 10.0);
    DualEdgeScoreParams(const DualEdgeScoreParams &other);
    DualEdgeScoreParams &operator=(const DualEdgeScoreParams &other);
    virtual ~DualEdgeScoreParams();

    void set_single_edge_score_param(const SingleEdgeScoreParams &single);
    SingleEdgeScoreParams get_single_edge_score_param() const;
    void enable_pair_size(bool enable);
    bool get_pair_size_enabled() const;
    // The expected width of a pair (px, positive and finite).
    bool set_pair_size(double size);
    double get_pair_size() const;

private:
    SingleEdgeScoreParams single_;
    bool pair_size_enabled_;
    double pair_size_;
};

#ifndef SWIG

// ---- inline members ----------------------------------------------------------

__attribute__((used)) inline SingleEdgeScoreParams::SingleEdgeScoreParams(const SingleEdgeScoreParams &other)
    : first_edge_(other.first_edge_), strongest_edge_(other.strongest_edge_), score_threshold_(other.score_threshold_) {}

__attribute__((used)) inline SingleEdgeScoreParams &SingleEdgeScoreParams::operator=(const SingleEdgeScoreParams &other) {
    first_edge_ = other.first_edge_;
    strongest_edge_ = other.strongest_edge_;
    score_threshold_ = other.score_threshold_;
    return *this;
}

__attribute__((used)) inline SingleEdgeScoreParams::~SingleEdgeScoreParams() {}

__attribute__((used)) inline DualEdgeScoreParams::DualEdgeScoreParams(const DualEdgeScoreParams &other)
    : single_(other.single_), pair_size_enabled_(other.pair_size_enabled_), pair_size_(other.pair_size_) {}

__attribute__((used)) inline DualEdgeScoreParams &DualEdgeScoreParams::operator=(const DualEdgeScoreParams &other) {
    single_ = other.single_;
    pair_size_enabled_ = other.pair_size_enabled_;
    pair_size_ = other.pair_size_;
    return *this;
}

__attribute__((used)) inline DualEdgeScoreParams::~DualEdgeScoreParams() {}

#endif  // SWIG

}  // namespace zenv
