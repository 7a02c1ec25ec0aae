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
// reads and writes, and the operations its code does beyond moving them (a
// vectorised add does none; a scalar loop or a per-element function call
// does several). Both turn into an estimated time from the documented
// constants below; add them for a loop that does both.
class Work {
public:
    // Streaming through memory, read plus written: the first kCachedBytes of
    // a loop at about 100 GB/s (data a caller has just touched is mostly in
    // the caches), the rest at about 30 GB/s on one core.
    static constexpr double kCachedBytes = 1 << 20;
    static constexpr double kNsPerCachedByte = 0.01;
    static constexpr double kNsPerByte = 0.03;
    // One operation of scalar code (an add, a multiply, a table look-up, a
    // comparison, a branch) on one value: about 3 per ns; a vectorised loop
    // counts its vector operations.
    static constexpr double kNsPerOp = 0.3;

    static constexpr Work bytes(double n) {
        return Work(n <= kCachedBytes ? n * kNsPerCachedByte
                                      : kCachedBytes * kNsPerCachedByte + (n - kCachedBytes) * kNsPerByte);
    }
    static constexpr Work ops(double n) { return Work(n * kNsPerOp); }
    // Estimated nanoseconds, for work known by time (a measured kernel).
    static constexpr Work nanoseconds(double ns) { return Work(ns); }

    constexpr Work operator+(Work o) const { return Work(ns_ + o.ns_, min_stripe_ > o.min_stripe_ ? min_stripe_ : o.min_stripe_); }
    constexpr double ns() const { return ns_; }

    // For stripes the pool chooses: each at least n indices long (a stripe
    // whose setup costs a few indices' work, such as a filter's border rows).
    constexpr Work min_stripe(std::int64_t n) const { return Work(ns_, n); }
    constexpr std::int64_t min_stripe() const { return min_stripe_; }

private:
    constexpr explicit Work(double ns, std::int64_t min_stripe = 1) : ns_(ns > 0 ? ns : 0), min_stripe_(min_stripe) {}
    double ns_;
    std::int64_t min_stripe_;
};

// The grain: the least work one more thread must get to pay for bringing it
// in (handing it the loop, its cache misses, waiting for its last stripe).
constexpr double kGrainNs = 10000;
// Stripes the pool chooses: about this much work each, at most kMaxStripes.
constexpr double kStripeNs = 4000;
constexpr std::int64_t kMaxStripes = 64;

using StripeFn = void (*)(void* body, std::int64_t lo, std::int64_t hi);

// The loop itself (see parallel_run). stripes > 0: exactly that many stripes
// (at most one per index); 0: the pool chooses them (one on a single thread);
// < 0 with unknown work: one per thread. Workers come from work_ns by the
// grain rule; work_ns < 0 means unknown work, which takes one thread per
// stripe up to the thread count.
void run_loop(std::int64_t begin, std::int64_t end, std::int64_t stripes, double work_ns, std::int64_t min_stripe,
              StripeFn fn, void* body);

template <class Body>
void run_body(std::int64_t begin, std::int64_t end, std::int64_t stripes, Work work, Body& body, bool known = true) {
    using B = std::remove_reference_t<Body>;
    run_loop(begin, end, stripes, known ? work.ns() : -1.0, work.min_stripe(),
             [](void* b, std::int64_t lo, std::int64_t hi) { (*static_cast<B*>(b))(lo, hi); },
             const_cast<void*>(static_cast<const void*>(std::addressof(body))));
}

// Runs body(lo, hi) over stripes that partition [begin, end), for kernels
// whose results do not depend on where the range is cut (each index's output
// written by its own stripe): where the work is below two grains the body
// runs once over the whole range on the calling thread; otherwise the pool
// cuts about kStripeNs of work per stripe (at least as many stripes as
// threads take part, at most kMaxStripes, each at least work.min_stripe()
// indices).
//
// The calling thread takes part. Stripes run concurrently on the pool's
// threads; the call returns when all of them have finished. An exception
// thrown by a stripe stops the handing out of further stripes and is rethrown
// here. Called from inside a stripe, or while another thread's loop holds the
// workers, the loop runs on the calling thread.
template <class Body>
void parallel_run(std::int64_t begin, std::int64_t end, Work work, Body&& body) {
    run_body(begin, end, 0, work, body);
}

// Runs body(lo, hi) once for each of exactly `stripes` stripes (at most one
// per index, at least one): stripe k of n covers [begin + k * len / n,
// begin + (k + 1) * len / n), with len = end - begin, whatever the thread
// count. For kernels that keep one partial result per stripe and combine them
// in stripe order, or that number their stripes. The work still decides how
// many threads take part; the stripes run in order where it is small.
template <class Body>
void parallel_run(std::int64_t begin, std::int64_t end, std::int64_t stripes, Work work, Body&& body) {
    run_body(begin, end, stripes < 1 ? 1 : stripes, work, body);
}

// The public parallel_for_ only, whose body's work the library cannot know:
// `stripes` as the caller gave them (<= 0: one per thread), one thread per
// stripe.
template <class Body>
void parallel_run_unmeasured(std::int64_t begin, std::int64_t end, std::int64_t stripes, Body&& body) {
    run_body(begin, end, stripes <= 0 ? -1 : stripes, Work::nanoseconds(0), body, false);
}

// True on a thread that is running a stripe of a parallel loop.
bool in_parallel_loop();

}  // namespace detail
}  // namespace zenv
