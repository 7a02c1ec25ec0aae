// The kernels of the moves (reorder_kernel.h). This file is compiled twice:
// as it is (SSE2) and with ZN_REORDER_AVX2 and -mavx2, whose tiles fill
// 32-byte registers and whose row reversals take 32 bytes at a time.

#include "core/layout/reorder_kernel.h"

#include <cstdint>
#include <cstring>

#if defined(ZN_REORDER_AVX2)
#include <immintrin.h>
#define ZN_REORDER_NS reorder_avx2
#else
#include <emmintrin.h>
#define ZN_REORDER_NS reorder_base
#endif

namespace zenv {
namespace detail {
namespace ZN_REORDER_NS {

namespace {

using uchar = unsigned char;

// ---- registers ---------------------------------------------------------------

// Interleaving of lanes of G bytes: the low (lo) or high (hi) halves of a and
// b, lane by lane (within each 16 bytes).
template <int G>
inline __m128i lo(__m128i a, __m128i b) {
    if constexpr (G == 1) return _mm_unpacklo_epi8(a, b);
    else if constexpr (G == 2) return _mm_unpacklo_epi16(a, b);
    else if constexpr (G == 4) return _mm_unpacklo_epi32(a, b);
    else return _mm_unpacklo_epi64(a, b);
}
template <int G>
inline __m128i hi(__m128i a, __m128i b) {
    if constexpr (G == 1) return _mm_unpackhi_epi8(a, b);
    else if constexpr (G == 2) return _mm_unpackhi_epi16(a, b);
    else if constexpr (G == 4) return _mm_unpackhi_epi32(a, b);
    else return _mm_unpackhi_epi64(a, b);
}

// The 16 bytes of v as lanes of S bytes in reverse order.
template <int S>
inline __m128i reversed(__m128i v) {
    if constexpr (S == 8) return _mm_shuffle_epi32(v, 0x4E);
    if constexpr (S == 4) return _mm_shuffle_epi32(v, 0x1B);
    v = _mm_shuffle_epi32(_mm_shufflehi_epi16(_mm_shufflelo_epi16(v, 0x1B), 0x1B), 0x4E);
    if constexpr (S == 1) v = _mm_or_si128(_mm_slli_epi16(v, 8), _mm_srli_epi16(v, 8));
    return v;
}

#if defined(ZN_REORDER_AVX2)
template <int G>
inline __m256i lo(__m256i a, __m256i b) {
    if constexpr (G == 1) return _mm256_unpacklo_epi8(a, b);
    else if constexpr (G == 2) return _mm256_unpacklo_epi16(a, b);
    else if constexpr (G == 4) return _mm256_unpacklo_epi32(a, b);
    else return _mm256_unpacklo_epi64(a, b);
}
template <int G>
inline __m256i hi(__m256i a, __m256i b) {
    if constexpr (G == 1) return _mm256_unpackhi_epi8(a, b);
    else if constexpr (G == 2) return _mm256_unpackhi_epi16(a, b);
    else if constexpr (G == 4) return _mm256_unpackhi_epi32(a, b);
    else return _mm256_unpackhi_epi64(a, b);
}

template <int S>
inline __m256i reversed(__m256i v) {
    if constexpr (S == 8) return _mm256_permute4x64_epi64(v, 0x1B);
    if constexpr (S == 4) return _mm256_permutevar8x32_epi32(v, _mm256_setr_epi32(7, 6, 5, 4, 3, 2, 1, 0));
    const __m256i order = S == 1 ? _mm256_setr_epi8(15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 15, 14, 13,
                                                    12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0)
                                 : _mm256_setr_epi8(14, 15, 12, 13, 10, 11, 8, 9, 6, 7, 4, 5, 2, 3, 0, 1, 14, 15, 12,
                                                    13, 10, 11, 8, 9, 6, 7, 4, 5, 2, 3, 0, 1);
    return _mm256_permute4x64_epi64(_mm256_shuffle_epi8(v, order), 0x4E);
}
#endif

// Loads and stores of one register of V; streaming stores (Stream) need
// addresses aligned to the register's size.
inline __m128i load(const uchar* p, __m128i) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
template <bool Stream = false>
inline void store(uchar* p, __m128i v) {
    if constexpr (Stream) _mm_stream_si128(reinterpret_cast<__m128i*>(p), v);
    else _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
}
#if defined(ZN_REORDER_AVX2)
inline __m256i load(const uchar* p, __m256i) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }
template <bool Stream = false>
inline void store(uchar* p, __m256i v) {
    if constexpr (Stream) _mm256_stream_si256(reinterpret_cast<__m256i*>(p), v);
    else _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v);
}
using Widest = __m256i;
#else
using Widest = __m128i;
#endif

// ---- tiles -------------------------------------------------------------------

// c with its log2(T) bits in reverse order.
constexpr int bits_reversed(int c, int T) {
    int r = 0;
    for (int t = T; t > 1; t /= 2, c >>= 1) r = 2 * r + (c & 1);
    return r;
}

// Rounds of interleaving from lanes of G bytes up to lanes of 8, within
// each 16 bytes: after them, column c of the T rows (in each 16 bytes) lies
// in a[bits_reversed(c, T)].
template <int G, int T, class V>
inline void interleave(V (&a)[T]) {
    if constexpr (G < 16) {
        V b[T];
        for (int i = 0; i < T / 2; ++i) {
            b[i] = lo<G>(a[2 * i], a[2 * i + 1]);
            b[i + T / 2] = hi<G>(a[2 * i], a[2 * i + 1]);
        }
        for (int i = 0; i < T; ++i) a[i] = b[i];
        interleave<2 * G, T>(a);
    }
}

// Tiles of elements of S bytes: the kCols rows of kRows elements at src
// (rows sstep bytes apart, upwards when below 0) transposed to the kRows
// rows of kCols elements at dst (rows dstep apart, upwards when below 0).
// In 16-byte registers: T x T (T = 16 / S).
// Stream: the rows stored by streaming stores (each destination row of the
// tile one whole register).
template <int S>
struct Narrow {
    static constexpr int kRows = 16 / S, kCols = 16 / S;
    template <bool Stream = false>
    static void run(const uchar* src, std::ptrdiff_t sstep, uchar* dst, std::ptrdiff_t dstep) {
        constexpr int T = 16 / S;
        __m128i a[T];
        for (int r = 0; r < T; ++r) a[r] = load(src + r * sstep, __m128i());
        interleave<S, T>(a);
        for (int c = 0; c < T; ++c) store<Stream>(dst + c * dstep, a[bits_reversed(c, T)]);
    }
};

#if defined(ZN_REORDER_AVX2)
// In 32-byte registers. Elements of 4 and 8 bytes: 2T x 2T, the two halves
// of the rows interleaved apart, then their halves joined, so that each
// destination row is one 32-byte store. Elements of 1 and 2 bytes (a square
// would take more registers than there are): two tiles side by side, the T
// rows of 2T elements to 2T rows of T.
template <int S>
struct Wide {
    static constexpr int kRows = 32 / S, kCols = S >= 4 ? 32 / S : 16 / S;
    template <bool Stream = false>
    static void run(const uchar* src, std::ptrdiff_t sstep, uchar* dst, std::ptrdiff_t dstep) {
        constexpr int T = 16 / S;
        __m256i a[T];
        for (int r = 0; r < T; ++r) a[r] = load(src + r * sstep, __m256i());
        interleave<S, T>(a);
        if constexpr (S >= 4) {
            __m256i b[T];
            for (int r = 0; r < T; ++r) b[r] = load(src + (T + r) * sstep, __m256i());
            interleave<S, T>(b);
            for (int c = 0; c < T; ++c) {
                const __m256i x = a[bits_reversed(c, T)], y = b[bits_reversed(c, T)];
                store<Stream>(dst + c * dstep, _mm256_permute2x128_si256(x, y, 0x20));
                store<Stream>(dst + (c + T) * dstep, _mm256_permute2x128_si256(x, y, 0x31));
            }
        } else {
            static_assert(!Stream, "a pair of tiles stores half registers");
            for (int c = 0; c < T; ++c) {
                const __m256i x = a[bits_reversed(c, T)];
                store(dst + c * dstep, _mm256_castsi256_si128(x));
                store(dst + (c + T) * dstep, _mm256_extracti128_si256(x, 1));
            }
        }
    }
};
#else
template <int S>
using Wide = Narrow<S>;
#endif

// ---- moves -------------------------------------------------------------------

// Where the tiles of a move's destination find their bytes (the move's
// fields held by value, so that the stores, which may alias anything, do not
// make the compiler read them again): the source element of destination (i,
// j), and the tile of h rows at (i, j) by its first row in memory (the
// source rows from j's, downwards or upwards when rev_rows; the columns of
// rows i … i + h − 1, whose lowest lands in row i, or in row i + h − 1 when
// rev_cols, the tile's rows then going upwards).
template <int S>
struct Places {
    const uchar* src;
    uchar* dst;
    std::ptrdiff_t sstep, dstep, along, down;
    int rows, cols;
    bool rev_rows, rev_cols;

