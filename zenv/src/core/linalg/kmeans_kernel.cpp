// The k-means assignment kernel (zenv/src/linalg/kmeans_kernel.h); compiled
// once as is and once with -mavx2 and ZN_KMEANS_AVX2, which names the
// namespace of that build.

#include "core/linalg/kmeans_kernel.h"

#include <emmintrin.h>

#include <algorithm>
#include <cstddef>

namespace zenv {
namespace detail {
#ifdef ZN_KMEANS_AVX2
namespace kmeans_avx2 {
#else
namespace kmeans_base {
#endif

namespace {

int nearest(const float* __restrict x, const float* __restrict ct, float* __restrict dp, int d, int k) {
    for (int c = 0; c < k; ++c) dp[c] = 0.f;
    for (int j = 0; j < d; ++j) {
        const float xj = x[j];
        const float* __restrict cj = ct + static_cast<std::size_t>(j) * static_cast<std::size_t>(k);
        for (int c = 0; c < k; ++c) {
            const float t = xj - cj[c];
            dp[c] += t * t;
        }
    }
    // The least distance by a vector minimum, then its first place from the
    // bits of the places equal to it: no chain of compares from one centre to
    // the next.
    int c = 0;
    float least = dp[0];
    if (k >= 4) {
        __m128 m = _mm_loadu_ps(dp);
        for (c = 4; c + 4 <= k; c += 4) m = _mm_min_ps(m, _mm_loadu_ps(dp + c));
        m = _mm_min_ps(m, _mm_shuffle_ps(m, m, _MM_SHUFFLE(1, 0, 3, 2)));
        m = _mm_min_ps(m, _mm_shuffle_ps(m, m, _MM_SHUFFLE(2, 3, 0, 1)));
        least = _mm_cvtss_f32(m);
    }
    for (; c < k; ++c) least = dp[c] < least ? dp[c] : least;
    const __m128 l4 = _mm_set1_ps(least);
    for (c = 0; c < k; c += 32) {
        const int end = std::min(k, c + 32);
        unsigned bits = 0;
        int i = c;
        for (; i + 4 <= end; i += 4) {
            bits |= static_cast<unsigned>(_mm_movemask_ps(_mm_cmpeq_ps(_mm_loadu_ps(dp + i), l4))) << (i - c);
        }
        for (; i < end; ++i) bits |= static_cast<unsigned>(dp[i] == least) << (i - c);
        if (bits) return c + __builtin_ctz(bits);
    }
    return 0;  // NaN distances
}

}  // namespace

void nearest_rows(const float* x, std::int64_t rows, int d, const float* ct, int k, float* dp, int* label,
                  float* dist) {
    for (std::int64_t i = 0; i < rows; ++i) {
        const int best = nearest(x + static_cast<std::size_t>(i) * static_cast<std::size_t>(d), ct, dp, d, k);
        label[i] = best;
        dist[i] = dp[best];
    }
}

}  // namespace kmeans_avx2 or kmeans_base
}  // namespace detail
}  // namespace zenv
