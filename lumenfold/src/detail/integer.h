#pragma once

// Two's-complement integer arithmetic of the int value types, free of
// undefined behaviour: sums, differences and products wrap modulo 2^32;
// division rounds to nearest with ties away from zero.

#include <climits>
#include <cstdint>

#include "lumenfold/geometry/exception.h"

namespace lumenfold {
namespace geometry {
namespace detail {

inline int wrap(std::uint32_t v) {
    // Values above INT_MAX map to their negative two's-complement twin.
    return v <= static_cast<std::uint32_t>(INT_MAX) ? static_cast<int>(v)
                                                     : static_cast<int>(v - 0x80000000u) + INT_MIN;
}

inline int add(int a, int b) { return wrap(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b)); }
inline int sub(int a, int b) { return wrap(static_cast<std::uint32_t>(a) - static_cast<std::uint32_t>(b)); }
inline int mul(int a, int b) { return wrap(static_cast<std::uint32_t>(a) * static_cast<std::uint32_t>(b)); }
inline int neg(int a) { return wrap(0u - static_cast<std::uint32_t>(a)); }

// a / b rounded to nearest, ties away from zero. A zero divisor and the one
// quotient that does not fit (INT_MIN / -1) raise ZeroDivisionError.
inline int div_round(int a, int b) {
    if (b == 0) throw ZeroDivisionError("integer division by zero");
    if (a == INT_MIN && b == -1) throw ZeroDivisionError("integer division overflow: INT_MIN / -1");
    const std::int64_t n = a, d = b;
    std::int64_t q = n / d;
    const std::int64_t r = n % d;
    if (2 * (r < 0 ? -r : r) >= (d < 0 ? -d : d)) q += ((n < 0) == (d < 0)) ? 1 : -1;
    return static_cast<int>(q);
}

}  // namespace detail
}  // namespace geometry
}  // namespace lumenfold
