#pragma once

// Row kernels of the matchers, built twice: for the baseline and, with
// ZN_MATCH_AVX2 and -mavx2 (never FMA), for AVX2 (match_kernel.cpp). The
// build is picked once per process by CPU feature; both give the same bits
// (each output element keeps its own order of operations).

#include <cstddef>
#include <cstdint>

namespace zenv {
namespace matching {

#define ZN_MATCH_KERNELS                                                                              \
    /* acc[i] += src[i] for i < n: response sums of the shape search. */                          \
    void add_u8(std::uint16_t* acc, const std::uint8_t* src, std::size_t n);                        \
    /* The largest of acc[0 .. n). */                                                               \
    std::uint16_t max_u16(const std::uint16_t* acc, std::size_t n);                                 \
    /* acc[i] += taps[k] * src[i + k] for i < n, k ascending (zero taps skipped): one kernel row */ \
    /* of a direct correlation, a block of outputs held in registers over all taps. */              \
    void corr_row_f32(float* acc, const float* src, const float* taps, std::size_t ntaps, std::size_t n);

namespace kernel_base {
ZN_MATCH_KERNELS
}
namespace kernel_avx2 {
ZN_MATCH_KERNELS
}
#undef ZN_MATCH_KERNELS

inline bool use_avx2() {
    static const bool avx2 = __builtin_cpu_supports("avx2");
    return avx2;
}

inline void add_u8(std::uint16_t* acc, const std::uint8_t* src, std::size_t n) {
    use_avx2() ? kernel_avx2::add_u8(acc, src, n) : kernel_base::add_u8(acc, src, n);
}
inline std::uint16_t max_u16(const std::uint16_t* acc, std::size_t n) {
    return use_avx2() ? kernel_avx2::max_u16(acc, n) : kernel_base::max_u16(acc, n);
}
inline void corr_row_f32(float* acc, const float* src, const float* taps, std::size_t ntaps, std::size_t n) {
    use_avx2() ? kernel_avx2::corr_row_f32(acc, src, taps, ntaps, n) : kernel_base::corr_row_f32(acc, src, taps, ntaps, n);
}

}  // namespace matching
}  // namespace zenv
