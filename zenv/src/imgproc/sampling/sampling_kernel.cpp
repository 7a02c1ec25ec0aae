// The row kernels of the sampling engine (sampling_kernel.h). This file is
// compiled three times: as it is, with ZN_SAMPLING_AVX2 and -mavx2, and with
// ZN_SAMPLING_AVX512 and -mavx512f -mavx512bw -mavx512vbmi (never
// contracted). The AVX2 build loads taps with gathers or picks them out of
// nearby loads; the AVX-512 build adds sixteen-pixel blocks of affine rows.
// Every element is computed with the operations of the scalar loops, in
// their order.

#include "imgproc/sampling/sampling_kernel.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <type_traits>

#if defined(ZN_SAMPLING_AVX512)
#define ZN_SAMPLING_AVX2
#include <immintrin.h>
#define ZN_SAMPLING_NS sampling_avx512
#elif defined(ZN_SAMPLING_AVX2)
#include <immintrin.h>
#define ZN_SAMPLING_NS sampling_avx2
#else
#define ZN_SAMPLING_NS sampling_base
#endif

namespace zenv {
namespace detail {
namespace ZN_SAMPLING_NS {

namespace {

// ---- separable passes -------------------------------------------------------

template <class T, class WT>
void hpass_from(const T* s, WT* h, const RowTaps<WT>& t, int from) {
    const int n = t.n, k = t.k;
    for (int e = from; e < n; ++e) {
        WT v = t.w[e] * static_cast<WT>(s[t.xo[e]]);
        for (int j = 1; j < k; ++j) v += t.w[j * n + e] * static_cast<WT>(s[t.xo[j * n + e]]);
        h[e] = v;
    }
}

#ifdef ZN_SAMPLING_AVX2
// Eight elements of s at the offsets idx, as floats (4-byte loads).
template <class T>
inline __m256 gather8(const T* s, __m256i idx) {
    if constexpr (std::is_same<T, float>::value) {
        return _mm256_i32gather_ps(s, idx, 4);
    } else {
        const __m256i g = _mm256_i32gather_epi32(reinterpret_cast<const int*>(s), idx, sizeof(T));
        __m256i v;
        if constexpr (std::is_same<T, unsigned char>::value)
            v = _mm256_and_si256(g, _mm256_set1_epi32(0xFF));
        else if constexpr (std::is_same<T, unsigned short>::value)
            v = _mm256_and_si256(g, _mm256_set1_epi32(0xFFFF));
        else
            v = _mm256_srai_epi32(_mm256_slli_epi32(g, 16), 16);
        return _mm256_cvtepi32_ps(v);
    }
}
#endif

#ifdef ZN_SAMPLING_AVX2
// The elements at offsets idx and idx + 1 of s, as floats, from one 4-byte
// load at each offset (1- and 2-byte elements).
template <class T>
inline void gather_pairs(const T* s, __m256i idx, __m256& a, __m256& b) {
    const __m256i g = _mm256_i32gather_epi32(reinterpret_cast<const int*>(s), idx, sizeof(T));
    __m256i u, v;
    if constexpr (std::is_same<T, unsigned char>::value) {
        const __m256i m = _mm256_set1_epi32(0xFF);
        u = _mm256_and_si256(g, m);
        v = _mm256_and_si256(_mm256_srli_epi32(g, 8), m);
    } else if constexpr (std::is_same<T, unsigned short>::value) {
        u = _mm256_and_si256(g, _mm256_set1_epi32(0xFFFF));
        v = _mm256_srli_epi32(g, 16);
    } else {
        u = _mm256_srai_epi32(_mm256_slli_epi32(g, 16), 16);
        v = _mm256_srai_epi32(g, 16);
    }
    a = _mm256_cvtepi32_ps(u);
    b = _mm256_cvtepi32_ps(v);
}

// The same for floats: 8-byte loads of the pairs, split into the left and
// right elements.
inline void gather_pairs(const float* s, __m256i idx, __m256& a, __m256& b) {
    const auto* base = reinterpret_cast<const long long*>(s);
    const __m256 lo = _mm256_castsi256_ps(_mm256_i32gather_epi64(base, _mm256_castsi256_si128(idx), 4));
    const __m256 hi = _mm256_castsi256_ps(_mm256_i32gather_epi64(base, _mm256_extracti128_si256(idx, 1), 4));
    a = _mm256_castpd_ps(_mm256_permute4x64_pd(_mm256_castps_pd(_mm256_shuffle_ps(lo, hi, _MM_SHUFFLE(2, 0, 2, 0))), 0xD8));
    b = _mm256_castpd_ps(_mm256_permute4x64_pd(_mm256_castps_pd(_mm256_shuffle_ps(lo, hi, _MM_SHUFFLE(3, 1, 3, 1))), 0xD8));
}
#endif

#ifdef ZN_SAMPLING_AVX2
// Eight elements of s as floats.
template <class T>
inline __m256 load8(const T* s) {
    if constexpr (std::is_same<T, float>::value) {
        return _mm256_loadu_ps(s);
    } else if constexpr (std::is_same<T, unsigned char>::value) {
        return _mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(s))));
    } else {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
        return _mm256_cvtepi32_ps(std::is_same<T, unsigned short>::value ? _mm256_cvtepu16_epi32(v)
                                                                          : _mm256_cvtepi16_epi32(v));
    }
}

// The block of 8 elements at e whose taps all lie within the R runs of 8
// elements from s + from: the runs read once as floats, each tap's elements
// picked out of them by permutations (from run r where the index reaches
// 8r); the sums as the gathers make them.
template <int R>
inline __m256 pick(const __m256 (&run)[R], __m256i idx) {
    __m256 g = _mm256_permutevar8x32_ps(run[0], idx);
    for (int r = 1; r < R; ++r)
        g = _mm256_blendv_ps(g, _mm256_permutevar8x32_ps(run[r], idx),
                             _mm256_castsi256_ps(_mm256_cmpgt_epi32(idx, _mm256_set1_epi32(8 * r - 1))));
    return g;
}

// (The products and sums are written as the gathering loop writes them, so
// that the compiler orders their operands alike: where two NaNs meet, the
// same one goes on.)
template <class T, int R>
inline void window_block(const T* s, float* h, const RowTaps<float>& t, int e, int from) {
    __m256 run[R];
    for (int r = 0; r < R; ++r) run[r] = load8(s + from + 8 * r);
    const __m256i base = _mm256_set1_epi32(from);
    auto idx = [&](std::ptrdiff_t o) {
        return _mm256_sub_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(t.xo + o)), base);
    };
    __m256 v = _mm256_mul_ps(_mm256_loadu_ps(t.w + e), pick(run, idx(e)));
    for (int j = 1; j < t.k; ++j) {
        const std::ptrdiff_t o = static_cast<std::ptrdiff_t>(j) * t.n + e;
        const __m256 g = pick(run, idx(o));
        v = _mm256_add_ps(v, _mm256_mul_ps(_mm256_loadu_ps(t.w + o), g));
    }
    _mm256_storeu_ps(h + e, v);
}

template <class T>
inline void window_block(const T* s, float* h, const RowTaps<float>& t, int e, int from, int runs) {
    switch (runs) {
        case 1: window_block<T, 1>(s, h, t, e, from); break;
        case 2: window_block<T, 2>(s, h, t, e, from); break;
        case 3: window_block<T, 3>(s, h, t, e, from); break;
        default: window_block<T, 4>(s, h, t, e, from); break;
    }
}
#endif

template <class T>
void hpass(const T* s, float* h, const RowTaps<float>& t) {
    int e = 0;
#ifdef ZN_SAMPLING_AVX2
    const int n = t.n, k = t.k;
    for (; e < t.wide; e += 8) {
        if (t.window && e < t.pairs && t.window[e >> 3] >= 0) {
            window_block(s, h, t, e, t.window[e >> 3], t.windows[e >> 3]);
            continue;
        }
        {
            if (e >= t.pairs) {
                __m256 a, b;
                const __m256i idx = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(t.xo + e));
                if constexpr (std::is_same<T, float>::value) {
                    const int base = t.near ? t.near[e >> 3] : -1;
                    if (base >= 0) {
                        // Both taps of the block within 16 elements: two
                        // loads, the taps picked out by permutations.
                        const __m256i i0 = _mm256_sub_epi32(idx, _mm256_set1_epi32(base));
                        const __m256i i1 = _mm256_add_epi32(i0, _mm256_set1_epi32(1));
                        const __m256 lo = _mm256_loadu_ps(s + base), hi = _mm256_loadu_ps(s + base + 8);
                        const __m256i seven = _mm256_set1_epi32(7);
                        a = _mm256_blendv_ps(_mm256_permutevar8x32_ps(lo, i0), _mm256_permutevar8x32_ps(hi, i0),
                                             _mm256_castsi256_ps(_mm256_cmpgt_epi32(i0, seven)));
                        b = _mm256_blendv_ps(_mm256_permutevar8x32_ps(lo, i1), _mm256_permutevar8x32_ps(hi, i1),
                                             _mm256_castsi256_ps(_mm256_cmpgt_epi32(i1, seven)));
                    } else {
                        gather_pairs(s, idx, a, b);
                    }
                } else {
                    gather_pairs(s, idx, a, b);
                }
                const __m256 v = _mm256_mul_ps(_mm256_loadu_ps(t.w + e), a);
                _mm256_storeu_ps(h + e, _mm256_add_ps(v, _mm256_mul_ps(_mm256_loadu_ps(t.w + n + e), b)));
                continue;
            }
        }
        __m256 v = _mm256_mul_ps(_mm256_loadu_ps(t.w + e),
                                 gather8(s, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(t.xo + e))));
        for (int j = 1; j < k; ++j) {
            const std::ptrdiff_t o = static_cast<std::ptrdiff_t>(j) * n + e;
            const __m256 g = gather8(s, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(t.xo + o)));
            v = _mm256_add_ps(v, _mm256_mul_ps(_mm256_loadu_ps(t.w + o), g));
        }
        _mm256_storeu_ps(h + e, v);
    }
#endif
    hpass_from<T, float>(s, h, t, e);
}

void hpass_64f(const double* s, double* h, const RowTaps<double>& t) { hpass_from<double, double>(s, h, t, 0); }

