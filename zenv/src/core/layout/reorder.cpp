// Copying under a mask, exchanging, transposing, flipping and turning
// matrices (zenv/core/reorder.h).

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "core/mat/dest.h"
#include "core/mat/runs.h"
#include "zenv/core/detail/mat_kernels.h"
#include "zenv/core/reorder.h"
#include "zenv/imgproc/defs.h"

namespace zenv {

namespace {

const char kFile[] = ZN_SOURCE_FILE;

struct Bytes3 {
    uchar b[3];
};
struct Bytes6 {
    ushort b[3];
};
struct Bytes12 {
    std::uint32_t b[3];
};
struct Bytes16 {
    std::uint64_t b[2];
};

#if defined(__SSE2__)
// The 16 x 16 bytes at src (rows `sstep` bytes apart, upwards when below 0)
// transposed to dst (rows `dstep` apart, upwards when below 0), in four
// rounds of interleaving (bytes, pairs, fours, eights): row r of the tile
// ends in lane r of the register whose index is the column's index
// bit-reversed.
void transpose16(const uchar* src, std::ptrdiff_t sstep, uchar* dst, std::ptrdiff_t dstep) {
    static const int kReversed[16] = {0, 8, 4, 12, 2, 10, 6, 14, 1, 9, 5, 13, 3, 11, 7, 15};
    __m128i a[16], b[16];
    for (int r = 0; r < 16; ++r) a[r] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + r * sstep));
    for (int i = 0; i < 8; ++i) {
        b[i] = _mm_unpacklo_epi8(a[2 * i], a[2 * i + 1]);
        b[i + 8] = _mm_unpackhi_epi8(a[2 * i], a[2 * i + 1]);
    }
    for (int i = 0; i < 8; ++i) {
        a[i] = _mm_unpacklo_epi16(b[2 * i], b[2 * i + 1]);
        a[i + 8] = _mm_unpackhi_epi16(b[2 * i], b[2 * i + 1]);
    }
    for (int i = 0; i < 8; ++i) {
        b[i] = _mm_unpacklo_epi32(a[2 * i], a[2 * i + 1]);
        b[i + 8] = _mm_unpackhi_epi32(a[2 * i], a[2 * i + 1]);
    }
    for (int i = 0; i < 8; ++i) {
        a[i] = _mm_unpacklo_epi64(b[2 * i], b[2 * i + 1]);
        a[i + 8] = _mm_unpackhi_epi64(b[2 * i], b[2 * i + 1]);
    }
    for (int c = 0; c < 16; ++c) _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + c * dstep), a[kReversed[c]]);
}
#endif

#if defined(__x86_64__)
// Two tiles side by side: the 16 x 32 bytes at src transposed to the 32 rows
// of 16 bytes at dst, the same rounds in both halves of 32-byte registers
// (each half one tile: columns 0 to 15 and 16 to 31).
__attribute__((target("avx2"))) void transpose16x32(const uchar* src, std::ptrdiff_t sstep, uchar* dst,
                                                    std::ptrdiff_t dstep) {
    static const int kReversed[16] = {0, 8, 4, 12, 2, 10, 6, 14, 1, 9, 5, 13, 3, 11, 7, 15};
    __m256i a[16], b[16];
    for (int r = 0; r < 16; ++r) a[r] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + r * sstep));
    for (int i = 0; i < 8; ++i) {
        b[i] = _mm256_unpacklo_epi8(a[2 * i], a[2 * i + 1]);
        b[i + 8] = _mm256_unpackhi_epi8(a[2 * i], a[2 * i + 1]);
    }
    for (int i = 0; i < 8; ++i) {
        a[i] = _mm256_unpacklo_epi16(b[2 * i], b[2 * i + 1]);
        a[i + 8] = _mm256_unpackhi_epi16(b[2 * i], b[2 * i + 1]);
    }
    for (int i = 0; i < 8; ++i) {
        b[i] = _mm256_unpacklo_epi32(a[2 * i], a[2 * i + 1]);
        b[i + 8] = _mm256_unpackhi_epi32(a[2 * i], a[2 * i + 1]);
    }
    for (int i = 0; i < 8; ++i) {
        a[i] = _mm256_unpacklo_epi64(b[2 * i], b[2 * i + 1]);
        a[i + 8] = _mm256_unpackhi_epi64(b[2 * i], b[2 * i + 1]);
    }
    for (int c = 0; c < 16; ++c) {
        const __m256i t = a[kReversed[c]];
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + c * dstep), _mm256_castsi256_si128(t));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + (c + 16) * dstep), _mm256_extracti128_si256(t, 1));
    }
}
#endif

