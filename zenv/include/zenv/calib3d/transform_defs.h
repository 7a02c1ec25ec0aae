#pragma once

// Constants of the vision library: the kinds of camera calibration.

namespace zenv {

// Calibration kinds of the camera calibration and its model pack
enum CameraCalibType {
    kTranslationRotationScale = 0,
    kAffine = 1,
    kPerspective = 2,
    kNoneLinear = 3,
};

}  // namespace zenv
