#pragma once

// Camera intrinsics and the camera model. Rules in
// docs/architecture/calib3d.md, "Conventions" and "Cameras".
//
// CameraIntrinParamNoneLinear: the image size (width, height), the nine
// doubles fx, fy, cx, cy, k1, k2, p1, p2, k3, the camera matrix K (3 x 3 64F
// [[fx, 0, cx], [0, fy, cy], [0, 0, 1]]) and the distortion (1 x 5 64F (k1,
// k2, p1, p2, k3)), always in sync with the doubles, and a flag set once the
// parameters come from a calibration. The setters replace a matrix, never
// write into it, so copies (which share the matrices' data) stay apart.
// set_intrinsic takes a 3 x 3 one-channel 32F or 64F matrix without skew,
// whose last row is (0, 0, 1) and whose fx, fy are positive; set_distoration
// 4 or 5 elements in one row or column (k3 = 0 for 4); all finite. Anything
// else gives false, the record unchanged. is_valid: a positive size, positive
// finite fx and fy, finite other parameters.
//
// CameraModel: a name, the intrinsics and the camera's pose. The mappings
// take the pose of a plane (the board, or any world frame) in the camera:
// - world_plane_points_to_image projects 3-D points of that frame (a point
//   at or behind the camera, z <= 0, gives NaN);
// - image_points_to_world_plane undistorts image points and intersects their
//   rays with the frame's plane z = 0 (false, output unchanged, when a ray
//   misses the plane or the model is not valid);
// - image_to_world_plane renders the plane: output pixel (u, v) shows the
//   world point (u·s, v·s, 0), bilinear, 0 outside the image (false for an
//   invalid model, a non-positive or non-finite scale, an empty size or
//   source); sizes above 2^26 pixels raise ValueError.
// compute_obj_pose estimates the pose of the object (its points, or the
// board found in the image) in the camera: the image points undistorted, a
// homography (coplanar points) or a DLT (at least 6 points) as the start,
// then Levenberg-Marquardt on the reprojection error. False for fewer than 4
// pairs, lists of different lengths, an invalid model, or data that do not
// determine the pose: collinear points, a start they do not fix (coplanar
// points without four in general position, three of four on a line say;
// fewer than 6 points off one plane), a refinement that leaves the pose
// free, or a final RMS error above 5 % of the image points' RMS spread; the
// pose unchanged then.

#include <string>
#include <vector>

#include "lumenfold/geometry/point.h"
#include "zenv/calib3d/pose3d.h"
#include "zenv/core/exports.h"
#include "zenv/core/mat.h"
#include "zenv/core/types.h"

namespace zenv {

class CalibBoardModel;

class ZENV_EXPORTS CameraIntrinParamNoneLinear {
public:
    CameraIntrinParamNoneLinear();
    CameraIntrinParamNoneLinear(int width, int height);
    CameraIntrinParamNoneLinear(int width, int height, double fx, double fy, double cx, double cy, double k1 = 0.0,
                                double k2 = 0.0, double p1 = 0.0, double p2 = 0.0, double k3 = 0.0);
    CameraIntrinParamNoneLinear(int width, int height, const Mat &intrinsic, const Mat &distortion);
#ifndef SWIG
    CameraIntrinParamNoneLinear(const CameraIntrinParamNoneLinear &other);
    CameraIntrinParamNoneLinear &operator=(const CameraIntrinParamNoneLinear &other);
#endif
    virtual ~CameraIntrinParamNoneLinear();

    void get_param(int &width, int &height, double &fx, double &fy, double &cx, double &cy, double &k1, double &k2,
                   double &p1, double &p2, double &k3) const;
    void get_param(int &width, int &height, Mat &intrinsic, Mat &distortion) const;
    void get_size(int &width, int &height) const;
    void set_size(int width, int height);
    Mat get_intrinsic() const;
    bool set_intrinsic(const Mat &intrinsic);
    Mat get_distoration() const;
    bool set_distoration(const Mat &distortion);
    bool is_valid() const;

#ifndef SWIG
    // Library-side: all nine doubles at once (fx, fy, cx, cy, k1, k2, p1, p2,
    // k3), the matrices rebuilt; and the calibrated flag.
    void set_values(const double v[9]);
    void get_values(double v[9]) const;
    void set_calibrated(bool calibrated) { calibrated_ = calibrated; }

