#pragma once

// Fit models: shapes drawn from minimal samples, fitted to chosen points and
// measured against points, for the RANSAC fitters (ransac_fit.h) and on
// their own. Rules in docs/architecture/calib3d.md, "Fit models".
//
// Points: a Mat of one point per row, N x 2 (planar models) or N x 3 (plane
// and sphere) one-channel, or N x 1 with 2 or 3 channels, 32F or 64F.
// Indexes: row numbers of the points; an empty list selects every row. A
// point set of another layout, non-finite coordinates, an index outside the
// rows, too few or degenerate points make an operation return false and leave
// the model as it was.
//
// - get_min_sample_num: line 2, circle 3, ellipse 5, plane 3, sphere 4.
// - init_model: the shape through the selected points (a minimal sample gives
//   the exact shape; more points their least-squares shape).
// - fit: the planar models fit with their fit mode (least squares, or the
//   Huber and Tukey estimators with the clip factor in units of the robust
//   scale, the median absolute residual over 0.6745), by the contour fits'
//   own code; the plane by principal components, the sphere algebraically
//   then geometrically. A fit mode other than the three gives false.
// - distance: one row per selected point (in the list's order; every row for
//   an empty list) of a new N x 1 64F matrix: the orthogonal distance, signed
//   for the line (positive on the left of its direction, the side its
//   direction turned by +90 degrees points to), the plane (the normal's
//   side) and the circle, ellipse and sphere (positive outside).
// - set_clip_factor refuses a factor that is not positive and finite.
//
// Results: the line as its point (the centroid of the fitted points), its
// unit direction (toward +x, or +y for a vertical line) and the segment of
// the line spanned by the fitted points; the circle; the ellipse as a
// rotated rectangle (full axes) or an Ellipse2f (semi-axes); the plane
// through the centroid with its normal facing +z; the sphere. A new model
// holds an empty result.

#include <vector>

#include "lumenfold/geometry/circle.h"
#include "lumenfold/geometry/ellipse.h"
#include "lumenfold/geometry/line.h"
#include "lumenfold/geometry/point.h"
#include "lumenfold/geometry/point_sequence.h"
#include "lumenfold/geometry/rotate_rect.h"
#include "lumenfold/geometry/segment.h"
#include "lumenfold/geometry/vector.h"
#include "zenv/calib3d/geometry3d.h"
#include "zenv/core/exports.h"
#include "zenv/core/mat.h"
#include "zenv/core/types.h"
#include "zenv/imgproc/defs.h"