template <class T, class WT>
void vsum(const T* const* rows, const WT* w, int k, WT* acc, std::size_t n) {
    int taps[2], used = 0;
    for (int j = 0; j < k; ++j)
        if (w[j] != 0 && used++ < 2) taps[used - 1] = j;
    if (used == 2) {
        // Two taps (the bilinear rows): one pass.
        const T* a = rows[taps[0]];
        const T* b = rows[taps[1]];
        const WT wa = w[taps[0]], wb = w[taps[1]];
        for (std::size_t i = 0; i < n; ++i) acc[i] = (WT(0) + wa * static_cast<WT>(a[i])) + wb * static_cast<WT>(b[i]);
        return;
    }
    for (std::size_t i = 0; i < n; ++i) acc[i] = 0;
    for (int j = 0; j < k; ++j) {
        const WT wj = w[j];
        if (wj == 0) continue;
        const T* r = rows[j];
        for (std::size_t i = 0; i < n; ++i) acc[i] += wj * static_cast<WT>(r[i]);
    }
}

template <class T, class WT>
void store(const WT* acc, T* o, std::size_t n) {
    if constexpr (std::is_integral<T>::value) {
        // Clamp, then round half to even by the 1.5 * 2^23 addition (exact
        // below 2^22).
        const WT lo = std::is_same<T, short>::value ? WT(-32768) : WT(0);
        const WT hi = std::is_same<T, unsigned char>::value ? WT(255)
                      : std::is_same<T, unsigned short>::value ? WT(65535)
                                                               : WT(32767);
        const WT magic = WT(12582912);
        std::size_t i = 0;
#ifdef ZN_SAMPLING_AVX2
        if constexpr (std::is_same<WT, float>::value) {
            // max and min keep their first operand exactly where the
            // comparisons below do (NaN gives lo).
            const __m256 vlo = _mm256_set1_ps(lo), vhi = _mm256_set1_ps(hi), vm = _mm256_set1_ps(magic);
            for (; i + 8 <= n; i += 8) {
                const __m256 v = _mm256_min_ps(_mm256_max_ps(_mm256_loadu_ps(acc + i), vlo), vhi);
                const __m256i r = _mm256_cvttps_epi32(_mm256_sub_ps(_mm256_add_ps(v, vm), vm));
                const __m128i a = _mm256_castsi256_si128(r), b = _mm256_extracti128_si256(r, 1);
                if constexpr (std::is_same<T, unsigned char>::value) {
                    const __m128i w = _mm_packus_epi32(a, b);
                    _mm_storel_epi64(reinterpret_cast<__m128i*>(o + i), _mm_packus_epi16(w, w));
                } else if constexpr (std::is_same<T, unsigned short>::value) {
                    _mm_storeu_si128(reinterpret_cast<__m128i*>(o + i), _mm_packus_epi32(a, b));
                } else {
                    _mm_storeu_si128(reinterpret_cast<__m128i*>(o + i), _mm_packs_epi32(a, b));
                }
            }
        }
#endif
        for (; i < n; ++i) {
            WT v = acc[i] > lo ? acc[i] : lo;
            v = v < hi ? v : hi;
            o[i] = static_cast<T>(static_cast<int>((v + magic) - magic));
        }
    } else {
        for (std::size_t i = 0; i < n; ++i) o[i] = static_cast<T>(acc[i]);
    }
}

// ---- affine rows ------------------------------------------------------------

inline bool taps_inside(const SourceArea& s, int x0, int y0) {
    return x0 >= s.x_lo && x0 + 1 < s.x_hi && y0 >= s.y_lo && y0 + 1 < s.y_hi;
}

// floor(v) for |v| < 2^31, without a library call.
inline int ifloor(double v) {
    const int i = static_cast<int>(v);
    return i - (static_cast<double>(i) > v);
}

// The 8U pixel x at the 1/2048-pixel position (px, py). A position rounded
// to 1/2048 pixel whose floor is x0 has the exact floor x0 or x0 - 1: it
// counts as all outside only when both would.
inline int put_8u(const SourceArea& s, const unsigned char* border, int px, int py, int x, unsigned char* out,
                  int* pending, int np) {
    const int cn = s.cn;
    const int x0 = px >> 11, y0 = py >> 11;
    unsigned char* o = out + static_cast<std::ptrdiff_t>(x) * cn;
    if (!taps_inside(s, x0, y0)) {
        if (border && (x0 + 1 < s.x_lo || x0 - 1 >= s.x_hi || y0 + 1 < s.y_lo || y0 - 1 >= s.y_hi))
            std::copy(border, border + cn, o);
        else
            pending[np++] = x;
        return np;
    }
    const unsigned char* p =
        static_cast<const unsigned char*>(s.origin) + y0 * s.step + static_cast<std::ptrdiff_t>(x0) * cn;
    for (int c = 0; c < cn; ++c) o[c] = blend_8u(p + c, p + s.step + c, cn, px & 2047, py & 2047);
    return np;
}

// Pixels [from, to) of an 8U affine row.
int affine_8u_scalar(const SourceArea& s, const AffineRow& r, const unsigned char* border, int from, int to,
                     unsigned char* out, int* pending, int np) {
    const std::int64_t half = std::int64_t(1) << 20;
    std::int64_t X = r.X + from * r.dX, Y = r.Y + from * r.dY;
    for (int x = from; x < to; ++x, X += r.dX, Y += r.dY)
        np = put_8u(s, border, static_cast<int>((X + half) >> 21), static_cast<int>((Y + half) >> 21), x, out,
                    pending, np);
    return np;
}

// Positions of map rows beyond this (or not finite) go to the exact path.
constexpr double kMapLimit8u = 1 << 19;
constexpr double kMapLimit32f = 1 << 30;

// Pixels [from, to) of an 8U row of given positions, rounded to 1/2048
// pixel.
int map_8u_scalar(const SourceArea& s, const double* sx, const double* sy, const unsigned char* border, int from,
                  int to, unsigned char* out, int* pending, int np) {
    const double lim = kMapLimit8u;
    for (int x = from; x < to; ++x) {
        const double fx = sx[x], fy = sy[x];
        if (!(fx > -lim && fx < lim && fy > -lim && fy < lim)) {
            pending[np++] = x;
            continue;
        }
        np = put_8u(s, border, ifloor(fx * 2048 + 0.5), ifloor(fy * 2048 + 0.5), x, out, pending, np);
    }
    return np;
}

// The fraction of a 32.32 position to 2^-24 pixel (exact in float).
inline float fraction(std::int64_t X) {
    return static_cast<float>(static_cast<int>(static_cast<std::uint32_t>(X) >> 8)) * (1.0f / 16777216);
}

// The 32F pixel x with taps at (x0, y0) and fractions (tx, ty), of a source
// of S (32F, or the values of 8U and 16U sources as floats).
template <class S>
inline int put_32f(const SourceArea& s, const float* border, int x0, int y0, float tx, float ty, int x, float* out,
                   int* pending, int np) {
    const int cn = s.cn;
    float* o = out + static_cast<std::ptrdiff_t>(x) * cn;
    if (!taps_inside(s, x0, y0)) {
        if (border && (x0 + 1 < s.x_lo || x0 >= s.x_hi || y0 + 1 < s.y_lo || y0 >= s.y_hi))
            std::copy(border, border + cn, o);
        else
            pending[np++] = x;
        return np;
    }
    const S* p = reinterpret_cast<const S*>(static_cast<const unsigned char*>(s.origin) + y0 * s.step) +
                 static_cast<std::ptrdiff_t>(x0) * cn;
    const S* q = reinterpret_cast<const S*>(reinterpret_cast<const unsigned char*>(p) + s.step);
    for (int c = 0; c < cn; ++c) o[c] = blend_32f(p + c, q + c, cn, tx, ty);
    return np;
}

// Pixels [from, to) of a 32F affine row.
template <class S>
int affine_32f_scalar(const SourceArea& s, const AffineRow& r, const float* border, int from, int to,
                      float* out, int* pending, int np) {
    std::int64_t X = r.X + from * r.dX, Y = r.Y + from * r.dY;
    for (int x = from; x < to; ++x, X += r.dX, Y += r.dY)
        np = put_32f<S>(s, border, static_cast<int>(X >> 32), static_cast<int>(Y >> 32), fraction(X), fraction(Y), x,
                        out, pending, np);
    return np;
}

// Pixels [from, to) of a 32F row of given positions: the floor and the
// fraction of the double position.
int map_32f_scalar(const SourceArea& s, const double* sx, const double* sy, const float* border, int from, int to,
                   float* out, int* pending, int np) {
    const double lim = kMapLimit32f;
    for (int x = from; x < to; ++x) {
        const double fx = sx[x], fy = sy[x];
        if (!(fx > -lim && fx < lim && fy > -lim && fy < lim)) {
            pending[np++] = x;
            continue;
        }
        const int x0 = ifloor(fx), y0 = ifloor(fy);
        np = put_32f<float>(s, border, x0, y0, static_cast<float>(fx - x0), static_cast<float>(fy - y0), x, out,
                            pending, np);
    }
    return np;
}

#ifdef ZN_SAMPLING_AVX2
// The low 32 bits of the eight 64-bit lanes of a and b, in order.
inline __m256i low_halves(__m256i a, __m256i b) {
    const __m256 v = _mm256_shuffle_ps(_mm256_castsi256_ps(a), _mm256_castsi256_ps(b), _MM_SHUFFLE(2, 0, 2, 0));
    return _mm256_permute4x64_epi64(_mm256_castps_si256(v), 0xD8);
}

// The high 32 bits, likewise (of a 32.32 position: its floor).
inline __m256i high_halves(__m256i a, __m256i b) {
    const __m256 v = _mm256_shuffle_ps(_mm256_castsi256_ps(a), _mm256_castsi256_ps(b), _MM_SHUFFLE(3, 1, 3, 1));
    return _mm256_permute4x64_epi64(_mm256_castps_si256(v), 0xD8);
}

