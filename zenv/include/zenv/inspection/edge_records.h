#pragma once

// The records of the edge inspections (docs/architecture/edge-inspection.md):
// a flaw found along an edge, the region of a flaw along a circular edge, the
// caliper edge sets of the results, and the fit, position-defect and gap
// parameters the inspections take.
//
// The copy members are inline and exported entry points of every binary
// that compiles them.

#include <vector>

#include "lumenfold/geometry/arc.h"
#include "lumenfold/geometry/point.h"
#include "lumenfold/geometry/point_sequence.h"
#include "lumenfold/geometry/polygon.h"
#include "zenv/core/exports.h"
#include "zenv/inspection/edge_defs.h"

namespace zenv {

// One flaw along an edge: its position on the reference, its size (px along
// the edge) and area (px²), the calipers it covers (indices from the
// profile's start) and its kind.
struct ZENV_EXPORTS EdgeFlaw {
    lumenfold::geometry::Point2f pos;
    double area = 0.0;
    double size = 0.0;
    int start_calip_index = 0;
    int end_calip_index = 0;
    EdgeFlawType flaw_type = kEdgeFlawNormal;
};

// The region of a flaw along a circular edge: the arc it covers and its
// radial extent as a part of the caliper height.
struct ZENV_EXPORTS CircularAnnulusSection {
    CircularAnnulusSection();

    lumenfold::geometry::Arc2f arc;
    double radial_scale;
};

// What a single-edge inspection found along its calipers: per caliper its
// edges as short segments across it, the estimated edge points and the
// points of the fit.
class ZENV_EXPORTS CaliperEdgeSet {
public:
    CaliperEdgeSet();
    CaliperEdgeSet(const CaliperEdgeSet &other);
    CaliperEdgeSet &operator=(const CaliperEdgeSet &other);
    virtual ~CaliperEdgeSet();

    void clear();

    std::vector<lumenfold::geometry::MultiSegment2f> caplier_results;
    std::vector<lumenfold::geometry::MultiPoint2f> estimate_pts;
    std::vector<lumenfold::geometry::MultiPoint2f> fit_pts;
};

// The same for edge pairs, with the fit points of each edge.
class ZENV_EXPORTS CaliperDualEdgeSet {
public:
    CaliperDualEdgeSet();
    CaliperDualEdgeSet(const CaliperDualEdgeSet &other);
    CaliperDualEdgeSet &operator=(const CaliperDualEdgeSet &other);
    virtual ~CaliperDualEdgeSet();

    void clear();

    std::vector<lumenfold::geometry::MultiSegment2f> caliper_edges;
    std::vector<lumenfold::geometry::MultiPoint2f> estimate_pts;
    std::vector<lumenfold::geometry::MultiPoint2f> fit_pts_edge1;
    std::vector<lumenfold::geometry::MultiPoint2f> fit_pts_edge2;
};

// How an inspection fits its edge: with outlier filtering, the edges
// farther than the fit distance filter (px, at least 1) from a first fit are
// dropped; rescoring takes on each caliper the edge nearest the fit; refitting
// fits again over the edges kept.
class ZENV_EXPORTS EdgeFitParams {
public:
    EdgeFitParams(bool filter_outliers = false, int fit_distance_filter = 5, bool rescore = false, bool refit = false);
    EdgeFitParams(const EdgeFitParams &other);
    EdgeFitParams &operator=(const EdgeFitParams &other);
    virtual ~EdgeFitParams();

