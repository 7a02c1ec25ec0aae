// Copying under a mask, exchanging, transposing, flipping and turning
// matrices (zenv/core/reorder.h).

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <utility>

#include "core/layout/reorder_kernel.h"
#include "core/mat/dest.h"
#include "core/mat/runs.h"
#include "zenv/core/detail/mat_kernels.h"
#include "zenv/core/reorder.h"
#include "zenv/imgproc/defs.h"

namespace zenv {

namespace detail {

namespace {

// Whether the moves take the AVX2 build (picked once per process).
bool& moves_avx2() {
    static bool on = __builtin_cpu_supports("avx2");
    return on;
}

}  // namespace

const ReorderKernels& reorder_kernels() { return moves_avx2() ? reorder_avx2::kernels : reorder_base::kernels; }

void set_reorder_avx2(bool on) { moves_avx2() = on && __builtin_cpu_supports("avx2"); }

}  // namespace detail

namespace {

using detail::Move;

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
struct Bytes24 {
    std::uint64_t b[3];
};
struct Bytes32 {
    std::uint64_t b[4];
};

// The moves of one element size: the rows [i0, i1) of the destination of a
// move that exchanges the axes, or of one that keeps them and reverses the
// columns.
using MoveRows = void (*)(const Move& m, std::size_t esz, int i0, int i1);

// Elements of 1, 2, 4 and 8 bytes (K = 0 … 3): the register kernels.
template <int K>
void kernel_exchange(const Move& m, std::size_t, int i0, int i1) {
    detail::reorder_kernels().exchange[K](m, i0, i1);
}

template <int K>
void kernel_reverse(const Move& m, std::size_t, int i0, int i1) {
    detail::reorder_kernels().reverse[K](m, i0, i1);
}

// Other elements of E, or of esz bytes where E is void, one at a time; a
// transposing move's rows in tiles of 32 columns.
template <class E>
void copy_element(uchar* to, const uchar* from, std::size_t esz) {
    if constexpr (std::is_void<E>::value) std::memcpy(to, from, esz);
    else std::memcpy(to, from, sizeof(E));
}

template <class E>
void element_exchange(const Move& m, std::size_t esz, int i0, int i1) {
    const int dcols = m.rows;
    const std::ptrdiff_t along = m.rev_rows ? -m.sstep : m.sstep;
    for (int j0 = 0; j0 < dcols; j0 += 32) {
        const int j1 = std::min(dcols, j0 + 32);
        const int r = m.rev_rows ? m.rows - 1 - j0 : j0;
        for (int i = i0; i < i1; ++i) {
            const int c = m.rev_cols ? m.cols - 1 - i : i;
            const uchar* from = m.src + r * m.sstep + static_cast<std::ptrdiff_t>(c) * esz;
            uchar* to = m.dst + i * m.dstep + static_cast<std::ptrdiff_t>(j0) * esz;
            for (int j = j0; j < j1; ++j, from += along, to += esz) copy_element<E>(to, from, esz);
        }
    }
}

template <class E>
void element_reverse(const Move& m, std::size_t esz, int i0, int i1) {
    for (int i = i0; i < i1; ++i) {
        const int r = m.rev_rows ? m.rows - 1 - i : i;
        const uchar* from = m.src + r * m.sstep + static_cast<std::ptrdiff_t>(m.cols - 1) * esz;
        uchar* to = m.dst + i * m.dstep;
        for (int j = 0; j < m.cols; ++j, from -= esz, to += esz) copy_element<E>(to, from, esz);
    }
}

// The moves of an element size; the destination rows a stripe of a
// transposing move takes (each source row's part of them read once: 64
// bytes of it for 1- and 2-byte elements, 128 for 4- and 8-byte ones, 256
// for 8-byte ones when streaming, as measured on images of 256^2 to 2048^2;
// 32 rows for the others); the operations per element (a kernel's vector
// operation moves 16 bytes); whether the kernels stream.
struct Mover {
    MoveRows exchange;
    MoveRows reverse;
    int band, stream_band;
    double ops;
    bool streams;
};

template <class E>
constexpr Mover elements() {
    return {element_exchange<E>, element_reverse<E>, 32, 32, 1.0, false};
}

template <int K>
constexpr Mover kernels() {
    return {kernel_exchange<K>, kernel_reverse<K>, (K < 2 ? 64 : 128) >> K, (K < 2 ? 64 : K < 3 ? 128 : 256) >> K,
            (1 << K) / 16.0, true};
}

Mover mover(std::size_t esz) {
    switch (esz) {
        case 1: return kernels<0>();
        case 2: return kernels<1>();
        case 4: return kernels<2>();
        case 8: return kernels<3>();
        case 3: return elements<Bytes3>();
        case 6: return elements<Bytes6>();
        case 12: return elements<Bytes12>();
        case 16: return elements<Bytes16>();
        case 24: return elements<Bytes24>();
        case 32: return elements<Bytes32>();
        default: return elements<void>();
    }
}

// Destinations from this size on (as measured: transposes of 64F images of
// 1000^2 gain, of 600^2 lose), whose rows start on 64-byte boundaries, are
// written with streaming stores where the kernels can: they would not stay
// in the caches, and the stores then need not read the lines first.
constexpr double kStreamBytes = 4 << 20;

bool streaming(const Mat& d) {
    const auto at = reinterpret_cast<std::uintptr_t>(d.data);
    return static_cast<double>(d.rows) * d.cols * static_cast<double>(d.elem_size()) >= kStreamBytes && at % 64 == 0 &&
           d.step[0] % 64 == 0;
}

// dst(i, j) = src(r, c) with (r, c) = (i, j), or (j, i) when swap_axes; then
// r counted from the last row when rev_rows, c from the last column when
// rev_cols. Moves that keep the axes copy rows (reversed, when rev_cols);
// transposing ones go in stripes of destination rows.
void permute_elements(const Mat& s, Mat& d, bool swap_axes, bool rev_rows, bool rev_cols) {
    const std::size_t esz = s.elem_size();
    const Mover mv = mover(esz);
    const Move m{s.data, static_cast<std::ptrdiff_t>(s.step[0]), s.rows, s.cols,
                 d.data, static_cast<std::ptrdiff_t>(d.step[0]), rev_rows, rev_cols, mv.streams && streaming(d)};
    const double elems = static_cast<double>(s.rows) * s.cols;
    const detail::Work bytes = detail::Work::bytes(2 * elems * static_cast<double>(esz));
    const detail::Work work = bytes + detail::Work::ops(elems * mv.ops);
    if (!swap_axes && !rev_cols) {
        detail::parallel_run(0, d.rows, bytes, [&](std::int64_t lo, std::int64_t hi) {
            const std::size_t row = static_cast<std::size_t>(s.cols) * esz;
            for (std::int64_t i = lo; i < hi; ++i)
                std::memcpy(d.ptr(static_cast<int>(i)), s.ptr(rev_rows ? s.rows - 1 - static_cast<int>(i) : static_cast<int>(i)), row);
        });
        return;
    }
    if (!swap_axes) {
        detail::parallel_run(0, d.rows, work, [&](std::int64_t lo, std::int64_t hi) {
            mv.reverse(m, esz, static_cast<int>(lo), static_cast<int>(hi));
        });
        return;
    }
    const int band = m.stream ? mv.stream_band : mv.band;
    const std::int64_t stripes = (d.rows + band - 1) / band;
    detail::parallel_run(0, stripes, work, [&](std::int64_t lo, std::int64_t hi) {
        for (std::int64_t st = lo; st < hi; ++st)
            mv.exchange(m, esz, static_cast<int>(st * band), std::min(d.rows, static_cast<int>(st * band) + band));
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
    if (!s.empty()) permute_elements(s, d, swap_axes, rev_rows, rev_cols);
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
