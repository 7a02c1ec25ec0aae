#pragma once

// Calipers: edges and edge pairs measured along a rotated rectangle of an
// image, and edges along an arc. The frame, the measuring and the scoring
// are documented in docs/architecture/calipers.md: a rectangle (centre c,
// size (w, h), angle θ) is searched along its w side, in the direction
// u = (cos θ, sin θ), and projected across its h side; offsets are signed
// distances from c along u; a dark-to-light edge is one where the intensity
// rises along u.
//
// A caliper's settings and scoring functions live in an implementation
// object that copies share: a copy, or a caliper assigned from another,
// reads and writes the same settings. Each caliper object keeps its own
// results and mask region. Setters that return a bool return false, changing
// nothing, for values they refuse. execute discards the previous results
// first; it returns false for an empty image, one of another type than
// single-channel 8U, 16U or 32F, a rectangle that holds too few samples or
// lies wholly outside the image, and settings that name no enumerator; it
// raises ArgumentsError (ValueError) for a rectangle of more than 2^26
// samples. get_caliper_result returns false, leaving the record as it was,
// for an index at or beyond the result count.
//
// The copy members of the records and calipers are inline and exported
// entry points of every binary that compiles them.

#include <memory>
#include <vector>

#include "lumenfold/geometry/arc.h"
#include "lumenfold/geometry/point.h"
#include "lumenfold/geometry/polygon.h"
#include "lumenfold/geometry/radian.h"
#include "lumenfold/geometry/rotate_rect.h"
#include "zenv/core/exports.h"
#include "zenv/core/mat.h"
#include "zenv/imgproc/annulus.h"
#include "zenv/inspection/caliper_defs.h"
#include "zenv/inspection/edge_polarity.h"

namespace zenv {

// One edge: its score in [0, 1], its point on the caliper's centre line, its
// offset along the search direction, its contrast (the grey-level step it
// makes), the direction of the image gradient across it (for an annular
// caliper: the polar angle of the edge point), its sensitivity (100 times
// its contrast over the run's strongest) and its polarity.
struct ZENV_EXPORTS CaliperSingleEdgeResult {
    CaliperSingleEdgeResult();
    CaliperSingleEdgeResult(const CaliperSingleEdgeResult &other);
    CaliperSingleEdgeResult(CaliperSingleEdgeResult &&other);
    CaliperSingleEdgeResult &operator=(const CaliperSingleEdgeResult &other);
    CaliperSingleEdgeResult &operator=(CaliperSingleEdgeResult &&other);

    double score;
    lumenfold::geometry::Point2f edge_point;
    double offset;
    double contrast;
    lumenfold::geometry::Radian angle;
    double sensitivity;
    EdgePolarityType polarity;
};

typedef std::vector<CaliperSingleEdgeResult> CaliperSingleEdgeResultSet;

// One edge pair: its score, centre point and centre offset, the width
// between its edges, and each edge's point, offset and contrast.
struct ZENV_EXPORTS CaliperDualEdgeResult {
    CaliperDualEdgeResult();
    CaliperDualEdgeResult(const CaliperDualEdgeResult &other);
    CaliperDualEdgeResult(CaliperDualEdgeResult &&other);
    CaliperDualEdgeResult &operator=(const CaliperDualEdgeResult &other);
    CaliperDualEdgeResult &operator=(CaliperDualEdgeResult &&other);

    double score;
    lumenfold::geometry::Point2f center_point;
    double center_offset;
    double two_edge_width;
    lumenfold::geometry::Point2f edge1_point;
    double edge1_point_offset;
    double edge1_point_contrast;
    lumenfold::geometry::Point2f edge2_point;
    double edge2_point_offset;
    double edge2_point_contrast;
};

typedef std::vector<CaliperDualEdgeResult> CaliperDualEdgeResultSet;

// The scoring functions of a caliper. Each maps its quantity x to [0, 1] by
// a clamped ramp through (x0, y0) and (x1, y1) (y0 below x0, y1 beyond x1)
// and carries a weight; an edge's score is the weighted geometric mean of
// the enabled functions (1 when none is enabled). A set_function_ call
// refuses parameters unless x0 < x1, y0 and y1 lie in [0, 1] and the weight
// is at least 0, all finite.
#define ZN_CALIPER_SCORE_FUNCTION(name)                                                 \
    void enable_function_##name(bool enable);                                           \
    bool is_function_##name##_enabled();                                                \
    bool set_function_##name(double x0, double y0, double x1, double y1, double weight); \
    void get_function_##name(double &x0, double &y0, double &x1, double &y1, double &weight) const;

class ZENV_EXPORTS CaliperSingleEdge {
public:
    CaliperSingleEdge();
    CaliperSingleEdge(const CaliperSingleEdge &other);
    CaliperSingleEdge &operator=(const CaliperSingleEdge &other);
    virtual ~CaliperSingleEdge();

