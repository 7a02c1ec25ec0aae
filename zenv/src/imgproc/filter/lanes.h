#pragma once

// Row kernels of the image filters over float and double lanes, built twice:
// for the baseline (SSE2) and for AVX2 (lanes.cpp, never FMA). The inline
// functions below pick one of the two builds once per process by CPU
// feature. Both builds do the same operations on every element in the same
// order, so they give the same bits, and so does the scalar tail of a row.
//
// Minima and maxima use the processor's min and max instructions with the
// operands ordered as the comparisons they stand for: b < a ? b : a for the
// minimum and a < b ? b : a for the maximum, so a NaN in b is never taken
// and a NaN in a stays (as the plain comparison would do), without a branch.

#include <cstddef>
#include <cstdint>

namespace zenv {
namespace filter {

// extreme_*: out[i] = b[i] < a[i] ? b[i] : a[i] (want_min), else
//   a[i] < b[i] ? b[i] : a[i]. out may be a, and b may lie ahead of out in the
//   same row (each block is read before it is overwritten).
// sort_pair_f32: (a[i], b[i]) = (a < b ? a : b, a < b ? b : a), one
//   comparator of a sorting network.
// row_taps_f32: out[i] = k[0] p[i] + k[1] p[i + step] + ... + k[nk - 1]
//   p[i + (nk - 1) step], added in that order.
// column_taps_f32: out[i] = k[0] rows[0][i] + ... + k[nk - 1] rows[nk - 1][i],
//   added in that order.
// column_taps4_f32: column_taps_f32 for four output rows at once: output
//   row r (out[r]) takes rows[r] ... rows[r + nk - 1]; each input row is read
//   once for all four.
// f32_to_u8: out[i] = v[i] rounded half to even and clamped to 0 ... 255;
//   NaN gives 0.
// window_sum_u32: out[i] = v[i] + v[i + step] + ... + v[i + (k - 1) step],
//   modulo 2^32.
#define ZN_FILTER_LANES_DECLS                                                                               \
    void extreme_f32(bool want_min, const float* a, const float* b, float* out, std::size_t n);             \
    void extreme_f64(bool want_min, const double* a, const double* b, double* out, std::size_t n);          \
    void sort_pair_f32(float* a, float* b, std::size_t n);                                                  \
    void row_taps_f32(const float* p, std::size_t step, const float* k, int nk, float* out, std::size_t n); \
    void column_taps_f32(const float* const* rows, const float* k, int nk, float* out, std::size_t n);      \
    void column_taps4_f32(const float* const* rows, const float* k, int nk, float* const* out, std::size_t n); \
    void f32_to_u8(const float* v, unsigned char* out, std::size_t n);                                      \
    void window_sum_u32(const std::uint32_t* v, std::size_t step, int k, std::uint32_t* out, std::size_t n);

namespace lanes_base {
ZN_FILTER_LANES_DECLS
}
namespace lanes_avx2 {
ZN_FILTER_LANES_DECLS
}
#undef ZN_FILTER_LANES_DECLS

namespace lanes {

inline bool use_avx2() {
    static const bool avx2 = __builtin_cpu_supports("avx2");
    return avx2;
}

inline void extreme_f32(bool want_min, const float* a, const float* b, float* out, std::size_t n) {
    if (use_avx2()) lanes_avx2::extreme_f32(want_min, a, b, out, n);
    else lanes_base::extreme_f32(want_min, a, b, out, n);
}
inline void extreme_f64(bool want_min, const double* a, const double* b, double* out, std::size_t n) {
    if (use_avx2()) lanes_avx2::extreme_f64(want_min, a, b, out, n);
    else lanes_base::extreme_f64(want_min, a, b, out, n);
}
inline void sort_pair_f32(float* a, float* b, std::size_t n) {
    if (use_avx2()) lanes_avx2::sort_pair_f32(a, b, n);
    else lanes_base::sort_pair_f32(a, b, n);
}
inline void row_taps_f32(const float* p, std::size_t step, const float* k, int nk, float* out, std::size_t n) {
    if (use_avx2()) lanes_avx2::row_taps_f32(p, step, k, nk, out, n);
    else lanes_base::row_taps_f32(p, step, k, nk, out, n);
}
inline void column_taps_f32(const float* const* rows, const float* k, int nk, float* out, std::size_t n) {
    if (use_avx2()) lanes_avx2::column_taps_f32(rows, k, nk, out, n);
    else lanes_base::column_taps_f32(rows, k, nk, out, n);
}
inline void column_taps4_f32(const float* const* rows, const float* k, int nk, float* const* out, std::size_t n) {
    if (use_avx2()) lanes_avx2::column_taps4_f32(rows, k, nk, out, n);
    else lanes_base::column_taps4_f32(rows, k, nk, out, n);
}
inline void window_sum_u32(const std::uint32_t* v, std::size_t step, int k, std::uint32_t* out, std::size_t n) {
    if (use_avx2()) lanes_avx2::window_sum_u32(v, step, k, out, n);
    else lanes_base::window_sum_u32(v, step, k, out, n);
}
inline void f32_to_u8(const float* v, unsigned char* out, std::size_t n) {
    if (use_avx2()) lanes_avx2::f32_to_u8(v, out, n);
    else lanes_base::f32_to_u8(v, out, n);
}

}  // namespace lanes
}  // namespace filter
}  // namespace zenv
