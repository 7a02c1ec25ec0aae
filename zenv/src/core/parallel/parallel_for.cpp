// The parallel loop over an index range, and a scalar written as raw
// elements (zenv/core/parallel_for.h).

#include "zenv/core/parallel_for.h"

#include <cmath>
#include <cstdint>

#include "core/parallel/parallel.h"
#include "core/mat/runs.h"
#include "core/elementwise/saturate.h"

namespace zenv {

namespace {
const char kFile[] = ZN_SOURCE_FILE;
}

bool parallel_for_(const Range& range, const ParallelLoopBody& body, double nstripes) {
    // Widened to 64 bits before the subtraction, since the length of a range from a very negative
    // start to a large end can exceed an int.
    const std::int64_t lo = range.start, hi = range.end;
    if (hi <= lo) return true;
    const std::int64_t len = hi - lo;
    // nstripes > 0: about that many stripes (at most one per index);
    // otherwise the pool's choice.
    std::int64_t stripes = 0;
    // Comparing as doubles first keeps a huge or infinite nstripes away from llround. With len 10,
    // 25 gives 10 stripes, 2.5 rounds to 3, and 0.3 rounds to 0 and is raised to 1; a NaN fails
    // the test and leaves 0.
    if (nstripes > 0) stripes = nstripes >= static_cast<double>(len) ? len : std::max<std::int64_t>(1, std::llround(nstripes));
    detail::parallel_run_unmeasured(lo, hi, stripes, [&](std::int64_t a, std::int64_t b) {
        body(Range(static_cast<int>(a), static_cast<int>(b)));
    });
    return true;
}

void scalar_to_raw_data(const Scalar& s, void* data, int type, int unroll_to) {
    const char* func = "scalar_to_raw_data";
    const int cn = ZN_MAT_CN(type), depth = ZN_MAT_DEPTH(type);
    if (cn > 4) detail::refuse_args("A scalar gives at most 4 channels", func, kFile, __LINE__);
    if (unroll_to < 0) detail::refuse_args("unroll_to must not be negative", func, kFile, __LINE__);
    if (!data) detail::refuse_args("No place to write the values", func, kFile, __LINE__);
    // The caller's buffer must hold this many elements: with 3 channels, unroll_to 12 writes 12
    // values, the triple four times, while 0 writes just 3.
    const int count = unroll_to > cn ? unroll_to : cn;
    // The argument only carries the element type; its value is not read.
    auto write = [&](auto zero) {
        using T = decltype(zero);
        T* out = static_cast<T*>(data);
        for (int i = 0; i < count; ++i) out[i] = detail::saturate<T>(s.val[i % cn]);
    };
    detail::with_depth(depth, write);
}

}  // namespace zenv
