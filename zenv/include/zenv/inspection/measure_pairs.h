#pragma once

// Edge pairs measured along one caliper (the frame of
// zenv/inspection/caliper.h): the edges found along the rectangle are taken
// in order along the search direction, and an edge of the first polarity
// followed by an edge of the second forms a pair (the walk goes on after the
// pair). The select type keeps every pair, the first or the last. The
// widths are the distances within the pairs, the gaps the distances from
// one kept pair's second edge to the next one's first.
//
// The measurer's settings live in an implementation object that copies
// share. execute fills the record (emptied first) and returns false for the
// inputs the calipers refuse (caliper.h) and for settings that name no
// enumerator; it raises ArgumentsError (ValueError) for a rectangle of more
// than 2^26 samples.

#include <memory>
#include <vector>

#include "lumenfold/geometry/point.h"
#include "lumenfold/geometry/polygon.h"
#include "lumenfold/geometry/rotate_rect.h"
#include "zenv/core/exports.h"
#include "zenv/core/mat.h"
#include "zenv/inspection/edge_polarity.h"

namespace zenv {

struct CaliperMeasurePairsResults {
    std::vector<lumenfold::geometry::Point2f> edge1_pts;
    std::vector<double> edge1_contrasts;
    std::vector<EdgePolarityType> edge1_polarities;
    std::vector<lumenfold::geometry::Point2f> edge2_pts;
    std::vector<double> edge2_contrasts;
    std::vector<EdgePolarityType> edge2_polarities;
    std::vector<double> inter_distances;
    std::vector<double> intral_distances;
};

class ZENV_EXPORTS CaliperMeasurePairs {
public:
    enum class SelectType { kAll = 0, kFirstOnly = 1, kLastOnly = 2 };

    CaliperMeasurePairs();
    CaliperMeasurePairs(const CaliperMeasurePairs &other);
    CaliperMeasurePairs &operator=(const CaliperMeasurePairs &other);
    virtual ~CaliperMeasurePairs();

    void set_edge_polarity(EdgePolarityType edge1, EdgePolarityType edge2);
    EdgePolarityType get_edge1_polarity() const;
    EdgePolarityType get_edge2_polarity() const;
    // A negative or non-finite threshold is taken as 0.
    void set_contrast_threshold(double threshold);
    double get_contrast_threshold() const;
    bool set_filter_half_size(int half_size);
    int get_filter_half_size() const;
    void set_select_type(SelectType type);
    SelectType get_select_type() const;
    void set_mask_region(const lumenfold::geometry::MultiPolygon2f &mask);
    const lumenfold::geometry::MultiPolygon2f &get_mask_region() const;
    bool execute(const Mat &image, const lumenfold::geometry::RotateRect2f &rect, CaliperMeasurePairsResults &results);

private:
    struct Impl;
    std::shared_ptr<Impl> impl_;
};

#ifndef SWIG

__attribute__((used)) inline CaliperMeasurePairs::CaliperMeasurePairs(const CaliperMeasurePairs &other)
    : impl_(other.impl_) {}

__attribute__((used)) inline CaliperMeasurePairs &CaliperMeasurePairs::operator=(const CaliperMeasurePairs &other) {
    impl_ = other.impl_;
    return *this;
}

#endif  // SWIG

}  // namespace zenv
