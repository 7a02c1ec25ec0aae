#pragma once

// The library's thread pool, for the parallel loops of its kernels.

#include <cstdint>
#include <functional>

namespace zenv {
namespace detail {

// Runs body(lo, hi) over the stripes that partition [begin, end): stripe k of
// n covers [begin + k * len / n, begin + (k + 1) * len / n), with len =
// end - begin and n = stripes (at most len; stripes <= 0 lets the pool choose
// one stripe per thread). The partition depends only on the range and
// `stripes`, never on the thread count, so a kernel whose stripes write
// disjoint outputs, or whose per-stripe results are combined in stripe order,
// gives the same results with any pool size.
//
// The calling thread takes part. Stripes run concurrently on the pool's
// threads; the call returns when all of them have finished. An exception
// thrown by a stripe stops the handing out of further stripes and is rethrown
// here. Called from inside a stripe, or while another thread's loop holds the
// workers, the loop runs its stripes in order on the calling thread.
void parallel_run(std::int64_t begin, std::int64_t end, std::int64_t stripes,
                  const std::function<void(std::int64_t, std::int64_t)>& body);

// True on a thread that is running a stripe of a parallel loop.
bool in_parallel_loop();

}  // namespace detail
}  // namespace zenv
