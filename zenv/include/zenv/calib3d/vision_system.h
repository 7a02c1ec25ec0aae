#pragma once

// Examination of a vision system from one image of its target. Rules in
// docs/architecture/calib3d.md, "Vision-system calibration".
//
// The kZN_TARN2 target (board units: the dot spacing): 7 x 7 dark dots of
// diameter 0.5 at (i, j), i, j = -3 … 3, on a white field; a dark square of
// side 4 centred at (6.5, 0), turned 5° in the board plane; the white box of
// side 3 centred at (-6.5, 0) is the white field the channel means read.
// execute(image, result), for an 8-bit image of one or three channels:
// - board_pos: the image of the board's centre (the middle dot), from the
//   homography of the dot grid; board_angle: the direction of the board's
//   +x in the image (radians, from +x toward +y);
// - pixel_equivalent: board units per image pixel at the board's centre;
// - verticality_x, verticality_y: the tilt of the board's normal toward
//   the camera's x and y axes in degrees (atan of n_x / n_z and n_y / n_z),
//   the board's pose from the camera that the homography alone fixes (fx =
//   fy, the principal point at the image centre); 0 and 0 when the board
//   faces the camera too squarely for the focal length to show;
// - mtf: MTF50 of the square's first edge by the slanted-edge method
//   (cycles per pixel; 0 when the edge lies outside the image);
// - rgb: the mean of each channel over the white box (channel k of the
//   image in element k; the rest 0).
// False, the record untouched, for another image type or board type, or a
// dot grid not found.

#include "lumenfold/geometry/point.h"
#include "lumenfold/geometry/radian.h"
#include "zenv/core/exports.h"
#include "zenv/core/mat.h"
#include "zenv/core/types.h"

namespace zenv {

struct ZENV_EXPORTS VisionSystemCalibResult {
    double verticality_x;
    double verticality_y;
    lumenfold::geometry::Point2f board_pos;
    lumenfold::geometry::Radian board_angle;
    double pixel_equivalent;
    double mtf;
    Scalar rgb;

    VisionSystemCalibResult()
        : verticality_x(0), verticality_y(0), board_pos(0, 0), board_angle(0.0f), pixel_equivalent(0), mtf(0), rgb() {}
#ifndef SWIG
    VisionSystemCalibResult(const VisionSystemCalibResult &other)
        : verticality_x(other.verticality_x),
          verticality_y(other.verticality_y),
          board_pos(other.board_pos.x, other.board_pos.y),
          board_angle(other.board_angle.radian),
          pixel_equivalent(other.pixel_equivalent),
          mtf(other.mtf),
          rgb(other.rgb) {}
    // The same record as the copy (rgb is built zero, then takes the values).
    VisionSystemCalibResult(VisionSystemCalibResult &&other) noexcept
        : VisionSystemCalibResult(static_cast<const VisionSystemCalibResult &>(other)) {}
    VisionSystemCalibResult &operator=(const VisionSystemCalibResult &other) {
        verticality_x = other.verticality_x;
        verticality_y = other.verticality_y;
        board_pos.x = other.board_pos.x;
        board_pos.y = other.board_pos.y;
        board_angle.radian = other.board_angle.radian;
        pixel_equivalent = other.pixel_equivalent;
        mtf = other.mtf;
        for (int k = 0; k < 4; ++k) rgb.val[k] = other.rgb.val[k];
        return *this;
    }
    VisionSystemCalibResult &operator=(VisionSystemCalibResult &&other) noexcept {
        return *this = static_cast<const VisionSystemCalibResult &>(other);
    }
#endif
};

class ZENV_EXPORTS VisionSystemCalib {
public:
    enum CalibBoardType {
        kZN_TARN2 = 0,
    };
    VisionSystemCalib(CalibBoardType type = kZN_TARN2);
#ifndef SWIG
    VisionSystemCalib(const VisionSystemCalib &other) : type_(other.type_) {}
    VisionSystemCalib &operator=(const VisionSystemCalib &other) {
        type_ = other.type_;
        return *this;
    }
#endif
    virtual ~VisionSystemCalib();
    bool execute(const Mat &image, VisionSystemCalibResult &result);

#ifndef SWIG
    CalibBoardType type_;
#endif
};

}  // namespace zenv