    void enable_filter_outliers(bool enable);
    bool get_filter_outliers_enabled() const;
    bool set_fit_distance_filter(int distance);
    int get_fit_distance_filter() const;
    void enable_rescore(bool enable);
    bool get_rescore_enabled() const;
    void enable_refit(bool enable);
    bool get_refit_enabled() const;

private:
    bool filter_outliers_;
    bool rescore_;
    bool refit_;
    int fit_distance_filter_;
};

// Position defects: runs of consecutive calipers whose edge lies within the
// defect-distance pair (px) on one side of the reference; reported when
// their size (px along the edge) and area (px²) lie within the enabled
// pairs and their side is not filtered out, sorted, at most max_num. Valid:
// every pair 0 <= first <= second, max_num >= 0, a sort type naming an
// enumerator; a setter refuses (false, nothing stored) what would make the
// parameters invalid.
class ZENV_EXPORTS EdgePositionDefectParams {
public:
    EdgePositionDefectParams(double distance_min = 4.0, double distance_max = 1000.0, bool size_enabled = true,
                             double size_min = 10.0, double size_max = 1000.0, bool area_enabled = true,
                             double area_min = 10.0, double area_max = 1000.0, bool filter_left = false,
                             bool filter_right = false, EdgeFlawSortType sort_type = kEdgeFlawSortByPos,
                             int max_num = 1000);
    EdgePositionDefectParams(const EdgePositionDefectParams &other);
    EdgePositionDefectParams &operator=(const EdgePositionDefectParams &other);
    virtual ~EdgePositionDefectParams();

    bool set_defect_distance(double min_distance, double max_distance);
    void get_defect_distance(double &min_distance, double &max_distance) const;
    void enable_defect_size(bool enable);
    bool get_defect_size_enabled() const;
    bool set_defect_size(double min_size, double max_size);
    void get_defect_size(double &min_size, double &max_size) const;
    void enable_defect_area(bool enable);
    bool get_defect_area_enabled() const;
    bool set_defect_area(double min_area, double max_area);
    void get_defect_area(double &min_area, double &max_area) const;
    void enable_filter_left_defect(bool enable);
    bool get_filter_left_defect_enabled() const;
    void enable_filter_right_defect(bool enable);
    bool get_filter_right_defect_enabled() const;
    void get_filter_defect_enabled(bool &left, bool &right) const;
    void set_defects_sort_type(EdgeFlawSortType sort_type);
    EdgeFlawSortType get_defects_sort_type() const;
    bool set_defect_max_num(int max_num);
    int get_defect_max_num() const;
    bool is_valid();

private:
    double distance_min_;
    double distance_max_;
    bool size_enabled_;
    double size_min_;
    double size_max_;
    bool area_enabled_;
    double area_min_;
    double area_max_;
    bool filter_left_;
    bool filter_right_;
    EdgeFlawSortType sort_type_;
    int max_num_;
};

// Gaps: runs of calipers without an accepted edge whose length (px along the
// edge) lies within the gap-size pair; with ignore_gap_end the runs at
// either end of the profile are dropped; sorted, at most max_num. Valid as
// the defect parameters.
class ZENV_EXPORTS EdgeGapParams {
public:
    EdgeGapParams(bool enabled = true, double size_min = 3.0, double size_max = 1000.0, int max_num = 1000,
                  bool ignore_gap_end = false, EdgeFlawSortType sort_type = kEdgeFlawSortByPos);
    EdgeGapParams(const EdgeGapParams &other);
    EdgeGapParams &operator=(const EdgeGapParams &other);
    virtual ~EdgeGapParams();