    void set_edge_polarity(EdgePolarityType polarity);
    EdgePolarityType get_edge_polarity() const;
    // Edges below this sensitivity (0 to 100) are dropped.
    bool set_sensitivity_threshold(double threshold);
    double get_sensitivity_threshold() const;
    // Edges below this contrast (grey levels, at least 0) are dropped.
    bool set_contrast_threshold(double threshold);
    double get_contrast_threshold() const;
    // The smoothing of the derivative: a Gaussian of sigma half_size / 2 over
    // 2 half_size + 1 samples (1 to 64).
    bool set_filter_half_size(int half_size);
    int get_filter_half_size() const;
    // At least 1.
    bool set_max_result_num(int num);
    int get_max_result_num() const;
    void set_edge_order(EdgeOrderType order);
    EdgeOrderType get_edge_order() const;

    // contrast: the edge's contrast; center_distance: |offset|;
    // center_offset: the offset; polarity: +1 dark to light, -1 light to dark;
    // light_polarity, dark_polarity: the grey level of the edge's light and
    // dark side.
    ZN_CALIPER_SCORE_FUNCTION(contrast)
    ZN_CALIPER_SCORE_FUNCTION(center_distance)
    ZN_CALIPER_SCORE_FUNCTION(center_offset)
    ZN_CALIPER_SCORE_FUNCTION(polarity)
    ZN_CALIPER_SCORE_FUNCTION(light_polarity)
    ZN_CALIPER_SCORE_FUNCTION(dark_polarity)

    // Samples inside the region's polygons are left out of the projection.
    void set_mask_region(const lumenfold::geometry::MultiPolygon2f &mask);
    const lumenfold::geometry::MultiPolygon2f &get_mask_region() const;

    bool execute(const Mat &image, const lumenfold::geometry::RotateRect2f &rect);
    int get_result_num() const;
    bool get_caliper_result(unsigned int index, CaliperSingleEdgeResult &result) const;
    // The last run's projection (the mean grey level of each sample column)
    // and its smoothed derivative, each one 32F row.
    const Mat &get_project_image() const;
    const Mat &get_contrast_image() const;
    void clear_result();

private:
    friend class AnnularCaliper;
    struct Impl;
    std::shared_ptr<Impl> impl_;
    int runs_;
    CaliperSingleEdgeResultSet results_;
    lumenfold::geometry::MultiPolygon2f mask_;
};

class ZENV_EXPORTS CaliperDualEdge {
public:
    CaliperDualEdge();
    CaliperDualEdge(const CaliperDualEdge &other);
    CaliperDualEdge &operator=(const CaliperDualEdge &other);
    virtual ~CaliperDualEdge();

    // The polarities of the pair's first and second edge along the search
    // direction.
    void set_edge_polarity(EdgePolarityType edge1, EdgePolarityType edge2);
    EdgePolarityType get_edge1_polarity() const;
    EdgePolarityType get_edge2_polarity() const;
    // The expected width of a pair (px, above 0): the scale of the
    // normalised scoring functions.
    bool set_edge_pair_width(double width);
    double get_edge_pair_width() const;
    bool set_contrast_threshold(double threshold);
    double get_contrast_threshold() const;
    bool set_filter_half_size(int half_size);
    int get_filter_half_size() const;
    bool set_max_result_num(int num);
    int get_max_result_num() const;

    // contrast: the mean of the two edges' contrasts; center_distance and
    // center_offset: |centre offset| and the centre offset; the _norm forms
    // over the expected width; width_norm: width over the expected width;
    // width_diff_norm: (width - expected) / expected, by its first ramp
    // below 0 and its second at 0 and above; width_diff_norm_abs: the
    // magnitude of that; straddle: 1 when the pair spans the caliper's centre,
    // else 0 (weight 1); average_gray: the mean grey level between the edges.
    ZN_CALIPER_SCORE_FUNCTION(contrast)
    ZN_CALIPER_SCORE_FUNCTION(center_distance)
    ZN_CALIPER_SCORE_FUNCTION(center_offset)
    ZN_CALIPER_SCORE_FUNCTION(center_distance_norm)
    ZN_CALIPER_SCORE_FUNCTION(center_offset_norm)
    ZN_CALIPER_SCORE_FUNCTION(width_norm)
    void enable_function_width_diff_norm(bool enable);
    bool is_function_width_diff_norm_enabled();
    bool set_function_width_diff_norm(double x0, double y0, double x1, double y1, double weight, double x2,
                                      double y2, double x3, double y3, double weight2);
    void get_function_width_diff_norm(double &x0, double &y0, double &x1, double &y1, double &weight, double &x2,
                                      double &y2, double &x3, double &y3, double &weight2) const;
    ZN_CALIPER_SCORE_FUNCTION(width_diff_norm_abs)
    void enable_function_straddle(bool enable);
    bool is_function_straddle_enabled();
    ZN_CALIPER_SCORE_FUNCTION(average_gray)

