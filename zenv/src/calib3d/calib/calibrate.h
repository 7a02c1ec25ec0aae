#pragma once

// Calibration of one camera from planar views: the closed form from the
// views' homographies, the views' poses, then one damped least-squares run
// over the intrinsics and all poses (calib3d/calib/lm.h).

#include <vector>

#include "calib3d/calib/lm.h"
#include "calib3d/camera/pose_estimate.h"
#include "calib3d/camera/projection.h"
#include "calib3d/pose/rigid.h"

namespace zenv {
namespace detail {

struct CalibView {
    std::vector<Vec2> pixels;
    std::vector<Vec3> board;  // z = 0 for the closed form
};

// A view's pose: the board in the camera.
using ViewPose = Rigid;

struct CalibResult {
    Intrinsics cam;
    std::vector<ViewPose> poses;
    std::vector<std::vector<Vec2>> projected;
    std::vector<double> view_rms, view_max;
    double rms = 0, max_err = 0;
    int parameters = 0, points = 0;
};

// Intrinsics without distortion from the homographies of planar views
// (Zhang's constraints with zero skew); with fewer than three views the
// principal point is the image centre (and fx = fy for one view). False when
// the views give no real camera.
bool closed_form_intrinsics(const std::vector<CalibView>& views, int width, int height, Intrinsics& cam);

// The whole calibration. `guess` starts it when use_guess; otherwise every
// start of calibration_starts (calib_start.h) does, and the run that ends
// lowest is kept. False when no run ends or the views do not determine the
// camera (views_fix_intrinsics, intrinsics_determined, a residual the model
// does not explain).
bool calibrate_camera(const std::vector<CalibView>& views, int width, int height, bool use_guess,
                      const Intrinsics& guess, bool ignore_tangent, CalibResult& out);

// The calibrators' per-view getters: out := the entry of `key`; false, out
// untouched, when there is none.
template <class Map, class Value>
bool copy_entry(const Map& map, int key, Value& out) {
    auto it = map.find(key);
    if (it == map.end()) return false;
    out = it->second;
    return true;
}

// True when the views can fix the four linear intrinsics (fx, fy, cx, cy):
// each view of a plane fixes two combinations of them, a view of points off
// one plane all four.
bool views_fix_intrinsics(const std::vector<CalibView>& views);

// True when a run fixed the camera whose nine intrinsics are the global
// parameters from `first` on: normal equations of full rank, and standard
// errors of fx, fy, cx and cy within 2 % of the focal length.
bool intrinsics_determined(const LmResult& run, int first, const Intrinsics& cam);

// Errors of views under given intrinsics and poses.
void view_errors(const Intrinsics& cam, const std::vector<CalibView>& views, CalibResult& out);

}  // namespace detail
}  // namespace zenv