// Eight lanes of 32.32 positions (pixel x + k in lane k), stepped a block at
// a time.
struct Lanes {
    __m256i a, b, step;
    Lanes(std::int64_t X, std::int64_t dX) {
        a = _mm256_add_epi64(_mm256_set1_epi64x(X), _mm256_set_epi64x(3 * dX, 2 * dX, dX, 0));
        b = _mm256_add_epi64(a, _mm256_set1_epi64x(4 * dX));
        step = _mm256_set1_epi64x(8 * dX);
    }
    void next() {
        a = _mm256_add_epi64(a, step);
        b = _mm256_add_epi64(b, step);
    }
    // The eight positions at 1/2048 pixel: (X + 2^20) >> 21 with an
    // arithmetic shift, as ((X + 2^20 + 2^52) >> 21 logically) - 2^31:
    // positions within ±2^19 pixels keep the sum positive and the result
    // within 32 bits.
    __m256i rounded() const {
        const __m256i bias = _mm256_set1_epi64x((std::int64_t(1) << 20) + (std::int64_t(1) << 52));
        return _mm256_xor_si256(low_halves(_mm256_srli_epi64(_mm256_add_epi64(a, bias), 21),
                                           _mm256_srli_epi64(_mm256_add_epi64(b, bias), 21)),
                                _mm256_set1_epi32(static_cast<int>(0x80000000u)));
    }
};

// The 1/2048-pixel positions (X + 2^20) >> 21 of eight lanes of 32.32
// positions (pixel x + k in lane k), stepped a block at a time in 32-bit
// lanes: X + 2^20 is held as pos 2^21 + rem with 0 <= rem < 2^21, and a step
// of 8 dX as dpos 2^21 + drem, so that a step adds dpos and the carry of rem
// + drem (exact: the lanes wrap where the step does, and the positions of
// rows within ±2^19 pixels fit 32 bits).
struct Steps {
    __m256i pos, rem, dpos, drem;
    Steps(std::int64_t X, std::int64_t dX) {
        // With X + 2^20 = P 2^21 + R and dX = D 2^21 + E (0 <= R, E < 2^21),
        // lane k holds pos = P + k D + ((R + k E) >> 21) and rem = (R + k E)
        // mod 2^21 (R + k E stays below 2^24).
        const std::int64_t mask = (std::int64_t(1) << 21) - 1;
        const std::int64_t q = X + (std::int64_t(1) << 20);
        const auto lane32 = [](std::int64_t v) { return static_cast<std::int32_t>(static_cast<std::uint32_t>(v)); };
        const __m256i k = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
        const __m256i t = _mm256_add_epi32(_mm256_set1_epi32(lane32(q & mask)),
                                           _mm256_mullo_epi32(k, _mm256_set1_epi32(lane32(dX & mask))));
        pos = _mm256_add_epi32(_mm256_add_epi32(_mm256_set1_epi32(lane32(q >> 21)),
                                                _mm256_mullo_epi32(k, _mm256_set1_epi32(lane32(dX >> 21)))),
                               _mm256_srli_epi32(t, 21));
        rem = _mm256_and_si256(t, _mm256_set1_epi32(static_cast<int>(mask)));
        const std::int64_t d = static_cast<std::int64_t>(static_cast<std::uint64_t>(dX) * 8);
        dpos = _mm256_set1_epi32(lane32(d >> 21));
        drem = _mm256_set1_epi32(lane32(d & mask));
    }
    void next() {
        const __m256i r = _mm256_add_epi32(rem, drem);
        pos = _mm256_add_epi32(_mm256_add_epi32(pos, dpos), _mm256_srli_epi32(r, 21));
        rem = _mm256_and_si256(r, _mm256_set1_epi32((1 << 21) - 1));
    }
};

// Lane masks of x0, y0 (eight lanes): all four taps inside, and (constant
// border) every tap outside, `slack` being the extra column or row a rounded
// position may reach.
inline __m256i inside_lanes(const SourceArea& s, __m256i x0, __m256i y0) {
    return _mm256_and_si256(_mm256_and_si256(_mm256_cmpgt_epi32(x0, _mm256_set1_epi32(s.x_lo - 1)),
                                             _mm256_cmpgt_epi32(_mm256_set1_epi32(s.x_hi - 1), x0)),
                            _mm256_and_si256(_mm256_cmpgt_epi32(y0, _mm256_set1_epi32(s.y_lo - 1)),
                                             _mm256_cmpgt_epi32(_mm256_set1_epi32(s.y_hi - 1), y0)));
}
inline int inside_mask(const SourceArea& s, __m256i x0, __m256i y0) {
    return _mm256_movemask_ps(_mm256_castsi256_ps(inside_lanes(s, x0, y0)));
}

// The least and greatest of eight lanes.
inline int lanes_min(__m256i v) {
    __m128i m = _mm_min_epi32(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
    m = _mm_min_epi32(m, _mm_shuffle_epi32(m, 0x4E));
    return _mm_cvtsi128_si32(_mm_min_epi32(m, _mm_shuffle_epi32(m, 0xB1)));
}
inline int lanes_max(__m256i v) {
    __m128i m = _mm_max_epi32(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
    m = _mm_max_epi32(m, _mm_shuffle_epi32(m, 0x4E));
    return _mm_cvtsi128_si32(_mm_max_epi32(m, _mm_shuffle_epi32(m, 0xB1)));
}

// The first column and row of a block's taps, and whether the taps lie
// within 16 columns of at most five rows of the area. Along an affine row
// the columns x0 of a block are monotonic, and so are its rows y0: their
// first and last lanes bound them; given positions are bounded lane by lane.
struct Footprint {
    int xmin, ymin, xspan, yspan;
    Footprint(__m256i x0, __m256i y0, bool monotonic) {
        if (!monotonic) {
            xmin = lanes_min(x0);
            ymin = lanes_min(y0);
            xspan = lanes_max(x0) - xmin;
            yspan = lanes_max(y0) - ymin;
            return;
        }
        const int cx = _mm256_cvtsi256_si32(x0), cx7 = _mm256_extract_epi32(x0, 7);
        const int cy = _mm256_cvtsi256_si32(y0), cy7 = _mm256_extract_epi32(y0, 7);
        xmin = std::min(cx, cx7);
        ymin = std::min(cy, cy7);
        xspan = std::max(cx, cx7) - xmin;
        yspan = std::max(cy, cy7) - ymin;
    }
    bool near(const SourceArea& s) const { return xspan <= 14 && yspan <= 3 && xmin + 16 <= s.x_hi; }
};

inline int outside_mask(const SourceArea& s, __m256i x0, __m256i y0, int slack) {
    const __m256i out = _mm256_or_si256(
        _mm256_or_si256(_mm256_cmpgt_epi32(_mm256_set1_epi32(s.x_lo - 1), x0),
                        _mm256_cmpgt_epi32(x0, _mm256_set1_epi32(s.x_hi - 1 + slack))),
        _mm256_or_si256(_mm256_cmpgt_epi32(_mm256_set1_epi32(s.y_lo - 1), y0),
                        _mm256_cmpgt_epi32(y0, _mm256_set1_epi32(s.y_hi - 1 + slack))));
    return _mm256_movemask_ps(_mm256_castsi256_ps(out));
}

// Eight bilinear pixels with the float weights of blend_32f, in its order:
// taps of zero weight left out, sums from 0 row by row.
inline __m256 blend8(__m256 tx, __m256 ty, __m256 p0, __m256 p1, __m256 q0, __m256 q1) {
    const __m256 one = _mm256_set1_ps(1), zero = _mm256_setzero_ps();
    const __m256 mx = _mm256_sub_ps(one, tx), my = _mm256_sub_ps(one, ty);
    const __m256 w00 = _mm256_mul_ps(my, mx), w01 = _mm256_mul_ps(my, tx);
    const __m256 w10 = _mm256_mul_ps(ty, mx), w11 = _mm256_mul_ps(ty, tx);
    auto term = [&](__m256 w, __m256 v) {
        return _mm256_and_ps(_mm256_cmp_ps(w, zero, _CMP_NEQ_UQ), _mm256_mul_ps(w, v));
    };
    __m256 acc = _mm256_add_ps(zero, term(w00, p0));
    acc = _mm256_add_ps(acc, term(w01, p1));
    acc = _mm256_add_ps(acc, term(w10, q0));
    return _mm256_add_ps(acc, term(w11, q1));
}
#endif

#ifdef ZN_SAMPLING_AVX2
// The 8U kernels' view of the source: one channel, byte offsets within 32
// bits.
inline bool vector_8u(const SourceArea& s) { return s.cn == 1 && s.narrow_offsets && s.step <= (1 << 30); }

// The taps of eight 8U pixels with taps at columns x0 and rows y0, all
// inside: per lane the pairs (p[x0], p[x0 + 1]) and (q[x0], q[x0 + 1]) in
// 16-bit halves, gathered (bytes of a load at x0 and of a load at x0 - 2 on
// the next row, spread into 16-bit lanes).
inline void gather_taps_8u(const SourceArea& s, __m256i x0, __m256i y0, __m256i& pp, __m256i& qq) {
    const int step = static_cast<int>(s.step);
    const __m256i spread_p = _mm256_setr_epi8(0, -1, 1, -1, 4, -1, 5, -1, 8, -1, 9, -1, 12, -1, 13, -1, 0, -1, 1, -1,
                                              4, -1, 5, -1, 8, -1, 9, -1, 12, -1, 13, -1);
    const __m256i spread_q = _mm256_setr_epi8(2, -1, 3, -1, 6, -1, 7, -1, 10, -1, 11, -1, 14, -1, 15, -1, 2, -1, 3,
                                              -1, 6, -1, 7, -1, 10, -1, 11, -1, 14, -1, 15, -1);
    const auto* origin = static_cast<const int*>(s.origin);
    const __m256i off = _mm256_add_epi32(_mm256_mullo_epi32(y0, _mm256_set1_epi32(step)), x0);
    pp = _mm256_shuffle_epi8(_mm256_i32gather_epi32(origin, off, 1), spread_p);
    qq = _mm256_shuffle_epi8(_mm256_i32gather_epi32(origin, _mm256_add_epi32(off, _mm256_set1_epi32(step - 2)), 1),
                             spread_q);
}

// Eight 8U pixels at the 1/2048-pixel positions px, py from their pairs of
// taps pp, qq (as gather_taps_8u gives them) into o: the weight products of
// blend_8u, rounded. With h0, h1 the rows' sums over the columns' weights,
// h0 (2048 - ay) + h1 ay is taken as (h0 << 11) + (h1 - h0) ay (the same
// integer: every term stays within 31 bits).
inline void store_blend_8u(__m256i px, __m256i py, __m256i pp, __m256i qq, unsigned char* o) {
    const __m256i frac = _mm256_set1_epi32(2047), full = _mm256_set1_epi32(2048);
    const __m256i ax = _mm256_and_si256(px, frac), ay = _mm256_and_si256(py, frac);
    const __m256i wx = _mm256_or_si256(_mm256_sub_epi32(full, ax), _mm256_slli_epi32(ax, 16));
    const __m256i h0 = _mm256_madd_epi16(pp, wx);
    const __m256i h1 = _mm256_madd_epi16(qq, wx);
    __m256i sum = _mm256_add_epi32(_mm256_slli_epi32(h0, 11), _mm256_mullo_epi32(_mm256_sub_epi32(h1, h0), ay));
    sum = _mm256_srli_epi32(_mm256_add_epi32(sum, _mm256_set1_epi32(1 << 21)), 22);
    const __m256i w16 = _mm256_packus_epi32(sum, sum);
    const __m256i w8 = _mm256_packus_epi16(w16, w16);
    // Bytes 0-3 of each 128-bit half hold pixels 0-3 and 4-7.
    const __m256i both = _mm256_permutevar8x32_epi32(w8, _mm256_setr_epi32(0, 4, 0, 4, 0, 4, 0, 4));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(o), _mm256_castsi256_si128(both));
}

// Eight 8U pixels at the 1/2048-pixel positions px, py into o: false (nothing
// written) when some but not all of their taps lie inside, or none does
// without a constant border.
inline bool block_8u(const SourceArea& s, const unsigned char* border, __m256i px, __m256i py, unsigned char* o,
                     bool monotonic) {
    const __m256i x0 = _mm256_srai_epi32(px, 11), y0 = _mm256_srai_epi32(py, 11);
    if (inside_mask(s, x0, y0) != 0xFF) {
        if (!border || outside_mask(s, x0, y0, 1) != 0xFF) return false;
        std::fill(o, o + 8, border[0]);
        return true;
    }
    // Per lane, the pairs (p[x0], p[x0 + 1]) and (q[x0], q[x0 + 1]) in
    // 16-bit halves.
    __m256i pp, qq;
    const Footprint f(x0, y0, monotonic);
    const int xmin = f.xmin, ymin = f.ymin, yspan = f.yspan;
    if (f.near(s)) {
        // Taps within 16 columns of at most five rows: one load per row, the
        // pairs picked out by a byte shuffle.
        const __m256i i0 = _mm256_sub_epi32(x0, _mm256_set1_epi32(xmin));
        const __m256i pick = _mm256_add_epi32(_mm256_or_si256(i0, _mm256_slli_epi32(i0, 16)),
                                              _mm256_set1_epi32(static_cast<int>(0x80018000u)));
        const auto* r = static_cast<const unsigned char*>(s.origin) + ymin * s.step + xmin;
        auto row = [&](int k) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(r + k * s.step));
            return _mm256_shuffle_epi8(_mm256_broadcastsi128_si256(v), pick);
        };
        pp = row(0);
        qq = row(1);
        if (yspan) {
            const __m256i dy = _mm256_sub_epi32(y0, _mm256_set1_epi32(ymin));
            for (int k = 1; k <= yspan + 1; ++k) {
                const __m256i v = k == 1 ? qq : row(k);
                pp = _mm256_blendv_epi8(pp, v, _mm256_cmpeq_epi32(dy, _mm256_set1_epi32(k)));
                qq = _mm256_blendv_epi8(qq, v, _mm256_cmpeq_epi32(dy, _mm256_set1_epi32(k - 1)));
            }
        }
    } else {
        gather_taps_8u(s, x0, y0, pp, qq);
    }
    store_blend_8u(px, py, pp, qq, o);
    return true;
}

