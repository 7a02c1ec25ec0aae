#pragma once

// Pose of an object in the camera from point correspondences, and the
// planar homographies it starts from: shared by the camera model and the
// calibrations.

#include <array>
#include <vector>

#include "calib3d/camera/projection.h"

namespace zenv {
namespace detail {

using Vec2 = std::array<double, 2>;
using Vec3 = std::array<double, 3>;

// The homography H (row-major, H[8] = 1 where it can be) taking src[i] to
// dst[i], from the normalised direct linear transform; false for fewer than
// four pairs or a configuration that does not fix it.
bool homography_dlt(const std::vector<Vec2>& src, const std::vector<Vec2>& dst, double H[9]);

// R, t of a plane z = 0 from the homography of its (X, Y) onto normalised
// image coordinates; R made orthonormal. False for a degenerate H.
bool pose_from_homography(const double H[9], double R[9], double t[3]);

// Gauss-Newton/LM refinement of R, t on the pixel reprojection error of the
// object points (at most `iterations` steps); returns false when the state
// becomes unusable (the start is then kept).
bool refine_pose(const Intrinsics& cam, const std::vector<Vec2>& pixels, const std::vector<Vec3>& object, double R[9],
                 double t[3], int iterations = 200);

// The whole estimate: undistortion, a homography (coplanar points) or a DLT
// of the projection (at least 6 points in general position) as the start,
// then refine_pose. False for fewer than 4 pairs, non-finite values, a
// layout that does not fix the start (collinear points, four coplanar ones
// with three on a line) or a refinement whose normal equations leave the
// pose free.
bool estimate_pose(const Intrinsics& cam, const std::vector<Vec2>& pixels, const std::vector<Vec3>& object, double R[9],
                   double t[3]);

// The RMS pixel error of the object points seen from R, t (infinite when
// one lies at or behind the camera).
double reprojection_rms(const Intrinsics& cam, const std::vector<Vec2>& pixels, const std::vector<Vec3>& object,
                        const double R[9], const double t[3]);

// The nearest rotation to a 3 x 3 matrix (SVD, determinant +1).
void nearest_rotation(const double M[9], double R[9]);

}  // namespace detail
}  // namespace zenv
