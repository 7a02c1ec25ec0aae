// The 8-bit table look-up (lut_kernel.h). This file is compiled three
// times: as it is (a plain gather), with ZN_LUT_AVX2 and -mavx2, and with
// ZN_LUT_AVX512 and -mavx512f -mavx512bw -mavx512vbmi (never -mfma).
//
// The AVX-512 build looks 64 bytes up at once: two two-table byte
// permutations give the entries 0 ... 127 and 128 ... 255 at the index's low
// seven bits, and the index's top bit picks one of the two.
//
// The AVX2 build looks 32 bytes up at once with byte shuffles, each of which
// reads a 16-entry row of the table and gives 0 where the index byte has its
// top bit set. The 256 entries are 16 rows T_0 ... T_15, taken in two halves.
// For an index byte v below 128 (row h = v >> 4 < 8), the signed saturating
// differences v - 16k are in 0 ... 127 for k <= h, with v's low nibble, and
// negative for k > h; so the shuffles of D_k = T_k ^ T_(k-1) (D_0 = T_0)
// at v - 16k, k = 0 ... 7, combined by XOR give T_0 ^ (T_0 ^ T_1) ^ ... =
// T_h at v's low nibble. Bytes of 128 and above stay negative under the
// subtraction and add nothing. The upper half does the same with v ^ 0x80
// and the rows 8 ... 15 (D_8 = T_8), where the lower half's bytes turn
// negative instead. The result is exact, so both builds give the same bytes.

#include "core/elementwise/lut_kernel.h"

#if defined(ZN_LUT_AVX512)
#include <immintrin.h>
#define ZN_LUT_NS lut_avx512
#elif defined(ZN_LUT_AVX2)
#include <immintrin.h>
#define ZN_LUT_NS lut_avx2
#else
#define ZN_LUT_NS lut_base
#endif

namespace zenv {
namespace detail {
namespace ZN_LUT_NS {

void lut8_run(const unsigned char* table, const unsigned char* s, unsigned char* d, std::size_t n) {
    std::size_t i = 0;
#if defined(ZN_LUT_AVX512)
    if (n >= 64) {
        const __m512i t0 = _mm512_loadu_si512(table), t1 = _mm512_loadu_si512(table + 64);
        const __m512i t2 = _mm512_loadu_si512(table + 128), t3 = _mm512_loadu_si512(table + 192);
        for (; i + 64 <= n; i += 64) {
            const __m512i v = _mm512_loadu_si512(s + i);
            const __m512i lo = _mm512_permutex2var_epi8(t0, v, t1);
            const __m512i hi = _mm512_permutex2var_epi8(t2, v, t3);
            _mm512_storeu_si512(d + i, _mm512_mask_blend_epi8(_mm512_movepi8_mask(v), lo, hi));
        }
    }
#elif defined(ZN_LUT_AVX2)
    if (n >= 32) {
        __m256i rows[16];
        for (int k = 0; k < 16; ++k) {
            const __m128i row = _mm_loadu_si128(reinterpret_cast<const __m128i*>(table + 16 * k));
            const __m128i prev =
                (k % 8) ? _mm_loadu_si128(reinterpret_cast<const __m128i*>(table + 16 * (k - 1))) : _mm_setzero_si128();
            rows[k] = _mm256_broadcastsi128_si256(_mm_xor_si128(row, prev));
        }
        const __m256i sixteen = _mm256_set1_epi8(16), top = _mm256_set1_epi8(static_cast<char>(0x80));
        for (; i + 32 <= n; i += 32) {
            const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + i));
            __m256i lo = v, hi = _mm256_xor_si256(v, top);
            __m256i r = _mm256_xor_si256(_mm256_shuffle_epi8(rows[0], lo), _mm256_shuffle_epi8(rows[8], hi));
            for (int k = 1; k < 8; ++k) {
                lo = _mm256_subs_epi8(lo, sixteen);
                hi = _mm256_subs_epi8(hi, sixteen);
                r = _mm256_xor_si256(r, _mm256_shuffle_epi8(rows[k], lo));
                r = _mm256_xor_si256(r, _mm256_shuffle_epi8(rows[k + 8], hi));
            }
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + i), r);
        }
    }
#endif
    for (; i < n; ++i) d[i] = table[s[i]];
}

}  // namespace ZN_LUT_NS
}  // namespace detail
}  // namespace zenv
