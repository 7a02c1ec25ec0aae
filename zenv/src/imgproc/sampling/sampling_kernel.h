#pragma once

// The row kernels of the sampling engine (sampling.cpp): the passes of the
// separable resampling and the bilinear rows of affine maps and of given
// positions. Built three times (sampling_kernel.cpp): for the baseline, for
// AVX2, whose gathers and permutations load the taps of eight elements at
// once, and for AVX-512 (sixteen pixels of affine rows at once);
// sampling_kernels() picks one build once per process by CPU feature. All
// compute every element with the same operations in the same order (no
// contraction), so they give the same bits.

#include <cstddef>
#include <cstdint>

namespace zenv {
namespace detail {

// The taps of one horizontal pass over the n elements of a destination row:
// element e is the sum over j < k of w[j * n + e] * s[xo[j * n + e]], summed
// from j = 0 up (tap j of every element is stored before tap j + 1). The
// first `wide` elements (a multiple of 8) may be read with 4-byte loads at
// each offset without passing the end of the source row; of these, the
// elements from `pairs` on (a multiple of 8) have two taps at adjacent
// offsets. near, when given, holds for each block of 8 elements from `pairs`
// to `wide` the first of 16 elements of the row that hold all its taps, or
// -1. window, when given, holds for each block of 8 elements below `pairs`
// the first of 8 * windows[b] elements of the row (1 to 4 runs of 8) that
// hold all its taps, or -1.
template <class WT>
struct RowTaps {
    int k;
    int n;
    int wide;
    int pairs;
    const int* xo;
    const WT* w;
    const int* near;
    const int* window;
    const unsigned char* windows;
};

// Where a source may be read: elements relative to the source's first pixel,
// columns [x_lo, x_hi) and rows [y_lo, y_hi).
struct SourceArea {
    const void* origin;
    std::ptrdiff_t step;  // bytes
    int cn;
    int x_lo, x_hi, y_lo, y_hi;
    // True when every byte offset y * step + x * cn * element size of the area,
    // widened by a pixel on each side, fits a signed 32-bit gather index.
    bool narrow_offsets;
};

// An affine row: the position of pixel x is (X + x dX, Y + x dY) in 32.32
// fixed point (the step rounds to 2^-32 pixel, so a row of 2^19 pixels
// drifts by at most 2^-13 pixel). 8U rounds positions to 1/2048 pixel and
// takes rows within ±2^19 pixels; 32F takes the fraction to 2^-24 pixel and
// rows within ±2^30 pixels.
struct AffineRow {
    std::int64_t X, Y, dX, dY;
};

// A row of nearest pixels: destination pixel x (of `size` bytes, `pixels`
// of them) a copy of source pixel xs[x]. When `blocks` > 0, the row's bytes
// also go in blocks, loads[b] (1 to kNearestLoads) loads from source byte
// base[b] on each: with `unit` 1, blocks of 16 bytes from loads of 16, byte
// j of block b taken from byte masks[(kNearestLoads b + k) * 16 + j] of load
// k (masks with the high bit take none of a load); with `unit` 4, blocks of 32 bytes (eight 4-byte
// lanes) from loads of 32, lane j of block b from lane lanes[8b + j] of the
// loads taken as one run. The bytes past the last whole block go pixel by
// pixel. With `values` 4 (32F) or 8 (64F), 0 is added to every value of that
// size copied, as the separable passes' sums from 0 do (-0 gives +0, a
// signalling NaN a quiet one).
constexpr int kNearestLoads = 8;

struct NearestRow {
    int size;
    int values;
    int pixels;
    const int* xs;
    int unit;
    int blocks;
    const int* base;
    const unsigned char* loads;
    const unsigned char* masks;
    const int* lanes;
};

// The kernels of one build. The affine rows write, of the pixels [from, to)
// of a row (out is the row's first pixel), those whose four bilinear taps
// lie inside the area, and, when `border` is given (a constant border), those
// all of whose taps lie outside it; they store the columns of the others in
// `pending` and return their count.
struct SamplingKernels {
    void (*hpass_8u)(const unsigned char* s, float* h, const RowTaps<float>& t);
    void (*hpass_16u)(const unsigned short* s, float* h, const RowTaps<float>& t);
    void (*hpass_16s)(const short* s, float* h, const RowTaps<float>& t);
    void (*hpass_32f)(const float* s, float* h, const RowTaps<float>& t);
    void (*hpass_64f)(const double* s, double* h, const RowTaps<double>& t);
    // acc[i] = 0 + the sum over j < k with w[j] != 0 of w[j] * rows[j][i],
    // from j = 0 up.
    void (*vsum_8u)(const unsigned char* const* rows, const float* w, int k, float* acc, std::size_t n);
    void (*vsum_16u)(const unsigned short* const* rows, const float* w, int k, float* acc, std::size_t n);
    void (*vsum_16s)(const short* const* rows, const float* w, int k, float* acc, std::size_t n);
    void (*vsum_32f)(const float* const* rows, const float* w, int k, float* acc, std::size_t n);
    void (*vsum_64f)(const double* const* rows, const double* w, int k, double* acc, std::size_t n);
    // Sums into the depth: integer depths clamp, then round half to even.
    void (*store_8u)(const float* acc, unsigned char* o, std::size_t n);
    void (*store_16u)(const float* acc, unsigned short* o, std::size_t n);
    void (*store_16s)(const float* acc, short* o, std::size_t n);
    void (*store_32f)(const float* acc, float* o, std::size_t n);
    void (*store_64f)(const double* acc, double* o, std::size_t n);
    int (*affine_8u)(const SourceArea& s, const AffineRow& r, const unsigned char* border, int from, int to,
                     unsigned char* out, int* pending);
    int (*affine_32f)(const SourceArea& s, const AffineRow& r, const float* border, int from, int to,
                      float* out, int* pending);
    // Rows of positions given per pixel (remaps, perspective maps): pixel x
    // at (sx[x], sy[x]), x < n, by the rules of the affine rows; 8U rounds
    // positions within ±2^19 pixels to 1/2048 pixel, 32F takes the floor and
    // the fraction of positions within ±2^30. Positions beyond (or not
    // finite) go to `pending`.
    int (*map_8u)(const SourceArea& s, const double* sx, const double* sy, const unsigned char* border, int n,
                  unsigned char* out, int* pending);
    int (*map_32f)(const SourceArea& s, const double* sx, const double* sy, const float* border, int n, float* out,
                   int* pending);
    // 32F rows from 8U and 16U sources: affine_32f over the source's values
    // as floats (the same bits as over the source converted to 32F).
    int (*affine_8u_32f)(const SourceArea& s, const AffineRow& r, const float* border, int from, int to,
                         float* out, int* pending);
    int (*affine_16u_32f)(const SourceArea& s, const AffineRow& r, const float* border, int from, int to,
                          float* out, int* pending);
    // A row of nearest pixels from source row s into o: the blocks by byte
    // shuffles where the build has them, else pixel by pixel.
    void (*nearest)(const unsigned char* s, const NearestRow& r, unsigned char* o);
};

namespace sampling_base {
extern const SamplingKernels kernels;
}
namespace sampling_avx2 {
extern const SamplingKernels kernels;
}
namespace sampling_avx512 {
extern const SamplingKernels kernels;
}

// True where the AVX-512 build runs (with its byte permutations).
inline bool sampling_avx512_runs() {
    static const bool runs = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                             __builtin_cpu_supports("avx512vbmi");
    return runs;
}

inline const SamplingKernels& sampling_kernels() {
    static const SamplingKernels* const build = sampling_avx512_runs()           ? &sampling_avx512::kernels
                                                : __builtin_cpu_supports("avx2") ? &sampling_avx2::kernels
                                                                                 : &sampling_base::kernels;
    return *build;
}

// The 8U bilinear pixel at 1/2048-pixel position (x0 + ax / 2048, y0 + ay /
// 2048): weight products summing to 2^22, rounded. p is the pixel (x0, y0),
// q the one below it.
inline unsigned char blend_8u(const unsigned char* p, const unsigned char* q, int cn, int ax, int ay) {
    const int w00 = (2048 - ax) * (2048 - ay), w01 = ax * (2048 - ay);
    const int w10 = (2048 - ax) * ay, w11 = ax * ay;
    return static_cast<unsigned char>((p[0] * w00 + p[cn] * w01 + q[0] * w10 + q[cn] * w11 + (1 << 21)) >> 22);
}

// The 32F bilinear pixel at (x0 + tx, y0 + ty): float weights, summed from 0
// row by row, taps of zero weight left out (a NaN beside an integer
// position stays out). Taps of 8U and 16U sources are their values as
// floats.
template <class S>
inline float blend_32f(const S* p, const S* q, int cn, float tx, float ty) {
    const float w00 = (1 - ty) * (1 - tx), w01 = (1 - ty) * tx, w10 = ty * (1 - tx), w11 = ty * tx;
    float acc = 0;
    if (w00 != 0) acc += w00 * static_cast<float>(p[0]);
    if (w01 != 0) acc += w01 * static_cast<float>(p[cn]);
    if (w10 != 0) acc += w10 * static_cast<float>(q[0]);
    if (w11 != 0) acc += w11 * static_cast<float>(q[cn]);
    return acc;
}

}  // namespace detail
}  // namespace zenv
