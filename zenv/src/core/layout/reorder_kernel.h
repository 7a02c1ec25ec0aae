#pragma once

// The kernels of the moves of reorder.cpp for elements of 1, 2, 4 and 8
// bytes: transposes in tiles of registers and reversed rows. Built twice
// (reorder_kernel.cpp): for the baseline (SSE2) and for AVX2 (two tiles side
// by side in each register, 32-byte reversals); reorder_kernels() picks one
// build once per process by CPU feature. Both only move bytes, so they give
// the same bits.

#include <cstddef>

#include "zenv/core/exports.h"

namespace zenv {
namespace detail {

// A move of a matrix into another: dst(i, j) = src(r, c) with (r, c) = (j,
// i) when the move exchanges the axes, (i, j) when it keeps them; then r
// counted from the last row when rev_rows, c from the last column when
// rev_cols. Steps in bytes. With `stream` (a large destination whose rows
// start on 64-byte boundaries) the kernels write whole cache lines with
// streaming stores, which bypass the caches, where they can.
struct Move {
    const unsigned char* src;
    std::ptrdiff_t sstep;
    int rows, cols;  // src's
    unsigned char* dst;
    std::ptrdiff_t dstep;
    bool rev_rows, rev_cols;
    bool stream;
};

struct ReorderKernels {
    // Rows [i0, i1) of the destination of a move that exchanges the axes,
    // elements of 2^k bytes (k = 0 … 3): whole tiles in registers, the edges
    // an element at a time.
    void (*exchange[4])(const Move& m, int i0, int i1);
    // Rows [i0, i1) of the destination of a move that keeps the axes and
    // reverses the columns, elements of 2^k bytes.
    void (*reverse[4])(const Move& m, int i0, int i1);
};

namespace reorder_base {
extern const ReorderKernels kernels;
}
namespace reorder_avx2 {
extern const ReorderKernels kernels;
}

// The build this process runs (AVX2 where the processor has it).
const ReorderKernels& reorder_kernels();

// Whether the moves take the AVX2 build (where the processor has it; the
// same bits either way).
ZENV_EXPORTS void set_reorder_avx2(bool on);

}  // namespace detail
}  // namespace zenv
