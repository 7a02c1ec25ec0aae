#pragma once

// Random sample consensus over a fit model (fit_model.h), inline: every
// binary that uses a fitter compiles it.
//
// execute(data):
// 1. false for empty data or data with more than one channel, and for fewer
//    rows than the model's minimal sample;
// 2. the permutation P = 0 .. n-1 of the rows is made once and carries over
//    from one iteration to the next;
// 3. each of the iteration count's iterations asks the model for its sample
//    size k, seeds a fresh 32-bit Mersenne twister with one value of the C
//    runtime's rand(), shuffles P with it (for i = 1 .. n-1: j uniform in
//    0 .. i by rejection, P[i] and P[j] exchanged when they differ), draws
//    the model from the first k entries of P (init_model; a refusal ends the
//    iteration), measures every row (distance with an empty index list) and
//    counts the rows whose residual r, the first element of its row, has
//    -t < r < t; a count larger than the best so far makes that inlier list
//    (ascending) the best, so equal counts keep the earlier list;
// 4. false when no iteration found an inlier, and when a residual matrix
//    with rows is not one-channel 64F; otherwise the model's fit on the best
//    list decides.
// The threshold t (0.5 in a new fitter) and the count (10) are set by
// set_inner_thresh and set_iter_num, which refuse negative values.
// The count is stored as given, so execute bounds the work it asks for: each
// iteration seeds a twister state of 624 words and shuffles and measures every
// row, and a count whose iterations come to more than 2^26 such steps
// (count x (rows + 624)) raises ArgumentsError (ValueError) naming the count
// before anything is allocated; that refusal follows the false results of
// step 1 and of a count of 0.

#include <cstdint>
#include <cstdlib>
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#elif defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <vector>

#include "zenv/calib3d/fit_model.h"
#include "zenv/core/exceptions.h"
#include "zenv/core/mat.h"

namespace zenv {

template <class M>
class RansacFit {
public:
    RansacFit() : model_(), inner_thresh_(0.5), iter_num_(10) {}
    ~RansacFit() {}

    bool set_inner_thresh(double thresh) {
        if (thresh < 0) return false;
        inner_thresh_ = thresh;
        return true;
    }
    double get_inner_thresh() { return inner_thresh_; }
    bool set_iter_num(int num) {
        if (num < 0) return false;
        iter_num_ = num;
        return true;
    }
    int get_iter_num() { return iter_num_; }
    bool execute(const Mat &data);
    void set_fit_model(const M &model) { model_ = model; }
    const M &get_fitted_model() const { return model_; }

#ifndef SWIG
    // The 32-bit Mersenne twister (MT19937), its outputs made 624 at a time:
    // the same sequence as std::mt19937 of the same seed.
    class Twister {
    public:
        explicit Twister(uint32_t seed) {
            state_[0] = seed;
            for (uint32_t i = 1; i < 624; ++i) state_[i] = 1812433253u * (state_[i - 1] ^ (state_[i - 1] >> 30)) + i;
        }
        uint32_t operator()() {
            if (next_ == 624) refill();
            return out_[next_++];
        }
        // The next 624 outputs at once (use one form or the other on a twister).
        const uint32_t *block() {
            refill();
            next_ = 624;
            return out_;
        }

    private:
        // W words at a time in GCC's vector lanes (W = 1: one word): the
        // twist of words a, b and c into d, and the tempering of s into d.
        template <int W>
        struct Lanes {
            typedef uint32_t V __attribute__((vector_size(4 * W)));
            __attribute__((always_inline)) static inline void twist(uint32_t *d, const uint32_t *a, const uint32_t *b,
                                                                    const uint32_t *c) {
                V x, y, z;
                __builtin_memcpy(&x, a, sizeof x);
                __builtin_memcpy(&y, b, sizeof y);
                __builtin_memcpy(&z, c, sizeof z);
                const V t = (x & 0x80000000u) | (y & 0x7fffffffu);
                const V r = z ^ (t >> 1) ^ ((0u - (t & 1u)) & 0x9908b0dfu);
                __builtin_memcpy(d, &r, sizeof r);
            }
            __attribute__((always_inline)) static inline void temper(uint32_t *d, const uint32_t *s) {
                V y;
                __builtin_memcpy(&y, s, sizeof y);
                y ^= y >> 11;
                y ^= (y << 7) & 0x9d2c5680u;
                y ^= (y << 15) & 0xefc60000u;
                y ^= y >> 18;
                __builtin_memcpy(d, &y, sizeof y);
            }
            // Word i needs words i + 1 (not yet renewed) and i + 397 (old) or
            // i - 227 (renewed), never one of the W being renewed.
            __attribute__((always_inline)) static inline void refill(uint32_t *s, uint32_t *out) {
                int i = 0;
                for (; i + W <= 227; i += W) twist(s + i, s + i, s + i + 1, s + i + 397);
                for (; i < 227; ++i) Lanes<1>::twist(s + i, s + i, s + i + 1, s + i + 397);
                for (; i + W <= 623; i += W) twist(s + i, s + i, s + i + 1, s + i - 227);
                for (; i < 623; ++i) Lanes<1>::twist(s + i, s + i, s + i + 1, s + i - 227);
                Lanes<1>::twist(s + 623, s + 623, s, s + 396);
                for (i = 0; i + W <= 624; i += W) temper(out + i, s + i);
                for (; i < 624; ++i) Lanes<1>::temper(out + i, s + i);
            }
        };
        void refill() {
#if defined(__x86_64__) && defined(__GNUC__)
            static const bool avx2 = __builtin_cpu_supports("avx2");
            if (avx2) {
                refill_avx2();
                next_ = 0;
                return;
            }
#endif
            Lanes<4>::refill(state_, out_);
            next_ = 0;
        }
#if defined(__x86_64__) && defined(__GNUC__)
        __attribute__((target("avx2"))) void refill_avx2() { Lanes<8>::refill(state_, out_); }
#endif
        uint32_t state_[624];
        uint32_t out_[624];
        int next_ = 624;
    };

