#pragma once

// Edge inspections along the calipers of a profile caliper set: one edge
// (SingleEdgeInspect) or an edge pair (DualEdgeInspect) per caliper, a
// reference (the edge fit, or the base model), the position defects of the
// edges against it and the gaps where no edge was accepted. The rules are
// documented in docs/architecture/edge-inspection.md.
//
// An inspector copies the caliper set it is given; copies of an inspector
// share its settings and its last result. execute returns false for an
// unusable image, a set without calipers, settings naming no enumerator, a
// base model of the other kind than the set (edge fit off) and a failed
// fit; a layout of more than 2^26 samples raises ArgumentsError
// (ValueError). get_inspect_result fills a result of the set's kind (line
// sets: segment fits and rotated rectangles; circle sets: arc fits and
// annulus sections) and answers false, writing nothing, for the other kind
// or before a successful run; given an empty holder it makes a result of
// the set's kind. get_edge_base_model writes into a shape of the model's
// own type only (false, nothing written, otherwise).
//
// The copy members are inline and exported entry points of every binary
// that compiles them.

#include <memory>

#include "lumenfold/geometry/igeometry.h"
#include "zenv/core/exports.h"
#include "zenv/core/mat.h"
#include "zenv/inspection/edge_defs.h"
#include "zenv/inspection/edge_polarity.h"
#include "zenv/inspection/edge_records.h"
#include "zenv/inspection/edge_score.h"
#include "zenv/inspection/profile_caliper.h"

namespace zenv {

class SingleEdgeInspectResultBase;
class DualEdgeInspectResultBase;

class ZENV_EXPORTS SingleEdgeInspect {
public:
    SingleEdgeInspect(const ProfileCaliperSet &caliper_set);
    SingleEdgeInspect(const SingleEdgeInspect &other);
    SingleEdgeInspect &operator=(const SingleEdgeInspect &other);
    virtual ~SingleEdgeInspect();

    bool set_profile_caliperset(const ProfileCaliperSet &caliper_set);
    bool get_profile_caliperset(ProfileCaliperSet &caliper_set) const;
    bool set_find_direction(FindDirectionType direction);
    FindDirectionType get_find_direction() const;
    // The polarity of the edge as seen walking in the find direction.
    void set_edge_polarity(EdgePolarityType polarity);
    EdgePolarityType get_edge_polarity() const;
    // Edges below this contrast (grey levels, at least 0) are dropped.
    bool set_contrast_threshold(double threshold);
    double get_contrast_threshold() const;
    // The derivative's smoothing: a Gaussian of sigma half_size / 2 (1 to 64).
    bool set_filter_half_size(int half_size);
    int get_filter_half_size() const;
    bool set_edge_score_param(const SingleEdgeScoreParams &params);
    SingleEdgeScoreParams get_edge_score_param();
    // On: the reference is the fit of the edges; off: the base model.
    void enable_edge_fit(bool enable);
    bool get_edge_fit_enabled() const;
    // A Segment2f or Line2f (line sets), an Arc2f or Circle2f (circle sets),
    // finite and of positive length or radius; false for anything else.
    bool set_edge_base_model(const lumenfold::geometry::IGeometry &model);
    bool get_edge_base_model(lumenfold::geometry::IGeometry &model);
    bool set_edge_fit_param(const EdgeFitParams &params);
    EdgeFitParams get_edge_fit_param() const;
    // False (nothing stored) for parameters that are not valid.
    bool set_defect_params(const EdgePositionDefectParams &params);
    EdgePositionDefectParams get_defect_params() const;
    bool set_gap_params(const EdgeGapParams &params);
    EdgeGapParams get_gap_params() const;

    bool execute(const Mat &image);
    bool get_inspect_result(std::shared_ptr<SingleEdgeInspectResultBase> &result) const;

private:
    struct Impl;
    std::shared_ptr<Impl> impl_;
};

class ZENV_EXPORTS DualEdgeInspect {
public:
    DualEdgeInspect(const ProfileCaliperSet &caliper_set);
    DualEdgeInspect(const DualEdgeInspect &other);
    DualEdgeInspect &operator=(const DualEdgeInspect &other);
    virtual ~DualEdgeInspect();

    bool set_profile_caliperset(const ProfileCaliperSet &caliper_set);
    bool get_profile_caliperset(ProfileCaliperSet &caliper_set) const;
    bool set_find_direction(FindDirectionType direction);
    FindDirectionType get_find_direction() const;
    // The polarities of edge 1 and edge 2 as seen walking in the find
    // direction; edge 1 comes first in the walk.
    void set_edge_polarity(EdgePolarityType edge1, EdgePolarityType edge2);
    EdgePolarityType get_edge1_polarity() const;
    EdgePolarityType get_edge2_polarity() const;
    bool set_contrast_threshold(double threshold);
    double get_contrast_threshold() const;
    bool set_filter_half_size(int half_size);
    int get_filter_half_size() const;
    bool set_edge_score_param(const DualEdgeScoreParams &params);
    DualEdgeScoreParams get_edge_score_param();
    void enable_edge_fit(bool enable);
    bool get_edge_fit_enabled() const;
    // Each model as for SingleEdgeInspect; both are checked before either is
    // stored.
    bool set_edge_base_model(const lumenfold::geometry::IGeometry &edge1, const lumenfold::geometry::IGeometry &edge2);
    bool get_edge_base_model(lumenfold::geometry::IGeometry &edge1, lumenfold::geometry::IGeometry &edge2);
    bool set_edge_fit_param(const EdgeFitParams &params);
    EdgeFitParams get_edge_fit_param() const;
    bool set_defect_params(const EdgePositionDefectParams &params);
    EdgePositionDefectParams get_defect_params() const;
    bool set_gap_params(const EdgeGapParams &params);
    EdgeGapParams get_gap_params() const;

    bool execute(const Mat &image);
    bool get_inspect_result(std::shared_ptr<DualEdgeInspectResultBase> &result) const;

private:
    struct Impl;
    std::shared_ptr<Impl> impl_;
};

#ifndef SWIG

// ---- inline members ----------------------------------------------------------

__attribute__((used)) inline SingleEdgeInspect::SingleEdgeInspect(const SingleEdgeInspect &other)
    : impl_(other.impl_) {}

__attribute__((used)) inline SingleEdgeInspect &SingleEdgeInspect::operator=(const SingleEdgeInspect &other) {
    impl_ = other.impl_;
    return *this;
}

__attribute__((used)) inline DualEdgeInspect::DualEdgeInspect(const DualEdgeInspect &other) : impl_(other.impl_) {}

__attribute__((used)) inline DualEdgeInspect &DualEdgeInspect::operator=(const DualEdgeInspect &other) {
    impl_ = other.impl_;
    return *this;
}

#endif  // SWIG

}  // namespace zenv
