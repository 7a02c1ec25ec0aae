#pragma once

// The library's thread pool, for the parallel loops of its kernels.
//
// Every loop states its work, and the pool splits it only where the split pays
// (the grain rule): a loop whose work is below two grains runs inline on the
// calling thread, a larger one brings in one more thread per grain of work, up
// to the thread count. Stripes are fixed by the range, the stated work or the
// caller's count, never by the thread count, so results do not depend on it.

#include <cstdint>
#include <memory>
#include <type_traits>

namespace zenv {
namespace detail {

// The work of one loop on one thread, as its caller estimates it: the bytes it
// reads and writes (streaming kernels), and the operations it does on each
// element (arithmetic kernels). Both turn into an estimated time from the
// documented constants below; add them for a loop that does both.
class Work {
public:
    // Streaming through memory, read plus written, about 30 GB/s on one core.
    static constexpr double kNsPerByte = 0.03;
    // One simple operation on one element (an add, a multiply, a table look-up,
    // a comparison) in a vectorised loop: about 4 per ns.
    static constexpr double kNsPerOp = 0.25;

    static constexpr Work bytes(double n) { return Work(n * kNsPerByte); }
    static constexpr Work ops(double n) { return Work(n * kNsPerOp); }
    // Estimated nanoseconds, for work known by time (a measured kernel).
    static constexpr Work nanoseconds(double ns) { return Work(ns); }

    constexpr Work operator+(Work o) const { return Work(ns_ + o.ns_); }
    constexpr double ns() const { return ns_; }

private:
    constexpr explicit Work(double ns) : ns_(ns > 0 ? ns : 0) {}
    double ns_;
};

// The grain: the least work one more thread must get to pay for bringing it
// in (handing it the loop, its cache misses, waiting for its last stripe).
constexpr double kGrainNs = 10000;
// Stripes the pool chooses: about this much work each, at most kMaxStripes.
constexpr double kStripeNs = 4000;
constexpr std::int64_t kMaxStripes = 64;

using StripeFn = void (*)(void* body, std::int64_t lo, std::int64_t hi);

// The loop itself (see parallel_run). stripes > 0: that many stripes (at most
// one per index); otherwise the pool chooses them from the work. Workers come
// from work_ns by the grain rule; work_ns < 0 means unknown work, which takes
// one thread per stripe up to the thread count.
void run_loop(std::int64_t begin, std::int64_t end, std::int64_t stripes, double work_ns, StripeFn fn, void* body);

template <class Body>
void run_body(std::int64_t begin, std::int64_t end, std::int64_t stripes, double work_ns, Body& body) {
    using B = std::remove_reference_t<Body>;
    run_loop(begin, end, stripes, work_ns,
             [](void* b, std::int64_t lo, std::int64_t hi) { (*static_cast<B*>(b))(lo, hi); },
             const_cast<void*>(static_cast<const void*>(std::addressof(body))));
}

// Runs body(lo, hi) once for each stripe of a partition of [begin, end):
// stripe k of n covers [begin + k * len / n, begin + (k + 1) * len / n), with
// len = end - begin. The pool chooses n from the work (about kStripeNs each,
// at most kMaxStripes, at most one per index), so a stripe's bounds never
// depend on the thread count: for kernels whose stripes write disjoint
// outputs.
//
// The calling thread takes part. Stripes run concurrently on the pool's
// threads; the call returns when all of them have finished. An exception
// thrown by a stripe stops the handing out of further stripes and is rethrown
// here. Called from inside a stripe, or while another thread's loop holds the
// workers, the loop runs its stripes in order on the calling thread.
template <class Body>
void parallel_run(std::int64_t begin, std::int64_t end, Work work, Body&& body) {
    run_body(begin, end, 0, work.ns(), body);
}

// The same with exactly `stripes` stripes (at most one per index; at least
// one): for kernels that keep one partial result per stripe and combine them
// in stripe order, or whose stripes carry a setup of their own (a filter's
// border rows). The work still decides how many threads take part.
template <class Body>
void parallel_run(std::int64_t begin, std::int64_t end, std::int64_t stripes, Work work, Body&& body) {
    run_body(begin, end, stripes < 1 ? 1 : stripes, work.ns(), body);
}

// The public parallel_for_ only, whose body's work the library cannot know:
// `stripes` as the caller gave them (<= 0: one per thread), one thread per
// stripe.
template <class Body>
void parallel_run_unmeasured(std::int64_t begin, std::int64_t end, std::int64_t stripes, Body&& body) {
    run_body(begin, end, stripes, -1.0, body);
}

// Until every kernel states its work: the former form, all threads on any loop.
template <class Body>
void parallel_run(std::int64_t begin, std::int64_t end, std::int64_t stripes, Body&& body) {
    run_body(begin, end, stripes, -1.0, body);
}

// True on a thread that is running a stripe of a parallel loop.
bool in_parallel_loop();

}  // namespace detail
}  // namespace zenv
