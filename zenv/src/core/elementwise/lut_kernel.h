#pragma once

// The 8-bit to 8-bit table look-up of zenv::lut, built three times: for the
// baseline (a plain gather), for AVX2 and for AVX-512 with its byte
// permutations (lut_kernel.cpp). lut8_run picks a build once per process by
// CPU feature; all give the same bytes.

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
namespace lut_avx512 {
void lut8_run(const unsigned char* table, const unsigned char* s, unsigned char* d, std::size_t n);
}

enum class Lut8Build { kBase, kAvx2, kAvx512 };

// The build this processor runs, found once.
inline Lut8Build lut8_build() {
    static const Lut8Build build = [] {
        if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
            __builtin_cpu_supports("avx512vbmi"))
            return Lut8Build::kAvx512;
        return __builtin_cpu_supports("avx2") ? Lut8Build::kAvx2 : Lut8Build::kBase;
    }();
    return build;
}

inline void lut8_run(const unsigned char* table, const unsigned char* s, unsigned char* d, std::size_t n) {
    switch (lut8_build()) {
        case Lut8Build::kAvx512: lut_avx512::lut8_run(table, s, d, n); break;
        case Lut8Build::kAvx2: lut_avx2::lut8_run(table, s, d, n); break;
        default: lut_base::lut8_run(table, s, d, n); break;
    }
}

}  // namespace detail
}  // namespace zenv
