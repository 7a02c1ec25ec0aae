#pragma once

// Conversions of double results into the value types' coordinates: one
// rounding to float, or to int by rounding to nearest with ties away from
// zero, saturating at the int range, NaN giving 0.

#include <climits>
#include <cmath>
#include <cstdint>

namespace lumenfold {
namespace geometry {
namespace detail {

inline float to_float(double v) { return static_cast<float>(v); }
inline void to_coord(double v, float &out) { out = static_cast<float>(v); }

inline int round_to_int(double v) {
    if (!(v > static_cast<double>(INT_MIN))) return std::isnan(v) ? 0 : INT_MIN;
    if (v >= static_cast<double>(INT_MAX)) return INT_MAX;
    // the truncation and the remainder, both exact within the int range
    long long i = static_cast<long long>(v);
    const double rest = v - static_cast<double>(i);
    if (rest >= 0.5) ++i;
    else if (rest <= -0.5) --i;
    return static_cast<int>(i);
}
inline void to_coord(double v, int &out) { out = round_to_int(v); }

// An exact int64 difference clamped into the int range.
inline int saturate(std::int64_t v) {
    return v < INT_MIN ? INT_MIN : v > INT_MAX ? INT_MAX : static_cast<int>(v);
}

}  // namespace detail
}  // namespace geometry
}  // namespace lumenfold
