#pragma once

// Distances, intersections and rigid transforms of points and shapes in
// space, and the 3-D affine estimate. Rules in docs/architecture/calib3d.md,
// "Conventions" and "3-D shapes".
//
// distance_3d is unsigned: between points; from a point to a line, a plane or
// a sphere's surface; between two lines (skew lines: along their common
// perpendicular; parallel lines: from a point of the second to the first).
// An invalid shape gives NaN.
//
// intersection_3d writes the meeting point or line and returns true; it
// returns false and leaves the output as it was for invalid shapes, parallel
// line and plane, parallel planes, and lines whose closest points lie apart
// by more than 1e-9 relative to the coordinates' magnitude (meeting lines
// give the midpoint of those closest points; the line of two planes starts
// at its point nearest the origin).
//
// transform_3d moves by the pose: p' = R p + t, directions and normals
// turned by R, sizes and radii kept; an AlignedBox3D becomes the Box3D of
// pose (R, R c + t). The output may be the input. False, the output as it
// was, for an invalid shape or a non-finite point.
//
// get_affine_mat_3d writes the 3 x 4 64F [A | b] with dst ~ A src + b, the
// least-squares fit over at least 4 pairs whose sources are not coplanar.
// Point sets: Mats (N x 3 one-channel or N x 1 three-channel, 32F or 64F) or
// point vectors, of one length. The robust forms draw `iterations` minimal
// samples of 4 pairs from the library's generator with a fixed seed, keep the
// sample model with the most pairs whose error |A src + b - dst| is below
// `threshold` (the first of equals), then refit by least squares on those
// pairs (repeated while the set of pairs within the threshold changes, at
// most 10 times); `inliers` is resized to N and marks the pairs of the last
// fit. False (outputs unchanged) for too few pairs, different lengths,
// another layout, non-finite coordinates, sources in one plane (within their
// single-precision rounding), a threshold that
// is not positive, fewer than 1 iteration or fewer than 4 pairs within the
// threshold. More than 2^26 iterations raise ArgumentsError.

#include <vector>

#include "zenv/calib3d/geometry3d.h"
#include "zenv/calib3d/pose3d.h"
#include "zenv/core/exports.h"
#include "zenv/core/mat.h"
#include "zenv/core/types.h"

namespace zenv {

ZENV_EXPORTS double distance_3d(const Point3 &point1, const Point3 &point2);
ZENV_EXPORTS double distance_3d(const Point3f &point1, const Point3f &point2);
ZENV_EXPORTS double distance_3d(const Point3d &point1, const Point3d &point2);
ZENV_EXPORTS double distance_3d(const Point3d &point, const Line3D &line);
ZENV_EXPORTS double distance_3d(const Point3d &point, const Plane3D &plane);
ZENV_EXPORTS double distance_3d(const Point3d &point, const Sphere3D &sphere);
ZENV_EXPORTS double distance_3d(const Line3D &line1, const Line3D &line2);

ZENV_EXPORTS bool intersection_3d(const Line3D &line1, const Line3D &line2, Point3d &point);
ZENV_EXPORTS bool intersection_3d(const Line3D &line, const Plane3D &plane, Point3d &point);
ZENV_EXPORTS bool intersection_3d(const Plane3D &plane1, const Plane3D &plane2, Line3D &line);

ZENV_EXPORTS bool get_affine_mat_3d(const Mat &src, const Mat &dst, Mat &affine);
ZENV_EXPORTS bool get_affine_mat_3d(const std::vector<Point3d> &src, const std::vector<Point3d> &dst, Mat &affine);
ZENV_EXPORTS bool get_affine_mat_3d(const Mat &src, const Mat &dst, Mat &affine, double threshold,
                                    std::vector<bool> &inliers, int iterations = 10);
ZENV_EXPORTS bool get_affine_mat_3d(const std::vector<Point3d> &src, const std::vector<Point3d> &dst, Mat &affine,
                                    double threshold, std::vector<bool> &inliers, int iterations = 10);

ZENV_EXPORTS bool transform_3d(const Point3d &src, const Pose3DRT &pose, Point3d &dst);
ZENV_EXPORTS bool transform_3d(const Line3D &src, const Pose3DRT &pose, Line3D &dst);
ZENV_EXPORTS bool transform_3d(const LineSeg3D &src, const Pose3DRT &pose, LineSeg3D &dst);
ZENV_EXPORTS bool transform_3d(const Plane3D &src, const Pose3DRT &pose, Plane3D &dst);
ZENV_EXPORTS bool transform_3d(const Sphere3D &src, const Pose3DRT &pose, Sphere3D &dst);
ZENV_EXPORTS bool transform_3d(const Circle3D &src, const Pose3DRT &pose, Circle3D &dst);
ZENV_EXPORTS bool transform_3d(const AlignedBox3D &src, const Pose3DRT &pose, Box3D &dst);
ZENV_EXPORTS bool transform_3d(const Box3D &src, const Pose3DRT &pose, Box3D &dst);
ZENV_EXPORTS bool transform_3d(const Cylinder3D &src, const Pose3DRT &pose, Cylinder3D &dst);

}  // namespace zenv
