#pragma once

// Single-camera calibration from views of a board. Rules in
// docs/architecture/calib3d.md, "Single-camera calibration".
//
// SingleCameraCalib(model, use_guess): the camera to calibrate; with
// use_guess its intrinsics (valid ones) start the optimisation, otherwise a
// closed form from the views' homographies does (fx = fy and the principal
// point at the image centre with fewer than three views). The image size is
// the model's, else that of the first view image added. calibrate needs
// views of at least 4 points that can fix fx, fy, cx and cy (two views of a
// plane, or one of points off a plane); it then refines the nine intrinsics
// (p1, p2 held at 0 with set_ignore_tangent_dist(true)) and every view's
// pose together by Levenberg-Marquardt on the pixel errors, and stores the
// model, the view poses (the board in the camera), the projected points and
// the errors (RMS and largest Euclidean pixel error, overall and per view).
// False, the results of an earlier run kept, when it cannot (no board set
// for images, too few points or views, a degenerate layout, no image size)
// or when the views do not determine the camera: a run whose normal
// equations leave a combination of parameters free, standard errors of fx,
// fy, cx or cy above 2 % of the focal length (views of one orientation,
// say), or an RMS error above 5 % of the pixels' RMS spread. Adding a view
// replaces one of the same number; the per-view getters give false for a
// view not added or not yet calibrated. get_world_coordinate: the camera in
// the board (the inverse of the view pose).

#include <map>
#include <vector>

#include "lumenfold/geometry/point.h"
#include "zenv/calib3d/calib_board.h"
#include "zenv/calib3d/camera.h"
#include "zenv/calib3d/pose3d.h"
#include "zenv/core/exports.h"
#include "zenv/core/mat.h"

namespace zenv {

class ZENV_EXPORTS SingleCameraCalib {
public:
    SingleCameraCalib(const CameraModel &model, bool use_guess);
#ifndef SWIG
    SingleCameraCalib(const SingleCameraCalib &other);
    SingleCameraCalib &operator=(const SingleCameraCalib &other);
#endif
    virtual ~SingleCameraCalib();

    void set_ignore_tangent_dist(bool ignore);
    bool get_ignore_tangent_dist() const;
    bool add_view_feature(int view, const CameraViewFeatures &features);
    bool set_calibboard(const CalibBoardModel &board);
    bool add_view_image(int view, const Mat &image);
    bool calibrate();
    const CameraModel &get_camera_model() const;
    CameraModel &get_camera_model();
    bool get_view_feature(int view, CameraViewFeatures &features) const;
    const std::map<int, CameraViewFeatures> &get_all_view_feature() const;
    bool get_view_pose(int view, Pose3DRT &pose) const;
    const std::map<int, Pose3DRT> &get_all_view_pose() const;
    double get_rms();
    double get_max_err();
    bool get_view_project_pts(int view, std::vector<lumenfold::geometry::Point2f> &points) const;
    bool get_view_rms(int view, double &rms) const;
    const std::map<int, double> get_all_view_rms() const;
    bool get_view_max_err(int view, double &max_err) const;
    const std::map<int, double> get_all_view_max_err() const;
    bool get_world_coordinate(int view, Pose3DRT &pose) const;

#ifndef SWIG
    // Members in archive order.
    CameraModel model_;
    std::map<int, CameraViewFeatures> features_;
    std::map<int, Pose3DRT> poses_;
    CalibBoardModel board_;
    bool use_guess_;
    std::map<int, std::vector<lumenfold::geometry::Point2f>> projected_;
    double rms_;
    double max_err_;
    std::map<int, double> view_rms_;
    std::map<int, double> view_max_err_;
    int image_width_;
    int image_height_;
    bool ignore_tangent_;
#endif
};

#ifndef SWIG

__attribute__((used)) inline SingleCameraCalib::SingleCameraCalib(const SingleCameraCalib &other)
    : model_(other.model_),
      features_(other.features_),
      poses_(other.poses_),
      board_(other.board_),
      use_guess_(other.use_guess_),
      projected_(other.projected_),
      rms_(other.rms_),
      max_err_(other.max_err_),
      view_rms_(other.view_rms_),
      view_max_err_(other.view_max_err_),
      image_width_(other.image_width_),
      image_height_(other.image_height_),
      ignore_tangent_(other.ignore_tangent_) {}

__attribute__((used)) inline SingleCameraCalib &SingleCameraCalib::operator=(const SingleCameraCalib &other) {
    model_ = other.model_;
    if (this != &other) {
        features_ = other.features_;
        poses_ = other.poses_;
    }
    board_ = other.board_;
    use_guess_ = other.use_guess_;
    if (this != &other) projected_ = other.projected_;
    rms_ = other.rms_;
    max_err_ = other.max_err_;
    if (this != &other) {
        view_rms_ = other.view_rms_;
        view_max_err_ = other.view_max_err_;
    }
    image_width_ = other.image_width_;
    image_height_ = other.image_height_;
    ignore_tangent_ = other.ignore_tangent_;
    return *this;
}

#endif  // SWIG

}  // namespace zenv
