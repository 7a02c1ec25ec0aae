// The worker-thread pool and its settings.
//
// Protocol of one loop on the workers (one such loop at a time; run_mutex_):
// the caller offers the job to the k workers it wants (k from the grain rule),
// each through that worker's own slot, rings the first if it sleeps and runs
// stripes itself. A worker takes its offer by exchanging the slot's pointer
// for null, rings two more offered workers (worker i rings 2i + 1 and 2i + 2:
// a tree, so the caller pays for one wake-up at most) and runs stripes until
// none is left. When the caller has run
// out of stripes it takes back every offer not yet taken, and waits only for
// the workers that took theirs: they are awake and finish at most their
// current stripe. Idle workers spin on their slot for a while (with a pause
// instruction), then sleep on a futex in the slot; the caller sleeps on the
// pool's count of finished workers only after spinning as long.

#include "core/parallel/parallel.h"

#include <linux/futex.h>
#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <atomic>
#include <chrono>
#include <cmath>
#include <exception>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

#include "core/utility"

namespace zenv {

namespace {

thread_local int t_thread_id = 0;     // 0 outside the pool's workers
thread_local bool t_in_loop = false;  // running a stripe

// How long an idle worker, or a caller waiting for the last stripes, spins
// before it sleeps.
constexpr std::chrono::microseconds kSpin(50);

int hardware_threads() {
    const unsigned n = std::thread::hardware_concurrency();
    return n == 0 ? 1 : static_cast<int>(std::min<unsigned>(n, 1u << 16));
}

inline void cpu_pause() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#else
    std::atomic_signal_fence(std::memory_order_seq_cst);
#endif
}

static_assert(sizeof(std::atomic<std::uint32_t>) == sizeof(std::uint32_t) &&
                  std::atomic<std::uint32_t>::is_always_lock_free,
              "a futex word is a plain 32-bit integer");

void futex_wait(std::atomic<std::uint32_t>& word, std::uint32_t seen) {
    syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(&word), FUTEX_WAIT_PRIVATE, seen, nullptr, nullptr, 0);
}

void futex_wake(std::atomic<std::uint32_t>& word) {
    syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(&word), FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
}

// Spins until ready() or kSpin has passed; true when ready.
template <class Ready>
bool spin_until(Ready ready) {
    const auto until = std::chrono::steady_clock::now() + kSpin;
    for (;;) {
        for (int i = 0; i < 32; ++i) {
            if (ready()) return true;
            cpu_pause();
        }
        if (std::chrono::steady_clock::now() >= until) return ready();
    }
}

// Takes the calling thread's C++ exception state: the first exception a
// thread throws has libstdc++ allocate its per-thread globals (thread-local
// storage glibc allocates on first use in a library loaded at run time), and
// when memory is short there glibc ends the process. Taken when the thread
// starts, a later std::bad_alloc is thrown and caught like any exception.
__attribute__((noinline)) void take_exception_state() {
    try {
        throw std::bad_alloc();
    } catch (const std::bad_alloc&) {
    }
}

// One parallel loop: hands out stripes to whichever thread asks next.
class Job {
public:
    Job(std::int64_t begin, std::int64_t end, std::int64_t stripes, detail::StripeFn fn, void* body)
        : begin_(static_cast<std::uint64_t>(begin)),
          len_(static_cast<std::uint64_t>(end) - static_cast<std::uint64_t>(begin)),
          stripes_(stripes),
          fn_(fn),
          body_(body) {}

    void work() {
        for (;;) {
            const std::int64_t k = next_.fetch_add(1, std::memory_order_relaxed);
            if (k >= stripes_) return;
            try {
                fn_(body_, bound(k), bound(k + 1));
            } catch (...) {
                std::lock_guard<std::mutex> lock(error_mutex_);
                if (!error_) error_ = std::current_exception();
                next_.store(stripes_, std::memory_order_relaxed);  // hand out no more
            }
        }
    }

    void rethrow_error() {
        if (error_) std::rethrow_exception(error_);
    }

    int offered = 0;  // workers 0 .. offered - 1 were offered the job

private:
    // Computed in unsigned 128-bit arithmetic: neither the product nor the sum
    // can overflow, and the result lies in [begin, end].
    std::int64_t bound(std::int64_t k) const {
        const unsigned __int128 off = static_cast<unsigned __int128>(len_) * static_cast<unsigned __int128>(k) /
                                      static_cast<unsigned __int128>(stripes_);
        return static_cast<std::int64_t>(begin_ + static_cast<std::uint64_t>(off));
    }