    void set_mask_region(const lumenfold::geometry::MultiPolygon2f &mask);
    const lumenfold::geometry::MultiPolygon2f &get_mask_region() const;

    bool execute(const Mat &image, const lumenfold::geometry::RotateRect2f &rect);
    int get_result_num() const;
    bool get_caliper_result(unsigned int index, CaliperDualEdgeResult &result) const;
    const Mat &get_project_image() const;
    const Mat &get_contrast_image() const;
    void clear_result();

private:
    struct Impl;
    std::shared_ptr<Impl> impl_;
    lumenfold::geometry::MultiPolygon2f mask_;
};

#undef ZN_CALIPER_SCORE_FUNCTION

// Edges along an arc: the annulus of the arc's radius plus and minus half
// the width given to execute, spread into a rectangle (a column per pixel
// of arc, a row per pixel of radius), is searched along the arc with the
// held single-edge caliper's settings. Offsets are arc lengths from the
// arc's middle, the angle of a result the polar angle of its point (in
// [0, 2π) when angle normalization is on). kCaliperEdgeSortByScore keeps
// the best edges, best first; kCaliperEdgeSortByDirection the first ones
// along the arc, in its direction.
class ZENV_EXPORTS AnnularCaliper {
public:
    AnnularCaliper();
    AnnularCaliper(const AnnularCaliper &other);
    AnnularCaliper &operator=(const AnnularCaliper &other);
    virtual ~AnnularCaliper();

    void set_edge_polarity(EdgePolarityType polarity);
    EdgePolarityType get_edge_polarity() const;
    bool set_sensitivity_threshold(double threshold);
    double get_sensitivity_threshold() const;
    bool set_contrast_threshold(double threshold);
    double get_contrast_threshold() const;
    bool set_filter_half_size(int half_size);
    int get_filter_half_size() const;
    bool set_max_result_num(int num);
    int get_max_result_num() const;
    void enable_angle_normalization(bool enable);
    bool is_angle_normalization();
    void set_edge_sort_type(CaliperEdgeSortType type);
    CaliperEdgeSortType get_edge_sort_type();

