#pragma once

// Constants of the vision library: calibration.

namespace zenv {

// Hand-eye set-ups
enum HandEyeType {
    kNoHandEyeType = -1,
    kIsEyeToHandSixAxisRobot = 0,
    kIsEyeToHandFourAxisRobot = 1,
    kIsEyeInHandSixAxisRobot = 2,
    kIsEyeInHandFourAxisRobot = 3,
};

// Transform models
enum TransformModelType {
    kTranslationRotationScale = 0,
    kAffine = 1,
    kPerspective = 2,
    kNoneLinear = 3,
};

}  // namespace zenv
