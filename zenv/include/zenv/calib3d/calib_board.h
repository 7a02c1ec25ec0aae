#pragma once

// Calibration boards and the features of one view. Rules in
// docs/architecture/calib3d.md, "Boards and view features".
//
// CameraViewFeatures: the image points of one view, their board points
// (3-D, z = 0 on a board) and their indexes on the board (row-major over the
// board's grid), the pose found for the view, the point groups (one per grid
// row) and three numbers (the view's image width and height, and the board's
// spacing; 0 where unknown). Built from point lists, the 2-D and 3-D lists
// must have one length and an index list, when given, that length too
// (ValueError otherwise); without one the indexes are 0, 1, ... is_valid:
// at least 4 points, all finite. get_features with an index list gives the
// points of the listed indexes in the list's order (indexes not present are
// skipped). estimate_pixel_scale: board units per image pixel, the ratio of
// the summed distances of each point to its nearest board neighbour, board
// over image; 0 for fewer than two points.
//
// CalibBoardModel(type, background, columns, rows, spacing, mark_ratio): a
// board of columns x rows features (inner corners of a chessboard, dots of a
// dot board) at `spacing` board units; board point (i, j) is (i·spacing,
// j·spacing, 0), i along the columns. mark_ratio is the dot diameter over the
// spacing of the dot boards. detect finds the board in an 8-bit image (one or
// three channels) and fills the features; false, the features unchanged,
// when the whole board is not found or the settings are unusable (fewer than
// 3 x 3 features, more than 2^16, a non-positive spacing, a ratio outside
// (0, 1)).

#include <memory>
#include <vector>

#include "lumenfold/geometry/point.h"
#include "zenv/calib3d/pose3d.h"
#include "zenv/core/exports.h"
#include "zenv/core/mat.h"
#include "zenv/core/types.h"

namespace zenv {

namespace detail {
struct BoardLayout;
struct BoardDetector;
}  // namespace detail

class ZENV_EXPORTS CameraViewFeatures {
public:
    CameraViewFeatures();
    CameraViewFeatures(const std::vector<lumenfold::geometry::Point2f> &image_points,
                       const std::vector<Point3f> &board_points, std::vector<int> *indexes = nullptr);
#ifndef SWIG
    CameraViewFeatures(const CameraViewFeatures &other);
    CameraViewFeatures &operator=(const CameraViewFeatures &other);
#endif
    virtual ~CameraViewFeatures();

    bool is_valid() const;
    std::vector<lumenfold::geometry::Point2f> get_image_pts() const;
    std::vector<int> get_indexs() const;
    void get_features(std::vector<lumenfold::geometry::Point2f> &image_points, std::vector<Point3f> &board_points,
                      const std::vector<int> *indexes = nullptr) const;
    double estimate_pixel_scale() const;

#ifndef SWIG
    // Members in archive order.
    bool found_;
    std::vector<lumenfold::geometry::Point2f> image_pts_;
    std::vector<int> indexs_;
    std::vector<Point3f> board_pts_;
    Pose3DRT pose_;
    std::vector<std::vector<lumenfold::geometry::Point2f>> groups_;
    double image_width_;
    double image_height_;
    double spacing_;
#endif
};

class ZENV_EXPORTS CalibBoardModel {
public:
    enum BoardType {
        kZNBoardRect = 0,
        kZNBoardThreeWhite = 1,
        kZNBoardThreeBig = 2,
        kChessBoard = 3,
        kChessBoardWithOrigin = 4,
    };
    enum BoardBackGround {
        kWhite = 0,
        kBlack = 1,
    };

    CalibBoardModel(BoardType type = kZNBoardRect, BoardBackGround background = kWhite, int columns = 7,
                    int rows = 7, double spacing = 0.00375, double mark_ratio = 0.5);
#ifndef SWIG
    CalibBoardModel(const CalibBoardModel &other);
    CalibBoardModel &operator=(const CalibBoardModel &other);
#endif
    virtual ~CalibBoardModel();

    bool detect(const Mat &image, CameraViewFeatures &features) const;

#ifndef SWIG
    // The board points (z = 0) of the layout, row-major over the grid.
    std::vector<Point3f> board_points() const;
    // Members in archive order; 7 and 8 are built from 1 to 5 and the mark
    // ratio, and rebuilt when they no longer match (after a load, say).
    BoardType type_;
    BoardBackGround background_;
    int columns_;
    int rows_;
    double spacing_;
    bool refine_;
    std::shared_ptr<const detail::BoardLayout> layout_;
    std::shared_ptr<const detail::BoardDetector> detector_;
#endif
};

#ifndef SWIG

__attribute__((used)) inline CameraViewFeatures::CameraViewFeatures(const CameraViewFeatures &other)
    : found_(other.found_),
      image_pts_(other.image_pts_),
      indexs_(other.indexs_),
      board_pts_(other.board_pts_),
      pose_(other.pose_),
      groups_(other.groups_),
      image_width_(other.image_width_),
      image_height_(other.image_height_),
      spacing_(other.spacing_) {}

__attribute__((used)) inline CameraViewFeatures &CameraViewFeatures::operator=(const CameraViewFeatures &other) {
    found_ = other.found_;
    image_pts_ = other.image_pts_;
    indexs_ = other.indexs_;
    board_pts_ = other.board_pts_;
    pose_ = other.pose_;
    groups_ = other.groups_;
    image_width_ = other.image_width_;
    image_height_ = other.image_height_;
    spacing_ = other.spacing_;
    return *this;
}

__attribute__((used)) inline CalibBoardModel::CalibBoardModel(const CalibBoardModel &other)
    : type_(other.type_),
      background_(other.background_),
      columns_(other.columns_),
      rows_(other.rows_),
      spacing_(other.spacing_),
      refine_(other.refine_),
      layout_(other.layout_),
      detector_(other.detector_) {}

__attribute__((used)) inline CalibBoardModel &CalibBoardModel::operator=(const CalibBoardModel &other) {
    type_ = other.type_;
    background_ = other.background_;
    columns_ = other.columns_;
    rows_ = other.rows_;
    spacing_ = other.spacing_;
    refine_ = other.refine_;
    layout_ = other.layout_;
    detector_ = other.detector_;
    return *this;
}

#endif  // SWIG

}  // namespace zenv
