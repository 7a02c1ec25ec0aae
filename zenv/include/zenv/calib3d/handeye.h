#pragma once

// Hand-eye calibration of a camera against a robot. Rules in
// docs/architecture/calib3d.md, "Hand-eye calibration".
//
// Each station (add_robot_camera_data's int) pairs the robot's pose (the
// tool in the base) with what the camera saw: the board's image (the
// board set by set_calibboard) or the board's pose in the camera. With
// images, the camera is first calibrated from all of them (the single-camera
// path) and each board pose is its view pose; get_camera_model gives that
// camera. Eye-in-hand (the camera on the tool): the result's
// get_xxx_in_camera is the tool in the camera, get_obj_in_xxx the board in
// the base. Eye-to-hand (the camera fixed): get_xxx_in_camera is the base in
// the camera, get_obj_in_xxx the board in the tool. The rotation comes in
// closed form from the motions between stations, the translation by least
// squares, then Levenberg-Marquardt refines both on the board poses (image
// errors with images). Four-axis robots turn the tool about the base's z
// only, so one offset along z is not seen by the motions: set_delta_z gives
// the camera's z in the tool (eye-in-hand) or the board's z in the tool
// (eye-to-hand); the SCARA extra poses fix it instead when given (eye-to-hand:
// a tool pose with the tool's tip on the origin of the board laid off the
// tool, and the board's pose in the camera then; eye-in-hand: three tool
// poses with the tip on three points of the board's plane). The result's
// errors compare the board's pose through the chain with the one observed,
// per station: mean and largest position errors in world units and rotation
// errors in radians. calibrate is false (the last result kept) with fewer
// than three stations, motions that do not fix the rotation, stations that
// leave a combination of the two poses free (a six-axis robot turned about
// parallel axes only), a board not found, or an unknown kind.

#include <map>
#include <vector>

#include "zenv/calib3d/calib_board.h"
#include "zenv/calib3d/camera.h"
#include "zenv/calib3d/handeye_defs.h"
#include "zenv/calib3d/pose3d.h"
#include "zenv/core/exports.h"
#include "zenv/core/mat.h"

namespace zenv {

class ZENV_EXPORTS HandEyeResult {
public:
    HandEyeResult();
#ifndef SWIG
    HandEyeResult(const HandEyeResult &other);
    HandEyeResult &operator=(const HandEyeResult &other);
#endif
    virtual ~HandEyeResult();
    bool is_valid() const;
    const Pose3DRT &get_xxx_in_camera() const;
    const Pose3DRT &get_obj_in_xxx() const;
    double get_mean_position_error() const;
    double get_mean_rotation_error() const;
    double get_max_position_error() const;
    double get_max_rotation_error() const;
    HandEyeType get_handeye_type() const;
    double get_delta_z() const;

#ifndef SWIG
    // Members in declaration order.
    Pose3DRT xxx_in_camera_;
    Pose3DRT obj_in_xxx_;
    double mean_position_error_;
    double mean_rotation_error_;
    double max_position_error_;
    double max_rotation_error_;
    double delta_z_;
    bool valid_;
    HandEyeType type_;
#endif
};

class ZENV_EXPORTS HandEyeCalib {
public:
    HandEyeCalib(const HandEyeType &type);
    virtual ~HandEyeCalib();
    void set_calibboard(const CalibBoardModel &board);
    void add_robot_camera_data(int station, const Pose3DRT &robot, const Mat &image);
    void add_robot_camera_data(int station, const Pose3DRT &robot, const Pose3DRT &camera);
    void set_scara_fix_ambiguity_data_handtoeye(const Pose3DRT &touch, const Pose3DRT &view);
    void set_scara_fix_ambiguity_data_handineye(const Pose3DRT &touch1, const Pose3DRT &touch2,
                                                const Pose3DRT &touch3);
    void set_delta_z(double delta_z);
    bool calibrate();
    bool get_camera_view_pose(int station, Pose3DRT &pose) const;
    const std::map<int, Pose3DRT> &get_all_camera_view_pose() const;
    CameraModel get_camera_model() const;
    const HandEyeResult &get_handeye_result() const;

#ifndef SWIG
private:
    HandEyeCalib(const HandEyeCalib &);
    HandEyeCalib &operator=(const HandEyeCalib &);

    HandEyeType type_;
    CalibBoardModel board_;
    std::map<int, Pose3DRT> robot_;
    std::map<int, Mat> images_;
    std::map<int, Pose3DRT> given_;  // board in camera, given
    std::map<int, Pose3DRT> views_;  // board in camera, used by the last calibration
    std::vector<Pose3DRT> scara_;
    double delta_z_;
    CameraModel camera_;
    HandEyeResult result_;
#endif
};

#ifndef SWIG

__attribute__((used)) inline HandEyeResult::HandEyeResult(const HandEyeResult &other)
    : xxx_in_camera_(other.xxx_in_camera_),
      obj_in_xxx_(other.obj_in_xxx_),
      mean_position_error_(other.mean_position_error_),
      mean_rotation_error_(other.mean_rotation_error_),
      max_position_error_(other.max_position_error_),
      max_rotation_error_(other.max_rotation_error_),
      delta_z_(other.delta_z_),
      valid_(other.valid_),
      type_(other.type_) {}

__attribute__((used)) inline HandEyeResult &HandEyeResult::operator=(const HandEyeResult &other) {
    xxx_in_camera_ = other.xxx_in_camera_;
    obj_in_xxx_ = other.obj_in_xxx_;
    mean_position_error_ = other.mean_position_error_;
    mean_rotation_error_ = other.mean_rotation_error_;
    max_position_error_ = other.max_position_error_;
    max_rotation_error_ = other.max_rotation_error_;
    delta_z_ = other.delta_z_;
    valid_ = other.valid_;
    type_ = other.type_;
    return *this;
}

#endif  // SWIG

}  // namespace zenv