// Eight 8U pixels under a constant border whose lanes each have all four
// taps inside or every tap outside (as put_8u tells them), some of both:
// the inside ones as block_8u gives them (the outside lanes read at an
// inside lane's position meanwhile), the others the border. False (nothing
// written) when a lane is neither.
inline bool mixed_block_8u(const SourceArea& s, const unsigned char* border, __m256i px, __m256i py,
                           unsigned char* o) {
    const __m256i x0 = _mm256_srai_epi32(px, 11), y0 = _mm256_srai_epi32(py, 11);
    const __m256i keep = inside_lanes(s, x0, y0);
    const int in = _mm256_movemask_ps(_mm256_castsi256_ps(keep)), out = outside_mask(s, x0, y0, 1);
    if ((in | out) != 0xFF || in == 0) return false;
    const __m256i lane = _mm256_set1_epi32(__builtin_ctz(static_cast<unsigned>(in)));
    const __m256i qx = _mm256_blendv_epi8(_mm256_permutevar8x32_epi32(px, lane), px, keep);
    const __m256i qy = _mm256_blendv_epi8(_mm256_permutevar8x32_epi32(py, lane), py, keep);
    unsigned char v[8];
    if (!block_8u(s, nullptr, qx, qy, v, false)) return false;
    for (int k = 0; k < 8; ++k) o[k] = (in >> k) & 1 ? v[k] : border[0];
    return true;
}

// The pixels [x, n) of an 8U affine row all of whose taps lie inside (as
// the row's ends tell: along an affine row the taps' columns and rows are
// monotonic), in blocks of eight as far as they go; returns where they stop.
// Each block's first and least column and row come from the 32.32 positions
// of its end lanes (the floor of the rounded position X + 2^20 >> 21 at
// 1/2048 pixel is X + 2^20 >> 32); blocks within 16 columns of at most five
// rows read each row by one load, the others gather. The sums of block_8u.
__attribute__((always_inline)) inline int inside_blocks_8u(const SourceArea& s, const AffineRow& r, int x, int n,
                                                        unsigned char* out, Steps& XS, Steps& YS) {
    // The positions in locals for the loop (they stay in registers).
    Steps X = XS, Y = YS;
    const std::int64_t half = std::int64_t(1) << 20, dX = r.dX, dY = r.dY;
    // Offsets from a block's first position to those of its lanes of least
    // and greatest column (row).
    const std::int64_t lo_x = dX >= 0 ? half : 7 * dX + half, hi_x = dX >= 0 ? 7 * dX + half : half;
    const std::int64_t lo_y = dY >= 0 ? half : 7 * dY + half, hi_y = dY >= 0 ? 7 * dY + half : half;
    const __m256i below = _mm256_set1_epi32(static_cast<int>(0x80018000u));
    const auto* origin = static_cast<const unsigned char*>(s.origin);
    const std::ptrdiff_t step = s.step;
    const int x_hi = s.x_hi;
    std::int64_t X0 = r.X + x * dX, Y0 = r.Y + x * dY;
    // Shallow rows: the blocks' taps within 16 columns (7 |dX| below 14
    // pixels, and the last block's first column 16 or more before the
    // area's end) of two rows (7 |dY| below a pixel), the blocks read
    // without the tests of the others.
    const int blocks = (n - x) / 8;
    const std::int64_t one = std::int64_t(1) << 32;
    if (blocks > 0 && 7 * std::abs(dX) < 14 * one && 7 * std::abs(dY) < one &&
        std::max((X0 + lo_x) >> 32, (X0 + (blocks - 1) * 8 * dX + lo_x) >> 32) + 16 <= x_hi) {
        for (; x + 8 <= n; x += 8, X0 += 8 * dX, Y0 += 8 * dY) {
            const __m256i px = X.pos, py = Y.pos;
            X.next();
            Y.next();
            const int xmin = static_cast<int>((X0 + lo_x) >> 32);
            const int ymin = static_cast<int>((Y0 + lo_y) >> 32), ymax = static_cast<int>((Y0 + hi_y) >> 32);
            const __m256i i0 = _mm256_sub_epi32(_mm256_srai_epi32(px, 11), _mm256_set1_epi32(xmin));
            const __m256i pick = _mm256_add_epi32(_mm256_or_si256(i0, _mm256_slli_epi32(i0, 16)), below);
            const unsigned char* row = origin + ymin * step + xmin;
            auto pairs = [&](const unsigned char* at) {
                return _mm256_shuffle_epi8(
                    _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(at))), pick);
            };
            __m256i pp = pairs(row), qq = pairs(row + step);
            if (ymax != ymin) {
                const __m256i second = _mm256_cmpgt_epi32(_mm256_srai_epi32(py, 11), _mm256_set1_epi32(ymin));
                pp = _mm256_blendv_epi8(pp, qq, second);
                qq = _mm256_blendv_epi8(qq, pairs(row + 2 * step), second);
            }
            store_blend_8u(px, py, pp, qq, out + x);
        }
    }
    // Steep rows: every block over five rows or more (7 |dY| of four pixels
    // or more), its taps gathered.
    if (7 * std::abs(dY) >= 4 * one) {
        for (; x + 8 <= n; x += 8) {
            const __m256i px = X.pos, py = Y.pos;
            X.next();
            Y.next();
            __m256i pp, qq;
            gather_taps_8u(s, _mm256_srai_epi32(px, 11), _mm256_srai_epi32(py, 11), pp, qq);
            store_blend_8u(px, py, pp, qq, out + x);
        }
    }
    for (; x + 8 <= n; x += 8, X0 += 8 * dX, Y0 += 8 * dY) {
        const __m256i px = X.pos, py = Y.pos;
        X.next();
        Y.next();
        const int xmin = static_cast<int>((X0 + lo_x) >> 32), xmax = static_cast<int>((X0 + hi_x) >> 32);
        const int ymin = static_cast<int>((Y0 + lo_y) >> 32), ymax = static_cast<int>((Y0 + hi_y) >> 32);
        const __m256i x0 = _mm256_srai_epi32(px, 11), y0 = _mm256_srai_epi32(py, 11);
        __m256i pp, qq;
        if (xmax - xmin <= 14 && ymax - ymin <= 3 && xmin + 16 <= x_hi) {
            // One load per row (xmin + 16 within the area), the pairs picked
            // out by a byte shuffle; lanes on the block's later rows take
            // theirs.
            const __m256i i0 = _mm256_sub_epi32(x0, _mm256_set1_epi32(xmin));
            const __m256i pick = _mm256_add_epi32(_mm256_or_si256(i0, _mm256_slli_epi32(i0, 16)), below);
            const unsigned char* row = origin + ymin * step + xmin;
            auto pairs = [&](const unsigned char* at) {
                return _mm256_shuffle_epi8(
                    _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(at))), pick);
            };
            pp = pairs(row);
            qq = pairs(row + step);
            if (ymax == ymin + 1) {
                const __m256i second = _mm256_cmpgt_epi32(y0, _mm256_set1_epi32(ymin));
                pp = _mm256_blendv_epi8(pp, qq, second);
                qq = _mm256_blendv_epi8(qq, pairs(row + 2 * step), second);
            } else if (ymax != ymin) {
                const __m256i dy = _mm256_sub_epi32(y0, _mm256_set1_epi32(ymin));
                __m256i v = qq;
                for (int k = 1; k <= ymax - ymin; ++k) {
                    const __m256i on = _mm256_cmpeq_epi32(dy, _mm256_set1_epi32(k));
                    pp = _mm256_blendv_epi8(pp, v, on);
                    v = pairs(row + (k + 1) * step);
                    qq = _mm256_blendv_epi8(qq, v, on);
                }
            }
        } else {
            gather_taps_8u(s, x0, y0, pp, qq);
        }
        store_blend_8u(px, py, pp, qq, out + x);
    }
    XS = X;
    YS = Y;
    return x;
}

