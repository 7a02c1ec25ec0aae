#pragma once

// Contours and shape analysis: finding contours in images, measuring them,
// shape factors of geometry objects, moments, fits of lines, circles and
// ellipses, enclosing and inscribed circles, hulls, polygon approximation,
// inner rectangles, and conversions between shapes, contours and polygons.
//
// Contours run through the centres of boundary pixels (8-connected
// foreground, 4-connected holes); outer contours have a negative shoelace
// sum (counter-clockwise as drawn), holes a positive one. Point inputs in
// arrays are N x 1 or 1 x N matrices of 32SC2 or 32FC2. The choices these
// functions make are described in docs/ARCHITECTURE.md, "Contours and shape
// analysis".

#include <vector>

#include "lumenfold/geometry/shapes.h"
#include "zenv/core/array.h"
#include "zenv/core/exports.h"
#include "zenv/core/mat.h"
#include "zenv/core/matx.h"
#include "zenv/core/types.h"
#include "zenv/imgproc/defs.h"

namespace zenv {

// Contours of the nonzero pixels of an 8UC1 image (32SC1 too in flood-fill
// mode, where each region of one nonzero value is traced apart), each point
// shifted by offset. Contours go out as N x 1 32SC2 matrices and the
// hierarchy as one 1 x N 32SC4 matrix of (next, previous, first child,
// parent), -1 for none; the containers are replaced likewise. An unnamed
// mode raises ValueError.
ZENV_EXPORTS void find_contours(const Mat& image, OutputArrayOfArrays contours, OutputArray hierarchy, RetrievalModes mode,
                                ContourApproximationModes method, Point offset = Point());
ZENV_EXPORTS void find_contours(const Mat& image, std::vector<std::vector<lumenfold::geometry::Point2i> >& contours,
                                std::vector<Vec4i>& hierarchy, RetrievalModes mode, ContourApproximationModes method,
                                Point offset = Point());
ZENV_EXPORTS void find_contours(const Mat& image, OutputArrayOfArrays contours, RetrievalModes mode,
                                ContourApproximationModes method, Point offset = Point());
ZENV_EXPORTS void find_contours(const Mat& image, std::vector<std::vector<lumenfold::geometry::Point2i> >& contours,
                                RetrievalModes mode, ContourApproximationModes method, Point offset = Point());
// The nonzero pixels as polygons: shells with their holes, rings closed, in
// the geometry library's result orientation. With `simple`, the rings keep
// only the ends of straight runs.
ZENV_EXPORTS void find_contours(const Mat& image, lumenfold::geometry::MultiPolygon2i& polygons, bool simple = false);

// Length of a point sequence; `closed` adds the closing segment.
ZENV_EXPORTS double arc_length(InputArray curve, bool closed);
ZENV_EXPORTS double arc_length(const std::vector<lumenfold::geometry::Point2i>& curve, bool closed);
// Area of a polygon by its boundary sum; `oriented` keeps the sign (positive
// for a positive shoelace sum).
ZENV_EXPORTS double contour_area(InputArray contour, bool oriented = false);
// Smallest integer rectangle holding a point set, or the nonzero pixels of an
// 8UC1 image; the last row and column are inside.
ZENV_EXPORTS Rect bounding_rect(InputArray array);
// +1 inside, -1 outside, 0 on the contour; with measure_dist the signed
// distance to it.
ZENV_EXPORTS double point_polygon_test(InputArray contour, Point2f pt, bool measure_dist);

// Shape factors of any geometry object; 0 for shapes without area.
// 4 pi A / P^2.
ZENV_EXPORTS double circularity(const lumenfold::geometry::IGeometry& shape);
// A over the area of the smallest enclosing circle.
ZENV_EXPORTS double circularity_geom(const lumenfold::geometry::IGeometry& shape);
// Mean distance of the outline from the centroid, its standard deviation,
// 1 - deviation / mean, and the largest deviation from the mean; false (the
// outputs untouched) without an outline.
ZENV_EXPORTS bool roundness(const lumenfold::geometry::IGeometry& shape, double& distance, double& sigma, double& value,
                            double& sides);
// A over the area of the convex hull.
ZENV_EXPORTS double convexity(const lumenfold::geometry::IGeometry& shape);
// P^2 / (4 pi A).
ZENV_EXPORTS double compactness(const lumenfold::geometry::IGeometry& shape);
// Direction of the principal axis of the second moments, in [0, pi); false
// (the angle untouched) when there is none (isotropic or no area).
ZENV_EXPORTS bool orientation(const lumenfold::geometry::IGeometry& shape, lumenfold::geometry::Radian& angle);
// A over the area of the smallest enclosing rectangle.
ZENV_EXPORTS double rectangularity(const lumenfold::geometry::IGeometry& shape);

// Raw, central and normalised central moments up to the third order.
class ZENV_EXPORTS Moments {
public:
    // Every moment 0.
    Moments();
    // The raw moments; the central and normalised ones derived from them.
    Moments(double m00, double m10, double m01, double m20, double m11, double m02, double m30, double m21,
            double m12, double m03);
    virtual ~Moments();

