#pragma once

// The 8-bit to 8-bit table look-up of zenv::lut, built twice: for the
// baseline (a plain gather) and for AVX2 (lut_kernel.cpp). lut8_run picks one
// of the two builds once per process by CPU feature; both give the same
// bytes.

#include <cstddef>

namespace zenv {
namespace detail {

namespace lut_base {
// d[i] = table[s[i]] for i < n.
void lut8_run(const unsigned char* table, const unsigned char* s, unsigned char* d, std::size_t n);
}
namespace lut_avx2 {
void lut8_run(const unsigned char* table, const unsigned char* s, unsigned char* d, std::size_t n);
}

inline bool lut8_has_avx2() {
    static const bool avx2 = __builtin_cpu_supports("avx2");
    return avx2;
}

inline void lut8_run(const unsigned char* table, const unsigned char* s, unsigned char* d, std::size_t n) {
    if (lut8_has_avx2()) lut_avx2::lut8_run(table, s, d, n);
    else lut_base::lut8_run(table, s, d, n);
}

}  // namespace detail
}  // namespace zenv