// True when the taps of pixels `from` and `to` of an 8U affine row (and so
// of every pixel between them) lie inside the area.
inline bool row_inside_8u(const SourceArea& s, const AffineRow& r, int from, int to) {
    const std::int64_t half = std::int64_t(1) << 20;
    for (const int x : {from, to}) {
        const std::int64_t cx = (r.X + x * r.dX + half) >> 32, cy = (r.Y + x * r.dY + half) >> 32;
        if (!(cx >= s.x_lo && cx + 1 < s.x_hi && cy >= s.y_lo && cy + 1 < s.y_hi)) return false;
    }
    return true;
}

// The first pixel of [from, n) of an affine row at which a condition that
// changes once along the row (holds(from) != holds(n - 1)) takes its last
// value, by halving.
template <class Holds>
inline int turning_pixel(Holds holds, int from, int n) {
    const bool first = holds(from);
    int lo = from, hi = n - 1;
    while (hi - lo > 1) {
        const int mid = lo + (hi - lo) / 2;
        (holds(mid) == first ? lo : hi) = mid;
    }
    return hi;
}

// Along an 8U affine row the taps' columns and rows are monotonic: each
// bound of the area is passed once at most, on one side of a pixel. The
// pixels [a, b) of [from, n) whose taps all lie inside (a == b for none)
// form one run; those whose taps all lie outside (by put_8u's rule) lie at
// the row's ends, [from, p) and [q, n) (p >= q when they all do).
inline void inside_run_8u(const SourceArea& s, const AffineRow& r, int from, int n, int& a, int& b) {
    const std::int64_t half = std::int64_t(1) << 20;
    const auto column = [&](int x) { return (r.X + x * r.dX + half) >> 32; };
    const auto row = [&](int x) { return (r.Y + x * r.dY + half) >> 32; };
    a = from;
    b = n;
    const auto keep = [&](auto holds) {
        const bool first = holds(from), last = holds(n - 1);
        if (first && last) return;
        if (!first && !last) {
            b = a;
            return;
        }
        const int t = turning_pixel(holds, from, n);
        if (first)
            b = std::min(b, t);
        else
            a = std::max(a, t);
    };
    keep([&](int x) { return column(x) >= s.x_lo; });
    keep([&](int x) { return column(x) + 1 < s.x_hi; });
    keep([&](int x) { return row(x) >= s.y_lo; });
    keep([&](int x) { return row(x) + 1 < s.y_hi; });
    if (b < a) b = a;
}
inline void outside_ends_8u(const SourceArea& s, const AffineRow& r, int from, int n, int& p, int& q) {
    const std::int64_t half = std::int64_t(1) << 20;
    const auto column = [&](int x) { return (r.X + x * r.dX + half) >> 32; };
    const auto row = [&](int x) { return (r.Y + x * r.dY + half) >> 32; };
    p = from;
    q = n;
    const auto take = [&](auto holds) {
        const bool first = holds(from), last = holds(n - 1);
        if (first && last) {
            p = n;
            return;
        }
        if (first == last) return;
        const int t = turning_pixel(holds, from, n);
        if (first)
            p = std::max(p, t);
        else
            q = std::min(q, t);
    };
    take([&](int x) { return column(x) + 1 < s.x_lo; });
    take([&](int x) { return column(x) - 1 >= s.x_hi; });
    take([&](int x) { return row(x) + 1 < s.y_lo; });
    take([&](int x) { return row(x) - 1 >= s.y_hi; });
}

// Pixels of an 8U affine row in blocks of eight with the edge tests, from x
// (the positions X, Y's) while a block starts before `stop` and ends by n;
// returns where they stop.
inline int edge_blocks_8u(const SourceArea& s, const AffineRow& r, const unsigned char* border, int x, int stop,
                          int n, unsigned char* out, int* pending, int& np, Steps& X, Steps& Y) {
    for (; x + 8 <= n && x < stop; x += 8) {
        const __m256i px = X.pos, py = Y.pos;
        X.next();
        Y.next();
        if (!block_8u(s, border, px, py, out + x, true) && !(border && mixed_block_8u(s, border, px, py, out + x)))
            np = affine_8u_scalar(s, r, border, x, x + 8, out, pending, np);
    }
    return x;
}

// The 32F kernels' view of the source: one channel, element offsets within
// 32 bits.
inline bool vector_32f(const SourceArea& s) {
    return s.cn == 1 && s.narrow_offsets && s.step % 4 == 0 && s.step / 4 <= (1 << 30);
}

// Eight 32F pixels with taps at (x0, y0) and fractions (tx, ty) into o: false
// (nothing written) when some but not all of their taps lie inside, or none
// does without a constant border.
inline bool block_32f(const SourceArea& s, const float* border, __m256i x0, __m256i y0, __m256 tx, __m256 ty,
                      float* o, bool monotonic) {
    if (inside_mask(s, x0, y0) != 0xFF) {
        if (!border || outside_mask(s, x0, y0, 0) != 0xFF) return false;
        std::fill(o, o + 8, border[0]);
        return true;
    }
    const int stride = static_cast<int>(s.step / 4);
    __m256 p0, p1, q0, q1;
    const Footprint f(x0, y0, monotonic);
    const int xmin = f.xmin, ymin = f.ymin, yspan = f.yspan;
    if (f.near(s)) {
        // Taps within 16 columns of at most five rows: two vector loads per
        // row, the taps picked out by permutations.
        const __m256i i0 = _mm256_sub_epi32(x0, _mm256_set1_epi32(xmin));
        const __m256i i1 = _mm256_add_epi32(i0, _mm256_set1_epi32(1));
        const __m256 h0 = _mm256_castsi256_ps(_mm256_cmpgt_epi32(i0, _mm256_set1_epi32(7)));
        const __m256 h1 = _mm256_castsi256_ps(_mm256_cmpgt_epi32(i1, _mm256_set1_epi32(7)));
        const float* r =
            reinterpret_cast<const float*>(static_cast<const unsigned char*>(s.origin) + ymin * s.step) + xmin;
        auto pick = [](const float* row, __m256i idx, __m256 hi) {
            return _mm256_blendv_ps(_mm256_permutevar8x32_ps(_mm256_loadu_ps(row), idx),
                                    _mm256_permutevar8x32_ps(_mm256_loadu_ps(row + 8), idx), hi);
        };
        p0 = pick(r, i0, h0);
        p1 = pick(r, i1, h1);
        q0 = pick(r + stride, i0, h0);
        q1 = pick(r + stride, i1, h1);
        if (yspan) {
            // Lane by lane, the taps of its own two rows.
            const __m256i dy = _mm256_sub_epi32(y0, _mm256_set1_epi32(ymin));
            for (int k = 1; k <= yspan + 1; ++k) {
                const float* row = r + static_cast<std::ptrdiff_t>(k) * stride;
                const __m256 left = k == 1 ? q0 : pick(row, i0, h0);
                const __m256 right = k == 1 ? q1 : pick(row, i1, h1);
                const __m256 on = _mm256_castsi256_ps(_mm256_cmpeq_epi32(dy, _mm256_set1_epi32(k)));
                const __m256 below = _mm256_castsi256_ps(_mm256_cmpeq_epi32(dy, _mm256_set1_epi32(k - 1)));
                p0 = _mm256_blendv_ps(p0, left, on);
                p1 = _mm256_blendv_ps(p1, right, on);
                q0 = _mm256_blendv_ps(q0, left, below);
                q1 = _mm256_blendv_ps(q1, right, below);
            }
        }
    } else {
        const auto* origin = static_cast<const float*>(s.origin);
        const __m256i vstride = _mm256_set1_epi32(stride);
        const __m256i off = _mm256_add_epi32(_mm256_mullo_epi32(y0, vstride), x0);
        gather_pairs(origin, off, p0, p1);
        gather_pairs(origin, _mm256_add_epi32(off, vstride), q0, q1);
    }
    _mm256_storeu_ps(o, blend8(tx, ty, p0, p1, q0, q1));
    return true;
}

// The positions of eight pixels of a map row: false unless all lie within
// ±lim.
inline bool map_positions(const double* sx, const double* sy, double lim, __m256d (&v)[4]) {
    v[0] = _mm256_loadu_pd(sx);
    v[1] = _mm256_loadu_pd(sx + 4);
    v[2] = _mm256_loadu_pd(sy);
    v[3] = _mm256_loadu_pd(sy + 4);
    const __m256d hi = _mm256_set1_pd(lim), lo = _mm256_set1_pd(-lim);
    __m256d ok = _mm256_and_pd(_mm256_cmp_pd(v[0], lo, _CMP_GT_OQ), _mm256_cmp_pd(v[0], hi, _CMP_LT_OQ));
    for (int k = 1; k < 4; ++k)
        ok = _mm256_and_pd(ok, _mm256_and_pd(_mm256_cmp_pd(v[k], lo, _CMP_GT_OQ), _mm256_cmp_pd(v[k], hi, _CMP_LT_OQ)));
    return _mm256_movemask_pd(ok) == 0xF;
}

// Two vectors of four integral doubles (within 32 bits) as eight 32-bit
// lanes.
inline __m256i ints8(__m256d a, __m256d b) {
    return _mm256_set_m128i(_mm256_cvtpd_epi32(b), _mm256_cvtpd_epi32(a));
}
#endif

