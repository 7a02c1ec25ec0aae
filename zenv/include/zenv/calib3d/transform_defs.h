#pragma once

// Constants of the vision library: transform models of calibration.

namespace zenv {

// Transform models
enum TransformModelType {
    kTranslationRotationScale = 0,
    kAffine = 1,
    kPerspective = 2,
    kNoneLinear = 3,
};

}  // namespace zenv
