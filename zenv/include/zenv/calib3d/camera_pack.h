#pragma once

// The camera model pack and the grid calibration that hands it out. Rules in
// docs/architecture/calib3d.md, "Grid calibration and the model pack".
//
// CameraModelPack: the model of one camera over the world plane of a
// calibration. The linear kinds (kTranslationRotationScale, kAffine,
// kPerspective) map that plane by the point-pair model; kNoneLinear by the
// camera model (intrinsics with distortion) and the reference pose (the
// plane in the camera). World points are in the board's units.
// - The rectified image shows the world plane at the pixel scale s (world
//   units per pixel): rectified pixel (u, v) shows the world point
//   (ox + u·s, oy + v·s), the offset and size chosen so that the whole camera
//   image fits (at most 2^26 pixels, else init_rectify_map gives false).
// - init_rectify_map builds the maps; rectify builds them itself when they
//   are missing or were made for other parameters (a load keeps none), then
//   samples bilinearly, 0 outside the camera image. Sizes: camera size
//   first, rectified size second.
// - set_pixel_scale takes a positive finite scale; set_camera_size positive
//   sizes. Mappings, parameters and rectification give false for a pack that
//   is not valid (not calibrated, or no camera size), for a point that maps
//   to infinity or behind the camera.
// - get_linear_param: the camera size and the 3 x 3 64F world-to-image
//   matrix of a linear kind (false for kNoneLinear); get_nonlinear_param:
//   the camera size and the nine intrinsics (or K and the distortion) of
//   kNoneLinear (false for the linear kinds).
//
// CameraCalib: views of a board (a dot grid, kZNBoarRect, or a chessboard)
// as images or as pairs of image and world points with the image size. The
// grid size counts columns then rows of features; the grid scale is the
// spacing in world units. calibrate fits the calibration kind: the linear
// kinds by the point-pair model on the reference view (the smallest view
// number unless set), kNoneLinear by the single-camera calibration over all
// views, the reference view's plane becoming the world plane. The pack's
// pixel scale starts as the reference view's board units per image pixel.
// get_rms: the RMS of the Euclidean pixel errors (of the reference view for
// the linear kinds); get_view_project_pts: the world points of a view
// projected into its image by the calibrated model.

#include <map>
#include <memory>
#include <vector>

#include "lumenfold/geometry/point.h"
#include "lumenfold/geometry/point_sequence.h"
#include "zenv/calib3d/calib_board.h"
#include "zenv/calib3d/camera.h"
#include "zenv/calib3d/point_pair.h"
#include "zenv/calib3d/pose3d.h"
#include "zenv/calib3d/transform_defs.h"
#include "zenv/core/exports.h"
#include "zenv/core/mat.h"
#include "zenv/core/types.h"

namespace zenv {

namespace detail {
struct CalibViews;
}

class ZENV_EXPORTS CameraModelPack {
public:
    CameraModelPack();
#ifndef SWIG
    CameraModelPack(const CameraModelPack &other);
    CameraModelPack &operator=(const CameraModelPack &other);
#endif
    ~CameraModelPack();

    CameraCalibType get_calib_type() const;
    bool set_pixel_scale(double scale);
    double get_pixel_scale() const;
    bool set_camera_size(int width, int height);
    bool set_camera_size(const Size &size);
    Size get_camera_size() const;
    Size get_rectify_size();
    bool is_valid() const;
    bool init_rectify_map();
    bool rectify(const Mat &src, Mat &dst);
    bool image_point_to_world_plane(const lumenfold::geometry::Point2f &image_point,
                                    lumenfold::geometry::Point2f &world_point) const;
    bool world_plane_point_to_image(const Point3f &world_point, lumenfold::geometry::Point2f &image_point) const;
    bool world_plane_point_to_image(const lumenfold::geometry::Point2f &world_point,
                                    lumenfold::geometry::Point2f &image_point) const;
    bool image_points_to_world_plane(const lumenfold::geometry::MultiPoint2f &image_points,
                                     lumenfold::geometry::MultiPoint2f &world_points) const;
    bool world_plane_points_to_image(const std::vector<Point3f> &world_points,
                                     lumenfold::geometry::MultiPoint2f &image_points) const;
    bool world_plane_points_to_image(const lumenfold::geometry::MultiPoint2f &world_points,
                                     lumenfold::geometry::MultiPoint2f &image_points) const;
    bool get_nonlinear_param(int &width, int &height, double &fx, double &fy, double &cx, double &cy, double &k1,
                             double &k2, double &p1, double &p2, double &k3) const;
    bool get_nonlinear_param(int &width, int &height, Mat &intrinsic, Mat &distortion) const;
    bool get_linear_param(int &width, int &height, Mat &model) const;

#ifndef SWIG
    // Library side: set up by the grid calibration.
    void set_linear(CameraCalibType type, const PointPairCameraModel &model, const Size &camera_size);
    void set_nonlinear(const CameraModel &model, const Pose3DRT &reference, const Size &camera_size);
    // World-plane point (x, y) to pixel and back; false where it maps nowhere.
    bool world_to_image(double x, double y, double z, double &u, double &v) const;
    bool image_to_world(double u, double v, double &x, double &y) const;

