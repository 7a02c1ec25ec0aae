#pragma once

// Where a calibration from views of a board starts: intrinsics (with a first
// guess of the radial distortion) from the views' homographies, in the order
// in which the calibration refines them (calib3d/calib/calibrate.h).

#include <array>
#include <vector>

#include "calib3d/camera/pose_estimate.h"
#include "calib3d/camera/projection.h"

namespace zenv {
namespace detail {

struct CalibView;

using Homography = std::array<double, 9>;

// The linear intrinsics (fx, fy, cx, cy) in the units of the homographies'
// image side, from Zhang's constraints h1ᵀBh2 = 0, h1ᵀBh1 = h2ᵀBh2 on
// B = K⁻ᵀK⁻¹ (each homography scaled to unit norm):
// - kZeroSkew: B with zero skew (5 unknowns), three views or more;
// - kSkew: the full B (6 unknowns, the skew then dropped), three views or more;
// - kCentred: the principal point at the origin, fx and fy (two views or
//   more, when both come out real) or fx = fy.
// False when the views give no real camera.
enum class ClosedForm { kZeroSkew, kSkew, kCentred };
bool intrinsics_from_homographies(const std::vector<Homography>& hs, ClosedForm form, double k[4]);

// The closed form of Zhang without skew from three views on, with fewer
// the principal point at the centre and fx = fy (one view) or fx, fy.
bool closed_form_from_homographies(const std::vector<Homography>& hs, double k[4]);

// The lens's barrel or pincushion as one division term shared by the views:
// on pixels normalised by p = (pixel - centre) / side, the undistorted point
// is p / (1 + λ|p|²). λ is the one whose per-view homographies of the board
// onto the undistorted points, distorted back, come nearest the pixels (a
// scan over λ|p|²max from -0.9 to 0.5, then a golden-section search);
// `hs` are those homographies and `plain` the ones of the pixels as they
// are, of views[index[i]] (the planar views with four points or more that
// fix both; each of unit norm). False when no view gives a homography.
bool division_homographies(const std::vector<CalibView>& views, double cx0, double cy0, double side, double& lambda,
                           std::vector<Homography>& plain, std::vector<Homography>& hs, std::vector<size_t>& index);

// The starts, deduplicated: on the homographies of the division fit Zhang's
// closed form without skew (else with skew) and the one with the principal
// point at the image centre, then the closed form on the pixels as they
// are (no distortion), then focal lengths of a third and half of the
// image's larger side at the image centre; all but the plain closed form
// with the radial distortion (k1, k2) nearest the division term over the
// views' radii. Only starts with fx, fy > 0 and the principal point inside
// the image; never empty for a positive size.
// Each start of a closed form with the homographies its intrinsics came
// from, per view, of the board (X, Y) onto the pixels (undistorted by the
// division term where its distortion comes from it; all zero for a view
// without one): the views' poses start from them (K⁻¹H). None for the
// starts of the image's size, whose focal lengths the homographies do not
// fit.
struct CalibStart {
    Intrinsics cam;
    std::vector<Homography> homographies;
};
std::vector<CalibStart> calibration_starts(const std::vector<CalibView>& views, int width, int height);

// The other pose of a plane that looks alike from the camera: the board
// turned about its centre `c` (board coordinates) so that its normal is
// mirrored about the line of sight to that centre. For a start on the wrong
// one of the two, a view settles in a local minimum.
void mirrored_plane_pose(const double R[9], const double t[3], const Vec3& c, double R2[9], double t2[3]);

}  // namespace detail
}  // namespace zenv
