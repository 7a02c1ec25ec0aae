#pragma once

// Constants of the vision library: hand-eye calibration set-ups.

namespace zenv {

// Hand-eye set-ups
enum HandEyeType {
    kNoHandEyeType = -1,
    kIsEyeToHandSixAxisRobot = 0,
    kIsEyeToHandFourAxisRobot = 1,
    kIsEyeInHandSixAxisRobot = 2,
    kIsEyeInHandFourAxisRobot = 3,
};

}  // namespace zenv
