#pragma once

// The walk every element kernel takes over one or more headers of the same
// extents: runs of consecutive elements, handed out in stripes on the thread
// pool. Dense operands (all of them without gaps) are one run cut into
// stripes; others go row by row (the last dimension is the row). The stripes
// depend only on the extents and the stated work, never on the thread count.

#include <algorithm>
#include <cstdint>

#include "core/utility"
#include "core/parallel/parallel.h"
#include "zenv/core/mat.h"

namespace zenv {
namespace detail {

// True when the elements of m follow each other without gaps, by its strides
// (not by its continuity bit, which a caller may have written).
inline bool dense(const Mat& m) {
    const int n = m.own_dims();
    const int* sz = m.own_sizes();
    const size_t* st = m.own_steps();
    for (int k = n - 2; k >= 0; --k)
        if (sz[k] > 1 && st[k] != st[k + 1] * static_cast<size_t>(sz[k + 1])) return false;
    return true;
}

// Byte offset of row i (outer indices in row-major order) of m.
inline size_t row_offset(const Mat& m, std::int64_t i) {
    const int n = m.own_dims();
    const int* sz = m.own_sizes();
    const size_t* st = m.own_steps();
    size_t off = 0;
    for (int k = n - 2; k >= 0; --k) {
        const std::int64_t e = sz[k];
        off += static_cast<size_t>(i % e) * st[k];
        i /= e;
    }
    return off;
}

// The work of a walk over `elems` elements of K operands: their bytes, and
// ops_per_elem operations on each element.
template <int K>
inline Work walk_work(std::int64_t elems, const size_t (&esz)[K], double ops_per_elem) {
    size_t bytes = 0;
    for (int k = 0; k < K; ++k) bytes += esz[k];
    return Work::bytes(static_cast<double>(elems) * static_cast<double>(bytes)) +
           Work::ops(static_cast<double>(elems) * ops_per_elem);
}

// body(ptrs, count): ptrs[k] is the first element of the run in operand k,
// count the elements of the run. All operands have the extents of ms[0];
// esz[k] is the byte size of operand k's element; ops_per_elem the operations
// the body does per element (0 for a copy), which with the bytes is the
// loop's work.
template <int K, class Body>
void walk(const Mat* const (&ms)[K], const size_t (&esz)[K], double ops_per_elem, Body body) {
    const Mat& m0 = *ms[0];
    const int n = m0.own_dims();
    if (n == 0) return;
    const int* sz = m0.own_sizes();
    std::int64_t nrows = 1;
    for (int k = 0; k < n - 1; ++k) nrows *= sz[k];
    const std::int64_t row_elems = sz[n - 1];
    if (nrows <= 0 || row_elems <= 0) return;
    bool all_dense = true;
    for (int k = 0; k < K; ++k) all_dense = all_dense && dense(*ms[k]);
    const Work work = walk_work(nrows * row_elems, esz, ops_per_elem);

    if (all_dense) {
        parallel_run(0, nrows * row_elems, work, [&](std::int64_t a, std::int64_t b) {
            uchar* ptrs[K];
            for (int k = 0; k < K; ++k) ptrs[k] = ms[k]->data + static_cast<size_t>(a) * esz[k];
            body(ptrs, static_cast<size_t>(b - a));
        });
        return;
    }
    parallel_run(0, nrows, work, [&](std::int64_t r0, std::int64_t r1) {
        for (std::int64_t r = r0; r < r1; ++r) {
            uchar* ptrs[K];
            for (int k = 0; k < K; ++k) ptrs[k] = ms[k]->data + row_offset(*ms[k], r);
            body(ptrs, static_cast<size_t>(row_elems));
        }
    });
}

}  // namespace detail
}  // namespace zenv
