/*
 * Defines two float constants for the library: pi and 1e-5.
 */
#include "zenv/core/constants.h"

namespace zenv {

const float kPi = 3.14159265358979323846f;
const float kEpsilon = 1e-5f;

}  // namespace zenv
