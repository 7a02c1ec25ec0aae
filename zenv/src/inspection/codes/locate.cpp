// Candidates of codes.
//
// 1-D: blocks of strong gradient whose orientations are coherent (the bars),
// closed into regions per orientation, boxed in the regions' own
// orientation. Per block of kBlock x kBlock samples (the image's pixels, or
// for larger images every second pixel of every second row) the sums over
// them of a = gx^2, b = gy^2, c = gx gy (Sobel derivatives) give the
// structure tensor: the energy a + b, the coherence |(a - b) + 2ic| / (a + b)
// and the orientation arg((a - b) + 2ic) / 2 of the gradient.
//
// 2-D: from the image binarised for the symbology library: blocks of
// kBlock x kBlock pixels whose rows and columns both change often between
// black and white (modules in two directions), closed into regions, boxed
// along the axes (the library finds a symbol at any turn inside its box).

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

#include "inspection/codes/engine.h"

namespace zenv {
namespace codes {

namespace {

constexpr int kBlock = 8;
// Images above this many pixels are sampled at every second pixel and row.
constexpr std::int64_t kFullSizeLimit = 640 * 512;
// Orientation bins of 1-D blocks; a block joins the bins within one bin
// width of its orientation.
constexpr int kBins = 12;
// Mean squared gradient (Sobel units) below which a block is flat.
constexpr double kMinEnergy = 400;

struct BlockStats {
    std::int64_t a = 0, b = 0, c = 0;  // tensor sums
    bool in_mask = true;

    double energy() const { return double(a + b); }
    double coherence() const {
        const double e = energy();
        return e > 0 ? std::hypot(double(a - b), 2.0 * double(c)) / e : 0;
    }
    // Whether coherence() < bound (bound > 0): the squares decide where they
    // lie beyond a relative 1e-9 of each other (their rounding, and that of
    // hypot and the division, is below 1e-15), coherence() only nearer.
    bool coherence_below(double bound) const {
        const double e = energy();
        if (!(e > 0)) return true;
        const double x = double(a - b), y = 2.0 * double(c), q = x * x + y * y, t = bound * e, t2 = t * t;
        if (q < t2 * (1 - 1e-9)) return true;
        if (q > t2 * (1 + 1e-9)) return false;
        return coherence() < bound;
    }
    double angle() const { return 0.5 * std::atan2(2.0 * double(c), double(a - b)); }
};

struct Grid {
    int cols = 0, rows = 0;
    bool masked = false;  // whether the blocks' in_mask is set
    std::vector<BlockStats> blocks;
    // The rows the sums read and copies of their ends (block_stats).
    std::vector<const uchar*> rows_read;
    std::vector<uchar> edges;
};

// The rows a block row reads: the rows above and below its sampled rows
// and their own, rows[j] (the image's rows clamped) for j from the one
// above its first sampled row; the k-th sampled row's rows are
// rows[k STEP .. k STEP + 2].
template <int STEP>
constexpr int kRowsRead = (kBlock - 1) * STEP + 3;

// Sobel derivatives at a block row's samples, their products summed per
// block. A kernel reads the pixels from one before its first sample to one
// past its last (and for STEP 2 one more) at rows[j] + x; the caller gives
// it rows where these lie in the image, or copies with the image's edge
// pixels repeated beyond it (the borders replicated). Per row read, its
// differences across (right less left neighbour: hx) and sums across
// (1 2 1: hs), made once for the samples of the rows beside it; per
// sample, gx sums the first down its three rows (1 2 1) and gy differences
// the second (the row below less the row above).
// The derivatives are in 16 bits (|gx|, |gy| <= 1020), their squares and
// products summed in pairs into 32-bit lanes (2 * 8 * 1020^2 at most per
// lane over a block's rows), the lanes into the block's sums: integer sums,
// exact in any order.
#if defined(__SSE2__)
// hx and hs at one block's eight samples in 16-bit lanes.
template <int STEP>
inline void across8(const uchar* r, __m128i& hx, __m128i& hs) {
    __m128i m, c, p;
    if (STEP == 1) {
        const __m128i zero = _mm_setzero_si128();
        m = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(r - 1)), zero);
        c = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(r)), zero);
        p = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(r + 1)), zero);
    } else {
        // Sixteen pixels from the one before the first sample: the even
        // ones the left neighbours, the odd ones the samples; from the one
        // after it, the even ones the right neighbours.
        const __m128i low = _mm_set1_epi16(0x00ff), v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(r - 1));
        m = _mm_and_si128(v, low);
        c = _mm_srli_epi16(v, 8);
        p = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(r + 1)), low);
    }
    hx = _mm_sub_epi16(p, m);
    hs = _mm_add_epi16(_mm_add_epi16(m, p), _mm_add_epi16(c, c));
}

inline std::int64_t lanes_sum(const std::int32_t* t) { return std::int64_t(t[0]) + t[1] + t[2] + t[3]; }

// The sums of the block whose first sample is at x.
template <int STEP>
inline void block_sums8(const uchar* const* rows, std::ptrdiff_t x, BlockStats& out) {
    __m128i sa = _mm_setzero_si128(), sb = sa, sc = sa;
    __m128i x0, s0, x1, s1, x2, s2;
    across8<STEP>(rows[0] + x, x0, s0);
    if (STEP == 1) across8<STEP>(rows[1] + x, x1, s1);
    for (int k = 0; k < kBlock; ++k) {
        if (STEP == 2) across8<STEP>(rows[2 * k + 1] + x, x1, s1);
        across8<STEP>(rows[k * STEP + 2] + x, x2, s2);
        const __m128i gx = _mm_add_epi16(_mm_add_epi16(x0, x2), _mm_add_epi16(x1, x1));
        const __m128i gy = _mm_sub_epi16(s2, s0);
        sa = _mm_add_epi32(sa, _mm_madd_epi16(gx, gx));
        sb = _mm_add_epi32(sb, _mm_madd_epi16(gy, gy));
        sc = _mm_add_epi32(sc, _mm_madd_epi16(gx, gy));
        if (STEP == 1) {
            x0 = x1, s0 = s1;
            x1 = x2, s1 = s2;
        } else {
            x0 = x2, s0 = s2;
        }
    }
    alignas(16) std::int32_t t[12];
    _mm_store_si128(reinterpret_cast<__m128i*>(t), sa);
    _mm_store_si128(reinterpret_cast<__m128i*>(t + 4), sb);
    _mm_store_si128(reinterpret_cast<__m128i*>(t + 8), sc);
    out.a = lanes_sum(t);
    out.b = lanes_sum(t + 4);
    out.c = lanes_sum(t + 8);
}

// hx and hs at two blocks' sixteen samples with AVX2.
template <int STEP>
__attribute__((target("avx2"))) inline void across16(const uchar* r, __m256i& hx, __m256i& hs) {
    __m256i m, c, p;
    if (STEP == 1) {
        m = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(r - 1)));
        c = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(r)));
        p = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(r + 1)));
    } else {
        const __m256i low = _mm256_set1_epi16(0x00ff), v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(r - 1));
        m = _mm256_and_si256(v, low);
        c = _mm256_srli_epi16(v, 8);
        p = _mm256_and_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(r + 1)), low);
    }
    hx = _mm256_sub_epi16(p, m);
    hs = _mm256_add_epi16(_mm256_add_epi16(m, p), _mm256_add_epi16(c, c));
}

// The sums of two blocks from the one whose first sample is at x, each
// block's in its own half of the lanes, in every one of `block_rows` block
// rows down the image (block row by's rows from rows[by kBlock STEP]; out:
// the first block row's two, `cols` blocks a row): each row's differences
// and sums across made once for every block row that reads it.
template <int STEP>
__attribute__((target("avx2"))) void block_column16(const uchar* const* rows, std::ptrdiff_t x, int block_rows,
                                                    int cols, BlockStats* out) {
    __m256i x0, s0, x1, s1, x2, s2;
    // For STEP 1, u01: x0 + x1 (gx = x0 + 2 x1 + x2 = u01 + u12), kept
    // from one sample row to the next.
    __m256i u01 = _mm256_setzero_si256();
    across16<STEP>(rows[0] + x, x0, s0);
    if (STEP == 1) {
        across16<STEP>(rows[1] + x, x1, s1);
        u01 = _mm256_add_epi16(x0, x1);
    }
    for (int by = 0; by < block_rows; ++by, rows += kBlock * STEP, out += cols) {
        __m256i sa = _mm256_setzero_si256(), sb = sa, sc = sa;
        for (int k = 0; k < kBlock; ++k) {
            __m256i gx;
            if (STEP == 2) {
                across16<STEP>(rows[2 * k + 1] + x, x1, s1);
                across16<STEP>(rows[k * STEP + 2] + x, x2, s2);
                gx = _mm256_add_epi16(_mm256_add_epi16(x0, x2), _mm256_add_epi16(x1, x1));
            } else {
                across16<STEP>(rows[k * STEP + 2] + x, x2, s2);
                const __m256i u12 = _mm256_add_epi16(x1, x2);
                gx = _mm256_add_epi16(u01, u12);
                u01 = u12;
            }
            const __m256i gy = _mm256_sub_epi16(s2, s0);
            sa = _mm256_add_epi32(sa, _mm256_madd_epi16(gx, gx));
            sb = _mm256_add_epi32(sb, _mm256_madd_epi16(gy, gy));
            sc = _mm256_add_epi32(sc, _mm256_madd_epi16(gx, gy));
            // (The last row of a block row's samples is the next one's
            // first: rows[kBlock STEP], and for STEP 1 the one after.)
            if (STEP == 1) {
                x0 = x1, s0 = s1;
                x1 = x2, s1 = s2;
            } else {
                x0 = x2, s0 = s2;
            }
        }
        // Each half's four lanes of a, b and c added (in 32 bits: at most
        // 8 * 8 * 1020^2 in magnitude) into its first three.
        const __m256i ab = _mm256_hadd_epi32(sa, sb), cc = _mm256_hadd_epi32(sc, sc);
        alignas(32) std::int32_t t[8];
        _mm256_store_si256(reinterpret_cast<__m256i*>(t), _mm256_hadd_epi32(ab, cc));
        for (int j = 0; j < 2; ++j) {
            out[j].a = t[4 * j];
            out[j].b = t[4 * j + 1];
            out[j].c = t[4 * j + 2];
        }
    }
}
#else
// One block's sums sample by sample.
template <int STEP>
inline void block_sums8(const uchar* const* rows, std::ptrdiff_t x, BlockStats& out) {
    out.a = out.b = out.c = 0;
    for (int k = 0; k < kBlock; ++k) {
        const uchar *r0 = rows[k * STEP] + x, *r1 = rows[k * STEP + 1] + x, *r2 = rows[k * STEP + 2] + x;
        for (int i = 0; i < kBlock; ++i) {
            const int p = i * STEP;
            const int gx = (r0[p + 1] + 2 * r1[p + 1] + r2[p + 1]) - (r0[p - 1] + 2 * r1[p - 1] + r2[p - 1]);
            const int gy = (r2[p - 1] - r0[p - 1]) + 2 * (r2[p] - r0[p]) + (r2[p + 1] - r0[p + 1]);
            out.a += gx * gx;
            out.b += gy * gy;
            out.c += gx * gy;
        }
    }
}
#endif

// The rows the block rows read, and copies of their ends for the blocks
// whose pixels reach past the image's edges (`left`: pixels -1 .. 2 kBlock
// STEP, `right`: the same from `right_x`; rows[j] + x the pixel x): entry j
// the image's row j - 1 (clamped to the image), block row by's from entry
// by kBlock STEP.
struct BlockRows {
    const uchar* const* rows;
    const uchar* const* left;
    const uchar* const* right;
    int w = 0, right_x = 0;

    // The rows to read for the samples from pixel x over `extent` pixels,
    // and where x lies in them.
    const uchar* const* at(int x, int extent, std::ptrdiff_t& offset) const {
        if (x == 0) {
            offset = 0;
            return left;
        }
        if (x + extent > w - 1) {
            offset = x - right_x;
            return right;
        }
        offset = x;
        return rows;
    }
};