    // Members in archive order; 9 to 11 (the maps and what they were made
    // for) are not archived.
    CameraModel camera_;
    PointPairCameraModel point_pair_;
    double pixel_scale_;
    Size camera_size_;
    Size rectify_size_;
    bool calibrated_;
    Pose3DRT reference_pose_;
    Mat rectify_origin_;
    Mat map_x_;
    Mat map_y_;
    Mat map_key_;
    CameraCalibType calib_type_;
#endif
};

class ZENV_EXPORTS CameraCalib {
public:
    enum BoardType {
        kZNBoarRect = 0,
        kChessBoard = 1,
    };

    CameraCalib();
#ifndef SWIG
    CameraCalib(const CameraCalib &other);
    CameraCalib &operator=(const CameraCalib &other);
#endif
    ~CameraCalib();

    void set_board_type(BoardType type);
    BoardType get_board_type() const;
    bool set_grid_size(int columns, int rows);
    bool set_grid_size(const Size &size);
    Size_<int> get_grid_size() const;
    bool set_grid_scale(double scale);
    double get_grid_scale() const;
    void set_calib_type(CameraCalibType type);
    CameraCalibType get_calib_type() const;
    bool add_view_image(int view, const Mat &image);
    bool add_view_feature(int view, const std::vector<lumenfold::geometry::Point2f> &image_points,
                          const std::vector<lumenfold::geometry::Point2f> &world_points, const Size &image_size);
    bool set_reference_view(int view);
    bool calibrate();
    bool get_view_feature(int view, CameraViewFeatures &features) const;
    double get_rms();
    const CameraModelPack &get_camera_model() const;
    CameraModelPack &get_camera_model();
    bool get_view_project_pts(int view, std::vector<lumenfold::geometry::Point2f> &points);

#ifndef SWIG
    // Members in archive order of the copy: the views (features and their
    // projections) and the board detector are shared by copies.
    std::shared_ptr<detail::CalibViews> views_;
    std::shared_ptr<const CalibBoardModel> board_;
    CameraModelPack pack_;
    std::map<int, Mat> images_;
    int board_type_;
    int grid_columns_;
    int grid_rows_;
    int reference_view_;
    double grid_scale_;
    int calib_type_;
    double rms_;
    bool calibrated_;
#endif
};

#ifndef SWIG

__attribute__((used)) inline CameraModelPack::CameraModelPack(const CameraModelPack &other)
    : camera_(other.camera_),
      point_pair_(other.point_pair_),
      pixel_scale_(other.pixel_scale_),
      camera_size_(other.camera_size_),
      rectify_size_(other.rectify_size_),
      calibrated_(other.calibrated_),
      reference_pose_(other.reference_pose_),
      rectify_origin_(other.rectify_origin_),
      map_x_(other.map_x_),
      map_y_(other.map_y_),
      map_key_(other.map_key_),
      calib_type_(other.calib_type_) {}

__attribute__((used)) inline CameraModelPack &CameraModelPack::operator=(const CameraModelPack &other) {
    camera_ = other.camera_;
    point_pair_ = other.point_pair_;
    pixel_scale_ = other.pixel_scale_;
    camera_size_ = other.camera_size_;
    rectify_size_ = other.rectify_size_;
    calibrated_ = other.calibrated_;
    reference_pose_ = other.reference_pose_;
    rectify_origin_ = other.rectify_origin_;
    map_x_ = other.map_x_;
    map_y_ = other.map_y_;
    map_key_ = other.map_key_;
    calib_type_ = other.calib_type_;
    return *this;
}

__attribute__((used)) inline CameraCalib::CameraCalib(const CameraCalib &other)
    : views_(other.views_),
      board_(other.board_),
      pack_(other.pack_),
      images_(other.images_),
      board_type_(other.board_type_),
      grid_columns_(other.grid_columns_),
      grid_rows_(other.grid_rows_),
      reference_view_(other.reference_view_),
      grid_scale_(other.grid_scale_),
      calib_type_(other.calib_type_),
      rms_(other.rms_),
      calibrated_(other.calibrated_) {}

__attribute__((used)) inline CameraCalib &CameraCalib::operator=(const CameraCalib &other) {
    views_ = other.views_;
    board_ = other.board_;
    pack_ = other.pack_;
    if (this != &other) images_ = other.images_;
    board_type_ = other.board_type_;
    grid_columns_ = other.grid_columns_;
    grid_rows_ = other.grid_rows_;
    reference_view_ = other.reference_view_;
    grid_scale_ = other.grid_scale_;
    calib_type_ = other.calib_type_;
    rms_ = other.rms_;
    calibrated_ = other.calibrated_;
    return *this;
}

#endif  // SWIG

}  // namespace zenv