    // Members in archive order.
    int width_;
    int height_;
    double fx_, fy_, cx_, cy_, k1_, k2_, p1_, p2_, k3_;
    Mat intrinsic_;
    Mat distortion_;
    bool calibrated_;
#endif
};

class ZENV_EXPORTS CameraModel {
public:
    CameraModel();
    CameraModel(const CameraIntrinParamNoneLinear &param, const std::string &name = "default",
                const Pose3DRT &pose = Pose3DRT());
#ifndef SWIG
    CameraModel(const CameraModel &other);
    CameraModel &operator=(const CameraModel &other);
#endif
    virtual ~CameraModel();

    void set_camera_param(const CameraIntrinParamNoneLinear &param);
    CameraIntrinParamNoneLinear &get_camera_param();
    const CameraIntrinParamNoneLinear &get_camera_param() const;
    void set_camera_pose(const Pose3DRT &pose);
    Pose3DRT &get_camera_pose();
    const Pose3DRT &get_camera_pose() const;

    bool compute_obj_pose(const std::vector<lumenfold::geometry::Point2f> &image_points,
                          const std::vector<Point3f> &object_points, Pose3DRT &pose) const;
    bool compute_obj_pose(const CalibBoardModel &board, const Mat &image, Pose3DRT &pose) const;
    bool is_valid() const;
    bool image_points_to_world_plane(const Pose3DRT &pose, const std::vector<lumenfold::geometry::Point2f> &image_points,
                                     std::vector<lumenfold::geometry::Point2f> &world_points) const;
    void world_plane_points_to_image(const Pose3DRT &pose, const std::vector<Point3f> &world_points,
                                     std::vector<lumenfold::geometry::Point2f> &image_points) const;
    bool image_to_world_plane(const Pose3DRT &pose, const Mat &src, Mat &dst, double scale, const Size &size) const;

#ifndef SWIG
    // Members in archive order.
    std::string name_;
    CameraIntrinParamNoneLinear param_;
    Pose3DRT pose_;
#endif
};

#ifndef SWIG

__attribute__((used)) inline CameraIntrinParamNoneLinear::CameraIntrinParamNoneLinear(
    const CameraIntrinParamNoneLinear &other)
    : width_(other.width_),
      height_(other.height_),
      fx_(other.fx_),
      fy_(other.fy_),
      cx_(other.cx_),
      cy_(other.cy_),
      k1_(other.k1_),
      k2_(other.k2_),
      p1_(other.p1_),
      p2_(other.p2_),
      k3_(other.k3_),
      intrinsic_(other.intrinsic_),
      distortion_(other.distortion_),
      calibrated_(other.calibrated_) {}

__attribute__((used)) inline CameraIntrinParamNoneLinear &CameraIntrinParamNoneLinear::operator=(
    const CameraIntrinParamNoneLinear &other) {
    width_ = other.width_;
    height_ = other.height_;
    fx_ = other.fx_;
    fy_ = other.fy_;
    cx_ = other.cx_;
    cy_ = other.cy_;
    k1_ = other.k1_;
    k2_ = other.k2_;
    p1_ = other.p1_;
    p2_ = other.p2_;
    k3_ = other.k3_;
    intrinsic_ = other.intrinsic_;
    distortion_ = other.distortion_;
    calibrated_ = other.calibrated_;
    return *this;
}

__attribute__((used)) inline CameraModel::CameraModel(const CameraModel &other)
    : name_(other.name_), param_(other.param_), pose_(other.pose_) {}

__attribute__((used)) inline CameraModel &CameraModel::operator=(const CameraModel &other) {
    name_ = other.name_;
    param_ = other.param_;
    pose_ = other.pose_;
    return *this;
}

#endif  // SWIG

}  // namespace zenv
