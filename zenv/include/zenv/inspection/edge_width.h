#pragma once

// Edge widths: the widths between edge pairs along the calipers of a profile
// caliper set (EdgeWidthMeasure), and the angles between edges along an arc
// (AnnularEdgeWidthMeasure). The measuring is documented in
// docs/architecture/edge-finders.md ("Edge widths").
//
// EdgeWidthMeasure copies the caliper set it is given; copies of a measure
// share its settings and its last result. execute returns false for an
// unusable image, a set without calipers, a diameter type on a line set and
// settings that name no enumerator; a layout of more than 2^26 samples
// raises ArgumentsError (ValueError). get_profile_caliperset writes the held
// set into a set of the same kind only (false, nothing written, for the
// other kind).
//
// The copy members of the records and classes are inline and exported entry
// points of every binary that compiles them.

#include <memory>
#include <utility>
#include <vector>

#include "lumenfold/geometry/arc.h"
#include "lumenfold/geometry/point_sequence.h"
#include "lumenfold/geometry/radian.h"
#include "lumenfold/geometry/segment.h"
#include "zenv/core/exports.h"
#include "zenv/core/mat.h"
#include "zenv/inspection/caliper.h"
#include "zenv/inspection/edge_defs.h"
#include "zenv/inspection/edge_polarity.h"
#include "zenv/inspection/edge_score.h"
#include "zenv/inspection/profile_caliper.h"

namespace zenv {

// One width: the segment from the pair's first edge point to its second, and
// its length.
struct ZENV_EXPORTS EdgeWidth {
    EdgeWidth();
    EdgeWidth(const EdgeWidth &other);
    EdgeWidth &operator=(const EdgeWidth &other);
    EdgeWidth &operator=(EdgeWidth &&other);
    ~EdgeWidth();

    lumenfold::geometry::Segment2f width_seg;
    double width;
};

typedef std::vector<EdgeWidth> EdgeWidthSet;

// Per caliper (per pair of opposite calipers for the diameters), the points
// of the chosen edges (first edge, then second) and their widths; the flat
// indices, over all widths in order, of the largest and the smallest width
// (-1 when there is none).
struct ZENV_EXPORTS EdgeWidthMeasureResult {
    EdgeWidthMeasureResult();
    EdgeWidthMeasureResult(const EdgeWidthMeasureResult &other);
    EdgeWidthMeasureResult(EdgeWidthMeasureResult &&other);
    EdgeWidthMeasureResult &operator=(const EdgeWidthMeasureResult &other);
    EdgeWidthMeasureResult &operator=(EdgeWidthMeasureResult &&other);
    ~EdgeWidthMeasureResult();

    std::vector<lumenfold::geometry::MultiPoint2f> edges_points;
    std::vector<EdgeWidthSet> edges_width;
    int max_width_id;
    int min_width_id;

    void clear();
};

class ZENV_EXPORTS EdgeWidthMeasure {
public:
    EdgeWidthMeasure(const ProfileCaliperSet &caliper_set);
    EdgeWidthMeasure(const EdgeWidthMeasure &other);
    EdgeWidthMeasure &operator=(const EdgeWidthMeasure &other);
    ~EdgeWidthMeasure();

    // kDualEdgeMaxScore: per caliper the pair the score parameters choose
    // (by default those of the strongest edge: the highest pair score);
    // kDualEdgeOuter, kDualEdgeInner: the widest and the narrowest pair;
    // kDualEdgeOuterDiameter, kDualEdgeInnerDiameter (circle sets): the
    // outermost or innermost first edge on a caliper to the matching second
    // edge on the caliper opposite it.
    void set_dual_edge_type(DualEdgeType type);
    DualEdgeType get_dual_edge_type() const;
    bool set_profile_caliperset(const ProfileCaliperSet &caliper_set);
    bool get_profile_caliperset(ProfileCaliperSet &caliper_set) const;
    bool set_find_direction(FindDirectionType direction);
    FindDirectionType get_find_direction() const;
    // The polarities of the first and the second edge, as seen walking in
    // the find direction.
    void set_edge_polarity(EdgePolarityType edge1, EdgePolarityType edge2);
    EdgePolarityType get_edge1_polarity() const;
    EdgePolarityType get_edge2_polarity() const;
    // Edges below this contrast (grey levels, at least 0) are dropped.
    bool set_contrast_threshold(double threshold);
    double get_contrast_threshold() const;
    // Edges below this share (percent, 0 to 100) of the caliper's strongest
    // contrast are dropped.
    bool set_sensitivity_threshold(double threshold);
    double get_sensitivity_threshold() const;
    // The derivative's smoothing: a Gaussian of sigma half_size / 2 (1 to 64).
    bool set_filter_half_size(int half_size);
    int get_filter_half_size() const;
    bool set_edge_score_param(const DualEdgeScoreParams &params);
    DualEdgeScoreParams get_edge_score_param() const;
    // Widths outside [min, max] are dropped (0 <= min <= max).
    bool set_edge_width_range(double min_width, double max_width);
    void get_edge_width_range(double &min_width, double &max_width) const;

