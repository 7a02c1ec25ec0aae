#pragma once

// Shape finders: a line, a circle, an ellipse or a pair of edges fitted to
// the edges found along a row of calipers. The layouts, the edge choice and
// the consensus fit are documented in docs/architecture/edge-finders.md.
//
// Each finder lays its calipers over its region of interest, finds the edge
// of each caliper (the edge width is the filter half size of the
// derivative, the edge threshold its contrast threshold), and fits the shape
// to those edges by consensus over minimal samples, refined by least squares
// over the inliers (the edges within half the edge width of the shape, at
// least 1 px). execute returns false, leaving the output as it was, for an
// unusable image, no calipers, too few edges, or more outliers than the
// outliers ratio allows; a layout of more than 2^26 samples raises
// ArgumentsError (ValueError). With caliper auto on (the default), a region
// of length L gets max(5, round(L / 10)) calipers (fewer only where L is
// shorter than 5 px), each three quarters of its pitch wide.
//
// The copy members are inline and exported entry points of every binary
// that compiles them; copies share their implementation (settings and last
// results) and keep their own region of interest and mask.

#include <memory>
#include <vector>

#include "lumenfold/geometry/arc.h"
#include "lumenfold/geometry/ellipse.h"
#include "lumenfold/geometry/point.h"
#include "lumenfold/geometry/point_sequence.h"
#include "lumenfold/geometry/polygon.h"
#include "lumenfold/geometry/radian.h"
#include "lumenfold/geometry/rotate_rect.h"
#include "lumenfold/geometry/segment.h"
#include "zenv/core/exports.h"
#include "zenv/core/mat.h"
#include "zenv/inspection/edge_defs.h"
#include "zenv/inspection/edge_polarity.h"
#include "zenv/inspection/profile_caliper.h"

namespace zenv {

// The search direction of the ellipse finder's calipers.
enum class CaliperDirectionType {
    kInnerToOuter = 0,
    kOuterToInner = 1,
};

// The line along the w side of the region of interest (a RotateRect2f); the
// calipers search across it, along its h side. The segment found is the
// fitted line clipped to the region; the double written through the pointer
// of execute the RMS distance of the inliers to it.
class ZENV_EXPORTS FindLine {
public:
    FindLine();
    FindLine(const FindLine &other);
    FindLine &operator=(const FindLine &other);
    virtual ~FindLine();

    bool set_roi(const lumenfold::geometry::RotateRect2f &roi);
    void get_roi(lumenfold::geometry::RotateRect2f &roi) const;
    bool set_edge_polarity(EdgePolarityType polarity);
    EdgePolarityType get_edge_polarity() const;
    bool set_edge_threshold(double threshold);
    double get_edge_threshold() const;
    void set_edge_order(EdgeOrderType order);
    EdgeOrderType get_edge_order() const;
    bool set_edge_width(int width);
    int get_edge_width() const;
    bool set_caliper_auto(bool enable = true);
    bool is_caliper_auto() const;
    bool set_caliper_width(int width);
    int get_caliper_width() const;
    bool set_caliper_space(int space);
    int get_caliper_space() const;
    // The largest fraction of the edges the fit may leave out (0 to 1).
    bool set_outliers_ratio(double ratio = 0.3);
    double get_outliers_ratio() const;
    void set_mask_region(const lumenfold::geometry::MultiPolygon2f &mask);
    const lumenfold::geometry::MultiPolygon2f &get_mask_region() const;
    bool execute(const Mat &image, lumenfold::geometry::Segment2f &line, double *rms = nullptr);
    // The edges of the last run, one per caliper that found one, in caliper
    // order; the flags mark the fit's inliers.
    bool get_edge_points(lumenfold::geometry::MultiPoint2f &points, std::vector<bool> *inliers = nullptr) const;
    std::vector<lumenfold::geometry::RotateRect2f> get_caliper_rects() const;

private:
    lumenfold::geometry::RotateRect2f roi_;
    lumenfold::geometry::MultiPolygon2f mask_;
    struct Impl;
    std::shared_ptr<Impl> impl_;
};

// A circle along an arc: the arc with a search length, or the annulus
// (centre, radii r1 < r2, angles a1 to a2); the calipers are radial and
// search outward. The arc found has the fitted centre and radius and the
// region's angles.
class ZENV_EXPORTS FindCircle {
public:
    FindCircle();
    FindCircle(const FindCircle &other);
    FindCircle &operator=(const FindCircle &other);
    virtual ~FindCircle();