    double m00, m10, m01, m20, m11, m02, m30, m21, m12, m03;
    double mu20, mu11, mu02, mu30, mu21, mu12, mu03;
    double nu20, nu11, nu02, nu30, nu21, nu12, nu03;
};

// Moments of a one-channel image's pixels (with binary_image every nonzero
// pixel counts 1), or of a polygon given as points.
ZENV_EXPORTS Moments moments(InputArray array, bool binary_image = false);
ZENV_EXPORTS Moments moments(const std::vector<lumenfold::geometry::Point2i>& polygon);
ZENV_EXPORTS Moments moments(const std::vector<lumenfold::geometry::Point2f>& polygon);

// Fits to point sets; false (the outputs untouched) for too few or
// degenerate points. The double after the mode is the clipping constant of
// the robust estimators in units of the robust scale (the median absolute
// residual over 0.6745); an unnamed mode or a clipping constant that is not
// positive raises ValueError.
// Total least squares: the unit normal (a, b) and c.
ZENV_EXPORTS bool fit_line(const lumenfold::geometry::MultiPoint2f& points, lumenfold::geometry::Line2f& line,
                           FitMode mode = kLeastSquare, double clip = 1.0);
// The centroid and the unit direction.
ZENV_EXPORTS bool fit_line(const lumenfold::geometry::MultiPoint2f& points, lumenfold::geometry::Point2f& point,
                           lumenfold::geometry::Vector2f& direction, FitMode mode = kLeastSquare, double clip = 1.0);
// Algebraic fit refined geometrically.
ZENV_EXPORTS bool fit_circle(const lumenfold::geometry::MultiPoint2f& points, lumenfold::geometry::Circle2f& circle,
                             FitMode mode = kLeastSquare, double clip = 1.0);
// The centre of a circle of known radius (positive and finite, else
// ValueError).
ZENV_EXPORTS bool fit_circle(const lumenfold::geometry::MultiPoint2f& points, lumenfold::geometry::Circle2f& circle,
                             double radius, FitMode mode = kLeastSquare, double clip = 1.0);
// Direct least squares under the ellipse constraint: semi-axes w >= h, the
// angle of w in [0, pi).
ZENV_EXPORTS bool fit_ellipse(const lumenfold::geometry::MultiPoint2f& points, lumenfold::geometry::Ellipse2f& ellipse,
                              FitMode mode = kLeastSquare, double clip = 1.0);
// The same as a rotated rectangle of the full axes.
ZENV_EXPORTS bool fit_ellipse(const lumenfold::geometry::MultiPoint2f& points, lumenfold::geometry::RotateRect2f& box,
                              FitMode mode = kLeastSquare, double clip = 1.0);
// With fixed_angle, w lies along the given angle (kept as given); otherwise
// as the first form.
ZENV_EXPORTS bool fit_ellipse(const lumenfold::geometry::MultiPoint2f& points, lumenfold::geometry::Ellipse2f& ellipse,
                              bool fixed_angle, const lumenfold::geometry::Radian& angle = lumenfold::geometry::Radian(0.0f));
// Centre, semi-axes (width >= height) and the angle of the width.
ZENV_EXPORTS bool fit_ellipse(const lumenfold::geometry::MultiPoint2f& points, lumenfold::geometry::Point2f& center,
                              Size2f& axes, lumenfold::geometry::Radian& angle, FitMode mode = kLeastSquare,
                              double clip = 1.0);

// The smallest circle holding a point set or shape (randomised incremental
// method, fixed seed); false for no points and for unbounded or pointless
// shapes.
ZENV_EXPORTS bool min_enclosing_circle(InputArray points, Point2f& center, float& radius);
ZENV_EXPORTS bool min_enclosing_circle(const std::vector<lumenfold::geometry::Point2f>& points,
                                       lumenfold::geometry::Point2f& center, float& radius);
ZENV_EXPORTS bool min_enclosing_circle(const lumenfold::geometry::IGeometry& shape, lumenfold::geometry::Circle2f& circle);
// The largest circle inside a polygon (points as one ring; holes count), by
// cell subdivision on the signed outline distance; false without area.
ZENV_EXPORTS bool max_inscribed_circle(InputArray points, Point2f& center, float& radius);
ZENV_EXPORTS bool max_inscribed_circle(const std::vector<lumenfold::geometry::Point2f>& points,
                                       lumenfold::geometry::Point2f& center, float& radius);
ZENV_EXPORTS bool max_inscribed_circle(const lumenfold::geometry::IGeometry& shape, lumenfold::geometry::Circle2f& circle);

// Convex hull of N x 1 points: the points (of the input's type) or their
// indices (32SC1), from the lowest (x, y), counter-clockwise as drawn unless
// clockwise.
ZENV_EXPORTS void points_convex_hull(InputArray points, OutputArray hull, bool clockwise = false,
                                     bool return_points = true);
// End-point fit within epsilon (epsilon <= 0 or NaN keeps every point).
ZENV_EXPORTS void approx_poly_dp(InputArray curve, OutputArray approx, double epsilon, bool closed);
ZENV_EXPORTS void approx_poly_dp(const std::vector<lumenfold::geometry::Point2i>& curve,
                                 std::vector<lumenfold::geometry::Point2i>& approx, double epsilon, bool closed);
// The largest axis-aligned block of covered pixels, as the rectangle through
// the centres of its corner pixels; one per polygon.
ZENV_EXPORTS void max_area_inner_rect(const lumenfold::geometry::Ring2i& ring, lumenfold::geometry::Rect2i& rect);
ZENV_EXPORTS void max_area_inner_rect(const lumenfold::geometry::Polygon2i& polygon, lumenfold::geometry::Rect2i& rect);
ZENV_EXPORTS void max_area_inner_rect(const lumenfold::geometry::MultiPolygon2i& polygons,
                                      std::vector<lumenfold::geometry::Rect2i>& rects);

// Rings as closed chains of 4- or 8-neighbour pixel steps (connectivity 4 or
// 8, else ValueError); float vertices rounded to nearest, or truncated
// without round_nearest. More than 2^26 steps raise ValueError.
ZENV_EXPORTS void convert_to_connected(const lumenfold::geometry::MultiPolygon2i& src,
                                       lumenfold::geometry::MultiPolygon2i& dst, bool round_nearest = true,
                                       int connectivity = 4);
ZENV_EXPORTS void convert_to_connected(const lumenfold::geometry::MultiPolygon2f& src,
                                       lumenfold::geometry::MultiPolygon2i& dst, bool round_nearest = true,
                                       int connectivity = 4);
ZENV_EXPORTS void convert_to_connected(const lumenfold::geometry::Polygon2i& src, lumenfold::geometry::Polygon2i& dst,
                                       bool round_nearest = true, int connectivity = 4);
ZENV_EXPORTS void convert_to_connected(const lumenfold::geometry::Polygon2f& src, lumenfold::geometry::Polygon2i& dst,
                                       bool round_nearest = true, int connectivity = 4);
ZENV_EXPORTS void convert_to_connected(const lumenfold::geometry::Ring2f& src, lumenfold::geometry::Ring2i& dst,
                                       bool round_nearest = true, int connectivity = 4);
ZENV_EXPORTS void convert_to_connected(const lumenfold::geometry::Ring2i& src, lumenfold::geometry::Ring2i& dst,
                                       bool round_nearest = true, int connectivity = 4);
// Integer targets: the shape's pixels (centres inside or on it) traced.
ZENV_EXPORTS void convert_to_multipolygon(lumenfold::geometry::MultiPolygon2i& dst, const lumenfold::geometry::Rect2f& rect);
ZENV_EXPORTS void convert_to_multipolygon(lumenfold::geometry::MultiPolygon2i& dst,
                                          const lumenfold::geometry::RotateRect2f& rect);
ZENV_EXPORTS void convert_to_multipolygon(lumenfold::geometry::MultiPolygon2i& dst,
                                          const lumenfold::geometry::Circle2f& circle);
ZENV_EXPORTS void convert_to_multipolygon(lumenfold::geometry::MultiPolygon2i& dst,
                                          const lumenfold::geometry::Ellipse2f& ellipse);
// Float targets: the outline with no step longer than `step` (positive,
// else ValueError; more than 2^26 points raise ValueError).
ZENV_EXPORTS void convert_to_multipolygon(lumenfold::geometry::MultiPolygon2f& dst, const lumenfold::geometry::Rect2f& rect,
                                          float step = 1.0f);
ZENV_EXPORTS void convert_to_multipolygon(lumenfold::geometry::MultiPolygon2f& dst,
                                          const lumenfold::geometry::RotateRect2f& rect, float step = 1.0f);
ZENV_EXPORTS void convert_to_multipolygon(lumenfold::geometry::MultiPolygon2f& dst,
                                          const lumenfold::geometry::Circle2f& circle, float step);
ZENV_EXPORTS void convert_to_multipolygon(lumenfold::geometry::MultiPolygon2f& dst,
                                          const lumenfold::geometry::Ellipse2f& ellipse, float step);
// A closed copy of the ring with points inserted so that no step exceeds
// `step` (integer rings: inserted points rounded).
ZENV_EXPORTS lumenfold::geometry::Ring2f complement_ring(const lumenfold::geometry::Ring2f& ring, float step = 1.0f);
ZENV_EXPORTS lumenfold::geometry::Ring2i complement_ring(const lumenfold::geometry::Ring2i& ring, float step = 1.0f);

}  // namespace zenv