    bool execute(const Mat &image);
    bool get_measure_result(EdgeWidthMeasureResult &result) const;

private:
    struct Impl;
    std::shared_ptr<Impl> impl_;
};

// A width along an arc as an angle, and the angles of its two edges.
struct ZENV_EXPORTS AnnularEdgeWidthMeasureResult {
    AnnularEdgeWidthMeasureResult();
    AnnularEdgeWidthMeasureResult(const AnnularEdgeWidthMeasureResult &other);
    AnnularEdgeWidthMeasureResult(AnnularEdgeWidthMeasureResult &&other);
    AnnularEdgeWidthMeasureResult &operator=(const AnnularEdgeWidthMeasureResult &other);
    AnnularEdgeWidthMeasureResult &operator=(AnnularEdgeWidthMeasureResult &&other);

    lumenfold::geometry::Radian width;
    std::pair<lumenfold::geometry::Radian, lumenfold::geometry::Radian> edge_angles;
};

// Every edge along an arc (the held annular caliper's settings, all edges,
// in the arc's direction); a width is the angle swept from one edge to
// another.
class ZENV_EXPORTS AnnularEdgeWidthMeasure {
public:
    AnnularEdgeWidthMeasure();
    AnnularEdgeWidthMeasure(const AnnularEdgeWidthMeasure &other);
    AnnularEdgeWidthMeasure &operator=(const AnnularEdgeWidthMeasure &other);
    virtual ~AnnularEdgeWidthMeasure();

    void set_edge_polarity(EdgePolarityType polarity);
    EdgePolarityType get_edge_polarity() const;
    void set_contrast_threshold(double threshold);
    double get_contrast_threshold() const;
    bool set_sensitivity_threshold(double threshold);
    double get_sensitivity_threshold() const;
    bool set_filter_half_size(int half_size);
    int get_filter_half_size() const;