    bool set_roi(const lumenfold::geometry::Arc2f &arc, double search_length);
    bool set_roi(const lumenfold::geometry::Point2f &center, double r1, double r2, lumenfold::geometry::Radian a1,
                 lumenfold::geometry::Radian a2);
    void get_roi(lumenfold::geometry::Arc2f &arc, double &search_length) const;
    void get_roi(lumenfold::geometry::Point2f &center, double &r1, double &r2, lumenfold::geometry::Radian &a1,
                 lumenfold::geometry::Radian &a2);
    bool set_edge_polarity(EdgePolarityType polarity);
    EdgePolarityType get_edge_polarity() const;
    bool set_edge_threshold(double threshold);
    double get_edge_threshold() const;
    void set_edge_order(EdgeOrderType order);
    EdgeOrderType get_edge_order() const;
    bool set_edge_width(int width);
    int get_edge_width() const;
    bool set_caliper_auto(bool enable = true);
    bool is_caliper_auto() const;
    bool set_caliper_width(int width);
    int get_caliper_width() const;
    bool set_caliper_space(int space);
    int get_caliper_space() const;
    bool set_outliers_ratio(double ratio = 0.3);
    double get_outliers_ratio() const;
    void set_mask_region(const lumenfold::geometry::MultiPolygon2f &mask);
    const lumenfold::geometry::MultiPolygon2f &get_mask_region() const;
    bool execute(const Mat &image, lumenfold::geometry::Arc2f &arc, double *rms = nullptr);
    bool get_edge_points(lumenfold::geometry::MultiPoint2f &points, std::vector<bool> *inliers = nullptr) const;
    std::vector<lumenfold::geometry::RotateRect2f> get_caliper_rects() const;

private:
    struct Impl;
    std::shared_ptr<Impl> impl_;
    lumenfold::geometry::MultiPolygon2f mask_;
};

// An ellipse along the region's ellipse from angle a1 to a2 (polar angles
// about its centre, turning +x toward +y), calipers along its normals over
// the search length, outward or inward. kLeastSquare, kHuber and kTukey
// refine the fit with the contour fit's modes; kExpectedOrientation keeps
// the major axis along the expected orientation.
class ZENV_EXPORTS FindEllipse {
public:
    enum FitConstraint {
        kLeastSquare = 0,
        kHuber = 1,
        kTukey = 2,
        kExpectedOrientation = 3,
    };

    FindEllipse();
    FindEllipse(const FindEllipse &other);
    FindEllipse &operator=(const FindEllipse &other);
    virtual ~FindEllipse();

    bool set_roi(const lumenfold::geometry::Ellipse2f &ellipse, const lumenfold::geometry::Radian &a1,
                 const lumenfold::geometry::Radian &a2, double search_length, CaliperDirectionType direction);
    void get_roi(lumenfold::geometry::Ellipse2f &ellipse, lumenfold::geometry::Radian &a1,
                 lumenfold::geometry::Radian &a2, double &search_length, CaliperDirectionType &direction) const;
    bool set_edge_polarity(EdgePolarityType polarity);
    EdgePolarityType get_edge_polarity() const;
    bool set_edge_threshold(double threshold);
    double get_edge_threshold() const;
    void set_edge_order(EdgeOrderType order);
    EdgeOrderType get_edge_order() const;
    bool set_edge_width(int width);
    int get_edge_width() const;
    void set_caliper_auto(bool enable = true);
    bool is_caliper_auto() const;
    bool set_caliper_width(int width);
    int get_caliper_width() const;
    bool set_caliper_space(int space);
    int get_caliper_space() const;
    void set_fit_constraint(FitConstraint constraint);
    FitConstraint get_fit_constraint() const;
    void set_expected_orientation(const lumenfold::geometry::Radian &orientation);
    lumenfold::geometry::Radian get_expected_orientation() const;
    void set_mask_region(const lumenfold::geometry::MultiPolygon2f &mask);
    const lumenfold::geometry::MultiPolygon2f &get_mask_region() const;
    bool execute(const Mat &image, lumenfold::geometry::Ellipse2f &ellipse);
    bool get_edge_points(lumenfold::geometry::MultiPoint2f &points) const;
    std::vector<lumenfold::geometry::RotateRect2f> get_caliper_rects() const;

private:
    struct Impl;
    std::shared_ptr<Impl> impl_;
};

// A pair of edges along a caliper set (copied when given): per caliper the
// pair of the two polarities in the find direction, then a line (line set)
// or a circle (circle set) fitted to each edge. The contrast percent
// threshold drops edges below that share of the caliper's strongest; with
// the pair size on, the pair whose width is nearest the pair size is taken,
// else the strongest pair.
class ZENV_EXPORTS FindEdgePair {
public:
    FindEdgePair(const ProfileCaliperSet &caliper_set);
    FindEdgePair(const FindEdgePair &other);
    FindEdgePair &operator=(const FindEdgePair &other);
    ~FindEdgePair();