    void enable_gap(bool enable);
    bool get_gap_enabled() const;
    bool set_gap_size(double min_size, double max_size);
    void get_gap_size(double &min_size, double &max_size) const;
    bool set_gap_maxnum(int max_num);
    int get_gap_maxnum() const;
    void enable_ignore_gap_end(bool enable);
    bool get_ignore_gap_end_enabled() const;
    void set_gaps_sort_type(EdgeFlawSortType sort_type);
    EdgeFlawSortType get_gaps_sort_type() const;
    bool is_valid();

private:
    bool enabled_;
    double size_min_;
    double size_max_;
    int max_num_;
    bool ignore_gap_end_;
    EdgeFlawSortType sort_type_;
};

#ifndef SWIG

// ---- inline members ----------------------------------------------------------

__attribute__((used)) inline CircularAnnulusSection::CircularAnnulusSection() : arc(), radial_scale(1.0) {}

__attribute__((used)) inline CaliperEdgeSet::CaliperEdgeSet(const CaliperEdgeSet &other)
    : caplier_results(other.caplier_results), estimate_pts(other.estimate_pts), fit_pts(other.fit_pts) {}

__attribute__((used)) inline CaliperEdgeSet &CaliperEdgeSet::operator=(const CaliperEdgeSet &other) {
    caplier_results = other.caplier_results;
    estimate_pts = other.estimate_pts;
    fit_pts = other.fit_pts;
    return *this;
}

__attribute__((used)) inline CaliperEdgeSet::~CaliperEdgeSet() {}

__attribute__((used)) inline CaliperDualEdgeSet::CaliperDualEdgeSet(const CaliperDualEdgeSet &other)
    : caliper_edges(other.caliper_edges),
      estimate_pts(other.estimate_pts),
      fit_pts_edge1(other.fit_pts_edge1),
      fit_pts_edge2(other.fit_pts_edge2) {}

__attribute__((used)) inline CaliperDualEdgeSet &CaliperDualEdgeSet::operator=(const CaliperDualEdgeSet &other) {
    caliper_edges = other.caliper_edges;
    estimate_pts = other.estimate_pts;
    fit_pts_edge1 = other.fit_pts_edge1;
    fit_pts_edge2 = other.fit_pts_edge2;
    return *this;
}

__attribute__((used)) inline CaliperDualEdgeSet::~CaliperDualEdgeSet() {}

__attribute__((used)) inline EdgeFitParams::EdgeFitParams(const EdgeFitParams &other)
    : filter_outliers_(other.filter_outliers_),
      rescore_(other.rescore_),
      refit_(other.refit_),
      fit_distance_filter_(other.fit_distance_filter_) {}

__attribute__((used)) inline EdgeFitParams &EdgeFitParams::operator=(const EdgeFitParams &other) {
    filter_outliers_ = other.filter_outliers_;
    rescore_ = other.rescore_;
    refit_ = other.refit_;
    fit_distance_filter_ = other.fit_distance_filter_;
    return *this;
}

__attribute__((used)) inline EdgeFitParams::~EdgeFitParams() {}

__attribute__((used)) inline EdgePositionDefectParams::EdgePositionDefectParams(const EdgePositionDefectParams &other)
    : distance_min_(other.distance_min_),
      distance_max_(other.distance_max_),
      size_enabled_(other.size_enabled_),
      size_min_(other.size_min_),
      size_max_(other.size_max_),
      area_enabled_(other.area_enabled_),
      area_min_(other.area_min_),
      area_max_(other.area_max_),
      filter_left_(other.filter_left_),
      filter_right_(other.filter_right_),
      sort_type_(other.sort_type_),
      max_num_(other.max_num_) {}

__attribute__((used)) inline EdgePositionDefectParams &EdgePositionDefectParams::operator=(
    const EdgePositionDefectParams &other) {
    distance_min_ = other.distance_min_;
    distance_max_ = other.distance_max_;
    size_enabled_ = other.size_enabled_;
    size_min_ = other.size_min_;
    size_max_ = other.size_max_;
    area_enabled_ = other.area_enabled_;
    area_min_ = other.area_min_;
    area_max_ = other.area_max_;
    filter_left_ = other.filter_left_;
    filter_right_ = other.filter_right_;
    sort_type_ = other.sort_type_;
    max_num_ = other.max_num_;
    return *this;
}

__attribute__((used)) inline EdgePositionDefectParams::~EdgePositionDefectParams() {}

__attribute__((used)) inline EdgeGapParams::EdgeGapParams(const EdgeGapParams &other)
    : enabled_(other.enabled_),
      size_min_(other.size_min_),
      size_max_(other.size_max_),
      max_num_(other.max_num_),
      ignore_gap_end_(other.ignore_gap_end_),
      sort_type_(other.sort_type_) {}

__attribute__((used)) inline EdgeGapParams &EdgeGapParams::operator=(const EdgeGapParams &other) {
    enabled_ = other.enabled_;
    size_min_ = other.size_min_;
    size_max_ = other.size_max_;
    max_num_ = other.max_num_;
    ignore_gap_end_ = other.ignore_gap_end_;
    sort_type_ = other.sort_type_;
    return *this;
}

__attribute__((used)) inline EdgeGapParams::~EdgeGapParams() {}

#endif  // SWIG

}  // namespace zenv