template <int STEP>
void block_grid_base(const BlockRows& all, int cols, int block_rows, BlockStats* out) {
    constexpr int span = kBlock * STEP;
    for (int by = 0; by < block_rows; ++by)
        for (int bx = 0; bx < cols; ++bx) {
            std::ptrdiff_t x;
            const uchar* const* rows = all.at(bx * span, span, x);
            block_sums8<STEP>(rows + by * span, x, out[std::size_t(by) * cols + bx]);
        }
}

#if defined(__SSE2__)
// Two block columns at a time down the image, the last one alone.
template <int STEP>
__attribute__((target("avx2"))) void block_grid_avx2(const BlockRows& all, int cols, int block_rows, BlockStats* out) {
    constexpr int span = kBlock * STEP;
    int bx = 0;
    for (; bx + 2 <= cols; bx += 2) {
        std::ptrdiff_t x;
        const uchar* const* rows = all.at(bx * span, 2 * span, x);
        block_column16<STEP>(rows, x, block_rows, cols, out + bx);
    }
    if (bx < cols) {
        std::ptrdiff_t x;
        const uchar* const* rows = all.at(bx * span, span, x);
        for (int by = 0; by < block_rows; ++by) block_sums8<STEP>(rows + by * span, x, out[std::size_t(by) * cols + bx]);
    }
}
#endif

// Where the processor has AVX2 (picked once per process; set_locate_avx2).
bool& locate_avx2() {
    static bool on = has_avx2();
    return on;
}

// The blocks sorted for the search: the energies (a + b) of those that do
// not show an orientation (no energy, or a coherence below 0.6, squared)
// into `others` in order, their count returned; the indices of those that
// count (showing one, in the mask where the grid has one, at least at
// `floor`) into `counting` in order, their count into n_counting. From
// block `from` of the n (sort_blocks_avx2 starts at the first).
std::size_t sort_blocks_base(const BlockStats* blocks, std::size_t n, bool masked, double floor,
                             std::uint64_t* others, std::uint32_t* counting, std::size_t& n_counting,
                             std::size_t from) {
    std::size_t n_others = 0;
    for (std::size_t i = from; i < n; ++i) {
        const BlockStats& s = blocks[i];
        const double energy = s.energy();
        const double d = double(s.a - s.b), c2 = 2.0 * double(s.c);
        const bool shows = energy > 0 && d * d + c2 * c2 >= 0.36 * energy * energy;
        others[n_others] = std::uint64_t(s.a + s.b);
        n_others += !shows;
        if (shows && (!masked || s.in_mask) && energy >= floor) counting[n_counting++] = std::uint32_t(i);
    }
    return n_others;
}

#if defined(__SSE2__)
// Integers below 2^51 in magnitude as doubles, exactly: added to 1.5 * 2^52
// as integers, that taken off as doubles.
__attribute__((target("avx2"))) inline __m256d exact_double(__m256i v) {
    const __m256i magic = _mm256_set1_epi64x(0x4338000000000000);
    return _mm256_sub_pd(_mm256_castsi256_pd(_mm256_add_epi64(v, magic)), _mm256_castsi256_pd(magic));
}

// Per set of four 64-bit lanes (bit j: lane j), the 32-bit lanes that
// gather them to the front, and their count.
struct LaneGather {
    std::int32_t index[16][8];
    std::uint8_t count[16];
};
constexpr LaneGather lane_gather() {
    LaneGather t{};
    for (int m = 0; m < 16; ++m) {
        int k = 0;
        for (int j = 0; j < 4; ++j)
            if (m >> j & 1) {
                t.index[m][2 * k] = 2 * j;
                t.index[m][2 * k + 1] = 2 * j + 1;
                ++k;
            }
        t.count[m] = std::uint8_t(k);
    }
    return t;
}
constexpr LaneGather kLaneGather = lane_gather();

// The same four blocks at a time with AVX2 (the blocks' sums, below 2^31 in
// magnitude, made doubles exactly; then the same operations in the same
// order), `others` written four at a time (it reaches three past n).
__attribute__((target("avx2"))) std::size_t sort_blocks_avx2(const BlockStats* blocks, std::size_t n, bool masked,
                                                            double floor, std::uint64_t* others,
                                                            std::uint32_t* counting, std::size_t& n_counting,
                                                            std::size_t) {
    static_assert(sizeof(BlockStats) == 32 && offsetof(BlockStats, b) == 8 && offsetof(BlockStats, c) == 16 &&
                      offsetof(BlockStats, in_mask) == 24,
                  "a block's sums in the first three of four 64-bit lanes, its mask in the fourth's first byte");
    const __m256d zero = _mm256_setzero_pd(), two = _mm256_set1_pd(2.0), share = _mm256_set1_pd(0.36),
                  least = _mm256_set1_pd(floor);
    const __m256i low_byte = _mm256_set1_epi64x(0xff);
    std::size_t i = 0, n_others = 0;
    for (; i + 4 <= n; i += 4) {
        const __m256i* at = reinterpret_cast<const __m256i*>(blocks + i);
        // (a b c m) of four blocks into a, b, c and m of each.
        const __m256i r0 = _mm256_loadu_si256(at), r1 = _mm256_loadu_si256(at + 1), r2 = _mm256_loadu_si256(at + 2),
                      r3 = _mm256_loadu_si256(at + 3);
        const __m256i ac01 = _mm256_unpacklo_epi64(r0, r1), bm01 = _mm256_unpackhi_epi64(r0, r1);
        const __m256i ac23 = _mm256_unpacklo_epi64(r2, r3), bm23 = _mm256_unpackhi_epi64(r2, r3);
        const __m256i a = _mm256_permute2x128_si256(ac01, ac23, 0x20), c = _mm256_permute2x128_si256(ac01, ac23, 0x31);
        const __m256i b = _mm256_permute2x128_si256(bm01, bm23, 0x20);
        const __m256i e = _mm256_add_epi64(a, b);
        const __m256d energy = exact_double(e), d = exact_double(_mm256_sub_epi64(a, b));
        const __m256d c2 = _mm256_mul_pd(two, exact_double(c));
        const __m256d q = _mm256_add_pd(_mm256_mul_pd(d, d), _mm256_mul_pd(c2, c2));
        const __m256d t = _mm256_mul_pd(_mm256_mul_pd(share, energy), energy);
        const int shows = _mm256_movemask_pd(
            _mm256_and_pd(_mm256_cmp_pd(energy, zero, _CMP_GT_OQ), _mm256_cmp_pd(q, t, _CMP_GE_OQ)));
        // The energies of the blocks that do not show one, to the front.
        const int rest = ~shows & 15;
        const __m256i gather = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(kLaneGather.index[rest]));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(others + n_others), _mm256_permutevar8x32_epi32(e, gather));
        n_others += kLaneGather.count[rest];
        int counts = shows & _mm256_movemask_pd(_mm256_cmp_pd(energy, least, _CMP_GE_OQ));
        if (masked) {
            const __m256i m = _mm256_and_si256(_mm256_permute2x128_si256(bm01, bm23, 0x31), low_byte);
            counts &= ~_mm256_movemask_pd(_mm256_castsi256_pd(_mm256_cmpeq_epi64(m, _mm256_setzero_si256())));
        }
        for (; counts; counts &= counts - 1) counting[n_counting++] = std::uint32_t(i + unsigned(__builtin_ctz(unsigned(counts))));
    }
    return n_others + sort_blocks_base(blocks, n, masked, floor, others + n_others, counting, n_counting, i);
}
#endif

// Pixels x - 1 .. x + R of a row of w pixels into dst, the row's end
// pixels repeated beyond it (x + R <= w: only the first and the last may
// lie outside).
template <int R>
inline void edge_copy(const uchar* row, int w, int x, uchar* dst) {
    dst[0] = row[std::max(0, x - 1)];
    std::memcpy(dst + 1, row + x, R);
    dst[R + 1] = row[std::min(w - 1, x + R)];
}

// Sobel derivatives of the 8-bit image at every STEP-th pixel of every
// STEP-th row (the borders replicated), summed per block of kBlock x kBlock
// samples. One pass over the image, no derivative images, integer sums
// exact.
template <int STEP>
void block_stats(const Mat& gray, const Mat& mask, Grid& g) {
    g.masked = !mask.empty();
    constexpr int span = kBlock * STEP, reach = 2 * span, rows_read = kRowsRead<STEP>;
    g.cols = gray.cols / span;
    g.rows = gray.rows / span;
    g.blocks.resize(std::size_t(g.cols) * g.rows);
    const int w = gray.cols;
    BlockRows all;
    all.w = w;
    all.right_x = g.cols * span - reach;
    // The rows read, and the copies at the image's left and right edges:
    // pixels -1 .. reach (reach + 2 of them) of each.
    const std::size_t n = std::size_t(g.rows - 1) * span + rows_read;
    g.rows_read.resize(3 * n);
    g.edges.resize(2 * n * (reach + 2));
    const uchar** rows = g.rows_read.data();
    for (std::size_t j = 0; j < n; ++j) {
        rows[j] = gray.ptr(std::min(gray.rows - 1, std::max(0, int(j) - 1)));
        uchar* left = &g.edges[2 * j * (reach + 2)];
        uchar* right = left + (reach + 2);
        edge_copy<reach>(rows[j], w, 0, left);
        edge_copy<reach>(rows[j], w, all.right_x, right);
        rows[n + j] = left + 1;
        rows[2 * n + j] = right + 1;
    }
    all.rows = rows;
    all.left = rows + n;
    all.right = rows + 2 * n;
#if defined(__SSE2__)
    (locate_avx2() ? block_grid_avx2<STEP> : block_grid_base<STEP>)(all, g.cols, g.rows, g.blocks.data());
#else
    block_grid_base<STEP>(all, g.cols, g.rows, g.blocks.data());
#endif
    if (!mask.empty())
        for (int by = 0; by < g.rows; ++by)
            for (int bx = 0; bx < g.cols; ++bx) {
                const int mx = std::min(mask.cols - 1, bx * span + span / 2);
                const int my = std::min(mask.rows - 1, by * span + span / 2);
                g.blocks[std::size_t(by) * g.cols + bx].in_mask = mask.ptr(my)[mx] != 0;
            }
}

// The k-th smallest of the values (k < their count), eight bits at a time
// from the top: the values that share the bits so far are counted by their
// next eight and cut to those where the k-th lies. `bits`: the values are
// below 2^bits (the first eight counted are the top ones of these; the
// last eight may repeat bits all the rest share). The values are
// reordered.
std::uint64_t kth_smallest(std::uint64_t* values, std::size_t n, std::size_t k, int bits) {
    for (int shift = std::max(0, bits - 8), last = 0; !last && n > 1; shift = std::max(0, shift - 8)) {
        last = shift == 0;
        std::size_t count[256] = {};
        for (std::size_t i = 0; i < n; ++i) ++count[(values[i] >> shift) & 255];
        unsigned byte = 0;
        while (k >= count[byte]) k -= count[byte++];
        std::size_t kept = 0;
        for (std::size_t i = 0; i < n; ++i) {
            const std::uint64_t v = values[i];
            values[kept] = v;
            kept += ((v >> shift) & 255) == byte;
        }
        n = kept;
    }
    return values[0];
}

// The k-th smallest of the values (k < their count, the values below
// 2^51), counted by a scale first: by the exponent and the top three bits
// of the value plus 8 as a double (exact): steps of one value below 8, eight
// steps to a power of two above. The k-th is the value of its step where
// that holds one, else that step's values, less its first, go to
// kth_smallest. The values are reordered.
// Step s: the values v with v + 8 in [(8 + s % 8) << s / 8, (9 + s % 8) << s / 8).
inline std::size_t scale_step(std::uint64_t v) {
    std::uint64_t bits;
    const double d = double(std::int64_t(v + 8));
    std::memcpy(&bits, &d, 8);
    return std::size_t((bits >> 49) - 1026 * 8);
}
constexpr int kScaleSteps = 61 * 8;