    bool set_profile_caliperset(const ProfileCaliperSet &caliper_set);
    bool get_profile_caliperset(ProfileCaliperSet &caliper_set);
    void enable_pair_size(bool enable);
    bool get_pair_size_enabled() const;
    bool set_pair_size(double size);
    double get_pair_size() const;
    bool set_find_direction(FindDirectionType direction);
    FindDirectionType get_find_direction() const;
    bool set_contrast_percent_threshold(double percent);
    double get_contrast_percent_threshold() const;
    bool set_contrast_threshold(double threshold);
    double get_contrast_threshold() const;
    void set_edge_polarity(EdgePolarityType edge1, EdgePolarityType edge2);
    EdgePolarityType get_edge1_polarity() const;
    EdgePolarityType get_edge2_polarity() const;
    bool set_filter_half_size(int half_size);
    int get_filter_half_size() const;
    bool set_outlier_ratio(double ratio);
    double get_outlier_ratio() const;
    void set_mask_region(const lumenfold::geometry::MultiPolygon2f &mask);
    const lumenfold::geometry::MultiPolygon2f &get_mask_region() const;
    bool execute(const Mat &image);
    std::vector<lumenfold::geometry::RotateRect2f> get_caliper_rects() const;
    bool get_edge1_points(lumenfold::geometry::MultiPoint2f &points, std::vector<bool> *inliers) const;
    bool get_edge2_points(lumenfold::geometry::MultiPoint2f &points, std::vector<bool> *inliers) const;
    // False for a circle set or before a run that found both edges.
    bool get_line_edge_pair(lumenfold::geometry::Segment2f &edge1, lumenfold::geometry::Segment2f &edge2) const;
    // False for a line set or before a run that found both edges.
    bool get_arc_edge_pair(lumenfold::geometry::Arc2f &edge1, lumenfold::geometry::Arc2f &edge2) const;

private:
    struct Impl;
    std::shared_ptr<Impl> impl_;
};

#ifndef SWIG

// ---- exported copy members ---------------------------------------------------

__attribute__((used)) inline FindLine::FindLine(const FindLine &other)
    : roi_(lumenfold::geometry::Point2f(other.roi_.center.x, other.roi_.center.y),
           lumenfold::geometry::Size2f(other.roi_.size.w, other.roi_.size.h),
           lumenfold::geometry::Radian(other.roi_.radian.radian)),
      mask_(other.mask_),
      impl_(other.impl_) {}

__attribute__((used)) inline FindLine &FindLine::operator=(const FindLine &other) {
    roi_.center.x = other.roi_.center.x;
    roi_.center.y = other.roi_.center.y;
    roi_.size.w = other.roi_.size.w;
    roi_.size.h = other.roi_.size.h;
    roi_.radian.radian = other.roi_.radian.radian;
    mask_ = other.mask_;
    std::shared_ptr<Impl> share = other.impl_;
    impl_ = std::move(share);
    return *this;
}

__attribute__((used)) inline FindCircle::FindCircle(const FindCircle &other)
    : impl_(other.impl_), mask_(other.mask_) {}

__attribute__((used)) inline FindCircle &FindCircle::operator=(const FindCircle &other) {
    std::shared_ptr<Impl> share = other.impl_;
    impl_ = std::move(share);
    mask_ = other.mask_;
    return *this;
}

__attribute__((used)) inline FindEllipse::FindEllipse(const FindEllipse &other) : impl_(other.impl_) {}

__attribute__((used)) inline FindEllipse &FindEllipse::operator=(const FindEllipse &other) {
    std::shared_ptr<Impl> share = other.impl_;
    impl_ = std::move(share);
    return *this;
}

__attribute__((used)) inline FindEdgePair::FindEdgePair(const FindEdgePair &other) : impl_(other.impl_) {}

__attribute__((used)) inline FindEdgePair &FindEdgePair::operator=(const FindEdgePair &other) {
    std::shared_ptr<Impl> share = other.impl_;
    impl_ = std::move(share);
    return *this;
}

#endif  // SWIG

}  // namespace zenv
