#pragma once

// Calibration of several cameras from views of one board. Rules in
// docs/architecture/calib3d.md, "Multi-camera calibration".
//
// MultiCamerasCalib(models, reference): one camera per model; the reference
// camera is the one the int names (camera 0 when it names none).
// add_camera_view(camera, view, features or image): the view key `view` as
// seen by camera `camera` (the image form detects the board set by
// set_calibboard); views of one key seen by several cameras show the board
// in one place. False for a camera index out of range, invalid features or
// a board not found. calibrate: each camera's intrinsics are its model's
// when valid, else calibrated from its own views by the single-camera path;
// each camera is placed in the reference camera through views it shares
// with a camera placed before it; then one Levenberg-Marquardt run refines
// all intrinsics, the cameras' poses and the board's pose of every view
// key together. False, the results of an earlier run kept, when a camera
// has no usable view, a camera shares no view with the others, a step
// fails, or the views do not determine a camera (as in the single-camera
// calibration: each camera's own views must be able to fix its fx, fy, cx
// and cy, and the run must fix them). Results: the models (intrinsics calibrated, pose the camera in the
// reference camera), get_pose_in_ref keyed by camera index, the view poses
// (board in camera) in the stored features, and the projected points and
// RMS / largest Euclidean pixel errors of each view key over all cameras
// that saw it (points in camera order), and overall.

#include <map>
#include <vector>

#include "lumenfold/geometry/point.h"
#include "zenv/calib3d/calib_board.h"
#include "zenv/calib3d/camera.h"
#include "zenv/calib3d/pose3d.h"
#include "zenv/core/exports.h"
#include "zenv/core/mat.h"

namespace zenv {

class ZENV_EXPORTS MultiCamerasCalib {
public:
    MultiCamerasCalib(const std::vector<CameraModel> &models, int reference);
#ifndef SWIG
    MultiCamerasCalib(const MultiCamerasCalib &other);
    MultiCamerasCalib &operator=(const MultiCamerasCalib &other);
#endif
    virtual ~MultiCamerasCalib();

    bool set_calibboard(const CalibBoardModel &board);
    bool add_camera_view(int camera, int view, const CameraViewFeatures &features);
    bool add_camera_view(int camera, int view, const Mat &image);
    bool calibrate();
    bool get_camera_model(int camera, CameraModel &model) const;
    std::vector<CameraModel> get_all_camera_model() const;
    const std::vector<std::map<int, CameraViewFeatures>> &get_all_view_feature() const;
    const std::map<int, Pose3DRT> &get_pose_in_ref() const;
    double get_rms();
    double get_max_err();
    bool get_view_project_pts(int view, std::vector<lumenfold::geometry::Point2f> &points) const;
    bool get_view_rms(int view, double &rms) const;
    const std::map<int, double> &get_all_view_rms() const;
    bool get_view_max_err(int view, double &max_err) const;
    const std::map<int, double> &get_all_view_max_err() const;

#ifndef SWIG
    // Members in declaration order.
    int reference_;
    std::vector<CameraModel> models_;
    std::vector<std::map<int, CameraViewFeatures>> features_;
    CalibBoardModel board_;
    std::map<int, Pose3DRT> pose_in_ref_;
    int view_count_;  // view keys of the last calibration
    std::map<int, std::vector<lumenfold::geometry::Point2f>> projected_;
    double rms_;
    double max_err_;
    std::map<int, double> view_rms_;
    std::map<int, double> view_max_err_;
#endif
};

#ifndef SWIG

__attribute__((used)) inline MultiCamerasCalib::MultiCamerasCalib(const MultiCamerasCalib &other)
    : reference_(other.reference_),
      models_(other.models_),
      features_(other.features_),
      board_(other.board_),
      pose_in_ref_(other.pose_in_ref_),
      view_count_(other.view_count_),
      projected_(other.projected_),
      rms_(other.rms_),
      max_err_(other.max_err_),
      view_rms_(other.view_rms_),
      view_max_err_(other.view_max_err_) {}

__attribute__((used)) inline MultiCamerasCalib &MultiCamerasCalib::operator=(const MultiCamerasCalib &other) {
    reference_ = other.reference_;
    if (this != &other) {
        models_ = other.models_;
        features_ = other.features_;
    }
    board_ = other.board_;
    if (this != &other) pose_in_ref_ = other.pose_in_ref_;
    view_count_ = other.view_count_;
    if (this != &other) projected_ = other.projected_;
    rms_ = other.rms_;
    max_err_ = other.max_err_;
    if (this != &other) {
        view_rms_ = other.view_rms_;
        view_max_err_ = other.view_max_err_;
    }
    return *this;
}

#endif  // SWIG

}  // namespace zenv