    // j uniform in 0 .. m-1 from the engine's 32-bit outputs: an output u is
    // taken when floor(u / m) < floor((2^32 - 1) / m), or when (2^32 - 1) mod m
    // is m - 1 (m divides 2^32); then j = u mod m.
    template <class Engine>
    static unsigned draw(Engine &engine, unsigned m) {
        const unsigned top = 0xFFFFFFFFu;
        for (;;) {
            const unsigned u = static_cast<unsigned>(engine());
            if (u / m < top / m || top % m == m - 1) return u % m;
        }
    }

    // u mod m for u < 2^32 - m from inv_m = 1 / m: the quotient's estimate
    // corrected to the exact one.
    static uint32_t mod_by(uint32_t u, uint32_t m, double inv_m) {
        const uint32_t k = static_cast<uint32_t>(static_cast<double>(u) * inv_m);
        int64_t r = static_cast<int64_t>(u) - static_cast<int64_t>(k) * m;
        if (r < 0) r += m;
        if (r >= static_cast<int64_t>(m)) r -= m;
        return static_cast<uint32_t>(r);
    }

    // draw() for the output u and the further outputs next() gives: below
    // 2^32 - m every output is taken (the rejected ones lie at or above m *
    // floor((2^32 - 1) / m) >= 2^32 - m).
    template <class Next>
    static uint32_t draw_fast(uint32_t u, uint32_t m, double inv_m, Next &&next) {
        if (u < 0u - m) return mod_by(u, m, inv_m);
        const unsigned top = 0xFFFFFFFFu;
        while (!(u / m < top / m || top % m == m - 1)) u = next();
        return u % m;
    }