    std::uint64_t begin_;
    std::uint64_t len_;
    std::int64_t stripes_;
    detail::StripeFn fn_;
    void* body_;
    alignas(64) std::atomic<std::int64_t> next_{0};
    std::mutex error_mutex_;
    std::exception_ptr error_;
};

// What one worker is offered, and where it sleeps.
struct alignas(64) Slot {
    std::atomic<Job*> offer{nullptr};
    std::atomic<std::uint32_t> bell{0};  // futex word of the sleeping worker
    std::atomic<bool> sleeping{false};

    // Wakes the worker if it sleeps (after its offer was stored).
    void ring() {
        if (sleeping.load(std::memory_order_seq_cst)) {
            bell.fetch_add(1, std::memory_order_seq_cst);
            futex_wake(bell);
        }
    }
};

class ThreadPool {
public:
    static ThreadPool& instance() {
        // Never destroyed: parked workers simply end with the process.
        static ThreadPool* pool = create();
        return *pool;
    }

    void set_threads(int n) {
        const int max = hardware_threads();
        int target;
        if (n < 0) target = max;
        else if (n == 0) target = 1;
        else target = std::min(n, max);
        target_.store(target);
    }

    int threads() const { return target_.load(); }

    void run(std::int64_t begin, std::int64_t end, std::int64_t stripes, double work_ns, std::int64_t min_stripe,
             detail::StripeFn fn, void* body) {
        if (end <= begin) return;
        const std::uint64_t len = static_cast<std::uint64_t>(end) - static_cast<std::uint64_t>(begin);
        const std::int64_t longest = len > static_cast<std::uint64_t>(INT64_MAX) ? INT64_MAX : static_cast<std::int64_t>(len);
        const int threads = this->threads();
        std::int64_t team;  // threads that take part, the caller included
        if (work_ns < 0) {
            if (stripes < 0) stripes = threads;
            team = threads;
        } else {
            team = std::min<std::int64_t>(threads, static_cast<std::int64_t>(work_ns / detail::kGrainNs));
            if (stripes == 0) {
                // Stripes of the pool's choice: cut only for a team.
                const std::int64_t most =
                    std::min<std::int64_t>(detail::kMaxStripes, longest / std::max<std::int64_t>(1, min_stripe));
                stripes = team <= 1 ? 1 : std::llround(work_ns / detail::kStripeNs);
                stripes = std::max<std::int64_t>(1, std::min(most, std::max(stripes, team)));
            }
        }
        stripes = std::min(stripes, longest);
        team = std::min(team, stripes);

        Job job(begin, end, stripes, fn, body);
        std::unique_lock<std::mutex> exclusive(run_mutex_, std::defer_lock);
        if (team <= 1 || t_in_loop || !exclusive.try_lock()) {
            run_here(job);
            job.rethrow_error();
            return;
        }

        const int k = ensure_workers(static_cast<int>(team - 1));
        const std::uint32_t epoch = fork_epoch_.load(std::memory_order_relaxed);
        job.offered = k;
        done_.store(0, std::memory_order_relaxed);
        for (int i = 0; i < k; ++i) slots_[i].offer.store(&job, std::memory_order_seq_cst);
        slots_[0].ring();
        run_here(job);

        // Take back the offers no worker took; wait for those that were taken.
        std::uint32_t taken = 0;
        for (int i = 0; i < k; ++i) {
            Job* expected = &job;
            if (!slots_[i].offer.compare_exchange_strong(expected, nullptr, std::memory_order_seq_cst)) ++taken;
        }
        if (fork_epoch_.load(std::memory_order_relaxed) != epoch) {
            // Forked from inside a stripe of this loop: the workers that took
            // stripes are not in this process.
            job.rethrow_error();
            return;
        }
        if (!spin_until([&] { return done_.load(std::memory_order_acquire) >= taken; })) {
            caller_waiting_.store(true, std::memory_order_seq_cst);
            for (std::uint32_t d; (d = done_.load(std::memory_order_seq_cst)) < taken;) futex_wait(done_, d);
            caller_waiting_.store(false, std::memory_order_relaxed);
        }
        job.rethrow_error();
    }

private:
    ThreadPool() : max_workers_(hardware_threads() - 1), slots_(new Slot[static_cast<size_t>(max_workers_ + 1)]) {
        target_.store(hardware_threads());
        workers_.reserve(static_cast<size_t>(max_workers_));
    }