    // The annulus of the arc's radius plus and minus half the width.
    bool execute(const Mat &image, const lumenfold::geometry::Arc2f &arc, float width);
    int get_edges_num() const;
    // kDualEdgeMaxScore: the two edges of the highest scores; kDualEdgeOuter:
    // the first and the last edge; kDualEdgeInner: the two neighbouring edges
    // closest together. False (the record untouched) for fewer than two
    // edges and the diameter types.
    bool get_width(DualEdgeType type, AnnularEdgeWidthMeasureResult &result) const;
    // The edges of indices first and second along the arc; false (the record
    // untouched) for an index outside the edges found.
    bool get_specifies_edges_width(int first, int second, AnnularEdgeWidthMeasureResult &result) const;

private:
    AnnularCaliper caliper_;
    lumenfold::geometry::Arc2f arc_;
    std::vector<CaliperSingleEdgeResult> results_;
};

#ifndef SWIG

// ---- exported inline members ---------------------------------------------------

__attribute__((used)) inline EdgeWidth::EdgeWidth() : width_seg(), width(0.0) {}

__attribute__((used)) inline EdgeWidth::EdgeWidth(const EdgeWidth &other)
    : width_seg(lumenfold::geometry::Point2f(other.width_seg.first.x, other.width_seg.first.y),
                lumenfold::geometry::Point2f(other.width_seg.second.x, other.width_seg.second.y)),
      width(other.width) {}

__attribute__((used)) inline EdgeWidth &EdgeWidth::operator=(const EdgeWidth &other) {
    width_seg.first.x = other.width_seg.first.x;
    width_seg.first.y = other.width_seg.first.y;
    width_seg.second.x = other.width_seg.second.x;
    width_seg.second.y = other.width_seg.second.y;
    width = other.width;
    return *this;
}

__attribute__((used)) inline EdgeWidth &EdgeWidth::operator=(EdgeWidth &&other) {
    return *this = static_cast<const EdgeWidth &>(other);
}

__attribute__((used)) inline EdgeWidth::~EdgeWidth() {}

__attribute__((used)) inline EdgeWidthMeasureResult::EdgeWidthMeasureResult() : max_width_id(0), min_width_id(0) {}

__attribute__((used)) inline EdgeWidthMeasureResult::EdgeWidthMeasureResult(const EdgeWidthMeasureResult &other)
    : edges_points(other.edges_points),
      edges_width(other.edges_width),
      max_width_id(other.max_width_id),
      min_width_id(other.min_width_id) {}

__attribute__((used)) inline EdgeWidthMeasureResult::EdgeWidthMeasureResult(EdgeWidthMeasureResult &&other)
    : edges_points(std::move(other.edges_points)),
      edges_width(std::move(other.edges_width)),
      max_width_id(other.max_width_id),
      min_width_id(other.min_width_id) {
    other.edges_points.clear();
    other.edges_width.clear();
}

__attribute__((used)) inline EdgeWidthMeasureResult &EdgeWidthMeasureResult::operator=(
    const EdgeWidthMeasureResult &other) {
    edges_points = other.edges_points;
    edges_width = other.edges_width;
    max_width_id = other.max_width_id;
    min_width_id = other.min_width_id;
    return *this;
}

__attribute__((used)) inline EdgeWidthMeasureResult &EdgeWidthMeasureResult::operator=(EdgeWidthMeasureResult &&other) {
    if (this != &other) {
        edges_points = std::move(other.edges_points);
        edges_width = std::move(other.edges_width);
        other.edges_points.clear();
        other.edges_width.clear();
    }
    max_width_id = other.max_width_id;
    min_width_id = other.min_width_id;
    return *this;
}

__attribute__((used)) inline EdgeWidthMeasureResult::~EdgeWidthMeasureResult() {}

__attribute__((used)) inline EdgeWidthMeasure::EdgeWidthMeasure(const EdgeWidthMeasure &other) : impl_(other.impl_) {}

__attribute__((used)) inline EdgeWidthMeasure &EdgeWidthMeasure::operator=(const EdgeWidthMeasure &other) {
    std::shared_ptr<Impl> share = other.impl_;
    impl_ = std::move(share);
    return *this;
}

__attribute__((used)) inline EdgeWidthMeasure::~EdgeWidthMeasure() {}

__attribute__((used)) inline AnnularEdgeWidthMeasureResult::AnnularEdgeWidthMeasureResult()
    : width(0.0f), edge_angles(lumenfold::geometry::Radian(0.0f), lumenfold::geometry::Radian(0.0f)) {}

__attribute__((used)) inline AnnularEdgeWidthMeasureResult::AnnularEdgeWidthMeasureResult(
    const AnnularEdgeWidthMeasureResult &other)
    : width(other.width.radian), edge_angles(other.edge_angles.first.radian, other.edge_angles.second.radian) {}

__attribute__((used)) inline AnnularEdgeWidthMeasureResult::AnnularEdgeWidthMeasureResult(
    AnnularEdgeWidthMeasureResult &&other)
    : width(other.width.radian), edge_angles(other.edge_angles.first.radian, other.edge_angles.second.radian) {}

__attribute__((used)) inline AnnularEdgeWidthMeasureResult &AnnularEdgeWidthMeasureResult::operator=(
    const AnnularEdgeWidthMeasureResult &other) {
    width.radian = other.width.radian;
    edge_angles.first.radian = other.edge_angles.first.radian;
    edge_angles.second.radian = other.edge_angles.second.radian;
    return *this;
}

__attribute__((used)) inline AnnularEdgeWidthMeasureResult &AnnularEdgeWidthMeasureResult::operator=(
    AnnularEdgeWidthMeasureResult &&other) {
    return *this = static_cast<const AnnularEdgeWidthMeasureResult &>(other);
}

__attribute__((used)) inline AnnularEdgeWidthMeasure::AnnularEdgeWidthMeasure(const AnnularEdgeWidthMeasure &other)
    : caliper_(other.caliper_), arc_(other.arc_), results_(other.results_) {}

__attribute__((used)) inline AnnularEdgeWidthMeasure &AnnularEdgeWidthMeasure::operator=(
    const AnnularEdgeWidthMeasure &other) {
    caliper_ = other.caliper_;
    arc_ = other.arc_;
    results_ = other.results_;
    return *this;
}

#endif  // SWIG

}  // namespace zenv