    // The draws of consecutive outputs u[0 .. c-1] by m = m0, m0 + 1, ...
    // (inv[k] = 1 / (m0 + k)) while each output is taken at once (u[k] < 2^32
    // - m): j[k] = u[k] mod m. Returns how many were drawn: c, or the position
    // of the first output that may be rejected.
    static size_t draws(const uint32_t *u, size_t c, uint32_t m0, const double *inv, uint32_t *j) {
        size_t k = 0;
#if defined(__x86_64__) && defined(__GNUC__)
        static const int lanes = __builtin_cpu_supports("avx512f") ? 8 : __builtin_cpu_supports("avx2") ? 4 : 1;
        if (lanes == 8) k = draws_avx512(u, c, m0, inv, j);
        if (lanes == 4) k = draws_avx2(u, c, m0, inv, j);
#endif
        for (; k < c; ++k) {
            const uint32_t m = m0 + static_cast<uint32_t>(k);
            if (u[k] >= 0u - m) break;
            j[k] = mod_by(u[k], m, inv[k]);
        }
        return k;
    }
#if defined(__x86_64__) && defined(__GNUC__)
    // draws() four (eight) at a time in double lanes, up to the first group
    // holding an output at or above 2^32 - m (the caller goes on from there).
    // u and m are exact as doubles; u / m rounded to the nearest integer is
    // its floor or one above (the product with 1 / m is off by less than
    // 2^-19), and u - q m is exact, so adding m to a negative remainder gives
    // u mod m.
    __attribute__((target("avx2"))) static size_t draws_avx2(const uint32_t *u, size_t c, uint32_t m0,
                                                             const double *inv, uint32_t *j) {
        const __m256d round = _mm256_set1_pd(6755399441055744.0);  // 1.5 * 2^52
        const __m256d two31 = _mm256_set1_pd(2147483648.0), two32 = _mm256_set1_pd(4294967296.0);
        const __m256d zero = _mm256_setzero_pd(), four = _mm256_set1_pd(4.0);
        const __m128i sign = _mm_set1_epi32(int(0x80000000u));
        __m256d m = _mm256_add_pd(_mm256_set1_pd(double(m0)), _mm256_set_pd(3, 2, 1, 0));
        size_t k = 0;
        for (; k + 4 <= c; k += 4) {
            const __m128i w = _mm_loadu_si128(reinterpret_cast<const __m128i *>(u + k));
            const __m256d ud = _mm256_add_pd(_mm256_cvtepi32_pd(_mm_xor_si128(w, sign)), two31);
            if (_mm256_movemask_pd(_mm256_cmp_pd(_mm256_add_pd(ud, m), two32, _CMP_GE_OQ))) break;
            const __m256d q = _mm256_sub_pd(_mm256_add_pd(_mm256_mul_pd(ud, _mm256_loadu_pd(inv + k)), round), round);
            __m256d r = _mm256_sub_pd(ud, _mm256_mul_pd(q, m));
            r = _mm256_add_pd(r, _mm256_and_pd(_mm256_cmp_pd(r, zero, _CMP_LT_OQ), m));
            _mm_storeu_si128(reinterpret_cast<__m128i *>(j + k), _mm256_cvttpd_epi32(r));
            m = _mm256_add_pd(m, four);
        }
        return k;
    }
    __attribute__((target("avx512f"))) static size_t draws_avx512(const uint32_t *u, size_t c, uint32_t m0,
                                                                  const double *inv, uint32_t *j) {
        const __m512d round = _mm512_set1_pd(6755399441055744.0);  // 1.5 * 2^52
        const __m512d two32 = _mm512_set1_pd(4294967296.0), zero = _mm512_setzero_pd(), eight = _mm512_set1_pd(8.0);
        __m512d m = _mm512_add_pd(_mm512_set1_pd(double(m0)), _mm512_set_pd(7, 6, 5, 4, 3, 2, 1, 0));
        size_t k = 0;
        for (; k + 8 <= c; k += 8) {
            const __m256i w = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(u + k));
            const __m512d ud = _mm512_maskz_cvtepu32_pd(0xFF, w);
            if (_mm512_cmp_pd_mask(_mm512_add_pd(ud, m), two32, _CMP_GE_OQ)) break;
            const __m512d q = _mm512_sub_pd(_mm512_add_pd(_mm512_mul_pd(ud, _mm512_loadu_pd(inv + k)), round), round);
            __m512d r = _mm512_sub_pd(ud, _mm512_mul_pd(q, m));
            r = _mm512_mask_add_pd(r, _mm512_cmp_pd_mask(r, zero, _CMP_LT_OQ), r, m);
            _mm256_storeu_si256(reinterpret_cast<__m256i *>(j + k), _mm512_maskz_cvttpd_epu32(0xFF, r));
            m = _mm512_add_pd(m, eight);
        }
        return k;
    }
#endif

    // For i = 1 .. n-1: j = draw(i + 1), P[i] and P[j] exchanged (a no-op for
    // j = i); `inv` holds 1 / m for m = 0 .. n. The outputs of each block of
    // the twister are drawn first, then exchanged; a draw that may be
    // rejected takes the exact path, and the rest of the block follows it.
    static void shuffle(std::vector<int> &p, Twister &engine, const std::vector<double> &inv) {
        const size_t n = p.size();
        int *q = p.data();
        const uint32_t *cur = nullptr, *end = nullptr;
        auto next = [&]() {
            if (cur == end) {
                cur = engine.block();
                end = cur + 624;
            }
            return *cur++;
        };
        auto exchange = [q](size_t a, size_t b) {
            const int t = q[a];
            q[a] = q[b];
            q[b] = t;
        };
        uint32_t j[624];
        for (size_t i = 1; i < n;) {
            if (cur == end) {
                cur = engine.block();
                end = cur + 624;
            }
            const size_t left = static_cast<size_t>(end - cur), c = left < n - i ? left : n - i;
            const size_t f = draws(cur, c, static_cast<uint32_t>(i + 1), inv.data() + i + 1, j);
            for (size_t k = 0; k < f; ++k) exchange(i + k, j[k]);
            cur += f;
            i += f;
            if (f < c) {
                exchange(i, draw_fast(next(), static_cast<uint32_t>(i + 1), inv[i + 1], next));
                ++i;
            }
        }
    }
    // The number of r[0 .. rows-1] with -t < r < t (none for a NaN t).
    static size_t count_inside(const double *r, int rows, double t) {
        int i = 0;
        size_t count = 0;
#if defined(__SSE2__)
        // Two lanes a step in two sums; a lane inside adds its all-ones mask
        // as -1.
        const __m128d lo = _mm_set1_pd(-t), hi = _mm_set1_pd(t);
        __m128i a = _mm_setzero_si128(), b = _mm_setzero_si128();
        for (; i + 4 <= rows; i += 4) {
            const __m128d u = _mm_loadu_pd(r + i), v = _mm_loadu_pd(r + i + 2);
            a = _mm_sub_epi64(a, _mm_castpd_si128(_mm_and_pd(_mm_cmplt_pd(lo, u), _mm_cmplt_pd(u, hi))));
            b = _mm_sub_epi64(b, _mm_castpd_si128(_mm_and_pd(_mm_cmplt_pd(lo, v), _mm_cmplt_pd(v, hi))));
        }
        a = _mm_add_epi64(a, b);
        count = static_cast<size_t>(_mm_cvtsi128_si64(a)) +
                static_cast<size_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(a, a)));