    static ThreadPool* create() {
        ThreadPool* pool = new ThreadPool;
        pthread_atfork(nullptr, nullptr, [] { instance().after_fork_in_child(); });
        return pool;
    }

    static void run_here(Job& job) {
        struct InLoop {
            bool was = t_in_loop;
            InLoop() { t_in_loop = true; }
            ~InLoop() { t_in_loop = was; }
        } in_loop;
        job.work();
    }

    // Starts workers until `count` of them run (between loops, under
    // run_mutex_); returns how many there are, at most `count`. Workers are
    // never stopped: one beyond the thread count is simply never offered a
    // loop.
    int ensure_workers(int count) {
        count = std::min(count, max_workers_);
        while (static_cast<int>(workers_.size()) < count) {
            const int id = static_cast<int>(workers_.size()) + 1;
            try {
                workers_.emplace_back(&ThreadPool::worker_main, this, id);
            } catch (const std::system_error&) {
                break;  // the system gives no more threads: loops use those there are
            }
        }
        return std::min(count, static_cast<int>(workers_.size()));
    }

    void worker_main(int id) {
        t_thread_id = id;  // the library's thread-local storage, taken now too
        take_exception_state();
        const int me = id - 1;
        Slot& slot = slots_[me];
        for (;;) {
            Job* job = take_offer(slot);
            for (int child = 2 * me + 1; child < std::min(2 * me + 3, job->offered); ++child) slots_[child].ring();
            run_here(*job);
            // The job is not touched after this: its caller may return.
            done_.fetch_add(1, std::memory_order_seq_cst);
            if (caller_waiting_.load(std::memory_order_seq_cst)) futex_wake(done_);
        }
    }

    static Job* take_offer(Slot& slot) {
        auto take = [&]() -> Job* {
            if (!slot.offer.load(std::memory_order_relaxed)) return nullptr;
            return slot.offer.exchange(nullptr, std::memory_order_seq_cst);
        };
        for (;;) {
            Job* job = nullptr;
            if (spin_until([&] { return (job = take()) != nullptr; })) return job;
            const std::uint32_t bell = slot.bell.load(std::memory_order_seq_cst);
            slot.sleeping.store(true, std::memory_order_seq_cst);
            if (!slot.offer.load(std::memory_order_seq_cst)) futex_wait(slot.bell, bell);
            slot.sleeping.store(false, std::memory_order_relaxed);
        }
    }

    // A forked child has none of the parent's workers: forget them (their
    // thread objects are left alone, they refer to nothing here) and start
    // afresh on the next loop. The lock is remade, since the fork may have
    // caught another thread's loop holding it.
    void after_fork_in_child() {
        new std::vector<std::thread>(std::move(workers_));  // deliberately never destroyed
        workers_.clear();
        new (&run_mutex_) std::mutex;
        for (int i = 0; i <= max_workers_; ++i) new (&slots_[i]) Slot;
        done_.store(0);
        caller_waiting_.store(false);
        fork_epoch_.fetch_add(1);
    }

    const int max_workers_;
    std::atomic<int> target_{1};
    std::mutex run_mutex_;  // one loop on the workers at a time; guards workers_
    std::vector<std::thread> workers_;
    std::unique_ptr<Slot[]> slots_;
    alignas(64) std::atomic<std::uint32_t> done_{0};  // workers that finished the current loop
    std::atomic<bool> caller_waiting_{false};
    std::atomic<std::uint32_t> fork_epoch_{0};
};

}  // namespace

void set_thread_num(int n) { ThreadPool::instance().set_threads(n); }

int get_thread_num() { return ThreadPool::instance().threads(); }

int get_thread_maximum_num() { return hardware_threads(); }

int get_thread_id() { return t_thread_id; }

namespace detail {

void run_loop(std::int64_t begin, std::int64_t end, std::int64_t stripes, double work_ns, std::int64_t min_stripe,
              StripeFn fn, void* body) {
    ThreadPool::instance().run(begin, end, stripes, work_ns, min_stripe, fn, body);
}

bool in_parallel_loop() { return t_in_loop; }

}  // namespace detail

}  // namespace zenv