#ifdef ZN_SAMPLING_AVX512
// Sixteen lanes of 32.32 positions (pixel x + k in lane k) as whole parts and
// fractions, stepped sixteen pixels at a time: the same values as the 64-bit
// positions.
struct Lanes16 {
    __m512i whole, frac, dwhole, dfrac;
    Lanes16(std::int64_t X, std::int64_t dX) {
        alignas(64) int w[16];
        alignas(64) unsigned f[16];
        for (int k = 0; k < 16; ++k) {
            const std::int64_t p = X + k * dX;
            w[k] = static_cast<int>(p >> 32);
            f[k] = static_cast<unsigned>(p);
        }
        whole = _mm512_load_si512(w);
        frac = _mm512_load_si512(f);
        const std::int64_t d = 16 * dX;
        dwhole = _mm512_set1_epi32(static_cast<int>(d >> 32));
        dfrac = _mm512_set1_epi32(static_cast<int>(static_cast<unsigned>(d)));
    }
    void next() {
        frac = _mm512_add_epi32(frac, dfrac);
        const __mmask16 carry = _mm512_cmplt_epu32_mask(frac, dfrac);
        const __m512i w = _mm512_add_epi32(whole, dwhole);
        whole = _mm512_mask_add_epi32(w, carry, w, _mm512_set1_epi32(1));
    }
};

// Where the taps of a block of sixteen pixels lie: all inside the area or
// not, and their first column and row and spans (along an affine row lanes
// 0 and 15 bound them, columns and rows being monotonic; given positions are
// bounded lane by lane).
struct Footprint16 {
    bool inside;
    int xmin, ymin, xspan, yspan;
    Footprint16(const SourceArea& s, __m512i x0, __m512i y0, bool monotonic) {
        const __mmask16 in = _mm512_cmpge_epi32_mask(x0, _mm512_set1_epi32(s.x_lo)) &
                             _mm512_cmplt_epi32_mask(x0, _mm512_set1_epi32(s.x_hi - 1)) &
                             _mm512_cmpge_epi32_mask(y0, _mm512_set1_epi32(s.y_lo)) &
                             _mm512_cmplt_epi32_mask(y0, _mm512_set1_epi32(s.y_hi - 1));
        inside = in == 0xFFFF;
        if (!monotonic) {
            xmin = _mm512_reduce_min_epi32(x0);
            ymin = _mm512_reduce_min_epi32(y0);
            xspan = _mm512_reduce_max_epi32(x0) - xmin;
            yspan = _mm512_reduce_max_epi32(y0) - ymin;
            return;
        }
        const int cx = _mm_cvtsi128_si32(_mm512_castsi512_si128(x0));
        const int cx15 = _mm_extract_epi32(_mm512_extracti32x4_epi32(x0, 3), 3);
        const int cy = _mm_cvtsi128_si32(_mm512_castsi512_si128(y0));
        const int cy15 = _mm_extract_epi32(_mm512_extracti32x4_epi32(y0, 3), 3);
        xmin = std::min(cx, cx15);
        ymin = std::min(cy, cy15);
        xspan = std::max(cx, cx15) - xmin;
        yspan = std::max(cy, cy15) - ymin;
    }
    // All inside, within `columns` columns (loaded from xmin on) of at most
    // six rows.
    bool near(const SourceArea& s, int columns) const {
        return inside && xspan <= columns - 2 && yspan <= 4 && xmin + columns <= s.x_hi;
    }
};

// Blocks of sixteen pixels of a 32F affine row from x on, as far as they go;
// returns where they stop. A block whose taps all lie inside within 32
// columns of at most six rows reads each row by two loads and takes its taps
// by two-source permutations; any other block goes as two blocks of eight.
inline int affine_32f_16(const SourceArea& s, const AffineRow& r, const float* border, int x, int n, float* out,
                         int* pending, int& np) {
    const __m512 unit = _mm512_set1_ps(1.0f / 16777216), one = _mm512_set1_ps(1), zero = _mm512_setzero_ps();
    const int stride = static_cast<int>(s.step / 4);
    Lanes16 X(r.X + x * r.dX, r.dX), Y(r.Y + x * r.dY, r.dY);
    for (; x + 16 <= n; x += 16, X.next(), Y.next()) {
        const __m512i x0 = X.whole, y0 = Y.whole;
        const __m512 tx = _mm512_mul_ps(_mm512_cvtepi32_ps(_mm512_srli_epi32(X.frac, 8)), unit);
        const __m512 ty = _mm512_mul_ps(_mm512_cvtepi32_ps(_mm512_srli_epi32(Y.frac, 8)), unit);
        const Footprint16 f(s, x0, y0, true);
        const int xmin = f.xmin, ymin = f.ymin, yspan = f.yspan;
        if (!f.near(s, 32)) {
            auto half = [&](int k, __m256i hx, __m256i hy, __m256 htx, __m256 hty) {
                if (!block_32f(s, border, hx, hy, htx, hty, out + k, true))
                    np = affine_32f_scalar<float>(s, r, border, k, k + 8, out, pending, np);
            };
            half(x, _mm512_castsi512_si256(x0), _mm512_castsi512_si256(y0), _mm512_castps512_ps256(tx),
                 _mm512_castps512_ps256(ty));
            half(x + 8, _mm512_extracti64x4_epi64(x0, 1), _mm512_extracti64x4_epi64(y0, 1),
                 _mm256_castpd_ps(_mm512_extractf64x4_pd(_mm512_castps_pd(tx), 1)),
                 _mm256_castpd_ps(_mm512_extractf64x4_pd(_mm512_castps_pd(ty), 1)));
            continue;
        }
        // Lane by lane, the taps of its own two rows: lanes d rows down take
        // their upper taps from row ymin + d and their lower ones from the
        // row below.
        const __m512i i0 = _mm512_sub_epi32(x0, _mm512_set1_epi32(xmin));
        const __m512i i1 = _mm512_add_epi32(i0, _mm512_set1_epi32(1));
        const __m512i dy = _mm512_sub_epi32(y0, _mm512_set1_epi32(ymin));
        const float* row =
            reinterpret_cast<const float*>(static_cast<const unsigned char*>(s.origin) + ymin * s.step) + xmin;
        __m512 lo = _mm512_loadu_ps(row), hi = _mm512_loadu_ps(row + 16);
        __m512 p0 = _mm512_permutex2var_ps(lo, i0, hi), p1 = _mm512_permutex2var_ps(lo, i1, hi);
        row += stride;
        lo = _mm512_loadu_ps(row);
        hi = _mm512_loadu_ps(row + 16);
        // c0, c1: the taps of the current row, for every lane.
        __m512 c0 = _mm512_permutex2var_ps(lo, i0, hi), c1 = _mm512_permutex2var_ps(lo, i1, hi);
        __m512 q0 = c0, q1 = c1;
        for (int k = 1; k <= yspan; ++k) {
            const __mmask16 on = _mm512_cmpeq_epi32_mask(dy, _mm512_set1_epi32(k));
            p0 = _mm512_mask_mov_ps(p0, on, c0);
            p1 = _mm512_mask_mov_ps(p1, on, c1);
            row += stride;
            lo = _mm512_loadu_ps(row);
            hi = _mm512_loadu_ps(row + 16);
            c0 = _mm512_permutex2var_ps(lo, i0, hi);
            c1 = _mm512_permutex2var_ps(lo, i1, hi);
            q0 = _mm512_mask_mov_ps(q0, on, c0);
            q1 = _mm512_mask_mov_ps(q1, on, c1);
        }
        // The weights and sums of blend8.
        const __m512 mx = _mm512_sub_ps(one, tx), my = _mm512_sub_ps(one, ty);
        const __m512 w00 = _mm512_mul_ps(my, mx), w01 = _mm512_mul_ps(my, tx);
        const __m512 w10 = _mm512_mul_ps(ty, mx), w11 = _mm512_mul_ps(ty, tx);
        auto term = [&](__m512 w, __m512 v) {
            return _mm512_maskz_mul_ps(_mm512_cmp_ps_mask(w, zero, _CMP_NEQ_UQ), w, v);
        };
        __m512 acc = _mm512_add_ps(zero, term(w00, p0));
        acc = _mm512_add_ps(acc, term(w01, p1));
        acc = _mm512_add_ps(acc, term(w10, q0));
        _mm512_storeu_ps(out + x, _mm512_add_ps(acc, term(w11, q1)));
    }
    return x;
}
#endif

#ifdef ZN_SAMPLING_AVX512
// Sixteen 8U pixels at the 1/2048-pixel positions px, py into o: false
// (nothing written) unless their taps all lie inside within 64 columns of at
// most six rows (`monotonic`: as along an affine row). Each row by one load,
// the pairs of taps picked by a byte permutation, rows chosen lane by lane
// as in affine_32f_16; the weights and sums of block_8u.
inline bool block16_8u(const SourceArea& s, __m512i px, __m512i py, unsigned char* o, bool monotonic) {
    const __m512i x0 = _mm512_srai_epi32(px, 11), y0 = _mm512_srai_epi32(py, 11);
    const Footprint16 f(s, x0, y0, monotonic);
    if (!f.near(s, 64)) return false;
    const __m512i frac = _mm512_set1_epi32(2047), full = _mm512_set1_epi32(2048);
    // Per lane the pair (row[x0], row[x0 + 1]) in 16-bit halves.
    const __m512i i0 = _mm512_sub_epi32(x0, _mm512_set1_epi32(f.xmin));
    const __m512i idx = _mm512_add_epi32(_mm512_mullo_epi32(i0, _mm512_set1_epi32(0x10001)),
                                         _mm512_set1_epi32(0x10000));
    const __mmask64 low = 0x5555555555555555ull;
    const __m512i dy = _mm512_sub_epi32(y0, _mm512_set1_epi32(f.ymin));
    const unsigned char* row = static_cast<const unsigned char*>(s.origin) + f.ymin * s.step + f.xmin;
    __m512i pp = _mm512_maskz_permutexvar_epi8(low, idx, _mm512_loadu_si512(row));
    row += s.step;
    __m512i cur = _mm512_maskz_permutexvar_epi8(low, idx, _mm512_loadu_si512(row));
    __m512i qq = cur;
    for (int k = 1; k <= f.yspan; ++k) {
        const __mmask16 on = _mm512_cmpeq_epi32_mask(dy, _mm512_set1_epi32(k));
        pp = _mm512_mask_mov_epi32(pp, on, cur);
        row += s.step;
        cur = _mm512_maskz_permutexvar_epi8(low, idx, _mm512_loadu_si512(row));
        qq = _mm512_mask_mov_epi32(qq, on, cur);
    }
    const __m512i ax = _mm512_and_si512(px, frac), ay = _mm512_and_si512(py, frac);
    const __m512i wx = _mm512_or_si512(_mm512_sub_epi32(full, ax), _mm512_slli_epi32(ax, 16));
    const __m512i h0 = _mm512_madd_epi16(pp, wx), h1 = _mm512_madd_epi16(qq, wx);
    __m512i sum = _mm512_add_epi32(_mm512_mullo_epi32(h0, _mm512_sub_epi32(full, ay)), _mm512_mullo_epi32(h1, ay));
    sum = _mm512_srli_epi32(_mm512_add_epi32(sum, _mm512_set1_epi32(1 << 21)), 22);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(o), _mm512_cvtepi32_epi8(sum));
    return true;
}