#endif
        for (; i < rows; ++i) count += (-t < r[i]) & (r[i] < t);
        return count;
    }
    // The reciprocals 1 / m, m = 0 .. n (0 unused).
    static std::vector<double> reciprocals(size_t n) {
        std::vector<double> inv(n + 1, 0.0);
        for (size_t m = 1; m <= n; ++m) inv[m] = 1.0 / static_cast<double>(m);
        return inv;
    }

private:
    M model_;
    double inner_thresh_;
    int iter_num_;
#endif
};

#ifndef SWIG

template <class M>
bool RansacFit<M>::execute(const Mat &data) {
    const Mat points = data;  // a header that shares the elements
    if (points.empty() || (points.flags & ZN_MAT_CN_MASK) != 0) return false;
    FitModelBase &model = model_;
    int k = model.get_min_sample_num();
    const int n = points.rows;
    if (n < k) return false;
    if (iter_num_ <= 0) return false;
    if (static_cast<uint64_t>(iter_num_) * (static_cast<uint64_t>(n) + 624) > (uint64_t(1) << 26)) {
        exceptions::ArgumentsError e("The iteration count gives more than 2^26 steps over the data",
                                     "zenv::RansacFit::execute", "zenv/calib3d/ransac_fit.h", __LINE__);
        exceptions::handle_error(e);
        throw e;
    }
    std::vector<int> perm(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) perm[static_cast<size_t>(i)] = i;
    // The residuals and the inlier lists live across the iterations: a model
    // writes its residuals into the matrix in place once it has their shape,
    // and the lists are filled by position, their counts kept apart.
    std::vector<int> best(static_cast<size_t>(n)), inliers(static_cast<size_t>(n)), sample;
    size_t best_count = 0;
    Mat residuals;
    const std::vector<int> none;
    const std::vector<double> inv = reciprocals(static_cast<size_t>(n));
    const double t = inner_thresh_;
    for (int it = 0; it < iter_num_; ++it) {
        k = model.get_min_sample_num();
        Twister engine(static_cast<uint32_t>(std::rand()));
        shuffle(perm, engine, inv);
        const size_t take = k < 0 ? 0 : (static_cast<size_t>(k) < perm.size() ? static_cast<size_t>(k) : perm.size());
        sample.assign(perm.begin(), perm.begin() + static_cast<long>(take));
        if (!model.init_model(points, sample)) continue;
        // A refused measurement leaves no rows (nothing of an earlier
        // iteration's residuals is counted again).
        if (!model.distance(points, residuals, none)) residuals.release();
        const int rows = residuals.rows;
        if (rows > 0 && (residuals.depth() != ZN_64F || residuals.channels() != 1)) return false;
        if (static_cast<size_t>(rows) > inliers.size()) {
            inliers.resize(static_cast<size_t>(rows));
            best.resize(static_cast<size_t>(rows));
        }
        if (rows > 0 && residuals.dims == 2 && residuals.step.p[0] == sizeof(double)) {
            // Packed residuals are counted first; only a count above the best
            // lists its rows.
            const double *r = reinterpret_cast<const double *>(residuals.ptr(0));
            const size_t count = count_inside(r, rows, t);
            if (count > best_count) {
                int *b = best.data();
                size_t c = 0;
                for (int i = 0; i < rows; ++i) {
                    b[c] = i;
                    c += (-t < r[i]) & (r[i] < t);
                }
                best_count = count;
            }
            continue;
        }
        size_t count = 0;
        int *in = inliers.data();
        for (int i = 0; i < rows; ++i) {
            const double r = *reinterpret_cast<const double *>(residuals.ptr(i));
            if (-t < r && r < t) in[count++] = i;
        }
        if (count > best_count) {
            best.swap(inliers);
            best_count = count;
        }
    }
    best.resize(best_count);
    if (best.empty()) return false;
    return model.fit(points, best);
}

#endif  // SWIG

}  // namespace zenv
