#pragma once

// Up-front argument checks of the shape constructors; failures are
// std::invalid_argument (ValueError in Python) with the text given.

#include <cmath>
#include <stdexcept>

namespace lumenfold {
namespace geometry {
namespace detail {

// Refuses a negative width, height, radius or length (NaN passes unchanged,
// like every float the shapes store).
inline void require_non_negative(double v, const char *what) {
    if (v < 0.0) throw std::invalid_argument(what);
}

}  // namespace detail
}  // namespace geometry
}  // namespace lumenfold
