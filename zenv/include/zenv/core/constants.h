#pragma once

#include "zenv/core/exports.h"

namespace zenv {

// Single-precision counterparts of the mathematical constants.
ZENV_EXPORTS extern const float kPi;
ZENV_EXPORTS extern const float kEpsilon;

}  // namespace zenv
