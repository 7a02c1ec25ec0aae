#pragma once

// Element reads and saturating stores of any depth, for the linear-algebra
// sources that work on every element type (random fill, identity, trace).

#include <climits>
#include <cmath>

#include "zenv/core/defs.h"
#include "zenv/core/mat.h"

namespace zenv {
namespace detail {

inline int depth_of(const Mat& m) { return m.flags & ZN_MAT_DEPTH_MASK; }
inline int channels_of(const Mat& m) { return ZN_MAT_CN(m.flags); }

inline double read_element(const uchar* p, int depth) {
    switch (depth) {
        case ZN_8U: return *p;
        case ZN_8S: return *reinterpret_cast<const signed char*>(p);
        case ZN_16U: return *reinterpret_cast<const unsigned short*>(p);
        case ZN_16S: return *reinterpret_cast<const short*>(p);
        case ZN_32S: return *reinterpret_cast<const int*>(p);
        case ZN_32F: return *reinterpret_cast<const float*>(p);
        default: return *reinterpret_cast<const double*>(p);
    }
}

// Round half to even, then clamp; NaN gives 0.
template <class T>
T saturate_to(double v, double lo, double hi) {
    if (std::isnan(v)) return T(0);
    const double r = std::nearbyint(v);
    return static_cast<T>(r < lo ? lo : (r > hi ? hi : r));
}

// Stores v at p converted to the depth: integers saturated, floats rounded.
inline void store_element(uchar* p, int depth, double v) {
    switch (depth) {
        case ZN_8U: *p = saturate_to<uchar>(v, 0, 255); break;
        case ZN_8S: *reinterpret_cast<signed char*>(p) = saturate_to<signed char>(v, -128, 127); break;
        case ZN_16U: *reinterpret_cast<unsigned short*>(p) = saturate_to<unsigned short>(v, 0, 65535); break;
        case ZN_16S: *reinterpret_cast<short*>(p) = saturate_to<short>(v, -32768, 32767); break;
        case ZN_32S: *reinterpret_cast<int*>(p) = saturate_to<int>(v, INT_MIN, INT_MAX); break;
        case ZN_32F: *reinterpret_cast<float*>(p) = static_cast<float>(v); break;
        default: *reinterpret_cast<double*>(p) = v; break;
    }
}

}  // namespace detail
}  // namespace zenv
