// Row kernels of the matchers (match_kernel.h). Compiled as it is and once
// more with ZN_MATCH_AVX2 and -mavx2: plain loops over independent outputs
// that the compiler turns into vector lanes of either width.

#include "inspection/matching/match_kernel.h"

#if defined(ZN_MATCH_AVX2)
#define ZN_MATCH_NS kernel_avx2
#else
#define ZN_MATCH_NS kernel_base
#endif

namespace zenv {
namespace matching {
namespace ZN_MATCH_NS {

void add_u8(std::uint16_t* __restrict acc, const std::uint8_t* __restrict src, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) acc[i] = static_cast<std::uint16_t>(acc[i] + src[i]);
}

std::uint16_t max_u16(const std::uint16_t* __restrict acc, std::size_t n) {
    std::uint16_t m = 0;
    for (std::size_t i = 0; i < n; ++i) m = acc[i] > m ? acc[i] : m;
    return m;
}

void corr_row_f32(float* __restrict acc, const float* __restrict src, const float* __restrict taps, std::size_t ntaps,
                  std::size_t n) {
    constexpr std::size_t kBlock = 32;
    std::size_t i = 0;
    for (; i + kBlock <= n; i += kBlock) {
        float a[kBlock];
        for (std::size_t j = 0; j < kBlock; ++j) a[j] = acc[i + j];
        for (std::size_t k = 0; k < ntaps; ++k) {
            const float t = taps[k];
            if (t == 0.0f) continue;
            const float* s = src + i + k;
            for (std::size_t j = 0; j < kBlock; ++j) a[j] += t * s[j];
        }
        for (std::size_t j = 0; j < kBlock; ++j) acc[i + j] = a[j];
    }
    for (; i < n; ++i) {
        float a = acc[i];
        for (std::size_t k = 0; k < ntaps; ++k)
            if (taps[k] != 0.0f) a += taps[k] * src[i + k];
        acc[i] = a;
    }
}

}  // namespace ZN_MATCH_NS
}  // namespace matching
}  // namespace zenv