// The step where the k-th lies by the counts, its first value and its
// span (a power of two), k made the k-th's place in it.
inline void step_of(const std::uint32_t* count, std::size_t& k, std::uint64_t& first, int& shift) {
    std::size_t s = 0;
    while (k >= count[s]) k -= count[s++];
    shift = int(s / 8);
    first = (std::uint64_t(8 + s % 8) << shift) - 8;
}

std::uint64_t kth_smallest_scaled(std::uint64_t* values, std::size_t n, std::size_t k) {
    std::uint32_t count[kScaleSteps] = {};
    for (std::size_t i = 0; i < n; ++i) ++count[scale_step(values[i])];
    std::uint64_t first;
    int shift;
    step_of(count, k, first, shift);
    const std::uint64_t span = std::uint64_t(1) << shift;
    if (span == 1) return first;
    std::size_t kept = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint64_t v = values[i] - first;
        values[kept] = v;
        kept += v < span;
    }
    return first + kth_smallest(values, kept, k, shift);
}

#if defined(__SSE2__)
// The same with AVX2, four values at a time: their steps from the doubles
// exact_double makes (plus 8: still exact), the step's values gathered to
// the front (their order does not matter to kth_smallest).
__attribute__((target("avx2"))) std::uint64_t kth_smallest_scaled_avx2(std::uint64_t* values, std::size_t n,
                                                                      std::size_t k) {
    std::uint32_t count[kScaleSteps] = {};
    const __m256d eight = _mm256_set1_pd(8.0);
    std::size_t i = 0;
    for (; i + 4 <= n; i += 4) {
        const __m256d v = _mm256_add_pd(exact_double(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(values + i))), eight);
        alignas(32) std::uint64_t steps[4];
        _mm256_store_si256(reinterpret_cast<__m256i*>(steps), _mm256_srli_epi64(_mm256_castpd_si256(v), 49));
        for (int j = 0; j < 4; ++j) ++count[steps[j] - 1026 * 8];
    }
    for (; i < n; ++i) ++count[scale_step(values[i])];
    std::uint64_t first;
    int shift;
    step_of(count, k, first, shift);
    const std::uint64_t span = std::uint64_t(1) << shift;
    if (span == 1) return first;
    // The values less first in [0, span) (as signed: the values are below 2^51).
    const __m256i base = _mm256_set1_epi64x(std::int64_t(first)), limit = _mm256_set1_epi64x(std::int64_t(span)),
                  zero = _mm256_setzero_si256();
    std::size_t kept = 0;
    for (i = 0; i + 4 <= n; i += 4) {
        const __m256i v = _mm256_sub_epi64(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(values + i)), base);
        const int in = _mm256_movemask_pd(
            _mm256_castsi256_pd(_mm256_andnot_si256(_mm256_cmpgt_epi64(zero, v), _mm256_cmpgt_epi64(limit, v))));
        const __m256i gather = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(kLaneGather.index[in]));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(values + kept), _mm256_permutevar8x32_epi32(v, gather));
        kept += kLaneGather.count[in];
    }
    for (; i < n; ++i) {
        const std::uint64_t v = values[i] - first;
        values[kept] = v;
        kept += v < span;
    }
    return first + kth_smallest(values, kept, k, shift);
}
#endif

double wrap_pi(double a) {
    while (a < 0) a += M_PI;
    while (a >= M_PI) a -= M_PI;
    return a;
}

// The half bin of a block's orientation (0 .. 2 kBins - 1: bin h / 2, the
// lower half where h is even) from its tensor vector (x, y) = (a - b, 2c),
// not (0, 0), without the arc tangent: the orientation is half the vector's
// angle, so half bin h is the sector of the vector's angle between the edges
// at h and h + 1 times 15 degrees. The octant from the signs and the
// magnitudes, the sector in it against the tangents of 15 and 30 degrees;
// then the vector held against the sector's two edges: -1 where it lies
// within 1e-9 radians of either (or the sector is wrong there), where the
// rounding of the arc tangent and of the division by the bin width may put
// it beside (the caller takes the orientation's own way there). Elsewhere
// the same half bin as that way, whose errors are below 1e-14 radians:
// the edges' cross products with the vector are off by 1e-15 of |x| + |y|
// (integer components below 2^53, the edges' directions to 1e-16).
struct SectorEdges {
    double c[2 * kBins + 1], s[2 * kBins + 1];
    SectorEdges() {
        for (int h = 0; h <= 2 * kBins; ++h) {
            c[h] = std::cos(h * M_PI / kBins);
            s[h] = std::sin(h * M_PI / kBins);
        }
    }
};
const SectorEdges kSectorEdges;

inline int half_bin(double x, double y) {
    static_assert(kBins == 12, "sectors of 15 degrees");
    constexpr double kTan15 = 0.2679491924311227, kTan30 = 0.5773502691896258;
    const double ax = std::fabs(x), ay = std::fabs(y);
    const double lo = std::min(ax, ay), hi = std::max(ax, ay);
    const int in_octant = (lo >= kTan15 * hi) + (lo >= kTan30 * hi);
    int h = ay > ax ? 5 - in_octant : in_octant;  // in the first quadrant
    if (x < 0) h = 11 - h;
    if (y < 0) h = 23 - h;
    const double margin = 1e-9 * (ax + ay);
    const SectorEdges& e = kSectorEdges;
    if (e.c[h] * y - e.s[h] * x < margin || e.s[h + 1] * x - e.c[h + 1] * y < margin) return -1;
    return h;
}

// A mask over a rectangle of the block grid: (ox, oy) its first block,
// `edge` which of its sides (left, top, right, bottom bits) are the grid's.
struct Marks {
    int cols = 0, rows = 0, ox = 0, oy = 0, edge = 15;
    std::vector<uchar> v;
    Marks() = default;
    Marks(int c, int r) : cols(c), rows(r), v(std::size_t(c) * r, 0) {}
};

// Bytes [from, to) of a frame row, sixteen (then eight) at a time while
// they remain: dst[x] = f(a[x], b[x], c[x]) for a bitwise f, which works on
// vectors and words of bytes as on bytes.
template <typename F>
inline void bytes3(const uchar* a, const uchar* b, const uchar* c, uchar* dst, int from, int to, const F& f) {
    int x = from;
#if defined(__SSE2__)
    for (; x + 16 <= to; x += 16) {
        const __m128i r = f(_mm_loadu_si128(reinterpret_cast<const __m128i*>(a + x)),
                            _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + x)),
                            _mm_loadu_si128(reinterpret_cast<const __m128i*>(c + x)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + x), r);
    }
#endif
    for (; x + 8 <= to; x += 8) {
        std::uint64_t wa, wb, wc;
        std::memcpy(&wa, a + x, 8);
        std::memcpy(&wb, b + x, 8);
        std::memcpy(&wc, c + x, 8);
        const std::uint64_t r = f(wa, wb, wc);
        std::memcpy(dst + x, &r, 8);
    }
    for (; x < to; ++x) dst[x] = uchar(f(std::uint64_t(a[x]), std::uint64_t(b[x]), std::uint64_t(c[x])));
}

// dst[x] = 1 where src[x] is marked, else 0; sixteen at a time while
// sixteen remain.
void marked_row(const uchar* src, uchar* dst, int w) {
    int x = 0;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128(), one = _mm_set1_epi8(1);
    for (; x + 16 <= w; x += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + x));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + x), _mm_andnot_si128(_mm_cmpeq_epi8(v, zero), one));
    }
#endif
    for (; x < w; ++x) dst[x] = uchar(src[x] != 0);
}

// A row of the closing: a marked block keeps its mark; another is 2 where
// the eroded rows above, at and below it (0 or 1 each) are all 1. Sixteen
// at a time while sixteen remain.
void closed_row(const uchar* src, const uchar* up, const uchar* mid, const uchar* down, uchar* dst, int w) {
    int x = 0;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    const auto load = [](const uchar* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); };
    for (; x + 16 <= w; x += 16) {
        const __m128i v = load(src + x);
        const __m128i e = _mm_and_si128(_mm_and_si128(load(up + x), load(mid + x)), load(down + x));
        const __m128i unmarked = _mm_cmpeq_epi8(v, zero);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + x),
                         _mm_or_si128(_mm_andnot_si128(unmarked, v), _mm_and_si128(unmarked, _mm_add_epi8(e, e))));
    }
#endif
    for (; x < w; ++x) dst[x] = src[x] ? src[x] : uchar(2 * (up[x] & mid[x] & down[x]));
}

// Closes the marks by a 3 x 3 square (1: a marked block, 2: one the closing
// added), separably; beyond the grid counts as grown, so that a region at
// its border is not eroded away (beyond a rectangle's other sides, nothing
// is marked).
Marks close3(const Marks& m) {
    // In frames one block wider on every side: zero for the dilation, the
    // sides' rule for the erosion; each pass branch-free over the inside.
    const int w = m.cols, h = m.rows, fw = w + 2;
    const uchar left = (m.edge & 1) ? 1 : 0, top = (m.edge & 2) ? 1 : 0, right = (m.edge & 4) ? 1 : 0,
                bottom = (m.edge & 8) ? 1 : 0;
    const std::size_t frame = std::size_t(fw) * (h + 2);
    // Kept per thread between calls (every 2-D search closes one),
    // held by locals meanwhile (no lookup of the thread's copy per access).
    thread_local std::vector<uchar> kept_a, kept_b;
    std::vector<uchar> a, b;
    a.swap(kept_a);
    b.swap(kept_b);
    a.assign(frame, 0);
    b.assign(frame, 0);
    for (int y = 0; y < h; ++y) marked_row(&m.v[std::size_t(y) * w], &a[std::size_t(y + 1) * fw + 1], w);
    const auto any = [](auto p, auto q, auto r) { return p | q | r; };
    const auto all = [](auto p, auto q, auto r) { return p & q & r; };
    // Dilation along rows (a into b), then along columns (b into a).
    for (int y = 1; y <= h; ++y) {
        const uchar* src = &a[std::size_t(y) * fw];
        bytes3(src - 1, src, src + 1, &b[std::size_t(y) * fw], 1, w + 1, any);
    }
    for (int y = 1; y <= h; ++y) {
        uchar* dst = &a[std::size_t(y) * fw];
        bytes3(&b[std::size_t(y - 1) * fw], &b[std::size_t(y) * fw], &b[std::size_t(y + 1) * fw], dst, 1, w + 1, any);
        dst[0] = left;
        dst[w + 1] = right;
    }
    // Erosion likewise: along rows (a into b), then along columns.
    for (int y = 1; y <= h; ++y) {
        const uchar* src = &a[std::size_t(y) * fw];
        bytes3(src - 1, src, src + 1, &b[std::size_t(y) * fw], 1, w + 1, all);
    }
    std::fill(b.begin(), b.begin() + fw, top);
    std::fill(b.end() - fw, b.end(), bottom);
    Marks out(w, h);
    out.ox = m.ox;
    out.oy = m.oy;
    out.edge = m.edge;
    for (int y = 0; y < h; ++y)
        closed_row(&m.v[std::size_t(y) * w], &b[std::size_t(y) * fw + 1], &b[std::size_t(y + 1) * fw + 1],
                   &b[std::size_t(y + 2) * fw + 1], &out.v[std::size_t(y) * w], w);
    kept_a.swap(a);
    kept_b.swap(b);
    return out;
}

// Marks over the blocks [x0, x1] x [y0, y1] of a grid of cols x rows and
// one block more on each side (within the grid) into m, their values left
// for the caller to write.
void marks_around(int x0, int y0, int x1, int y1, int cols, int rows, Marks& m) {
    x0 = std::max(0, x0 - 1);
    y0 = std::max(0, y0 - 1);
    x1 = std::min(cols - 1, x1 + 1);
    y1 = std::min(rows - 1, y1 + 1);
    m.cols = x1 - x0 + 1;
    m.rows = y1 - y0 + 1;
    m.v.resize(std::size_t(m.cols) * m.rows);
    m.ox = x0;
    m.oy = y0;
    m.edge = (x0 == 0 ? 1 : 0) | (y0 == 0 ? 2 : 0) | (x1 == cols - 1 ? 4 : 0) | (y1 == rows - 1 ? 8 : 0);
}

