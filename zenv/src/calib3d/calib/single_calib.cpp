// Single-camera calibration (zenv/calib3d/single_calib.h).

#include "zenv/calib3d/single_calib.h"

#include <cmath>

#include "calib3d/calib/calibrate.h"
#include "calib3d/camera/camera_access.h"

namespace zenv {

// Gathers the features of each view under an integer key, solves one camera model from all of
// them, and keeps the solution for reading back. Views come either as ready features or as images
// searched with the current board, so the board has to be set before images are added. calibrate()
// passes the collected views to the solver and, on success, writes the intrinsics into the held
// model and the pose, projections and errors of each view into maps under the same key. The
// getters read what the last successful run left.
SingleCameraCalib::SingleCameraCalib(const CameraModel& model, bool use_guess)
    : model_(model),
      board_(CalibBoardModel::kChessBoard),
      use_guess_(use_guess),
      rms_(0),
      max_err_(0),
      image_width_(0),
      image_height_(0),
      ignore_tangent_(false) {}

SingleCameraCalib::~SingleCameraCalib() {}

void SingleCameraCalib::set_ignore_tangent_dist(bool ignore) { ignore_tangent_ = ignore; }
bool SingleCameraCalib::get_ignore_tangent_dist() const { return ignore_tangent_; }

bool SingleCameraCalib::add_view_feature(int view, const CameraViewFeatures& features) {
    if (!features.is_valid()) return false;
    // A key used before is overwritten, so a view can be replaced. Results stored for that key
    // stay as they were until calibrate() next succeeds.
    features_[view] = features;
    return true;
}

bool SingleCameraCalib::set_calibboard(const CalibBoardModel& board) {
    board_ = board;
    return true;
}

bool SingleCameraCalib::add_view_image(int view, const Mat& image) {
    CameraViewFeatures f;
    if (!board_.detect(image, f)) return false;
    features_[view] = f;
    // The first image in which the board is found fixes the size; later images do not change it.
    if (image_width_ == 0 || image_height_ == 0) {
        image_width_ = image.cols;
        image_height_ = image.rows;
    }
    return true;
}

bool SingleCameraCalib::calibrate() {
    if (features_.empty()) return false;
    int width = 0, height = 0;
    model_.get_camera_param().get_size(width, height);
    // The size comes from the model first, then from the added images, then from the features. One
    // non-positive side discards the pair, so a model of 1280 x 0 takes both numbers from the next
    // source.
    if (width <= 0 || height <= 0) {
        width = image_width_;
        height = image_height_;
    }
    if (width <= 0 || height <= 0)
        for (const auto& e : features_)
            if (e.second.image_width_ > 0 && e.second.image_height_ > 0) {
                // The map iterates in ascending key order, so the lowest key that carries a size
                // decides.
                width = static_cast<int>(e.second.image_width_);
                height = static_cast<int>(e.second.image_height_);
                break;
            }
    std::vector<detail::CalibView> views;
    // The solver returns its results by position, and keys maps a position back to its view: with
    // views 3, 7 and 12, res.poses[1] belongs to view 7.
    std::vector<int> keys;
    for (const auto& e : features_) {
        detail::CalibView v;
        std::vector<lumenfold::geometry::Point2f> ip;
        std::vector<Point3f> bp;
        e.second.get_features(ip, bp);
        for (size_t i = 0; i < ip.size(); ++i) {
            v.pixels.push_back({ip[i].x, ip[i].y});
            v.board.push_back({bp[i].x, bp[i].y, bp[i].z});
        }
        views.push_back(std::move(v));
        keys.push_back(e.first);
    }
    // The caller's wish for a guess counts only if the model has a positive size, positive focal
    // lengths and finite values; otherwise the solver is told to start without one.
    const bool guess = use_guess_ && model_.get_camera_param().is_valid();
    if (!guess && (width <= 0 || height <= 0)) return false;
    detail::CalibResult res;
    // A failed solve returns before any member is written, so the model and the results of an
    // earlier run survive.
    if (!detail::calibrate_camera(views, width, height, guess, detail::intrinsics_of(model_.get_camera_param()),
                                  ignore_tangent_, res))
        return false;
    CameraIntrinParamNoneLinear& param = model_.get_camera_param();
    if (width > 0 && height > 0) param.set_size(width, height);
    param.set_values(res.cam.v);
    param.set_calibrated(true);
    // Views are never removed: each key's entry is assigned in place, so
    // the nodes that borrowed proxies point into stay where they are.
    for (size_t k = 0; k < keys.size(); ++k) {
        // The pose goes both into poses_ and into the view's own features, so the two getters
        // agree after a run.
        Pose3DRT pose;
        detail::set_pose(pose, res.poses[k].R, res.poses[k].t);
        poses_[keys[k]] = pose;
        features_[keys[k]].pose_ = pose;
        std::vector<lumenfold::geometry::Point2f> pts;
        for (const detail::Vec2& q : res.projected[k])
            pts.push_back(lumenfold::geometry::Point2f(static_cast<float>(q[0]), static_cast<float>(q[1])));
        projected_[keys[k]] = pts;
        view_rms_[keys[k]] = res.view_rms[k];
        view_max_err_[keys[k]] = res.view_max[k];
    }
    rms_ = res.rms;
    max_err_ = res.max_err;
    return true;
}

const CameraModel& SingleCameraCalib::get_camera_model() const { return model_; }
CameraModel& SingleCameraCalib::get_camera_model() { return model_; }

bool SingleCameraCalib::get_view_feature(int view, CameraViewFeatures& features) const {
    return detail::copy_entry(features_, view, features);
}

const std::map<int, CameraViewFeatures>& SingleCameraCalib::get_all_view_feature() const { return features_; }

bool SingleCameraCalib::get_view_pose(int view, Pose3DRT& pose) const {
    return detail::copy_entry(poses_, view, pose);
}

const std::map<int, Pose3DRT>& SingleCameraCalib::get_all_view_pose() const { return poses_; }
double SingleCameraCalib::get_rms() { return rms_; }
double SingleCameraCalib::get_max_err() { return max_err_; }

bool SingleCameraCalib::get_view_project_pts(int view, std::vector<lumenfold::geometry::Point2f>& points) const {
    return detail::copy_entry(projected_, view, points);
}

bool SingleCameraCalib::get_view_rms(int view, double& rms) const {
    return detail::copy_entry(view_rms_, view, rms);
}

const std::map<int, double> SingleCameraCalib::get_all_view_rms() const { return view_rms_; }

bool SingleCameraCalib::get_view_max_err(int view, double& max_err) const {
    return detail::copy_entry(view_max_err_, view, max_err);
}

const std::map<int, double> SingleCameraCalib::get_all_view_max_err() const { return view_max_err_; }

// The stored pose takes board coordinates to camera coordinates; its inverse places the camera in
// the board's frame. With no rotation and t = (0, 0, 500), the camera sits at (0, 0, -500).
bool SingleCameraCalib::get_world_coordinate(int view, Pose3DRT& pose) const {
    auto it = poses_.find(view);
    if (it == poses_.end()) return false;
    pose = it->second.return_invert();
    return true;
}

}  // namespace zenv
