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

}  // namespace zenv