// Closes one orientation bin's blocks as close3 closes them over the
// rectangle around them (there the same: the closing leaves nothing two
// blocks or more from a mark, and beyond the grid counts as grown; outside
// it nothing), as bits: block x of a row is bit x % 64 of the row's word
// x / 64, `words` a row, the bits past the grid's `cols` columns clear.
// `own` and `marked` hold the grid's rows top .. top + n - 1 (the bin's
// blocks and the closed marks, these included), the rows outside them
// having none of the bin's blocks nor any within a block of them; `at_top`
// and `at_bottom` tell whether these are the grid's first and last. `work`:
// 2 n words.
// W: the words a row where fixed (1 or 2: grids up to 128 blocks wide),
// else 0.
template <int W>
void close3_bits(const std::uint64_t* own, int cols, int row_words, int n, bool at_top, bool at_bottom,
                 std::uint64_t* marked, std::uint64_t* work) {
    const int words = W ? W : row_words;
    constexpr std::uint64_t kAll = ~std::uint64_t(0);
    const std::uint64_t last = cols % 64 ? (std::uint64_t(1) << (cols % 64)) - 1 : kAll;  // the last word's columns
    const std::uint64_t past_last = std::uint64_t(1) << ((cols - 1) % 64);  // the last column's bit
    std::uint64_t *h = work, *r = work + std::size_t(n) * words;
    // Dilation along the rows (nothing beyond the grid), then down the columns.
    for (int y = 0; y < n; ++y) {
        const std::uint64_t* v = own + std::size_t(y) * words;
        std::uint64_t* d = h + std::size_t(y) * words;
        for (int i = 0; i < words; ++i) {
            const std::uint64_t left = v[i] << 1 | (i > 0 ? v[i - 1] >> 63 : 0);
            const std::uint64_t right = v[i] >> 1 | (i + 1 < words ? v[i + 1] << 63 : 0);
            d[i] = v[i] | left | right;
        }
        d[words - 1] &= last;
    }
    // Into `marked` for now; then eroded along the rows into r (the grid's
    // sides count as grown).
    for (int y = 0; y < n; ++y)
        for (int i = 0; i < words; ++i) {
            const std::size_t at = std::size_t(y) * words + std::size_t(i);
            marked[at] = h[at] | (y > 0 ? h[at - std::size_t(words)] : 0) | (y + 1 < n ? h[at + std::size_t(words)] : 0);
        }
    for (int y = 0; y < n; ++y) {
        const std::uint64_t* d = marked + std::size_t(y) * words;
        std::uint64_t* e = r + std::size_t(y) * words;
        for (int i = 0; i < words; ++i) {
            const std::uint64_t left = d[i] << 1 | (i > 0 ? d[i - 1] >> 63 : 1);
            const std::uint64_t right = d[i] >> 1 | (i + 1 < words ? d[i + 1] << 63 : past_last);
            e[i] = d[i] & left & right;
        }
    }
    // Down the columns (the rows beyond the grid grown, the grid's other
    // rows without marks), with the bin's own blocks.
    const std::uint64_t above = at_top ? kAll : 0, below = at_bottom ? kAll : 0;
    for (int y = 0; y < n; ++y)
        for (int i = 0; i < words; ++i) {
            const std::size_t at = std::size_t(y) * words + std::size_t(i);
            marked[at] = (r[at] & (y > 0 ? r[at - std::size_t(words)] : above) &
                          (y + 1 < n ? r[at + std::size_t(words)] : below)) |
                         own[at];
        }
}

// The 8-connected regions of the closed marks; for each, the tensor sums of
// its own marked blocks, and its blocks as runs along the grid's rows
// (runs[first, end) of the regions' list).
struct BlockRun {
    int y, x0, x1;  // blocks [x0, x1) of the grid's row y
};
struct Region {
    BlockStats sum;
    int count = 0;
    std::size_t first = 0, end = 0;
};
struct Regions {
    std::vector<Region> list;
    std::vector<BlockRun> runs;  // each region's together, in raster order
};

// The first byte of row[x, w) that is set (or clear), or w: eight bytes at
// a time while eight remain (marks are mostly long stretches of one kind).
inline int next_set(const uchar* row, int x, int w) {
    for (; x + 8 <= w; x += 8) {
        std::uint64_t v;
        std::memcpy(&v, row + x, 8);
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
        if (v) return x + __builtin_ctzll(v) / 8;  // the first byte set
#else
        if (v) break;
#endif
    }
    while (x < w && !row[x]) ++x;
    return x;
}

inline int next_clear(const uchar* row, int x, int w) {
    constexpr std::uint64_t kOnes = 0x0101010101010101ull, kHighs = 0x8080808080808080ull;
    for (; x + 8 <= w; x += 8) {
        std::uint64_t v;
        std::memcpy(&v, row + x, 8);
        // A zero byte among them: the lowest byte flagged is the first
        // (a byte above a zero one may be flagged too).
        const std::uint64_t zero = (v - kOnes) & ~v & kHighs;
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
        if (zero) return x + __builtin_ctzll(zero) / 8;
#else
        if (zero) break;
#endif
    }
    while (x < w && row[x]) ++x;
    return x;
}

// Marks as bytes (1: a region's own block, 2: one the closing added): each
// row's runs of marks in order, and the own blocks of a run.
struct ByteRows {
    const Marks& m;
    int rows() const { return m.rows; }
    int ox() const { return m.ox; }
    int oy() const { return m.oy; }
    template <typename F>
    void runs(int y, const F& f) const {
        const int w = m.cols;
        const uchar* row = m.v.data() + std::size_t(y) * w;
        for (int x = next_set(row, 0, w); x < w; x = next_set(row, x, w)) {
            const int x0 = x;
            x = next_clear(row, x, w);
            f(x0, x);
        }
    }
    template <typename F>
    void own(int y, int x0, int x1, const F& f) const {
        const uchar* row = m.v.data() + std::size_t(y) * m.cols;
        for (int x = x0; x < x1; ++x)
            if (row[x] == 1) f(x);
    }
};

// Marks as bits over rows of the grid from `first_row` (block x of a row:
// bit x % 64 of its word x / 64, `words` a row, the bits past the grid's
// columns clear): `marked` the marks, `owned` a region's own blocks among
// them. Runs by the words' first set and clear bits. W: the words a row
// where fixed, else 0.
template <int W>
struct BitRows {
    const std::uint64_t *marked, *owned;
    int row_words, n_rows, first_row;
    static_assert(W >= 0, "words a row");
    int rows() const { return n_rows; }
    int ox() const { return 0; }
    int oy() const { return first_row; }
    template <typename F>
    void runs(int y, const F& f) const {
        const int words = W ? W : row_words;
        const std::uint64_t* row = marked + std::size_t(y) * words;
        int i = 0;
        std::uint64_t v = row[0];  // the bits of word i not taken yet
        for (;;) {
            while (!v) {
                if (++i == words) return;
                v = row[i];
            }
            const int x0 = i * 64 + __builtin_ctzll(v);
            // The run's end: the first clear bit past its start.
            std::uint64_t clear = ~row[i] & (~std::uint64_t(0) << (x0 & 63));
            while (!clear) {
                if (++i == words) break;
                clear = ~row[i];
            }
            if (i == words) {
                f(x0, words * 64);
                return;
            }
            const int x1 = i * 64 + __builtin_ctzll(clear);
            f(x0, x1);
            v = row[i] & (~std::uint64_t(0) << (x1 & 63));
        }
    }
    template <typename F>
    void own(int y, int x0, int x1, const F& f) const {
        const int words = W ? W : row_words;
        const std::uint64_t* row = owned + std::size_t(y) * words;
        for (int i = x0 >> 6; i * 64 < x1; ++i) {
            std::uint64_t v = row[i];
            if (i == x0 >> 6) v &= ~std::uint64_t(0) << (x0 & 63);
            if ((i + 1) * 64 > x1) v &= ~std::uint64_t(0) >> (63 - ((x1 - 1) & 63));
            for (; v; v &= v - 1) f(i * 64 + __builtin_ctzll(v));
        }
    }
};

// The regions of the marks of `rows` (ByteRows or BitRows). `add(i, sum)`
// adds the sums of the grid's block i (row-major, `gcols` blocks a row) to
// `sum`. Into `regions` (its lists' storage reused).
template <typename Rows, typename Add>
void regions_of(const Rows& marks, int gcols, const Add& add, Regions& regions) {
    std::vector<Region>& out = regions.list;
    out.clear();
    // The runs of marked blocks along each row, joined to the runs of the
    // row above that touch them (diagonally too) by a union-find whose root
    // is a region's first run (in raster order, where its first block lies).
    const int h = marks.rows();
    struct Run {
        int y, x0, x1;  // marks [x0, x1) of row y
    };
    // Kept per thread between calls, held by locals meanwhile (as close3's).
    thread_local std::vector<Run> kept_runs;
    thread_local std::vector<int> kept_parent;
    std::vector<Run> runs;
    std::vector<int> parent;
    runs.swap(kept_runs);
    parent.swap(kept_parent);
    runs.clear();
    parent.clear();
    const auto root = [&parent](int i) {
        while (parent[std::size_t(i)] != i) {
            parent[std::size_t(i)] = parent[std::size_t(parent[std::size_t(i)])];
            i = parent[std::size_t(i)];
        }
        return i;
    };
    std::size_t above = 0, above_end = 0;  // the runs of the row above
    for (int y = 0; y < h; ++y) {
        const std::size_t first = runs.size();
        marks.runs(y, [&](int x0, int x) {
            const int id = int(runs.size());
            runs.push_back(Run{y, x0, x});
            parent.push_back(id);
            // Runs above from x0 - 1 to x (inclusive) touch this one.
            while (above < above_end && runs[above].x1 < x0) ++above;
            for (std::size_t k = above; k < above_end && runs[k].x0 <= x; ++k) {
                const int a = root(int(k)), b = root(id);
                if (a != b) parent[std::size_t(std::max(a, b))] = std::min(a, b);
            }
            // The last run above that reaches past this one may touch the next.
            while (above < above_end && runs[above].x1 < x) ++above;
        });
        above = first;
        above_end = runs.size();
    }
    // Regions in the order of their first runs; each run's blocks in order
    // (slot: a root run's region, then each run's).
    thread_local std::vector<int> kept_slot;
    std::vector<int> slot;
    slot.swap(kept_slot);
    slot.assign(runs.size(), -1);
    const int ox = marks.ox(), oy = marks.oy();
    for (std::size_t i = 0; i < runs.size(); ++i) {
        const int r0 = root(int(i));
        if (slot[std::size_t(r0)] < 0) {
            slot[std::size_t(r0)] = int(out.size());
            out.emplace_back();
        }
        const int k = slot[std::size_t(r0)];
        Region& r = out[std::size_t(k)];
        const Run& run = runs[i];
        marks.own(run.y, run.x0, run.x1, [&](int x) {
            add(std::size_t(run.y + oy) * gcols + x + ox, r.sum);
            ++r.count;
        });
        ++r.end;  // counting its runs for now
        slot[i] = k;
    }
    // Each region's runs together, in the grid's places.
    std::size_t at = 0;
    for (Region& r : out) {
        r.first = at;
        at += r.end;
        r.end = r.first;
    }
    regions.runs.resize(runs.size());
    for (std::size_t i = 0; i < runs.size(); ++i) {
        Region& r = out[std::size_t(slot[i])];
        regions.runs[r.end++] = BlockRun{runs[i].y + oy, runs[i].x0 + ox, runs[i].x1 + ox};
    }
    out.erase(std::remove_if(out.begin(), out.end(), [](const Region& r) { return r.count == 0; }), out.end());
    kept_runs.swap(runs);
    kept_parent.swap(parent);
    kept_slot.swap(slot);
}