// dst(i, j) = src(r, c) with (r, c) = (i, j), or (j, i) when swap_axes; then
// r counted from the last row when rev_rows, c from the last column when
// rev_cols. Transposing moves go through 32 x 32 tiles; of bytes, through
// 16 x 16 tiles in registers (two side by side where the processor has
// AVX2) within blocks of 64 x 64 (whole cache lines of both sides, few
// enough lines at once where rows lie a power of two apart), in stripes of
// 64 rows of dst, the edges beyond whole tiles an element at a time.
template <class E>
void permute_typed(const Mat& s, Mat& d, bool swap_axes, bool rev_rows, bool rev_cols) {
    const std::ptrdiff_t sstep = static_cast<std::ptrdiff_t>(s.step[0]);
    const int rows = s.rows, cols = s.cols;
    auto at = [&](int r, int c) -> const E* {
        const int rr = rev_rows ? rows - 1 - r : r, cc = rev_cols ? cols - 1 - c : c;
        return reinterpret_cast<const E*>(s.data + rr * sstep) + cc;
    };
    const double elems = static_cast<double>(rows) * cols;
    const detail::Work bytes = detail::Work::bytes(2 * elems * sizeof(E));
    if (!swap_axes) {
        // Reversed rows of wide elements move one element at a time.
        const detail::Work work = bytes + detail::Work::ops(rev_cols && sizeof(E) > 1 ? elems : 0);
        detail::parallel_run(0, d.rows, work, [&](std::int64_t lo, std::int64_t hi) {
            for (std::int64_t i = lo; i < hi; ++i) {
                E* to = reinterpret_cast<E*>(d.ptr(static_cast<int>(i)));
                const E* from = at(static_cast<int>(i), 0);
                if (!rev_cols) {
                    std::memcpy(to, from, static_cast<size_t>(cols) * sizeof(E));
                } else {
                    int j = 0;
                    if constexpr (sizeof(E) == 1) {
                        // Eight bytes at a time, reversed by a byte swap.
                        const uchar* src_end = reinterpret_cast<const uchar*>(from) + 1;
                        uchar* out = reinterpret_cast<uchar*>(to);
                        for (; j + 8 <= cols; j += 8) {
                            std::uint64_t w;
                            std::memcpy(&w, src_end - j - 8, 8);
                            w = __builtin_bswap64(w);
                            std::memcpy(out + j, &w, 8);
                        }
                    }
                    for (; j < cols; ++j) to[j] = *(from - j);
                }
            }
        });
        return;
    }
#if defined(__SSE2__)
    if constexpr (sizeof(E) == 1) {
        // Whole tiles cover dst's rows below tr and columns below tc. A tile
        // at dst (i, j) reads source rows from j's (downwards, or upwards
        // when rev_rows) and the 16 columns of rows i to i + 15, whose first
        // column lands in dst row i (or, when rev_cols, in row i + 15 and
        // the rows upwards).
        const int block = 64;
        const int tr = d.rows / 16 * 16, tc = d.cols / 16 * 16;
        const std::ptrdiff_t tsstep = rev_rows ? -sstep : sstep;
        const std::ptrdiff_t dstep = static_cast<std::ptrdiff_t>(d.step[0]);
        const std::int64_t stripes = (d.rows + block - 1) / block;
        const detail::Work work = bytes + detail::Work::ops(elems / 4);
#if defined(__x86_64__)
        static const bool avx2 = __builtin_cpu_supports("avx2");
#else
        const bool avx2 = false;
#endif
        detail::parallel_run(0, stripes, stripes, work, [&](std::int64_t lo, std::int64_t hi) {
            for (std::int64_t st = lo; st < hi; ++st) {
                const int i0 = static_cast<int>(st * block), i1 = std::min(d.rows, i0 + block);
                for (int j0 = 0; j0 < tc; j0 += block)
                    for (int i = i0; i < std::min(i1, tr);) {
                        // 32 rows of dst at once where they are whole tiles.
                        const int h = avx2 && i + 32 <= std::min(i1, tr) ? 32 : 16;
                        for (int j = j0; j < std::min(tc, j0 + block); j += 16) {
                            const uchar* from = reinterpret_cast<const uchar*>(at(j, rev_cols ? i + h - 1 : i));
                            uchar* to = d.ptr(rev_cols ? i + h - 1 : i) + j;
#if defined(__x86_64__)
                            if (h == 32) {
                                transpose16x32(from, tsstep, to, rev_cols ? -dstep : dstep);
                                continue;
                            }
#endif
                            transpose16(from, tsstep, to, rev_cols ? -dstep : dstep);
                        }
                        i += h;
                    }
                // The edges: each dst row's bytes down (or up) one source
                // column.
                for (int i = i0; i < i1; ++i) {
                    uchar* to = d.ptr(i);
                    const int j0 = i < tr ? tc : 0;
                    if (j0 >= d.cols) continue;
                    const uchar* from = reinterpret_cast<const uchar*>(at(j0, i));
                    for (int j = j0; j < d.cols; ++j, from += tsstep) to[j] = *from;
                }
            }
        });
        return;
    }
#endif
    const int block = 32;
    const std::int64_t stripes = (d.rows + block - 1) / block;
    detail::parallel_run(0, stripes, stripes, bytes + detail::Work::ops(elems), [&](std::int64_t lo, std::int64_t hi) {
        for (std::int64_t st = lo; st < hi; ++st) {
            const int i0 = static_cast<int>(st * block), i1 = std::min(d.rows, i0 + block);
            for (int j0 = 0; j0 < d.cols; j0 += block) {
                const int j1 = std::min(d.cols, j0 + block);
                for (int i = i0; i < i1; ++i) {
                    E* to = reinterpret_cast<E*>(d.ptr(i));
                    for (int j = j0; j < j1; ++j) to[j] = *at(j, i);
                }
            }
        }
    });
}

