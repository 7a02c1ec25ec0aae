#pragma once

// The walk every element kernel takes over one or more headers of the same
// extents: runs of consecutive elements, handed out in stripes on the thread
// pool. Dense operands (all of them without gaps) are one run cut into
// stripes of equal length; others go row by row (the last dimension is the
// row). The stripes depend only on the extents, never on the thread count.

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

// body(ptrs, count): ptrs[k] is the first element of the run in operand k,
// count the elements of the run. All operands have the extents of ms[0];
// esz[k] is the byte size of operand k's element.
template <int K, class Body>
void walk(const Mat* const (&ms)[K], const size_t (&esz)[K], Body body) {
    const Mat& m0 = *ms[0];
    const int n = m0.own_dims();
    if (n == 0) return;
    const int* sz = m0.own_sizes();
    std::int64_t nrows = 1;
    for (int k = 0; k < n - 1; ++k) nrows *= sz[k];
    const std::int64_t row_elems = sz[n - 1];
    if (nrows <= 0 || row_elems <= 0) return;
    size_t widest = 1;
    for (int k = 0; k < K; ++k) widest = std::max(widest, esz[k]);
    bool all_dense = true;
    for (int k = 0; k < K; ++k) all_dense = all_dense && dense(*ms[k]);

    if (all_dense) {
        const std::int64_t total = nrows * row_elems;
        const std::int64_t chunk = std::max<std::int64_t>(1, (std::int64_t(1) << 17) / static_cast<std::int64_t>(widest));
        const std::int64_t stripes = (total + chunk - 1) / chunk;
        parallel_run(0, stripes, stripes, [&](std::int64_t lo, std::int64_t hi) {
            for (std::int64_t s = lo; s < hi; ++s) {
                const std::int64_t a = s * chunk;
                const std::int64_t len = std::min(chunk, total - a);
                uchar* ptrs[K];
                for (int k = 0; k < K; ++k) ptrs[k] = ms[k]->data + static_cast<size_t>(a) * esz[k];
                body(ptrs, static_cast<size_t>(len));
            }
        });
        return;
    }
    const std::int64_t bytes_per_row = row_elems * static_cast<std::int64_t>(widest);
    const std::int64_t rows_per_stripe = std::max<std::int64_t>(1, (std::int64_t(1) << 17) / bytes_per_row);
    const std::int64_t stripes = (nrows + rows_per_stripe - 1) / rows_per_stripe;
    parallel_run(0, stripes, stripes, [&](std::int64_t lo, std::int64_t hi) {
        for (std::int64_t s = lo; s < hi; ++s) {
            const std::int64_t r1 = std::min(nrows, (s + 1) * rows_per_stripe);
            for (std::int64_t r = s * rows_per_stripe; r < r1; ++r) {
                uchar* ptrs[K];
                for (int k = 0; k < K; ++k) ptrs[k] = ms[k]->data + row_offset(*ms[k], r);
                body(ptrs, static_cast<size_t>(row_elems));
            }
        }
    });
}

}  // namespace detail
}  // namespace zenv