// The box of a region's blocks in the frame of `angle`, in image pixels.
Box box_of(const Regions& all, const Region& r, double angle, double block_px) {
    const double c = std::cos(angle), s = std::sin(angle);
    // A block's corners project onto u = x c + y s over its own u plus the
    // spans of the corner offsets (0 or 1 block each way).
    const double ulo = std::min(0.0, c) + std::min(0.0, s), uhi = std::max(0.0, c) + std::max(0.0, s);
    const double vlo = std::min(0.0, -s) + std::min(0.0, c), vhi = std::max(0.0, -s) + std::max(0.0, c);
    double umin = HUGE_VAL, umax = -HUGE_VAL, vmin = HUGE_VAL, vmax = -HUGE_VAL;
    for (std::size_t k = r.first; k < r.end; ++k) {
        // Along a run u and v change monotonically (as rounded too): its
        // end blocks hold its extremes.
        const int y = all.runs[k].y;
        for (const int x : {all.runs[k].x0, all.runs[k].x1 - 1}) {
            const double u = x * c + y * s, v = -x * s + y * c;
            umin = std::min(umin, u + ulo);
            umax = std::max(umax, u + uhi);
            vmin = std::min(vmin, v + vlo);
            vmax = std::max(vmax, v + vhi);
        }
    }
    umin *= block_px;
    umax *= block_px;
    vmin *= block_px;
    vmax *= block_px;
    Box b;
    const double um = 0.5 * (umin + umax), vm = 0.5 * (vmin + vmax);
    // Pixel centres are integers: block edges lie half a pixel before them.
    b.cx = um * c - vm * s - 0.5;
    b.cy = um * s + vm * c - 0.5;
    b.length = umax - umin;
    b.across = vmax - vmin;
    b.angle = angle;
    return b;
}

// Whether (x, y) lies inside the box, of direction (c, s) = (cos, sin) of
// its angle.
bool inside(const Box& b, double c, double s, double x, double y) {
    const double u = c * (x - b.cx) + s * (y - b.cy), v = -s * (x - b.cx) + c * (y - b.cy);
    return std::fabs(u) <= 0.5 * b.length && std::fabs(v) <= 0.5 * b.across;
}

// Whether std::hypot(dx, dy) < r (r well above the smallest normal): the
// squares decide where they lie beyond a relative 1e-9 of each other (their
// rounding, and hypot's, is below 1e-15), hypot only nearer.
inline bool nearer_than(double dx, double dy, double r) {
    const double q = dx * dx + dy * dy, r2 = r * r;
    if (q < r2 * (1 - 1e-9)) return true;
    if (q > r2 * (1 + 1e-9)) return false;
    return std::hypot(dx, dy) < r;
}

// Strongest first; a candidate whose centre lies in a stronger one's box, or
// within a third of their sizes of its centre, is that one.
void sort_and_merge(std::vector<Candidate>& found) {
    std::stable_sort(found.begin(), found.end(),
                     [](const Candidate& p, const Candidate& q) { return p.strength > q.strength; });
    std::vector<Candidate> kept;
    // The kept ones' directions.
    std::vector<std::array<double, 2>> turns;
    for (const Candidate& c : found) {
        bool same = false;
        for (std::size_t j = 0; j < kept.size(); ++j) {
            const Candidate& k = kept[j];
            if (inside(k.box, turns[j][0], turns[j][1], c.box.cx, c.box.cy) ||
                nearer_than(c.box.cx - k.box.cx, c.box.cy - k.box.cy,
                            0.35 * std::min(std::max(k.box.length, k.box.across), std::max(c.box.length, c.box.across)))) {
                same = true;
                break;
            }
        }
        if (!same) {
            kept.push_back(c);
            turns.push_back({{std::cos(c.box.angle), std::sin(c.box.angle)}});
        }
    }
    found.swap(kept);
}

}  // namespace

void set_locate_avx2(bool on) { locate_avx2() = on && has_avx2(); }

std::vector<Candidate> locate_linear(const Mat& gray, const Mat& mask, int* structure, BlockActivity* activity) {
    std::vector<Candidate> found;
    if (structure) *structure = 0;
    if (activity) *activity = BlockActivity();
    if (gray.empty()) return found;
    // Larger images are sampled at every second pixel and row.
    const int step = std::int64_t(gray.cols) * gray.rows > kFullSizeLimit ? 2 : 1;
    // Too small to search: nothing ruled out.
    if (gray.cols < 2 * kBlock * step || gray.rows < 2 * kBlock * step) {
        if (structure) *structure = kRowsAxis | kColumnsAxis;
        return found;
    }
    // The grid and the lists below are kept per thread between calls.
    struct LinearScratch {
        Grid grid;
        // The energies of the blocks that are not coherent (as the integer
        // sums whose order they keep).
        std::vector<std::uint64_t> others;
        // The blocks that count (sort_blocks).
        std::vector<std::uint32_t> counting;
        // The blocks that may count: coherent, in the mask, at least at
        // the fixed floor; in raster order.
        struct Block {
            std::size_t i;
            int x, y;
            double energy;
            std::array<signed char, 2> bins;
        };
        std::vector<Block> coherent;
        // A search's blocks of each bin as bits, one bin's closed marks and
        // the closing's work.
        std::vector<std::uint64_t> own, marked, work;
        // One bin's regions.
        Regions regions;
    };
    LinearScratch& scratch = kept_per_thread<LinearScratch>();
    Grid& grid = scratch.grid;
    if (step == 2)
        block_stats<2>(gray, mask, grid);
    else
        block_stats<1>(gray, mask, grid);
    const double area = double(kBlock) * kBlock;
    const double block_px = kBlock * step;
    // Flat blocks: below the fixed floor, or below four times the image's
    // noise: the first quartile of the energies of the blocks that are not
    // coherent, where they are a quarter of the blocks at least (a code may
    // cover most of the image, text or texture some of it; the few
    // incoherent blocks of an image a code fills are its edges).
    const double floor_energy = kMinEnergy * area;
    const std::size_t nb = grid.blocks.size();
    if (activity) {
        activity->cols = grid.cols;
        activity->rows = grid.rows;
        activity->span = kBlock * step;
        activity->on.resize(nb);
        for (std::size_t i = 0; i < nb; ++i) activity->on[i] = grid.blocks[i].energy() >= floor_energy;
    }
    std::vector<std::uint64_t>& others = scratch.others;
    std::vector<std::uint32_t>& counting = scratch.counting;
    others.resize(nb + 3);
    counting.resize(nb);
    std::size_t n_counting = 0;
#if defined(__SSE2__)
    const std::size_t n_others = (locate_avx2() ? sort_blocks_avx2 : sort_blocks_base)(
        grid.blocks.data(), nb, grid.masked, floor_energy, others.data(), counting.data(), n_counting, 0);
#else
    const std::size_t n_others = sort_blocks_base(grid.blocks.data(), nb, grid.masked, floor_energy, others.data(),
                                                  counting.data(), n_counting, 0);
#endif
    // Each block that may count with its two bins (worked out once for both
    // searches below, neither of which takes a block under the fixed
    // floor): the bin of its orientation and its neighbour on the side of
    // its centre.
    std::vector<LinearScratch::Block>& coherent = scratch.coherent;
    coherent.clear();
    const double width = M_PI / kBins;
    for (std::size_t j = 0; j < n_counting; ++j) {
        const std::size_t i = counting[j];
        const BlockStats& s = grid.blocks[i];
        const double energy = s.energy();
        const double d = double(s.a - s.b), c2 = 2.0 * double(s.c);
        int h = half_bin(d, c2);
        if (h < 0) {
            const double f = wrap_pi(s.angle()) / width;  // in [0, kBins)
            const int b = std::min(kBins - 1, int(f));
            h = 2 * b + (f - b < 0.5 ? 0 : 1);
        }
        const int b = h >> 1;
        coherent.push_back({i, int(i % std::size_t(grid.cols)), int(i / std::size_t(grid.cols)), energy,
                            {{static_cast<signed char>(b),
                              static_cast<signed char>((h & 1 ? b + 1 : b + kBins - 1) % kBins)}}});
    }
    double min_energy = floor_energy;
    if (4 * n_others >= nb)
#if defined(__SSE2__)
        min_energy = std::max(min_energy, 4 * double((locate_avx2() ? kth_smallest_scaled_avx2 : kth_smallest_scaled)(
                                                  others.data(), n_others, n_others / 4)));
#else
        min_energy = std::max(min_energy, 4 * double(kth_smallest_scaled(others.data(), n_others, n_others / 4)));
#endif
    // The regions of the blocks that count (coherent, at least `least`
    // energy), each block in the two bins whose centres lie within a bin
    // width of its orientation.
    const auto regions = [&](double least) {
        std::vector<Candidate> out;
        // Each bin's blocks, their count and their first and last rows.
        const int cols = grid.cols, rows = grid.rows;
        // The bins' blocks as bits (as close3_bits takes them), a plane of
        // rows x words a bin.
        const int words = (cols + 63) / 64;
        const std::size_t plane = std::size_t(rows) * words;
        std::vector<std::uint64_t>& own = scratch.own;
        own.assign(kBins * plane, 0);
        // (The blocks come in raster order: a bin's first lies in its first
        // row, its last in its last.)
        int count[kBins] = {}, y0[kBins] = {}, y1[kBins] = {};
        for (const LinearScratch::Block& k : coherent) {
            if (k.energy < least) continue;
            const std::size_t at = std::size_t(k.y) * words + std::size_t(k.x / 64);
            const std::uint64_t bit = std::uint64_t(1) << (k.x % 64);
            for (const signed char bin : k.bins) {
                const std::size_t b = std::size_t(bin);
                own[b * plane + at] |= bit;
                if (count[b]++ == 0) y0[b] = k.y;
                y1[b] = k.y;
            }
        }
        bool any = false;
        for (int b = 0; b < kBins; ++b) any |= count[b] >= 3;
        if (!any) return out;
        std::vector<std::uint64_t>& marked = scratch.marked;
        marked.resize(plane);
        scratch.work.resize(2 * plane);
        for (int b = 0; b < kBins; ++b) {
            if (count[b] < 3) continue;
            const auto add = [&grid](std::size_t i, BlockStats& sum) {
                const BlockStats& s = grid.blocks[i];
                sum.a += s.a;
                sum.b += s.b;
                sum.c += s.c;
            };
            // The bin's closed marks over the rows around its blocks.
            const int top = std::max(0, y0[b] - 1), bottom = std::min(rows - 1, y1[b] + 1), n = bottom - top + 1;
            const std::uint64_t* mine = &own[std::size_t(b) * plane + std::size_t(top) * words];
            const bool at_top = top == 0, at_bottom = bottom == rows - 1;
            Regions& found_here = scratch.regions;
            const auto close_and_find = [&](auto fixed) {
                constexpr int W = decltype(fixed)::value;
                close3_bits<W>(mine, cols, words, n, at_top, at_bottom, marked.data(), scratch.work.data());
                regions_of(BitRows<W>{marked.data(), mine, words, n, top}, cols, add, found_here);
            };
            if (words == 1)
                close_and_find(std::integral_constant<int, 1>());
            else if (words == 2)
                close_and_find(std::integral_constant<int, 2>());
            else
                close_and_find(std::integral_constant<int, 0>());
            for (const Region& r : found_here.list) {
                if (r.count < 3 || r.sum.coherence_below(0.7)) continue;
                Candidate cand;
                cand.box = box_of(found_here, r, r.sum.angle(), block_px);
                cand.strength = r.sum.energy();
                // A code has several bars along its reading direction and
                // some height across them.
                if (cand.box.length < 3 * block_px || cand.box.across < 1.5 * block_px) continue;
                out.push_back(cand);
            }
        }
        return out;
    };
    found = regions(min_energy);
    // The axes of the candidates' reading directions, and of those there
    // would be above the fixed floor alone (a code of low contrast among
    // noise or texture): each within 60 degrees of it.
    if (structure) {
        const auto axes_of = [](const std::vector<Candidate>& cands) {
            int axes = 0;
            for (const Candidate& c : cands) {
                if (std::fabs(std::cos(c.box.angle)) >= 0.5) axes |= kRowsAxis;
                if (std::fabs(std::sin(c.box.angle)) >= 0.5) axes |= kColumnsAxis;
            }
            return axes;
        };
        *structure = axes_of(found);
        if (*structure != (kRowsAxis | kColumnsAxis) && min_energy > floor_energy)
            *structure |= axes_of(regions(floor_energy));
    }
    sort_and_merge(found);
    return found;
}

