#pragma once

// The CPU features the geometry library's kernels choose their builds by,
// asked once per process.

namespace lumenfold {
namespace geometry {
namespace detail {

inline bool has_avx2() {
#if defined(__x86_64__)
    static const bool avx2 = __builtin_cpu_supports("avx2");
    return avx2;
#else
    return false;
#endif
}

inline bool has_avx512() {
#if defined(__x86_64__)
    static const bool avx512 = __builtin_cpu_supports("avx512f");
    return avx512;
#else
    return false;
#endif
}

}  // namespace detail
}  // namespace geometry
}  // namespace lumenfold
