#pragma once

// Conversions of double values to element depths, the vision library's rule:
// integer depths round half to even and clamp to their range, NaN giving 0;
// 32F rounds once; 16F goes through the float16_t conversion of the float.
// Written so that the compiler can vectorise loops over them: the clamp comes
// first, then rounding by the 1.5 * 2^52 addition (exact for the clamped
// range, in the default rounding mode, without contraction).

#include <cstdint>
#include <cstring>

#include "zenv/core/types.h"

namespace zenv {
namespace detail {

struct half {
    ushort bits;
};

inline double round_even(double v) {
    const double magic = 6755399441055744.0;  // 1.5 * 2^52
    return (v + magic) - magic;
}

// Clamp to [lo, hi]; NaN gives 0.
inline double clamp_nan0(double v, double lo, double hi) {
    const double c = v > lo ? v : lo;
    const double d = c < hi ? c : hi;
    return v == v ? d : 0.0;
}

template <class T>
inline T saturate(double v);

template <>
inline uchar saturate<uchar>(double v) {
    return static_cast<uchar>(static_cast<int>(round_even(clamp_nan0(v, 0.0, 255.0))));
}
template <>
inline signed char saturate<signed char>(double v) {
    return static_cast<signed char>(static_cast<int>(round_even(clamp_nan0(v, -128.0, 127.0))));
}
template <>
inline ushort saturate<ushort>(double v) {
    return static_cast<ushort>(static_cast<int>(round_even(clamp_nan0(v, 0.0, 65535.0))));
}
template <>
inline short saturate<short>(double v) {
    return static_cast<short>(static_cast<int>(round_even(clamp_nan0(v, -32768.0, 32767.0))));
}
template <>
inline int saturate<int>(double v) {
    return static_cast<int>(round_even(clamp_nan0(v, -2147483648.0, 2147483647.0)));
}
template <>
inline float saturate<float>(double v) {
    return static_cast<float>(v);
}
template <>
inline double saturate<double>(double v) {
    return v;
}
template <>
inline half saturate<half>(double v) {
    return half{float16_t(static_cast<float>(v)).bits()};
}

// The value of a binary16 pattern, exactly.
inline float half_to_float(ushort h) {
    const std::uint32_t sign = static_cast<std::uint32_t>(h & 0x8000u) << 16;
    const std::uint32_t exp = (h >> 10) & 0x1Fu;
    std::uint32_t frac = h & 0x3FFu;
    std::uint32_t bits;
    if (exp == 0x1F) {
        bits = sign | 0x7F800000u | (frac << 13);
    } else if (exp != 0) {
        bits = sign | ((exp + 112u) << 23) | (frac << 13);
    } else if (frac == 0) {
        bits = sign;
    } else {
        std::uint32_t e = 113u;
        while (!(frac & 0x400u)) {
            frac <<= 1;
            --e;
        }
        bits = sign | (e << 23) | ((frac & 0x3FFu) << 13);
    }
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

template <class T>
inline double to_double(T v) {
    return static_cast<double>(v);
}
template <>
inline double to_double<half>(half v) {
    return static_cast<double>(half_to_float(v.bits));
}

// Calls f with a value of the element type of the depth: f(uchar()), ...
template <class F>
inline void with_depth(int depth, F&& f) {
    switch (depth) {
        case 0: f(uchar()); break;
        case 1: f(static_cast<signed char>(0)); break;
        case 2: f(ushort()); break;
        case 3: f(short()); break;
        case 4: f(int()); break;
        case 5: f(float()); break;
        case 6: f(double()); break;
        default: f(half{0}); break;
    }
}

}  // namespace detail
}  // namespace zenv