namespace zenv {

class ZENV_EXPORTS FitModelBase {
public:
#ifndef SWIG
    FitModelBase() {}
    FitModelBase(const FitModelBase &) {}
    FitModelBase &operator=(const FitModelBase &) { return *this; }
#endif
    virtual ~FitModelBase() {}
    virtual int get_min_sample_num() = 0;
    virtual bool init_model(const Mat &points, const std::vector<int> &indexes) = 0;
    virtual bool fit(const Mat &points, const std::vector<int> &indexes) = 0;
    virtual bool distance(const Mat &points, Mat &dist, const std::vector<int> &indexes) = 0;

protected:
    // True for a point set of the layouts above with 2 or 3 coordinates
    // and indexes within its rows.
    virtual bool check_data_valid(const Mat &points, std::vector<int> indexes);
};

class ZENV_EXPORTS LineFitModel : public FitModelBase {
public:
    LineFitModel();
    int get_min_sample_num() override;
    void set_fit_mode(FitMode mode);
    FitMode get_fit_mode() const;
    bool set_clip_factor(double factor);
    double get_clip_factor() const;
    bool init_model(const Mat &points, const std::vector<int> &indexes) override;
    bool fit(const Mat &points, const std::vector<int> &indexes = std::vector<int>()) override;
    bool fit(const lumenfold::geometry::MultiPoint2f &points);
    bool distance(const Mat &points, Mat &dist, const std::vector<int> &indexes = std::vector<int>()) override;
    lumenfold::geometry::Line2f get_result() const;
    const lumenfold::geometry::Point2f &get_line_pt() const;
    const lumenfold::geometry::Vector2f &get_line_vector() const;
    lumenfold::geometry::Segment2f get_clipped_segment() const;
    ~LineFitModel() override {}

#ifndef SWIG
    FitMode fit_mode_;
    float clip_factor_;
    lumenfold::geometry::Point2f line_pt_;
    lumenfold::geometry::Vector2f line_vector_;
    lumenfold::geometry::Segment2f clipped_segment_;
#endif
};

class ZENV_EXPORTS CircleFitModel : public FitModelBase {
public:
    CircleFitModel();
    int get_min_sample_num() override;
    void set_fit_mode(FitMode mode);
    FitMode get_fit_mode() const;
    bool set_clip_factor(double factor);
    double get_clip_factor() const;
    bool init_model(const Mat &points, const std::vector<int> &indexes) override;
    bool fit(const Mat &points, const std::vector<int> &indexes = std::vector<int>()) override;
    bool fit(const lumenfold::geometry::MultiPoint2f &points);
    bool distance(const Mat &points, Mat &dist, const std::vector<int> &indexes = std::vector<int>()) override;
    const lumenfold::geometry::Circle2f &get_result() const;
    ~CircleFitModel() override {}

#ifndef SWIG
    FitMode fit_mode_;
    float clip_factor_;
    lumenfold::geometry::Circle2f circle_;
#endif
};

class ZENV_EXPORTS EllipseFitModel : public FitModelBase {
public:
    EllipseFitModel();
    int get_min_sample_num() override;
    void set_fit_mode(FitMode mode);
    FitMode get_fit_mode() const;
    bool set_clip_factor(double factor);
    double get_clip_factor() const;
    bool init_model(const Mat &points, const std::vector<int> &indexes) override;
    bool fit(const Mat &points, const std::vector<int> &indexes = std::vector<int>()) override;
    bool fit(const lumenfold::geometry::MultiPoint2f &points);
    bool distance(const Mat &points, Mat &dist, const std::vector<int> &indexes = std::vector<int>()) override;
    const lumenfold::geometry::RotateRect2f &get_result() const;
    lumenfold::geometry::Ellipse2f get_ellipse() const;
    ~EllipseFitModel() override {}

#ifndef SWIG
    FitMode fit_mode_;
    float clip_factor_;
    lumenfold::geometry::RotateRect2f ellipse_;
#endif
};

class ZENV_EXPORTS PlaneFitModel : public FitModelBase {
public:
    PlaneFitModel();
    ~PlaneFitModel() override {}
    int get_min_sample_num() override;
    bool init_model(const Mat &points, const std::vector<int> &indexes) override;
    bool fit(const Mat &points, const std::vector<int> &indexes = std::vector<int>()) override;
    bool fit(const std::vector<Point3d> &points);
    bool distance(const Mat &points, Mat &dist, const std::vector<int> &indexes = std::vector<int>()) override;
    const Plane3D &get_result() const;

#ifndef SWIG
    Plane3D plane_;
#endif
};

class ZENV_EXPORTS SphereFitModel : public FitModelBase {
public:
    SphereFitModel();
    ~SphereFitModel() override {}
    int get_min_sample_num() override;
    bool init_model(const Mat &points, const std::vector<int> &indexes) override;
    bool fit(const Mat &points, const std::vector<int> &indexes = std::vector<int>()) override;
    bool fit(const std::vector<Point3d> &points);
    bool distance(const Mat &points, Mat &dist, const std::vector<int> &indexes = std::vector<int>()) override;
    const Sphere3D &get_result() const;

#ifndef SWIG
    Sphere3D sphere_;
#endif
};

}  // namespace zenv
