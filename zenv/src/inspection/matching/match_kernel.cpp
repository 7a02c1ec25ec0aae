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

void axpy_f32(float* __restrict acc, const float* __restrict src, float t, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) acc[i] += t * src[i];
}

}  // namespace ZN_MATCH_NS
}  // namespace matching
}  // namespace zenv