namespace {

// Strips of short bars: along a line (a row, or a column), segments of
// kStripSegment pixels whose summed absolute steps along the line reach
// kStripEnergy and kStripRatio times the summed steps across it (between
// the lines on either side; a column's between the pixels on either side
// of it): inside a strip of bars the line crosses edge after edge and its
// neighbours are alike. Every line is looked at: a strip four pixels
// thick, its edges blurred, has one line whose neighbours both lie inside.
constexpr int kStripSegment = 16;
constexpr int kStripEnergy = 48, kStripRatio = 3;
// Barred segments in a run along a line (one unbarred between two of them
// taken in), and the thickest strip kept (in blocks of the 1-D search: its
// blocks see thicker ones).
constexpr int kStripRun = 4;
constexpr int kStripThickest = 3;

inline bool barred(int along, int across) { return along >= kStripEnergy && along >= kStripRatio * across; }

// The flags of a grid of segments: line l, segment s at v[l * line_step +
// s * seg_step]; any[l] whether line l has one.
struct StripFlags {
    std::vector<uchar> v, any;
    int lines = 0, segs = 0;
    std::size_t line_step = 0, seg_step = 0;
    uchar at(int l, int s) const { return v[std::size_t(l) * line_step + std::size_t(s) * seg_step]; }
};

// Where a kernel below need not look: per tile (a stretch of pixels along
// the lines by the rows or columns of a block, or a band of segments),
// whether a block over it is active. Without the search's activity, every
// tile is.
struct StripTiles {
    bool all = true;
    int across = 0, along = 0;
    std::vector<uchar> on, band_on;  // band_on[a]: whether any of band a's is
    // Band a's flags, or null where every tile of it is active.
    const uchar* band(int a) const { return all ? nullptr : &on[std::size_t(a) * std::size_t(along)]; }
    bool band_active(int a) const { return all || band_on[std::size_t(a)]; }
};

#if defined(__SSE2__)
// (Lambdas do not take their function's target: the AVX2 kernels' helpers.)
__attribute__((target("avx2"))) inline __m256i load32(const uchar* p) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}
__attribute__((target("avx2"))) inline __m256i absdiff32(__m256i a, __m256i b) {
    return _mm256_or_si256(_mm256_subs_epu8(a, b), _mm256_subs_epu8(b, a));
}
// Per 128-bit half of two sums of absolute differences (two 64-bit sums of
// a segment's halves each): segments (0, 2) in the first, (1, 3) in the
// second.
__attribute__((target("avx2"))) inline __m256i four_segments(__m256i a, __m256i b) {
    return _mm256_add_epi64(_mm256_unpacklo_epi64(a, b), _mm256_unpackhi_epi64(a, b));
}
// Where along reaches the energy and three times across (16-bit lanes).
__attribute__((target("avx2"))) inline __m256i barred16(__m256i along, __m256i across) {
    const __m256i thrice = _mm256_add_epi16(across, _mm256_slli_epi16(across, 1));
    return _mm256_andnot_si256(_mm256_cmpgt_epi16(thrice, along),
                               _mm256_cmpgt_epi16(along, _mm256_set1_epi16(kStripEnergy - 1)));
}

// The same as barred_rows' pairs of segments four segments at a time with
// AVX2, from the first while four remain (`active`: per pair, or null);
// returns the first segment not flagged.
__attribute__((target("avx2"))) int barred_row_avx2(const uchar* row, const uchar* up, const uchar* down,
                                                    const uchar* active, int segs, uchar* out) {
    const __m256i energy = _mm256_set1_epi64x(kStripEnergy - 1);
    int s = 0;
    for (; s + 4 <= segs; s += 4) {
        const bool on0 = !active || active[s / 2], on1 = !active || active[s / 2 + 1];
        if (!on0 && !on1) {
            std::memset(out + s, 0, 4);
            continue;
        }
        const int x = s * kStripSegment;
        const __m256i along = four_segments(_mm256_sad_epu8(load32(row + x), load32(row + x + 1)),
                                            _mm256_sad_epu8(load32(row + x + 32), load32(row + x + 33)));
        const __m256i across = four_segments(_mm256_sad_epu8(load32(up + x), load32(down + x)),
                                             _mm256_sad_epu8(load32(up + x + 32), load32(down + x + 32)));
        const __m256i thrice = _mm256_add_epi64(across, _mm256_slli_epi64(across, 1));
        const __m256i yes = _mm256_andnot_si256(_mm256_cmpgt_epi64(thrice, along), _mm256_cmpgt_epi64(along, energy));
        const int bits = _mm256_movemask_pd(_mm256_castsi256_pd(yes));
        out[s] = uchar(on0 & bits);
        out[s + 1] = uchar(on0 & (bits >> 2));
        out[s + 2] = uchar(on1 & (bits >> 1));
        out[s + 3] = uchar(on1 & (bits >> 3));
    }
    return s;
}

// The same as barred_columns' sixteen columns thirty-two at a time with
// AVX2, from column 1 while they and their neighbours lie in the image
// (`active`: per sixteen, or null); returns the first column not flagged.
__attribute__((target("avx2"))) int barred_band_avx2(const Mat& gray, int y0, const uchar* active, int w, uchar* out) {
    const __m256i zero = _mm256_setzero_si256();
    int x = 1;
    for (; x + 33 <= w; x += 32) {
        const bool on0 = !active || active[(x - 1) / 16], on1 = !active || active[(x - 1) / 16 + 1];
        if (!on0 && !on1) {
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + x), zero);
            continue;
        }
        // Lanes by 128-bit half: the unpacked low bytes of each half, then
        // its high bytes; packing puts them back in order.
        __m256i along_lo = zero, along_hi = zero, across_lo = zero, across_hi = zero;
        __m256i cur = load32(gray.ptr(y0) + x);
        for (int y = y0; y < y0 + kStripSegment; ++y) {
            const uchar* r = gray.ptr(y);
            const __m256i next = load32(gray.ptr(y + 1) + x);
            const __m256i d = absdiff32(cur, next), e = absdiff32(load32(r + x - 1), load32(r + x + 1));
            along_lo = _mm256_add_epi16(along_lo, _mm256_unpacklo_epi8(d, zero));
            along_hi = _mm256_add_epi16(along_hi, _mm256_unpackhi_epi8(d, zero));
            across_lo = _mm256_add_epi16(across_lo, _mm256_unpacklo_epi8(e, zero));
            across_hi = _mm256_add_epi16(across_hi, _mm256_unpackhi_epi8(e, zero));
            cur = next;
        }
        const __m256i keep = _mm256_setr_m128i(_mm_set1_epi8(char(on0)), _mm_set1_epi8(char(on1)));
        const __m256i flags =
            _mm256_and_si256(_mm256_packs_epi16(barred16(along_lo, across_lo), barred16(along_hi, across_hi)), keep);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + x), flags);
    }
    return x;
}
#endif

// Along the rows: line l the row 1 + l (to the last but one), segment s its
// pixels 16 s .. 16 s + 15 (each with its step to the next pixel, which
// lies in the row). Two segments at a time where `tiles` (per block row,
// per pair of segments; the rows past the last block row in the last)
// has them active.
void barred_rows(const Mat& gray, const StripTiles& tiles, int span, StripFlags& f) {
    const int w = gray.cols, h = gray.rows;
    f.lines = std::max(0, h - 2);
    f.segs = std::max(0, (w - 1) / kStripSegment);
    f.line_step = std::size_t(f.segs);
    f.seg_step = 1;
    f.v.resize(std::size_t(f.lines) * std::size_t(f.segs));
    f.any.resize(std::size_t(f.lines));
    for (int l = 0; l < f.lines; ++l) {
        const uchar *row = gray.ptr(l + 1), *up = gray.ptr(l), *down = gray.ptr(l + 2);
        uchar* out = &f.v[std::size_t(l) * std::size_t(f.segs)];
        const int band = tiles.all ? 0 : std::min((l + 1) / span, tiles.across - 1);
        if (!tiles.band_active(band)) {
            std::memset(out, 0, std::size_t(f.segs));
            f.any[std::size_t(l)] = 0;
            continue;
        }
        const uchar* active = tiles.band(band);
        int s = 0;
#if defined(__SSE2__)
        // Their sums of absolute differences (two halves each) gathered
        // into the 64-bit lanes, compared there.
        const auto at = [](const uchar* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); };
        const auto pair = [](__m128i a, __m128i b) {
            return _mm_add_epi64(_mm_unpacklo_epi64(a, b), _mm_unpackhi_epi64(a, b));
        };
        const __m128i energy = _mm_set1_epi32(kStripEnergy - 1);
        if (locate_avx2()) s = barred_row_avx2(row, up, down, active, f.segs, out);
        for (; s + 2 <= f.segs; s += 2) {
            if (active && !active[s / 2]) {
                out[s] = out[s + 1] = 0;
                continue;
            }
            const int x = s * kStripSegment;
            const __m128i along = pair(_mm_sad_epu8(at(row + x), at(row + x + 1)),
                                       _mm_sad_epu8(at(row + x + 16), at(row + x + 17)));
            const __m128i across = pair(_mm_sad_epu8(at(up + x), at(down + x)),
                                        _mm_sad_epu8(at(up + x + 16), at(down + x + 16)));
            static_assert(kStripRatio == 3, "three times: one and twice");
            const __m128i thrice = _mm_add_epi32(across, _mm_slli_epi32(across, 1));
            const __m128i yes = _mm_andnot_si128(_mm_cmpgt_epi32(thrice, along), _mm_cmpgt_epi32(along, energy));
            const int bits = _mm_movemask_ps(_mm_castsi128_ps(yes));
            out[s] = uchar(bits & 1);
            out[s + 1] = uchar((bits >> 2) & 1);
        }
        // The last one alone (its steps reach one pixel past it, in the row).
        for (; s < f.segs; ++s) {
            const int x = s * kStripSegment;
            const __m128i a = _mm_sad_epu8(at(row + x), at(row + x + 1)), c = _mm_sad_epu8(at(up + x), at(down + x));
            out[s] = barred(_mm_cvtsi128_si32(a) + _mm_cvtsi128_si32(_mm_unpackhi_epi64(a, a)),
                            _mm_cvtsi128_si32(c) + _mm_cvtsi128_si32(_mm_unpackhi_epi64(c, c)));
        }
#endif
        for (; s < f.segs; ++s) {
            const int x = s * kStripSegment;
            int along = 0, across = 0;
            for (int k = 0; k < kStripSegment; ++k) {
                along += std::abs(int(row[x + k + 1]) - row[x + k]);
                across += std::abs(int(down[x + k]) - up[x + k]);
            }
            out[s] = barred(along, across);
        }
        f.any[std::size_t(l)] = std::memchr(out, 1, std::size_t(f.segs)) != nullptr;
    }
}

// to[k] |= from[k] for k < n.
inline void or_into(uchar* __restrict to, const uchar* __restrict from, int n) {
    for (int k = 0; k < n; ++k) to[k] = uchar(to[k] | from[k]);
}

