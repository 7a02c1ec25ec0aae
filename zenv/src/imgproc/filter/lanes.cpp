// Row kernels of the image filters (lanes.h). This file is compiled twice:
// as it is (SSE2 lanes) and with ZN_FILTER_AVX2 and -mavx2 (never -mfma),
// which names the namespace lanes_avx2. The loops are the same; only the
// vector width differs, and the scalar tails do the same operations.

#include "imgproc/filter/lanes.h"

#ifdef ZN_FILTER_AVX2
#include <immintrin.h>
#define ZN_LANES_NS lanes_avx2
#else
#include <emmintrin.h>
#define ZN_LANES_NS lanes_base
#endif

namespace zenv {
namespace filter {
namespace ZN_LANES_NS {
namespace {

#ifdef ZN_FILTER_AVX2
using VF = __m256;
using VD = __m256d;
constexpr std::size_t kF = 8, kD = 4;
inline VF load(const float* p) { return _mm256_loadu_ps(p); }
inline void store(float* p, VF v) { _mm256_storeu_ps(p, v); }
inline VF splat(float v) { return _mm256_set1_ps(v); }
inline VF add(VF a, VF b) { return _mm256_add_ps(a, b); }
inline VF mul(VF a, VF b) { return _mm256_mul_ps(a, b); }
inline VF vmin(VF a, VF b) { return _mm256_min_ps(a, b); }
inline VF vmax(VF a, VF b) { return _mm256_max_ps(a, b); }
inline VD load(const double* p) { return _mm256_loadu_pd(p); }
inline void store(double* p, VD v) { _mm256_storeu_pd(p, v); }
inline VD vmin(VD a, VD b) { return _mm256_min_pd(a, b); }
inline VD vmax(VD a, VD b) { return _mm256_max_pd(a, b); }
using VI = __m256i;
inline VI load(const std::uint32_t* p) { return _mm256_loadu_si256(reinterpret_cast<const VI*>(p)); }
inline void store(std::uint32_t* p, VI v) { _mm256_storeu_si256(reinterpret_cast<VI*>(p), v); }
inline VI add(VI a, VI b) { return _mm256_add_epi32(a, b); }
// Eight floats already in 0 ... 255 to eight bytes, rounded half to even.
inline void store_bytes(unsigned char* out, VF v) {
    const __m256i i = _mm256_cvtps_epi32(v);
    const __m128i w = _mm_packs_epi32(_mm256_castsi256_si128(i), _mm256_extracti128_si256(i, 1));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_packus_epi16(w, w));
}
#else
using VF = __m128;
using VD = __m128d;
constexpr std::size_t kF = 4, kD = 2;
inline VF load(const float* p) { return _mm_loadu_ps(p); }
inline void store(float* p, VF v) { _mm_storeu_ps(p, v); }
inline VF splat(float v) { return _mm_set1_ps(v); }
inline VF add(VF a, VF b) { return _mm_add_ps(a, b); }
inline VF mul(VF a, VF b) { return _mm_mul_ps(a, b); }
inline VF vmin(VF a, VF b) { return _mm_min_ps(a, b); }
inline VF vmax(VF a, VF b) { return _mm_max_ps(a, b); }
inline VD load(const double* p) { return _mm_loadu_pd(p); }
inline void store(double* p, VD v) { _mm_storeu_pd(p, v); }
inline VD vmin(VD a, VD b) { return _mm_min_pd(a, b); }
inline VD vmax(VD a, VD b) { return _mm_max_pd(a, b); }
using VI = __m128i;
inline VI load(const std::uint32_t* p) { return _mm_loadu_si128(reinterpret_cast<const VI*>(p)); }
inline void store(std::uint32_t* p, VI v) { _mm_storeu_si128(reinterpret_cast<VI*>(p), v); }
inline VI add(VI a, VI b) { return _mm_add_epi32(a, b); }
inline void store_bytes(unsigned char* out, VF v) {
    const __m128i i = _mm_cvtps_epi32(v);
    const __m128i w = _mm_packs_epi32(i, i);
    const int four = _mm_cvtsi128_si32(_mm_packus_epi16(w, w));
    __builtin_memcpy(out, &four, 4);
}
#endif

// The scalar forms of the instructions: min(x, y) = x < y ? x : y and
// max(x, y) = x > y ? x : y, the second operand when either is NaN.
template <class T>
inline T smin(T x, T y) {
    return x < y ? x : y;
}
template <class T>
inline T smax(T x, T y) {
    return x > y ? x : y;
}

// b < a ? b : a is min(b, a); a < b ? b : a is max(b, a).
template <class T, std::size_t W>
void extreme(bool want_min, const T* a, const T* b, T* out, std::size_t n) {
    std::size_t i = 0;
    if (want_min) {
        for (; i + W <= n; i += W) store(out + i, vmin(load(b + i), load(a + i)));
        for (; i < n; ++i) out[i] = smin(b[i], a[i]);
    } else {
        for (; i + W <= n; i += W) store(out + i, vmax(load(b + i), load(a + i)));
        for (; i < n; ++i) out[i] = smax(b[i], a[i]);
    }
}

}  // namespace

void extreme_f32(bool want_min, const float* a, const float* b, float* out, std::size_t n) {
    extreme<float, kF>(want_min, a, b, out, n);
}

void extreme_f64(bool want_min, const double* a, const double* b, double* out, std::size_t n) {
    extreme<double, kD>(want_min, a, b, out, n);
}

// a < b ? a : b is min(a, b); a < b ? b : a is max(b, a).
void sort_pair_f32(float* a, float* b, std::size_t n) {
    std::size_t i = 0;
    for (; i + kF <= n; i += kF) {
        const VF x = load(a + i), z = load(b + i);
        store(a + i, vmin(x, z));
        store(b + i, vmax(z, x));
    }
    for (; i < n; ++i) {
        const float x = a[i], z = b[i];
        a[i] = smin(x, z);
        b[i] = smax(z, x);
    }
}

void row_taps_f32(const float* p, std::size_t step, const float* k, int nk, float* out, std::size_t n) {
    std::size_t i = 0;
    // Two vectors at a time, each tap's weight broadcast once for both.
    for (; i + 2 * kF <= n; i += 2 * kF) {
        const VF k0 = splat(k[0]);
        VF s0 = mul(k0, load(p + i)), s1 = mul(k0, load(p + i + kF));
        for (int t = 1; t < nk; ++t) {
            const VF kt = splat(k[t]);
            const float* q = p + i + static_cast<std::size_t>(t) * step;
            s0 = add(s0, mul(kt, load(q)));
            s1 = add(s1, mul(kt, load(q + kF)));
        }
        store(out + i, s0);
        store(out + i + kF, s1);
    }
    for (; i < n; ++i) {
        float s = k[0] * p[i];
        for (int t = 1; t < nk; ++t) s += k[t] * p[i + static_cast<std::size_t>(t) * step];
        out[i] = s;
    }
}

void column_taps_f32(const float* const* rows, const float* k, int nk, float* out, std::size_t n) {
    std::size_t i = 0;
    for (; i + 2 * kF <= n; i += 2 * kF) {
        const VF k0 = splat(k[0]);
        VF s0 = mul(k0, load(rows[0] + i)), s1 = mul(k0, load(rows[0] + i + kF));
        for (int t = 1; t < nk; ++t) {
            const VF kt = splat(k[t]);
            s0 = add(s0, mul(kt, load(rows[t] + i)));
            s1 = add(s1, mul(kt, load(rows[t] + i + kF)));
        }
        store(out + i, s0);
        store(out + i + kF, s1);
    }
    for (; i < n; ++i) {
        float s = k[0] * rows[0][i];
        for (int t = 1; t < nk; ++t) s += k[t] * rows[t][i];
        out[i] = s;
    }
}

// Rows r = 0 ... 3 take input rows r ... r + nk - 1: input row t adds to
// the outputs r with 0 <= t - r < nk, tap t - r, so that each output still
// sums its taps in order. Rows 0 ... 2 start the four sums, rows 3 ... nk - 1
// add to all four, the last three finish them (nk >= 4; shorter kernels go
// row by row).
void column_taps4_f32(const float* const* rows, const float* k, int nk, float* const* out, std::size_t n) {
    if (nk < 4) {
        for (int r = 0; r < 4; ++r) column_taps_f32(rows + r, k, nk, out[r], n);
        return;
    }
    std::size_t i = 0;
    for (; i + 2 * kF <= n; i += 2 * kF) {
        VF a0, a1, b0, b1, c0, c1, d0, d1;
        auto at = [&](int t, std::size_t o) { return load(rows[t] + i + o); };
        {
            const VF k0 = splat(k[0]), k1 = splat(k[1]), k2 = splat(k[2]);
            VF v0 = at(0, 0), v1 = at(0, kF);
            a0 = mul(k0, v0);
            a1 = mul(k0, v1);
            v0 = at(1, 0);
            v1 = at(1, kF);
            a0 = add(a0, mul(k1, v0));
            a1 = add(a1, mul(k1, v1));
            b0 = mul(k0, v0);
            b1 = mul(k0, v1);
            v0 = at(2, 0);
            v1 = at(2, kF);
            a0 = add(a0, mul(k2, v0));
            a1 = add(a1, mul(k2, v1));
            b0 = add(b0, mul(k1, v0));
            b1 = add(b1, mul(k1, v1));
            c0 = mul(k0, v0);
            c1 = mul(k0, v1);
        }
        {
            // Row 3 starts the fourth sum.
            const VF v0 = at(3, 0), v1 = at(3, kF);
            const VF k0 = splat(k[0]), k1 = splat(k[1]), k2 = splat(k[2]), k3 = splat(k[3]);
            a0 = add(a0, mul(k3, v0));
            a1 = add(a1, mul(k3, v1));
            b0 = add(b0, mul(k2, v0));
            b1 = add(b1, mul(k2, v1));
            c0 = add(c0, mul(k1, v0));
            c1 = add(c1, mul(k1, v1));
            d0 = mul(k0, v0);
            d1 = mul(k0, v1);
        }
        for (int t = 4; t < nk; ++t) {
            const VF v0 = at(t, 0), v1 = at(t, kF);
            const VF ka = splat(k[t]), kb = splat(k[t - 1]), kc = splat(k[t - 2]), kd = splat(k[t - 3]);
            a0 = add(a0, mul(ka, v0));
            a1 = add(a1, mul(ka, v1));
            b0 = add(b0, mul(kb, v0));
            b1 = add(b1, mul(kb, v1));
            c0 = add(c0, mul(kc, v0));
            c1 = add(c1, mul(kc, v1));
            d0 = add(d0, mul(kd, v0));
            d1 = add(d1, mul(kd, v1));
        }
        {
            const VF k1 = splat(k[nk - 1]), k2 = splat(k[nk - 2]), k3 = splat(k[nk - 3]);
            VF v0 = at(nk, 0), v1 = at(nk, kF);
            b0 = add(b0, mul(k1, v0));
            b1 = add(b1, mul(k1, v1));
            c0 = add(c0, mul(k2, v0));
            c1 = add(c1, mul(k2, v1));
            d0 = add(d0, mul(k3, v0));
            d1 = add(d1, mul(k3, v1));
            v0 = at(nk + 1, 0);
            v1 = at(nk + 1, kF);
            c0 = add(c0, mul(k1, v0));
            c1 = add(c1, mul(k1, v1));
            d0 = add(d0, mul(k2, v0));
            d1 = add(d1, mul(k2, v1));
            v0 = at(nk + 2, 0);
            v1 = at(nk + 2, kF);
            d0 = add(d0, mul(k1, v0));
            d1 = add(d1, mul(k1, v1));
        }
        store(out[0] + i, a0);
        store(out[0] + i + kF, a1);
        store(out[1] + i, b0);
        store(out[1] + i + kF, b1);
        store(out[2] + i, c0);
        store(out[2] + i + kF, c1);
        store(out[3] + i, d0);
        store(out[3] + i + kF, d1);
    }
    for (; i < n; ++i) {
        for (int r = 0; r < 4; ++r) {
            float s = k[0] * rows[r][i];
            for (int t = 1; t < nk; ++t) s += k[t] * rows[r + t][i];
            out[r][i] = s;
        }
    }
}

void window_sum_u32(const std::uint32_t* v, std::size_t step, int k, std::uint32_t* out, std::size_t n) {
    std::size_t i = 0;
    for (; i + 4 * kF <= n; i += 4 * kF) {
        VI s0 = load(v + i), s1 = load(v + i + kF), s2 = load(v + i + 2 * kF), s3 = load(v + i + 3 * kF);
        for (int t = 1; t < k; ++t) {
            const std::uint32_t* q = v + i + static_cast<std::size_t>(t) * step;
            s0 = add(s0, load(q));
            s1 = add(s1, load(q + kF));
            s2 = add(s2, load(q + 2 * kF));
            s3 = add(s3, load(q + 3 * kF));
        }
        store(out + i, s0);
        store(out + i + kF, s1);
        store(out + i + 2 * kF, s2);
        store(out + i + 3 * kF, s3);
    }
    for (; i < n; ++i) {
        std::uint32_t s = v[i];
        for (int t = 1; t < k; ++t) s += v[i + static_cast<std::size_t>(t) * step];
        out[i] = s;
    }
}

void f32_to_u8(const float* v, unsigned char* out, std::size_t n) {
    const VF lo = splat(0.0f), hi = splat(255.0f);
    std::size_t i = 0;
    // max(x, 0) gives 0 for NaN; the clamped value rounds half to even.
    for (; i + kF <= n; i += kF) store_bytes(out + i, vmin(vmax(load(v + i), lo), hi));
    const float magic = 12582912.0f;  // 1.5 * 2^23
    for (; i < n; ++i) {
        const float x = smin(smax(v[i], 0.0f), 255.0f);
        out[i] = static_cast<unsigned char>(static_cast<int>((x + magic) - magic));
    }
}

}  // namespace ZN_LANES_NS
}  // namespace filter
}  // namespace zenv