    explicit Places(const Move& m)
        : src(m.src), dst(m.dst), sstep(m.sstep), dstep(m.dstep), along(m.rev_rows ? -m.sstep : m.sstep),
          down(m.rev_cols ? -m.dstep : m.dstep), rows(m.rows), cols(m.cols), rev_rows(m.rev_rows),
          rev_cols(m.rev_cols) {}
    const uchar* source(int i, int j) const {
        const int r = rev_rows ? rows - 1 - j : j, c = rev_cols ? cols - 1 - i : i;
        return src + r * sstep + static_cast<std::ptrdiff_t>(c) * S;
    }
    uchar* target(int i, int j) const { return dst + i * dstep + static_cast<std::ptrdiff_t>(j) * S; }
    template <class Tile, bool Stream = false>
    void tile(int i, int j) const {
        const int first = rev_cols ? i + Tile::kRows - 1 : i;
        Tile::template run<Stream>(source(first, j), along, target(first, j), down);
    }
};

// Destination rows [i0, i1) and columns [j0, j1) of a move that exchanges
// the axes: for each group of source rows (destination columns), the rows
// in wide tiles, the rest of them in narrow ones; the edges beyond whole
// narrow tiles an element at a time (down, or up, one source column).
template <int S>
void tiles(const Move& m, int i0, int i1, int j0, int j1) {
    using W = Wide<S>;
    const Places<S> p(m);
    using N = Narrow<S>;
    constexpr int T = N::kRows;
    const int tc = j0 + (j1 - j0) / T * T, it = i0 + (i1 - i0) / T * T;
    for (int j = j0; j < tc;) {
        const int w = j + W::kCols <= tc ? W::kCols : T;
        for (int i = i0; i < it;) {
            if (w == W::kCols && i + W::kRows <= it) {
                p.template tile<W>(i, j);
                i += W::kRows;
                continue;
            }
            for (int jj = j; jj < j + w; jj += T) p.template tile<N>(i, jj);
            i += T;
        }
        j += w;
    }
    for (int i = i0; i < i1; ++i) {
        const int jb = i < it ? tc : j0;
        if (jb >= j1) continue;
        const uchar* from = p.source(i, jb);
        uchar* to = p.target(i, jb);
        for (int j = jb; j < j1; ++j, from += p.along, to += S) std::memcpy(to, from, S);
    }
}

// Rows [i0, i1) of the destination of a move that exchanges the axes. When
// streaming (elements of 4 and 8 bytes, whose wide tiles store whole
// registers), the wide tiles that fill whole lines of 64 bytes of the
// destination's rows, side by side, are written with streaming stores, the
// rest as above.
template <int S>
void exchange(const Move& m, int i0, int i1) {
    using W = Wide<S>;
    const int dcols = m.rows;
    if constexpr (S >= 4) {
        if (m.stream) {
            constexpr int kLine = 64 / (W::kCols * S);  // tiles side by side per line
            constexpr int kStep = kLine * W::kCols;
            const int iw = i0 + (i1 - i0) / W::kRows * W::kRows, jl = dcols / kStep * kStep;
            const Places<S> p(m);
            for (int j = 0; j < jl; j += kStep)
                for (int i = i0; i < iw; i += W::kRows)
                    for (int k = 0; k < kLine; ++k) p.template tile<W, true>(i, j + k * W::kCols);
            tiles<S>(m, i0, iw, jl, dcols);
            tiles<S>(m, iw, i1, 0, dcols);
            _mm_sfence();
            return;
        }
    }
    tiles<S>(m, i0, i1, 0, dcols);
}

// Rows [i0, i1) of the destination of a move that keeps the axes and
// reverses the columns: whole registers reversed (stored by streaming stores
// when streaming), then the rest an element at a time.
template <int S, bool Stream>
void reverse_rows(const Move& m, int i0, int i1) {
    constexpr int kWide = static_cast<int>(sizeof(Widest)) / S, kNarrow = 16 / S;
    const int n = m.cols;
    for (int i = i0; i < i1; ++i) {
        const int r = m.rev_rows ? m.rows - 1 - i : i;
        const uchar* from = m.src + r * m.sstep + static_cast<std::ptrdiff_t>(n - 1) * S;
        uchar* to = m.dst + i * m.dstep;
        int j = 0;
        for (; j + kWide <= n; j += kWide)
            store<Stream>(to + j * S, reversed<S>(load(from - (j + kWide - 1) * S, Widest())));
        for (; j + kNarrow <= n; j += kNarrow)
            store(to + j * S, reversed<S>(load(from - (j + kNarrow - 1) * S, __m128i())));
        for (; j < n; ++j) std::memcpy(to + j * S, from - j * S, S);
    }
}

template <int S>
void reverse(const Move& m, int i0, int i1) {
    if (m.stream) {
        reverse_rows<S, true>(m, i0, i1);
        _mm_sfence();
    } else {
        reverse_rows<S, false>(m, i0, i1);
    }
}

}  // namespace

const ReorderKernels kernels = {{exchange<1>, exchange<2>, exchange<4>, exchange<8>},
                                {reverse<1>, reverse<2>, reverse<4>, reverse<8>}};

}  // namespace ZN_REORDER_NS
}  // namespace detail
}  // namespace zenv