    bool execute(const Mat &image, const lumenfold::geometry::Arc2f &arc, float width);
    int get_result_num() const;
    bool get_caliper_result(unsigned int index, CaliperSingleEdgeResult &result) const;
    std::vector<CaliperSingleEdgeResult> get_caliper_results() const;

private:
    CaliperSingleEdge caliper_;
    int runs_;
    lumenfold::geometry::Arc2f arc_;
    lumenfold::geometry::RotateRect2f spread_rect_;
    int spread_cols_;
    int spread_rows_;
    int reserved_;
    bool normalize_angle_;
    std::vector<CaliperSingleEdgeResult> results_;
    int sort_type_;
    lumenfold::geometry::Radian column_step_;
    float width_;
    WarpCirclePolar warp_;
};

#ifndef SWIG

// ---- exported copy members ---------------------------------------------------

__attribute__((used)) inline CaliperSingleEdgeResult::CaliperSingleEdgeResult(const CaliperSingleEdgeResult &other)
    : score(other.score),
      edge_point(other.edge_point.x, other.edge_point.y),
      offset(other.offset),
      contrast(other.contrast),
      angle(other.angle.radian),
      sensitivity(other.sensitivity),
      polarity(other.polarity) {}

__attribute__((used)) inline CaliperSingleEdgeResult::CaliperSingleEdgeResult(CaliperSingleEdgeResult &&other)
    : CaliperSingleEdgeResult(static_cast<const CaliperSingleEdgeResult &>(other)) {}

__attribute__((used)) inline CaliperSingleEdgeResult &CaliperSingleEdgeResult::operator=(
    const CaliperSingleEdgeResult &other) {
    score = other.score;
    edge_point.x = other.edge_point.x;
    edge_point.y = other.edge_point.y;
    offset = other.offset;
    contrast = other.contrast;
    angle.radian = other.angle.radian;
    sensitivity = other.sensitivity;
    polarity = other.polarity;
    return *this;
}

__attribute__((used)) inline CaliperSingleEdgeResult &CaliperSingleEdgeResult::operator=(
    CaliperSingleEdgeResult &&other) {
    return *this = static_cast<const CaliperSingleEdgeResult &>(other);
}

__attribute__((used)) inline CaliperDualEdgeResult::CaliperDualEdgeResult(const CaliperDualEdgeResult &other)
    : score(other.score),
      center_point(other.center_point.x, other.center_point.y),
      center_offset(other.center_offset),
      two_edge_width(other.two_edge_width),
      edge1_point(other.edge1_point.x, other.edge1_point.y),
      edge1_point_offset(other.edge1_point_offset),
      edge1_point_contrast(other.edge1_point_contrast),
      edge2_point(other.edge2_point.x, other.edge2_point.y),
      edge2_point_offset(other.edge2_point_offset),
      edge2_point_contrast(other.edge2_point_contrast) {}

__attribute__((used)) inline CaliperDualEdgeResult::CaliperDualEdgeResult(CaliperDualEdgeResult &&other)
    : CaliperDualEdgeResult(static_cast<const CaliperDualEdgeResult &>(other)) {}

__attribute__((used)) inline CaliperDualEdgeResult &CaliperDualEdgeResult::operator=(
    const CaliperDualEdgeResult &other) {
    score = other.score;
    center_point.x = other.center_point.x;
    center_point.y = other.center_point.y;
    center_offset = other.center_offset;
    two_edge_width = other.two_edge_width;
    edge1_point.x = other.edge1_point.x;
    edge1_point.y = other.edge1_point.y;
    edge1_point_offset = other.edge1_point_offset;
    edge1_point_contrast = other.edge1_point_contrast;
    edge2_point.x = other.edge2_point.x;
    edge2_point.y = other.edge2_point.y;
    edge2_point_offset = other.edge2_point_offset;
    edge2_point_contrast = other.edge2_point_contrast;
    return *this;
}

__attribute__((used)) inline CaliperDualEdgeResult &CaliperDualEdgeResult::operator=(CaliperDualEdgeResult &&other) {
    return *this = static_cast<const CaliperDualEdgeResult &>(other);
}

__attribute__((used)) inline CaliperSingleEdge::CaliperSingleEdge(const CaliperSingleEdge &other)
    : impl_(other.impl_), runs_(other.runs_), results_(other.results_), mask_(other.mask_) {}

__attribute__((used)) inline CaliperSingleEdge &CaliperSingleEdge::operator=(const CaliperSingleEdge &other) {
    std::shared_ptr<Impl> share = other.impl_;
    impl_ = std::move(share);
    runs_ = other.runs_;
    results_ = other.results_;
    mask_ = other.mask_;
    return *this;
}

__attribute__((used)) inline CaliperDualEdge::CaliperDualEdge(const CaliperDualEdge &other)
    : impl_(other.impl_), mask_(other.mask_) {}

__attribute__((used)) inline CaliperDualEdge &CaliperDualEdge::operator=(const CaliperDualEdge &other) {
    std::shared_ptr<Impl> share = other.impl_;
    impl_ = std::move(share);
    mask_ = other.mask_;
    return *this;
}

__attribute__((used)) inline AnnularCaliper::AnnularCaliper(const AnnularCaliper &other)
    : caliper_(other.caliper_),
      runs_(other.runs_),
      arc_(other.arc_),
      spread_rect_(other.spread_rect_),
      spread_cols_(other.spread_cols_),
      spread_rows_(other.spread_rows_),
      reserved_(other.reserved_),
      normalize_angle_(other.normalize_angle_),
      results_(other.results_),
      sort_type_(other.sort_type_),
      column_step_(other.column_step_),
      width_(other.width_),
      warp_(other.warp_) {}

__attribute__((used)) inline AnnularCaliper &AnnularCaliper::operator=(const AnnularCaliper &other) {
    caliper_ = other.caliper_;
    runs_ = other.runs_;
    arc_ = other.arc_;
    spread_rect_ = other.spread_rect_;
    spread_cols_ = other.spread_cols_;
    spread_rows_ = other.spread_rows_;
    reserved_ = other.reserved_;
    normalize_angle_ = other.normalize_angle_;
    results_ = other.results_;
    sort_type_ = other.sort_type_;
    column_step_ = other.column_step_;
    width_ = other.width_;
    warp_ = other.warp_;
    return *this;
}

#endif  // SWIG

}  // namespace zenv