// dst (of the permuted shape; through a temporary when it shares bytes with
// src) = the permutation of src.
void permute(const Mat& src, Mat& dst, bool swap_axes, bool rev_rows, bool rev_cols, const char* func) {
    detail::check_storage(src, func);
    if (src.dims > 2) detail::refuse_args("The matrix must be two-dimensional", func, kFile, __LINE__);
    const Mat s = src;
    detail::Destination target(dst, detail::shares_bytes(s, dst), swap_axes ? s.cols : s.rows,
                               swap_axes ? s.rows : s.cols, s.type());
    Mat& d = target.out();
    if (!s.empty()) {
        switch (s.elem_size()) {
            case 1: permute_typed<uchar>(s, d, swap_axes, rev_rows, rev_cols); break;
            case 2: permute_typed<ushort>(s, d, swap_axes, rev_rows, rev_cols); break;
            case 3: permute_typed<Bytes3>(s, d, swap_axes, rev_rows, rev_cols); break;
            case 4: permute_typed<std::uint32_t>(s, d, swap_axes, rev_rows, rev_cols); break;
            case 6: permute_typed<Bytes6>(s, d, swap_axes, rev_rows, rev_cols); break;
            case 8: permute_typed<std::uint64_t>(s, d, swap_axes, rev_rows, rev_cols); break;
            case 12: permute_typed<Bytes12>(s, d, swap_axes, rev_rows, rev_cols); break;
            case 16: permute_typed<Bytes16>(s, d, swap_axes, rev_rows, rev_cols); break;
            default: {
                // Other element sizes, one element at a time.
                const size_t esz = s.elem_size();
                for (int i = 0; i < d.rows; ++i)
                    for (int j = 0; j < d.cols; ++j) {
                        int r = swap_axes ? j : i, c = swap_axes ? i : j;
                        r = rev_rows ? s.rows - 1 - r : r;
                        c = rev_cols ? s.cols - 1 - c : c;
                        std::memcpy(d.ptr(i) + static_cast<size_t>(j) * esz, s.ptr(r) + static_cast<size_t>(c) * esz, esz);
                    }
                break;
            }
        }
    }
    target.finish();
}

}  // namespace

void copy_to(InputArray src, OutputArray dst, const Mat& mask) {
    if (mask.empty()) src.copy_to(dst);
    else src.copy_to(dst, mask);
}

void swap(MatExpr& a, MatExpr& b) { a.swap(b); }

void swap(Mat& a, Mat& b) {
    if (&a == &b) return;
    Mat t(std::move(a));
    a = std::move(b);
    b = std::move(t);
}

void transpose(const Mat& src, Mat& dst) { permute(src, dst, true, false, false, "transpose"); }

void flip(const Mat& src, Mat& dst, FlipFlags flip_code) {
    switch (static_cast<int>(flip_code)) {
        case kVertical: permute(src, dst, false, true, false, "flip"); break;
        case kHorizontal: permute(src, dst, false, false, true, "flip"); break;
        case kBoth: permute(src, dst, false, true, true, "flip"); break;
        case kFlip45: permute(src, dst, true, false, false, "flip"); break;
        case kFlip135: permute(src, dst, true, true, true, "flip"); break;
        default: detail::refuse_args("Unknown flip code", "flip", kFile, __LINE__);
    }
}

bool vertical_rotate(const Mat& src, Mat& dst, VerticalRotateFlags rotate_code) {
    switch (static_cast<int>(rotate_code)) {
        case kRotate90Clockwise: permute(src, dst, true, true, false, "vertical_rotate"); return true;
        case kRotate180: permute(src, dst, false, true, true, "vertical_rotate"); return true;
        case kRotate90CounterClockwise: permute(src, dst, true, false, true, "vertical_rotate"); return true;
        default: return false;
    }
}

}  // namespace zenv