// Down the columns: line l the column 1 + l (to the last but one), segment
// s its pixels in rows 16 s .. 16 s + 15 (each with its step to the row
// below, which lies in the image); worked out a band of rows at a time
// (the flags of a segment of every column side by side), sixteen columns
// at a time where `tiles` (per band, per sixteen columns from the
// second) has them active.
void barred_columns(const Mat& gray, const StripTiles& tiles, StripFlags& f) {
    const int w = gray.cols, h = gray.rows;
    f.lines = std::max(0, w - 2);
    f.segs = std::max(0, (h - 1) / kStripSegment);
    f.line_step = 1;
    f.seg_step = std::size_t(f.lines);
    f.v.resize(std::size_t(f.segs) * std::size_t(f.lines));
    f.any.assign(std::size_t(f.lines), 0);
    uchar* any = f.any.data();
    for (int s = 0; s < f.segs; ++s) {
        const int y0 = s * kStripSegment;
        // Column x's flag of this segment.
        uchar* out = &f.v[std::size_t(s) * f.seg_step] - 1;
        if (!tiles.band_active(s)) {
            std::memset(out + 1, 0, std::size_t(f.lines));
            continue;
        }
        const uchar* active = tiles.band(s);
        int x = 1;
#if defined(__SSE2__)
        // Their sums in 16-bit lanes (at most 16 * 255) kept in registers
        // down the band.
        const auto at = [](const uchar* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); };
        const auto absdiff = [](__m128i a, __m128i b) { return _mm_or_si128(_mm_subs_epu8(a, b), _mm_subs_epu8(b, a)); };
        const __m128i zero = _mm_setzero_si128(), energy = _mm_set1_epi16(kStripEnergy - 1);
        // The flags of the sixteen columns from x (x + 17 <= w).
        const auto sixteen = [&](int x) {
            __m128i along_lo = zero, along_hi = zero, across_lo = zero, across_hi = zero;
            __m128i cur = at(gray.ptr(y0) + x);
            for (int y = y0; y < y0 + kStripSegment; ++y) {
                const uchar* row = gray.ptr(y);
                const __m128i next = at(gray.ptr(y + 1) + x);
                const __m128i d = absdiff(cur, next), e = absdiff(at(row + x - 1), at(row + x + 1));
                along_lo = _mm_add_epi16(along_lo, _mm_unpacklo_epi8(d, zero));
                along_hi = _mm_add_epi16(along_hi, _mm_unpackhi_epi8(d, zero));
                across_lo = _mm_add_epi16(across_lo, _mm_unpacklo_epi8(e, zero));
                across_hi = _mm_add_epi16(across_hi, _mm_unpackhi_epi8(e, zero));
                cur = next;
            }
            const auto yes = [&](__m128i along, __m128i across) {
                const __m128i thrice = _mm_add_epi16(across, _mm_slli_epi16(across, 1));
                return _mm_andnot_si128(_mm_cmpgt_epi16(thrice, along), _mm_cmpgt_epi16(along, energy));
            };
            return _mm_and_si128(_mm_packs_epi16(yes(along_lo, across_lo), yes(along_hi, across_hi)), _mm_set1_epi8(1));
        };
        if (locate_avx2()) x = barred_band_avx2(gray, y0, active, w, out);
        for (; x + 17 <= w; x += 16) {
            const bool on = !active || active[(x - 1) / 16];
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), on ? sixteen(x) : zero);
        }
        // The last columns (fewer than sixteen): the sixteen that end with
        // them, each column's flag its own.
        if (x + 1 < w && w >= 18) {
            alignas(16) uchar last[16];
            _mm_store_si128(reinterpret_cast<__m128i*>(last), sixteen(w - 17));
            for (; x + 1 < w; ++x) out[x] = last[x - (w - 17)];
        }
#endif
        for (; x + 1 < w; ++x) {
            int along = 0, across = 0;
            for (int y = y0; y < y0 + kStripSegment; ++y) {
                const uchar* row = gray.ptr(y);
                along += std::abs(int(gray.ptr(y + 1)[x]) - row[x]);
                across += std::abs(int(row[x + 1]) - row[x - 1]);
            }
            out[x] = barred(along, across);
        }
        or_into(any, out + 1, f.lines);
    }
}

// A strip: lines [line0, line1], segments [seg0, seg1].
struct Strip {
    int line0, line1, seg0, seg1;
};

// The strips of a grid of flags: per line, runs of barred segments (one
// unbarred between two taken in) of kStripRun or more; a run joins the
// strip of a run it overlaps on one of the kStripGap + 1 lines before,
// else starts one. (Strips stacked closer than that are one: a texture's
// rows, too thick to be short bars.)
constexpr int kStripGap = 4;

std::vector<Strip> strips_of(const StripFlags& f, std::vector<uchar>& lined) {
    std::vector<Strip> out;
    const uchar* flags = f.v.data();
    const int lines = f.lines, segs = f.segs;
    const std::size_t line_step = f.line_step, seg_step = f.seg_step;
    // A line's flags side by side (a band of the columns' flags holds a
    // segment of every line: gathered for a line that has one).
    lined.resize(std::size_t(segs));
    // The runs of the last lines: their strip, segments and line.
    struct Run {
        std::size_t strip;
        int first, last, line;
    };
    std::vector<Run> open;
    const uchar* any = f.any.data();
    for (int l = 0; l < lines; ++l) {
        // Most lines have no barred segment.
        if (!any[l]) continue;
        const uchar* line = flags + std::size_t(l) * line_step;
        if (seg_step != 1) {
            for (int s = 0; s < segs; ++s) lined[std::size_t(s)] = line[std::size_t(s) * seg_step];
            line = lined.data();
        }
        const auto at = [line](int s) { return line[s]; };
        open.erase(std::remove_if(open.begin(), open.end(), [&](const Run& r) { return r.line < l - 1 - kStripGap; }),
                   open.end());
        const std::size_t before = open.size();
        for (int s = 0; s < segs;) {
            if (!at(s)) {
                const void* next = std::memchr(line + s, 1, std::size_t(segs - s));
                if (!next) break;
                s = int(static_cast<const uchar*>(next) - line);
            }
            const int first = s;
            while (s + 1 < segs && (at(s + 1) || (s + 2 < segs && at(s + 2)))) s += at(s + 1) ? 1 : 2;
            const int last = s++;
            if (last - first + 1 < kStripRun) continue;
            std::size_t joined = out.size();
            for (std::size_t k = 0; k < before; ++k)
                if (open[k].first <= last && first <= open[k].last) {
                    joined = open[k].strip;
                    break;
                }
            if (joined == out.size()) {
                out.push_back({l, l, first, last});
            } else {
                Strip& st = out[joined];
                st.line1 = l;
                st.seg0 = std::min(st.seg0, first);
                st.seg1 = std::max(st.seg1, last);
            }
            open.push_back({joined, first, last, l});
        }
    }
    return out;
}

// Whether the bars of a strip reach past its lines: the line before its
// first steps along the strip's extent as its first does, or the line
// after its last as its last does (their differences correlate by
// kStripAlike at least). Bars a row or two high on either side of the
// lines inside them do; a texture whose rows turn up a barred line now
// and then does not.
constexpr double kStripAlike = 0.5;

bool strip_reaches(const Mat& gray, bool columns, const Strip& st) {
    const int lines = columns ? gray.cols : gray.rows, along = columns ? gray.rows : gray.cols;
    const int a0 = st.seg0 * kStripSegment, a1 = std::min(along - 1, (st.seg1 + 1) * kStripSegment);
    const auto at = [&](int line, int k) { return int(columns ? gray.ptr(k)[line] : gray.ptr(line)[k]); };
    // Line l of the strip is line 1 + l of the image.
    for (const auto& [inside, beyond] : {std::pair<int, int>{1 + st.line0, st.line0}, {1 + st.line1, 2 + st.line1}}) {
        if (beyond < 0 || beyond >= lines) continue;
        double mm = 0, mn = 0, nn = 0;
        for (int k = a0; k < a1; ++k) {
            const int d = at(inside, k + 1) - at(inside, k), e = at(beyond, k + 1) - at(beyond, k);
            mm += double(d) * d;
            mn += double(d) * e;
            nn += double(e) * e;
        }
        if (mn > 0 && mn * mn >= kStripAlike * kStripAlike * mm * nn) return true;
    }
    return false;
}

}  // namespace

std::vector<Candidate> locate_strips(const Mat& gray, int axes, const BlockActivity* activity) {
    std::vector<Candidate> found;
    if (gray.empty() || gray.rows < 3 || gray.cols < 3) return found;
    const int step = std::int64_t(gray.cols) * gray.rows > kFullSizeLimit ? 2 : 1;
    const int thickest = kStripThickest * kBlock * step;
    struct Kept {
        StripFlags flags;
        StripTiles tiles;
        std::vector<std::array<int, 2>> reach;
        std::vector<uchar> lined;
    };
    Kept& kept = kept_per_thread<Kept>();
    StripFlags& flags = kept.flags;
    StripTiles& tiles = kept.tiles;
    const bool gated = activity && activity->cols > 0 && activity->rows > 0;
    const int span = gated ? activity->span : 1;
    for (int axis : {kRowsAxis, kColumnsAxis}) {
        if (!(axes & axis)) continue;
        // The tiles of the kernel (see there) active where a block over
        // them is.
        tiles.all = !gated;
        if (gated) {
            const bool rows = axis == kRowsAxis;
            tiles.across = rows ? activity->rows + 1 : (gray.rows - 1) / kStripSegment;
            tiles.along = rows ? ((gray.cols - 1) / kStripSegment) / 2 : (gray.cols - 2) / 16;
            tiles.on.resize(std::size_t(std::max(0, tiles.across)) * std::size_t(std::max(0, tiles.along)));
            tiles.band_on.assign(std::size_t(std::max(0, tiles.across)), 0);
            // Per tile along, its first and last block column (or -1
            // past the grid's).
            std::vector<std::array<int, 2>>& reach = kept.reach;
            reach.resize(std::size_t(std::max(0, tiles.along)));
            for (int b = 0; b < tiles.along; ++b) {
                const int x0 = rows ? 2 * kStripSegment * b : 1 + 16 * b, x1 = x0 + (rows ? 2 * kStripSegment : 16) - 1;
                reach[std::size_t(b)] = {{x0 / span, x1 < activity->cols * span ? x1 / span : -1}};
            }
            for (int a = 0; a < tiles.across; ++a) {
                const int y0 = rows ? a * span : kStripSegment * a, y1 = y0 + (rows ? span : kStripSegment) - 1;
                const int by0 = y0 / span, by1 = y1 < activity->rows * span ? y1 / span : -1;
                uchar* on = &tiles.on[std::size_t(a) * std::size_t(tiles.along)];
                for (int b = 0; b < tiles.along; ++b) {
                    const auto [bx0, bx1] = reach[std::size_t(b)];
                    bool any = by1 < 0 || bx1 < 0;
                    for (int by = by0; !any && by <= by1; ++by)
                        for (int bx = bx0; !any && bx <= bx1; ++bx)
                            any = activity->on[std::size_t(by) * std::size_t(activity->cols) + std::size_t(bx)];
                    on[b] = any;
                    tiles.band_on[std::size_t(a)] |= uchar(any);
                }
            }
        }
        if (axis == kRowsAxis)
            barred_rows(gray, tiles, span, flags);
        else
            barred_columns(gray, tiles, flags);
        for (const Strip& st : strips_of(flags, kept.lined)) {
            // Line l is row (column) 1 + l; a segment's steps reach one
            // pixel past it.
            const double l0 = 1 + st.line0, l1 = 1 + st.line1, thick = l1 - l0 + 1;
            if (thick > thickest || !strip_reaches(gray, axis == kColumnsAxis, st)) continue;
            const double a0 = st.seg0 * kStripSegment, a1 = (st.seg1 + 1) * kStripSegment;
            Candidate c;
            c.box.length = a1 - a0 + 1;
            c.box.across = thick;
            const double along = 0.5 * (a0 + a1), across = 0.5 * (l0 + l1);
            c.box.cx = axis == kRowsAxis ? along : across;
            c.box.cy = axis == kRowsAxis ? across : along;
            c.box.angle = axis == kRowsAxis ? 0 : M_PI / 2;
            c.strength = (st.seg1 - st.seg0 + 1) * thick;
            found.push_back(c);
        }
    }
    std::stable_sort(found.begin(), found.end(),
                     [](const Candidate& p, const Candidate& q) { return p.strength > q.strength; });
    return found;
}