// Blocks of sixteen pixels of an 8U affine row from x on, as far as they go;
// returns where they stop. A block block16_8u does not take goes as two
// blocks of eight.
inline int affine_8u_16(const SourceArea& s, const AffineRow& r, const unsigned char* border, int x, int n,
                        unsigned char* out, int* pending, int& np) {
    const __m512i one = _mm512_set1_epi32(1);
    // The 1/2048-pixel position (X + 2^20) >> 21 of a 32.32 position X =
    // whole · 2^32 + fraction: (whole << 11) + ((fraction >> 20) + 1) >> 1.
    auto rounded = [&](const Lanes16& p) {
        return _mm512_add_epi32(_mm512_slli_epi32(p.whole, 11),
                                _mm512_srli_epi32(_mm512_add_epi32(_mm512_srli_epi32(p.frac, 20), one), 1));
    };
    Lanes16 X(r.X + x * r.dX, r.dX), Y(r.Y + x * r.dY, r.dY);
    for (; x + 16 <= n; x += 16, X.next(), Y.next()) {
        const __m512i px = rounded(X), py = rounded(Y);
        if (block16_8u(s, px, py, out + x, true)) continue;
        auto half = [&](int k, __m256i hx, __m256i hy) {
            if (!block_8u(s, border, hx, hy, out + k, true) &&
                !(border && mixed_block_8u(s, border, hx, hy, out + k)))
                np = affine_8u_scalar(s, r, border, k, k + 8, out, pending, np);
        };
        half(x, _mm512_castsi512_si256(px), _mm512_castsi512_si256(py));
        half(x + 8, _mm512_extracti64x4_epi64(px, 1), _mm512_extracti64x4_epi64(py, 1));
    }
    return x;
}

// Blocks of sixteen pixels of an 8U row of given positions from x on, as
// far as they go; returns where they stop. Blocks with a position beyond
// ±2^19 go pixel by pixel, blocks block16_8u does not take as two blocks of
// eight.
inline int map_8u_16(const SourceArea& s, const double* sx, const double* sy, const unsigned char* border, int x,
                     int n, unsigned char* out, int* pending, int& np) {
    const __m512d unit = _mm512_set1_pd(2048), half_unit = _mm512_set1_pd(0.5);
    const __m512d hi = _mm512_set1_pd(kMapLimit8u), lo = _mm512_set1_pd(-kMapLimit8u);
    for (; x + 16 <= n; x += 16) {
        const __m512d v[4] = {_mm512_loadu_pd(sx + x), _mm512_loadu_pd(sx + x + 8), _mm512_loadu_pd(sy + x),
                              _mm512_loadu_pd(sy + x + 8)};
        __mmask8 ok = 0xFF;
        for (const __m512d& e : v)
            ok &= _mm512_cmp_pd_mask(e, lo, _CMP_GT_OQ) & _mm512_cmp_pd_mask(e, hi, _CMP_LT_OQ);
        if (ok != 0xFF) {
            np = map_8u_scalar(s, sx, sy, border, x, x + 16, out, pending, np);
            continue;
        }
        __m256i q[4];
        for (int k = 0; k < 4; ++k)
            q[k] = _mm512_cvtpd_epi32(_mm512_roundscale_pd(_mm512_add_pd(_mm512_mul_pd(v[k], unit), half_unit),
                                                           _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC));
        const __m512i px = _mm512_inserti64x4(_mm512_castsi256_si512(q[0]), q[1], 1);
        const __m512i py = _mm512_inserti64x4(_mm512_castsi256_si512(q[2]), q[3], 1);
        if (block16_8u(s, px, py, out + x, false)) continue;
        for (int h = 0; h < 16; h += 8) {
            const __m256i hx = h ? q[1] : q[0], hy = h ? q[3] : q[2];
            if (!block_8u(s, border, hx, hy, out + x + h, false))
                np = map_8u_scalar(s, sx, sy, border, x + h, x + h + 8, out, pending, np);
        }
    }
    return x;
}
#endif

int affine_8u(const SourceArea& area, const AffineRow& r, const unsigned char* border, int from, int n,
              unsigned char* out, int* pending) {
    // A copy of the area: the pixels stored below cannot change it, so its
    // bounds stay in registers.
    const SourceArea s = area;
    int x = from, np = 0;
#ifdef ZN_SAMPLING_AVX2
    if (vector_8u(s)) {
#ifdef ZN_SAMPLING_AVX512
        x = affine_8u_16(s, r, border, x, n, out, pending, np);
#endif
        if (x + 8 <= n && row_inside_8u(s, r, x, n - 1)) {
            // Every tap inside: blocks without the edge tests, the last
            // pixels by the row's last block of eight again (the same values
            // for the pixels it shares with the one before).
            Steps X(r.X + x * r.dX, r.dX), Y(r.Y + x * r.dY, r.dY);
            if (inside_blocks_8u(s, r, x, n, out, X, Y) < n) {
                // The last block's taps gathered.
                const __m256i px = Lanes(r.X + (n - 8) * r.dX, r.dX).rounded();
                const __m256i py = Lanes(r.Y + (n - 8) * r.dY, r.dY).rounded();
                __m256i pp, qq;
                gather_taps_8u(s, _mm256_srai_epi32(px, 11), _mm256_srai_epi32(py, 11), pp, qq);
                store_blend_8u(px, py, pp, qq, out + n - 8);
            }
            return np;
        }
        if (x + 8 <= n && border) {
            // The pixels at the row's ends whose taps all lie outside take
            // the border value.
            int p, q;
            outside_ends_8u(s, r, x, n, p, q);
            if (p >= q) q = p = n;
            std::memset(out + x, border[0], static_cast<std::size_t>(p - x));
            std::memset(out + q, border[0], static_cast<std::size_t>(n - q));
            x = p;
            n = q;
        }
        if (x + 8 <= n) {
            // The blocks whose taps all lie inside (those within the run of
            // such pixels) go without the edge tests, the others with them.
            int a, b;
            inside_run_8u(s, r, x, n, a, b);
            Steps X(r.X + x * r.dX, r.dX), Y(r.Y + x * r.dY, r.dY);
            x = edge_blocks_8u(s, r, border, x, a, n, out, pending, np, X, Y);
            x = inside_blocks_8u(s, r, x, b, out, X, Y);
            x = edge_blocks_8u(s, r, border, x, n, n, out, pending, np, X, Y);
        }
    }
#endif
    return affine_8u_scalar(s, r, border, x, n, out, pending, np);
}

int map_8u(const SourceArea& s, const double* sx, const double* sy, const unsigned char* border, int n,
           unsigned char* out, int* pending) {
    int x = 0, np = 0;
#ifdef ZN_SAMPLING_AVX2
    if (vector_8u(s)) {
#ifdef ZN_SAMPLING_AVX512
        x = map_8u_16(s, sx, sy, border, x, n, out, pending, np);
#endif
        const __m256d unit = _mm256_set1_pd(2048), half = _mm256_set1_pd(0.5);
        for (; x + 8 <= n; x += 8) {
            __m256d v[4];
            if (map_positions(sx + x, sy + x, kMapLimit8u, v)) {
                for (__m256d& e : v) e = _mm256_floor_pd(_mm256_add_pd(_mm256_mul_pd(e, unit), half));
                if (block_8u(s, border, ints8(v[0], v[1]), ints8(v[2], v[3]), out + x, false)) continue;
            }
            np = map_8u_scalar(s, sx, sy, border, x, x + 8, out, pending, np);
        }
    }
#endif
    return map_8u_scalar(s, sx, sy, border, x, n, out, pending, np);
}

int affine_32f(const SourceArea& s, const AffineRow& r, const float* border, int from, int n, float* out,
               int* pending) {
    int x = from, np = 0;
#ifdef ZN_SAMPLING_AVX2
    if (vector_32f(s)) {
#ifdef ZN_SAMPLING_AVX512
        x = affine_32f_16(s, r, border, x, n, out, pending, np);
#endif
        const __m256 unit = _mm256_set1_ps(1.0f / 16777216);
        Lanes X(r.X + x * r.dX, r.dX), Y(r.Y + x * r.dY, r.dY);
        for (; x + 8 <= n; x += 8, X.next(), Y.next()) {
            const __m256i x0 = high_halves(X.a, X.b), y0 = high_halves(Y.a, Y.b);
            const __m256 tx = _mm256_mul_ps(_mm256_cvtepi32_ps(_mm256_srli_epi32(low_halves(X.a, X.b), 8)), unit);
            const __m256 ty = _mm256_mul_ps(_mm256_cvtepi32_ps(_mm256_srli_epi32(low_halves(Y.a, Y.b), 8)), unit);
            if (!block_32f(s, border, x0, y0, tx, ty, out + x, true))
                np = affine_32f_scalar<float>(s, r, border, x, x + 8, out, pending, np);
        }
    }
#endif
    return affine_32f_scalar<float>(s, r, border, x, n, out, pending, np);
}

int map_32f(const SourceArea& s, const double* sx, const double* sy, const float* border, int n, float* out,
            int* pending) {
    int x = 0, np = 0;
#ifdef ZN_SAMPLING_AVX2
    if (vector_32f(s)) {
        for (; x + 8 <= n; x += 8) {
            __m256d v[4];
            if (map_positions(sx + x, sy + x, kMapLimit32f, v)) {
                __m256d f[4];
                for (int k = 0; k < 4; ++k) f[k] = _mm256_floor_pd(v[k]);
                auto part = [&](int k) {
                    return _mm256_set_m128(_mm256_cvtpd_ps(_mm256_sub_pd(v[k + 1], f[k + 1])),
                                           _mm256_cvtpd_ps(_mm256_sub_pd(v[k], f[k])));
                };
                if (block_32f(s, border, ints8(f[0], f[1]), ints8(f[2], f[3]), part(0), part(2), out + x, false))
                    continue;
            }
            np = map_32f_scalar(s, sx, sy, border, x, x + 8, out, pending, np);
        }
    }
#endif
    return map_32f_scalar(s, sx, sy, border, x, n, out, pending, np);
}

