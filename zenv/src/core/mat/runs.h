#pragma once

// Helpers of the whole-array operations: the depth switch, refusals, and a
// walk whose stripes are numbered, for reductions that combine one partial
// result per stripe in stripe order (so the result never depends on the
// thread count).

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "core/elementwise/elementwise.h"
#include "core/mat/mat_walk.h"
#include "core/system/raise.h"
#include "zenv/core/defs.h"
#include "zenv/core/mat.h"

namespace zenv {
namespace detail {

// Calls f(T()) with the element type of depth (one of ZN_ELEMENT_DEPTHS);
// false for another depth.
template <class F>
bool for_depth(int depth, F&& f) {
    switch (depth) {
#define ZN_RUNS_DEPTH_CASE(code, T) \
    case code:                      \
        f(static_cast<T>(0));       \
        return true;
        ZN_ELEMENT_DEPTHS(ZN_RUNS_DEPTH_CASE)
#undef ZN_RUNS_DEPTH_CASE
        default:
            return false;
    }
}

[[noreturn]] inline void refuse_args(const std::string& msg, const char* func, const char* file, int line) {
    throw_library_error<exceptions::ArgumentsError>(msg, func, file, line);
}

// Runs of K headers of the extents of ms[0], cut into numbered stripes that
// depend only on the extents and element sizes.
template <int K>
struct Runs {
    const Mat* const (&ms)[K];
    const size_t (&esz)[K];
    bool all_dense = true;
    std::int64_t nrows = 0, row_elems = 0, per_stripe = 1, stripes = 0;

    Runs(const Mat* const (&m)[K], const size_t (&e)[K]) : ms(m), esz(e) {
        const Mat& m0 = *ms[0];
        const int n = m0.own_dims();
        if (n == 0) return;
        const int* sz = m0.own_sizes();
        nrows = 1;
        for (int k = 0; k < n - 1; ++k) nrows *= sz[k];
        row_elems = sz[n - 1];
        if (nrows <= 0 || row_elems <= 0) return;
        size_t widest = 1;
        for (int k = 0; k < K; ++k) widest = std::max(widest, esz[k]);
        for (int k = 0; k < K; ++k) all_dense = all_dense && dense(*ms[k]);
        const std::int64_t budget = std::int64_t(1) << 17;
        if (all_dense) {
            row_elems *= nrows;
            nrows = 1;
            per_stripe = std::max<std::int64_t>(1, budget / static_cast<std::int64_t>(widest));
            stripes = (row_elems + per_stripe - 1) / per_stripe;
        } else {
            per_stripe = std::max<std::int64_t>(1, budget / (row_elems * static_cast<std::int64_t>(widest)));
            stripes = (nrows + per_stripe - 1) / per_stripe;
        }
    }

    // body(stripe, ptrs, count), for every run; stripes on the pool. The
    // body does ops_per_elem operations on each element (with the operands'
    // bytes, the loop's work).
    template <class Body>
    void run(double ops_per_elem, Body body) const {
        if (stripes == 0) return;
        parallel_run(0, stripes, stripes, walk_work(nrows * row_elems, esz, ops_per_elem),
                     [&](std::int64_t lo, std::int64_t hi) {
            for (std::int64_t s = lo; s < hi; ++s) {
                uchar* ptrs[K];
                if (all_dense) {
                    const std::int64_t a = s * per_stripe;
                    const std::int64_t len = std::min(per_stripe, row_elems - a);
                    for (int k = 0; k < K; ++k) ptrs[k] = ms[k]->data + static_cast<size_t>(a) * esz[k];
                    body(s, ptrs, static_cast<size_t>(len));
                } else {
                    const std::int64_t r1 = std::min(nrows, (s + 1) * per_stripe);
                    for (std::int64_t r = s * per_stripe; r < r1; ++r) {
                        for (int k = 0; k < K; ++k) ptrs[k] = ms[k]->data + row_offset(*ms[k], r);
                        body(s, ptrs, static_cast<size_t>(row_elems));
                    }
                }
            }
        });
    }
};

// Element (r, c) of a two-dimensional header, by its row stride.
template <class T>
inline T& elem_at(const Mat& m, int r, int c) {
    return reinterpret_cast<T*>(m.data + static_cast<size_t>(r) * m.step[0])[c];
}

// True when a and b have the same dimension count and extents.
inline bool same_extents(const Mat& a, const Mat& b) {
    if (a.own_dims() != b.own_dims()) return false;
    for (int k = 0; k < a.own_dims(); ++k)
        if (a.own_sizes()[k] != b.own_sizes()[k]) return false;
    return true;
}

}  // namespace detail
}  // namespace zenv
