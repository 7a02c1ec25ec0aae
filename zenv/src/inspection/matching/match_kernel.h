#pragma once

// Row kernels of the matchers, built three times: for the baseline, with
// ZN_MATCH_AVX2 and -mavx2 for AVX2, and with ZN_MATCH_AVX512 and -mavx512f
// for AVX-512 (never FMA; match_kernel.cpp). The build is picked once per
// process by CPU feature; all give the same bits (each output element keeps
// its own order of operations).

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
    void corr_row_f32(float* acc, const float* src, const float* taps, std::size_t ntaps, std::size_t n);        \
    /* s1[i] += a[i], s2[i] += a[i]^2 in double for i < n: a row entering column sums. */              \
    void col_add_f64(double* s1, double* s2, const float* a, std::size_t n);                            \
    /* s1[i] += a[i] - b[i], s2[i] += a[i]^2 - b[i]^2: column sums moved one row down (a enters, */   \
    /* b leaves). */                                                                                  \
    void col_slide_f64(double* s1, double* s2, const float* a, const float* b, std::size_t n);          \
    /* d[i] = p[i + w] - p[i] for i < n: window sums from prefix sums. */                               \
    void window_diff_f64(double* d, const double* p, std::size_t w, std::size_t n);                     \
    /* One channel's window sums s1 (of I) and s2 (of I^2) into the sums of the template-matching */   \
    /* formulas: ii += s2 and, with weights (wsum > 0), i0 += s2 - s1^2 / wsum and */                  \
    /* tc += t s1 / wsum; `first` starts them from zero. */                                             \
    void tm_terms(double* ii, double* i0, double* tc, const double* s1, const double* s2, double t,     \
                  double wsum, bool first, std::size_t n);                                              \
    /* The template-matching value of mode 0-5 per position from the cross term ti, the sums */         \
    /* above and the template's tt (sum w T^2) and t0 (its centred sum), as 32F. */                     \
    void tm_values(float* out, const float* ti, const double* ii, const double* i0, const double* tc,   \
                   int mode, double tt, double t0, std::size_t n);                                      \
    /* Bilinear samples of a 32F image of cols x rows (rows `step` floats apart) at (xs[i], ys[i]) */  \
    /* for i < n, as sample_bilinear takes them (edges.h): ok[i] = 1 and v[i] the sample inside */       \
    /* [0, cols - 1] x [0, rows - 1], else ok[i] = 0. With `data2`, v2[i] of a second image of the */    \
    /* same size at the same points. */                                                                 \
    void bilinear_f32(const float* data, std::size_t step, const float* data2, std::size_t step2,       \
                      int cols, int rows, const double* xs, const double* ys, double* v, double* v2,      \
                      unsigned char* ok, std::size_t n);                                                \
    /* Where the pixels u < n of a model row land under a pose: du = u - ox, r = (c du - sn dv, */     \
    /* sn du + c dv), (xs, ys) = (px, py) + s r; rx, ry (when given) take r. */                         \
    void pose_row(double px, double py, double s, double c, double sn, double ox, double dv, double* xs, \
                  double* ys, double* rx, double* ry, std::size_t n);                                     \
    /* The alignment's derivatives along the turn and the size from the image's slopes (gx, gy) */      \
    /* and the rotated offsets (rx, ry) at size s: turn = gx s (-ry) + gy s rx, size = gx rx + gy ry; */ \
    /* j2 takes the turn (or the size without turn_first), j3 the size. */                               \
    void slopes_row(const double* gx, const double* gy, const double* rx, const double* ry, double s,     \
                    bool turn_first, double* j2, double* j3, std::size_t n);

namespace kernel_base {
ZN_MATCH_KERNELS
}
namespace kernel_avx2 {
ZN_MATCH_KERNELS
}
namespace kernel_avx512 {
ZN_MATCH_KERNELS
}
#undef ZN_MATCH_KERNELS

inline bool use_avx2() {
    static const bool avx2 = __builtin_cpu_supports("avx2");
    return avx2;
}
inline bool use_avx512() {
    static const bool avx512 = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx2");
    return avx512;
}

// The build of a kernel for this CPU.
#define ZN_MATCH_PICK(name, ...)                                                              \
    (use_avx512() ? kernel_avx512::name(__VA_ARGS__)                                          \
                  : use_avx2() ? kernel_avx2::name(__VA_ARGS__) : kernel_base::name(__VA_ARGS__))

inline void add_u8(std::uint16_t* acc, const std::uint8_t* src, std::size_t n) {
    use_avx2() ? kernel_avx2::add_u8(acc, src, n) : kernel_base::add_u8(acc, src, n);
}
inline std::uint16_t max_u16(const std::uint16_t* acc, std::size_t n) {
    return use_avx2() ? kernel_avx2::max_u16(acc, n) : kernel_base::max_u16(acc, n);
}
inline void corr_row_f32(float* acc, const float* src, const float* taps, std::size_t ntaps, std::size_t n) {
    ZN_MATCH_PICK(corr_row_f32, acc, src, taps, ntaps, n);
}
inline void col_add_f64(double* s1, double* s2, const float* a, std::size_t n) { ZN_MATCH_PICK(col_add_f64, s1, s2, a, n); }
inline void col_slide_f64(double* s1, double* s2, const float* a, const float* b, std::size_t n) {
    ZN_MATCH_PICK(col_slide_f64, s1, s2, a, b, n);
}
inline void window_diff_f64(double* d, const double* p, std::size_t w, std::size_t n) {
    ZN_MATCH_PICK(window_diff_f64, d, p, w, n);
}
inline void tm_terms(double* ii, double* i0, double* tc, const double* s1, const double* s2, double t, double wsum,
                     bool first, std::size_t n) {
    ZN_MATCH_PICK(tm_terms, ii, i0, tc, s1, s2, t, wsum, first, n);
}
inline void tm_values(float* out, const float* ti, const double* ii, const double* i0, const double* tc, int mode,
                      double tt, double t0, std::size_t n) {
    ZN_MATCH_PICK(tm_values, out, ti, ii, i0, tc, mode, tt, t0, n);
}
inline void bilinear_f32(const float* data, std::size_t step, const float* data2, std::size_t step2, int cols, int rows,
                         const double* xs, const double* ys, double* v, double* v2, unsigned char* ok, std::size_t n) {
    ZN_MATCH_PICK(bilinear_f32, data, step, data2, step2, cols, rows, xs, ys, v, v2, ok, n);
}
inline void pose_row(double px, double py, double s, double c, double sn, double ox, double dv, double* xs, double* ys,
                     double* rx, double* ry, std::size_t n) {
    ZN_MATCH_PICK(pose_row, px, py, s, c, sn, ox, dv, xs, ys, rx, ry, n);
}
inline void slopes_row(const double* gx, const double* gy, const double* rx, const double* ry, double s,
                       bool turn_first, double* j2, double* j3, std::size_t n) {
    ZN_MATCH_PICK(slopes_row, gx, gy, rx, ry, s, turn_first, j2, j3, n);
}
#undef ZN_MATCH_PICK

}  // namespace matching
}  // namespace zenv