// 32F rows of 8U and 16U sources (one channel vectorised): the taps by
// gathers, the weights and sums of affine_32f.
template <class S>
int affine_small_32f(const SourceArea& s, const AffineRow& r, const float* border, int from, int n, float* out,
                     int* pending) {
    int x = from, np = 0;
#ifdef ZN_SAMPLING_AVX2
    if (s.cn == 1 && s.narrow_offsets && s.step % sizeof(S) == 0 && s.step / sizeof(S) <= (1 << 30)) {
        const auto* origin = static_cast<const int*>(s.origin);
        const int stride = static_cast<int>(s.step / sizeof(S));
        const __m256 unit = _mm256_set1_ps(1.0f / 16777216);
        const __m256i vstride = _mm256_set1_epi32(stride), byte = _mm256_set1_epi32(0xFF);
        Lanes X(r.X + x * r.dX, r.dX), Y(r.Y + x * r.dY, r.dY);
        for (; x + 8 <= n; x += 8, X.next(), Y.next()) {
            const __m256i x0 = high_halves(X.a, X.b), y0 = high_halves(Y.a, Y.b);
            if (inside_mask(s, x0, y0) != 0xFF) {
                if (border && outside_mask(s, x0, y0, 0) == 0xFF) {
                    for (int k = 0; k < 8; ++k) out[x + k] = border[0];
                } else {
                    np = affine_32f_scalar<S>(s, r, border, x, x + 8, out, pending, np);
                }
                continue;
            }
            const __m256 tx = _mm256_mul_ps(_mm256_cvtepi32_ps(_mm256_srli_epi32(low_halves(X.a, X.b), 8)), unit);
            const __m256 ty = _mm256_mul_ps(_mm256_cvtepi32_ps(_mm256_srli_epi32(low_halves(Y.a, Y.b), 8)), unit);
            const __m256i off = _mm256_add_epi32(_mm256_mullo_epi32(y0, vstride), x0);
            __m256 p0, p1, q0, q1;
            if constexpr (sizeof(S) == 1) {
                // One 4-byte load at x0 of the upper row, and one at x0 - 2 of
                // the lower row, so that no load passes the lower row's end.
                const __m256i g = _mm256_i32gather_epi32(origin, off, 1);
                const __m256i h = _mm256_i32gather_epi32(origin, _mm256_add_epi32(off, _mm256_set1_epi32(stride - 2)), 1);
                p0 = _mm256_cvtepi32_ps(_mm256_and_si256(g, byte));
                p1 = _mm256_cvtepi32_ps(_mm256_and_si256(_mm256_srli_epi32(g, 8), byte));
                q0 = _mm256_cvtepi32_ps(_mm256_and_si256(_mm256_srli_epi32(h, 16), byte));
                q1 = _mm256_cvtepi32_ps(_mm256_srli_epi32(h, 24));
            } else {
                gather_pairs(reinterpret_cast<const S*>(origin), off, p0, p1);
                gather_pairs(reinterpret_cast<const S*>(origin), _mm256_add_epi32(off, vstride), q0, q1);
            }
            _mm256_storeu_ps(out + x, blend8(tx, ty, p0, p1, q0, q1));
        }
    }
#endif
    return affine_32f_scalar<S>(s, r, border, x, n, out, pending, np);
}

// ---- nearest rows -------------------------------------------------------------

template <int N>
struct PixelBytes {
    unsigned char b[N];
};

// Pixels [from, r.pixels) of a nearest row, each copied whole; pixels of
// one value that takes 0 added (F), as copied.
template <int N, class F = void>
void nearest_pixels(const unsigned char* s, const NearestRow& r, int from, unsigned char* o) {
    using P = std::conditional_t<
        !std::is_void<F>::value, F,
        std::conditional_t<N == 1, unsigned char,
                           std::conditional_t<N == 2, unsigned short,
                                              std::conditional_t<N == 4, unsigned, PixelBytes<N>>>>>;
    const P* __restrict from_px = reinterpret_cast<const P*>(s);
    P* __restrict to = reinterpret_cast<P*>(o);
    const int* __restrict xs = r.xs;
    for (int x = from; x < r.pixels; ++x) {
        if constexpr (std::is_void<F>::value) to[x] = from_px[xs[x]];
        else to[x] = from_px[xs[x]] + F(0);
    }
}

void nearest_pixels_any(const unsigned char* s, const NearestRow& r, int from, unsigned char* o) {
    switch (r.size) {
        case 1: nearest_pixels<1>(s, r, from, o); break;
        case 2: nearest_pixels<2>(s, r, from, o); break;
        case 3: nearest_pixels<3>(s, r, from, o); break;
        case 4: nearest_pixels<4>(s, r, from, o); break;
        case 6: nearest_pixels<6>(s, r, from, o); break;
        case 8: nearest_pixels<8>(s, r, from, o); break;
        case 12: nearest_pixels<12>(s, r, from, o); break;
        case 16: nearest_pixels<16>(s, r, from, o); break;
        case 24: nearest_pixels<24>(s, r, from, o); break;
        default: nearest_pixels<32>(s, r, from, o); break;
    }
}

// 0 added to the n values of F at o.
template <class F>
void add_zero(unsigned char* o, std::size_t n) {
    F* v = reinterpret_cast<F*>(o);
    for (std::size_t i = 0; i < n; ++i) v[i] = v[i] + F(0);
}

#ifdef ZN_SAMPLING_AVX2
// The whole blocks of a nearest row: of bytes by byte shuffles of loads of
// 16 bytes, of 4-byte lanes by lane permutations of loads of 32 (the lanes
// from load k where their index reaches 8k; 32F values with 0 added in the
// lanes). The row's fields are read once (the stores may alias anything).
void nearest_blocks(const unsigned char* s, const NearestRow& r, unsigned char* o) {
    const int blocks = r.blocks;
    const int* const base = r.base;
    const unsigned char* const loads = r.loads;
    if (r.unit == 1) {
        const unsigned char* const masks = r.masks;
        for (int b = 0; b < blocks; ++b) {
            const unsigned char* from = s + base[b];
            const unsigned char* m = masks + static_cast<std::ptrdiff_t>(b) * 16 * kNearestLoads;
            __m128i v = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(from)),
                                         _mm_loadu_si128(reinterpret_cast<const __m128i*>(m)));
            for (int k = 1; k < loads[b]; ++k)
                v = _mm_or_si128(v, _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(from + 16 * k)),
                                                     _mm_loadu_si128(reinterpret_cast<const __m128i*>(m + 16 * k))));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(o + 16 * b), v);
        }
        return;
    }
    const int* const lanes = r.lanes;
    const bool floats = r.values == 4;
    for (int b = 0; b < blocks; ++b) {
        const unsigned char* from = s + base[b];
        const __m256i lane = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(lanes + 8 * b));
        __m256i v = _mm256_permutevar8x32_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(from)), lane);
        for (int k = 1; k < loads[b]; ++k) {
            const __m256i p =
                _mm256_permutevar8x32_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(from + 32 * k)), lane);
            v = _mm256_blendv_epi8(v, p, _mm256_cmpgt_epi32(lane, _mm256_set1_epi32(8 * k - 1)));
        }
        if (floats) v = _mm256_castps_si256(_mm256_add_ps(_mm256_castsi256_ps(v), _mm256_setzero_ps()));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(o + 32 * b), v);
    }
}
#endif

void nearest(const unsigned char* s, const NearestRow& r, unsigned char* o) {
    int x = 0;
#ifdef ZN_SAMPLING_AVX2
    if (r.blocks > 0) {
        nearest_blocks(s, r, o);
        // The bytes past the whole blocks: the rest of the pixel they start
        // in, then the pixels after it.
        const int done = r.blocks * (r.unit == 1 ? 16 : 32);
        x = done / r.size;
        if (x < r.pixels)
            for (int j = done - x * r.size; j < r.size; ++j)
                o[static_cast<std::ptrdiff_t>(x) * r.size + j] = s[static_cast<std::ptrdiff_t>(r.xs[x]) * r.size + j];
        ++x;
        if (r.values > 0) {
            // 0 added to the values the blocks copied and to those of the
            // pixel copied after them (32F values of lanes have theirs).
            const std::size_t whole = static_cast<std::size_t>(std::min(x, r.pixels)) * static_cast<std::size_t>(r.size);
            const std::size_t from = r.unit == 4 && r.values == 4 ? static_cast<std::size_t>(done) : 0;
            if (r.values == 4) add_zero<float>(o + from, (whole - from) / 4);
            else add_zero<double>(o, whole / 8);
        }
    }
#endif
    if (r.values == r.size) {
        // One value per pixel: 0 added as it is copied.
        if (r.size == 4) nearest_pixels<4, float>(s, r, x, o);
        else nearest_pixels<8, double>(s, r, x, o);
        return;
    }
    nearest_pixels_any(s, r, x, o);
    if (r.values > 0) {
        const std::size_t from = static_cast<std::size_t>(x) * static_cast<std::size_t>(r.size);
        const std::size_t bytes = static_cast<std::size_t>(r.pixels) * static_cast<std::size_t>(r.size);
        if (bytes > from) {
            if (r.values == 4) add_zero<float>(o + from, (bytes - from) / 4);
            else add_zero<double>(o + from, (bytes - from) / 8);
        }
    }
}

}  // namespace

const SamplingKernels kernels = {
    hpass<unsigned char>,
    hpass<unsigned short>,
    hpass<short>,
    hpass<float>,
    hpass_64f,
    vsum<unsigned char, float>,
    vsum<unsigned short, float>,
    vsum<short, float>,
    vsum<float, float>,
    vsum<double, double>,
    store<unsigned char, float>,
    store<unsigned short, float>,
    store<short, float>,
    store<float, float>,
    store<double, double>,
    affine_8u,
    affine_32f,
    map_8u,
    map_32f,
    affine_small_32f<unsigned char>,
    affine_small_32f<unsigned short>,
    nearest,
};

}  // namespace ZN_SAMPLING_NS
}  // namespace detail
}  // namespace zenv