namespace {

// Per block of kBlock x kBlock pixels of a block row (rows[0..kBlock) its
// rows, `above` the row before it or null): the changes between black and
// white along its rows (each pixel against its left neighbour, none at the
// image's left edge) into along[bx], and down its columns (each pixel
// against the one above, none without `above`) into down[bx] (64 at most).
// The first row, without `above`, counts neither.
#if defined(__SSE2__)
// The same as count_changes below for four blocks at a time with AVX2, from
// block bx (> 0: every pixel has its left neighbour) while four remain;
// returns the first block not counted.
__attribute__((target("avx2"))) int count_changes_avx2(const uchar* const* rows, const uchar* above, int blocks,
                                                       int bx, uchar* __restrict along_out,
                                                       uchar* __restrict down_out) {
    const int first = above ? 0 : 1;
    const __m256i zero = _mm256_setzero_si256(), counted = _mm256_set1_epi8(char(kBlock - first));
    for (; bx + 4 <= blocks; bx += 4) {
        const int x = bx * kBlock;
        __m256i along = zero, down = zero;
        __m256i prev = above ? _mm256_loadu_si256(reinterpret_cast<const __m256i*>(above + x)) : zero;
        for (int k = 0; k < kBlock; ++k) {
            const uchar* r = rows[k] + x;
            const __m256i cur = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(r));
            const __m256i left = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(r - 1));
            if (k >= first) {
                along = _mm256_add_epi8(along, _mm256_cmpeq_epi8(cur, left));
                down = _mm256_add_epi8(down, _mm256_cmpeq_epi8(cur, prev));
            }
            prev = cur;
        }
        // Each block's eight lanes summed into its own 64-bit lane.
        const __m256i sa = _mm256_sad_epu8(_mm256_add_epi8(along, counted), zero);
        const __m256i sb = _mm256_sad_epu8(_mm256_add_epi8(down, counted), zero);
        alignas(32) std::uint64_t a[4], b[4];
        _mm256_store_si256(reinterpret_cast<__m256i*>(a), sa);
        _mm256_store_si256(reinterpret_cast<__m256i*>(b), sb);
        for (int j = 0; j < 4; ++j) {
            along_out[bx + j] = uchar(a[j]);
            down_out[bx + j] = uchar(b[j]);
        }
    }
    return bx;
}
#endif

void count_changes(const uchar* const* rows, const uchar* above, int blocks, uchar* __restrict along_out,
                   uchar* __restrict down_out) {
    const int first = above ? 0 : 1;
    int bx = 0;
#if defined(__SSE2__)
    // Two blocks at a time: per byte lane the rows where it differs from
    // its neighbour, summed per block by the absolute differences to zero.
    const __m128i zero = _mm_setzero_si128(), counted = _mm_set1_epi8(char(kBlock - first));
    // The image's first pixel has no left neighbour.
    const __m128i no_left = _mm_set_epi8(0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, -1);
    static const bool avx2 = __builtin_cpu_supports("avx2");
    for (; bx + 2 <= blocks; bx += 2) {
        // Past the image's first pixel, four blocks at a time where the
        // processor has AVX2 (integer counts: the same results).
        if (bx > 0 && avx2) {
            bx = count_changes_avx2(rows, above, blocks, bx, along_out, down_out);
            if (bx + 2 > blocks) break;
        }
        const int x = bx * kBlock;
        __m128i along = zero, down = zero;
        __m128i prev = above ? _mm_loadu_si128(reinterpret_cast<const __m128i*>(above + x)) : zero;
        for (int k = 0; k < kBlock; ++k) {
            const uchar* r = rows[k] + x;
            const __m128i cur = _mm_loadu_si128(reinterpret_cast<const __m128i*>(r));
            __m128i left;
            if (x > 0) {
                left = _mm_loadu_si128(reinterpret_cast<const __m128i*>(r - 1));
            } else {
                left = _mm_or_si128(_mm_slli_si128(cur, 1), _mm_and_si128(cur, no_left));
            }
            if (k >= first) {
                // A lane equal to its neighbour compares as -1: the lanes
                // that do not change, counted down from the rows counted.
                along = _mm_add_epi8(along, _mm_cmpeq_epi8(cur, left));
                down = _mm_add_epi8(down, _mm_cmpeq_epi8(cur, prev));
            }
            prev = cur;
        }
        along = _mm_add_epi8(along, counted);
        down = _mm_add_epi8(down, counted);
        const __m128i sa = _mm_sad_epu8(along, zero), sb = _mm_sad_epu8(down, zero);
        along_out[bx] = uchar(_mm_cvtsi128_si32(sa));
        along_out[bx + 1] = uchar(_mm_cvtsi128_si32(_mm_srli_si128(sa, 8)));
        down_out[bx] = uchar(_mm_cvtsi128_si32(sb));
        down_out[bx + 1] = uchar(_mm_cvtsi128_si32(_mm_srli_si128(sb, 8)));
    }
#endif
    for (; bx < blocks; ++bx) {
        int ta = 0, tb = 0;
        for (int k = first; k < kBlock; ++k) {
            const uchar* r = rows[k] + bx * kBlock;
            const uchar* u = k > 0 ? rows[k - 1] + bx * kBlock : above + bx * kBlock;
            for (int i = 0; i < kBlock; ++i) {
                if (bx * kBlock + i > 0) ta += r[i] != r[i - 1];
                tb += r[i] != u[i];
            }
        }
        along_out[bx] = uchar(ta);
        down_out[bx] = uchar(tb);
    }
}

// The blocks whose counts of changes along (a) and down (b) show modules,
// inside the mask: pass[i] 1 where a and b are each from half a change a
// row (kBlock / 2) to three in eight pixels (3 kBlock) and neither is below
// a third of the other, else 0; their count. Sixteen blocks at a time (in
// text and texture blocks pass at random).
std::size_t module_blocks(const uchar* along, const uchar* down, const uchar* inside, std::size_t blocks,
                          uchar* pass) {
    constexpr int kLeast = kBlock / 2, kMost = 3 * kBlock;
    const auto passes = [](int a, int b, int in) {
        return (in != 0) & (a >= kLeast) & (b >= kLeast) & (a <= kMost) & (b <= kMost) & (3 * a >= b) & (3 * b >= a);
    };
    std::size_t i = 0, count = 0;
#if defined(__SSE2__)
    // (Counts are at most 64: three times one fits a byte; a >= b as
    // max(a, b) == a.)
    const __m128i zero = _mm_setzero_si128(), one = _mm_set1_epi8(1);
    const __m128i least = _mm_set1_epi8(char(kLeast)), most = _mm_set1_epi8(char(kMost));
    const auto at_least = [](__m128i x, __m128i y) { return _mm_cmpeq_epi8(_mm_max_epu8(x, y), x); };
    // The count per lane (up to 255 steps), summed into `count` as it fills.
    __m128i counted = zero;
    int steps = 0;
    for (; i + 16 <= blocks; i += 16) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(along + i));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(down + i));
        const __m128i in = _mm_loadu_si128(reinterpret_cast<const __m128i*>(inside + i));
        const __m128i a3 = _mm_add_epi8(_mm_add_epi8(a, a), a), b3 = _mm_add_epi8(_mm_add_epi8(b, b), b);
        __m128i ok = _mm_andnot_si128(_mm_cmpeq_epi8(in, zero), at_least(a, least));
        ok = _mm_and_si128(ok, _mm_and_si128(at_least(b, least), at_least(most, a)));
        ok = _mm_and_si128(ok, _mm_and_si128(at_least(most, b), _mm_and_si128(at_least(a3, b), at_least(b3, a))));
        const __m128i passed = _mm_and_si128(ok, one);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(pass + i), passed);
        counted = _mm_add_epi8(counted, passed);
        if (++steps == 255 || i + 32 > blocks) {
            const __m128i sums = _mm_sad_epu8(counted, zero);
            count += std::size_t(_mm_cvtsi128_si32(sums) + _mm_cvtsi128_si32(_mm_srli_si128(sums, 8)));
            counted = zero;
            steps = 0;
        }
    }
#endif
    for (; i < blocks; ++i) {
        pass[i] = uchar(passes(along[i], down[i], inside[i]));
        count += pass[i];
    }
    return count;
}

// The marks of the blocks set in pass (a grid of cols x rows, 1 or 0 a
// block) over the rectangle around them and one block more.
Marks marks_where(const uchar* pass, int cols, int rows) {
    int x0 = cols, y0 = rows, x1 = -1, y1 = -1;
    for (int y = 0; y < rows; ++y) {
        const uchar* row = pass + std::size_t(y) * cols;
        const int first = next_set(row, 0, cols);
        if (first == cols) continue;
        int last = cols - 1;
        while (!row[last]) --last;
        x0 = std::min(x0, first);
        x1 = std::max(x1, last);
        y0 = std::min(y0, y);
        y1 = y;
    }
    Marks m;
    marks_around(x0, y0, x1, y1, cols, rows, m);
    for (int y = m.oy; y < m.oy + m.rows; ++y)
        std::memcpy(&m.v[std::size_t(y - m.oy) * m.cols], pass + std::size_t(y) * cols + m.ox, std::size_t(m.cols));
    return m;
}

}  // namespace

std::vector<Candidate> locate_matrix(const Mat& bin, const Mat& mask) {
    std::vector<Candidate> found;
    const int w = bin.cols, h = bin.rows;
    // The grid of the 2-D search, its counts in bytes (the 1-D one has a
    // grid of its own).
    struct MatrixGrid {
        int cols = 0, rows = 0;
        std::vector<uchar> along, down, inside, pass;
    };
    MatrixGrid& grid = kept_per_thread<MatrixGrid>();
    grid.cols = w / kBlock;
    grid.rows = h / kBlock;
    if (grid.cols < 2 || grid.rows < 2) return found;
    // Every count is written by the counting below.
    const std::size_t blocks = std::size_t(grid.cols) * grid.rows;
    grid.along.resize(blocks);
    grid.down.resize(blocks);
    // Per block: changes between black and white along its rows and along
    // its columns, each pixel against its left and upper neighbour (none at
    // the image's left and top edges).
    for (int by = 0; by < grid.rows; ++by) {
        const uchar* rows[kBlock];
        for (int k = 0; k < kBlock; ++k) rows[k] = bin.ptr(by * kBlock + k);
        count_changes(rows, by > 0 ? bin.ptr(by * kBlock - 1) : nullptr, grid.cols,
                      &grid.along[std::size_t(by) * grid.cols], &grid.down[std::size_t(by) * grid.cols]);
    }
    // The blocks in the mask (all without one).
    grid.inside.assign(blocks, 1);
    if (!mask.empty())
        for (int by = 0; by < grid.rows; ++by)
            for (int bx = 0; bx < grid.cols; ++bx) {
                const int mx = std::min(mask.cols - 1, bx * kBlock + kBlock / 2);
                const int my = std::min(mask.rows - 1, by * kBlock + kBlock / 2);
                grid.inside[std::size_t(by) * grid.cols + bx] = mask.ptr(my)[mx] != 0;
            }
    // Modules in both directions: at least half a change per row and per
    // column, neither direction below a third of the other, and fewer than
    // three changes in eight pixels (modules of 1.5 pixels change about
    // that often, noise twice as often as they).
    grid.pass.resize(blocks);
    if (module_blocks(grid.along.data(), grid.down.data(), grid.inside.data(), blocks, grid.pass.data()) < 2)
        return found;
    const auto add = [&grid](std::size_t i, BlockStats& sum) {
        sum.a += grid.along[i];
        sum.b += grid.down[i];
    };
    Regions regions;
    const Marks closed = close3(marks_where(grid.pass.data(), grid.cols, grid.rows));
    regions_of(ByteRows{closed}, grid.cols, add, regions);
    for (const Region& r : regions.list) {
        if (r.count < 2) continue;
        Candidate cand;
        cand.box = box_of(regions, r, 0, kBlock);
        cand.strength = double(r.sum.a + r.sum.b);
        // A symbol is at most five times as long as wide (a turned one's
        // box less), and its blocks fill much of its box (text leaves gaps
        // between its lines and words).
        const double lo = std::min(cand.box.length, cand.box.across), hi = std::max(cand.box.length, cand.box.across);
        if (hi > 5 * lo || r.count * double(kBlock * kBlock) < 0.4 * cand.box.length * cand.box.across) continue;
        // Nor is it a single block across: the smallest symbol read (eight
        // modules of a pixel and a half) spans two.
        if (lo < 2 * kBlock) continue;
        found.push_back(cand);
    }
    sort_and_merge(found);
    return found;
}

}  // namespace codes
}  // namespace zenv
