// The worker-thread pool and its settings.

#include "core/parallel/parallel.h"

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

#include "core/utility"

namespace zenv {

namespace {

thread_local int t_thread_id = 0;          // 0 outside the pool's workers
thread_local bool t_in_loop = false;       // running a stripe

int hardware_threads() {
    const unsigned n = std::thread::hardware_concurrency();
    return n == 0 ? 1 : static_cast<int>(std::min<unsigned>(n, 1u << 16));
}

// One parallel loop: hands out stripes to whichever thread asks next.
class Job {
public:
    Job(std::int64_t begin, std::int64_t end, std::int64_t stripes,
        const std::function<void(std::int64_t, std::int64_t)>& body)
        : begin_(static_cast<std::uint64_t>(begin)),
          len_(static_cast<std::uint64_t>(end) - static_cast<std::uint64_t>(begin)),
          stripes_(stripes),
          body_(body) {}

    void work() {
        for (;;) {
            const std::int64_t k = next_.fetch_add(1, std::memory_order_relaxed);
            if (k >= stripes_) return;
            try {
                body_(bound(k), bound(k + 1));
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
    const std::function<void(std::int64_t, std::int64_t)>& body_;
    std::atomic<std::int64_t> next_{0};
    std::mutex error_mutex_;
    std::exception_ptr error_;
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

    void run(std::int64_t begin, std::int64_t end, std::int64_t stripes,
             const std::function<void(std::int64_t, std::int64_t)>& body) {
        if (end <= begin) return;
        const std::uint64_t len = static_cast<std::uint64_t>(end) - static_cast<std::uint64_t>(begin);
        const int threads = this->threads();
        if (stripes <= 0) stripes = threads;
        if (static_cast<std::uint64_t>(stripes) > len) stripes = static_cast<std::int64_t>(len);

        Job job(begin, end, stripes, body);
        std::unique_lock<std::mutex> exclusive(run_mutex_, std::defer_lock);
        if (stripes == 1 || threads == 1 || t_in_loop || !exclusive.try_lock()) {
            run_here(job);
            job.rethrow_error();
            return;
        }

        resize(threads - 1);
        {
            std::lock_guard<std::mutex> lock(mutex_);
            job_ = &job;
            busy_ = static_cast<int>(workers_.size());
            ++generation_;
        }
        wake_.notify_all();
        run_here(job);
        {
            std::unique_lock<std::mutex> lock(mutex_);
            done_.wait(lock, [this] { return busy_ == 0; });
            job_ = nullptr;
        }
        job.rethrow_error();
    }

private:
    ThreadPool() { target_.store(hardware_threads()); }

    static ThreadPool* create() {
        ThreadPool* pool = new ThreadPool;
        pthread_atfork(nullptr, nullptr, [] { instance().after_fork_in_child(); });
        return pool;
    }

    static void run_here(Job& job) {
        const bool was = t_in_loop;
        t_in_loop = true;
        job.work();
        t_in_loop = was;
    }

    // Starts or stops workers so that `count` of them run; only between loops.
    void resize(int count) {
        if (static_cast<int>(workers_.size()) == count) return;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stop_ = true;
        }
        wake_.notify_all();
        for (std::thread& t : workers_) t.join();
        workers_.clear();
        stop_ = false;
        workers_.reserve(static_cast<size_t>(count));
        for (int i = 0; i < count; ++i) {
            try {
                workers_.emplace_back(&ThreadPool::worker_main, this, i + 1, generation_);
            } catch (const std::system_error&) {
                break;  // the system gives no more threads: loops use those there are
            }
        }
    }

    void worker_main(int id, std::uint64_t seen) {
        t_thread_id = id;
        for (;;) {
            Job* job;
            {
                std::unique_lock<std::mutex> lock(mutex_);
                wake_.wait(lock, [&] { return stop_ || generation_ != seen; });
                if (stop_) return;
                seen = generation_;
                job = job_;
            }
            run_here(*job);
            {
                std::lock_guard<std::mutex> lock(mutex_);
                if (--busy_ == 0) done_.notify_all();
            }
        }
    }

    // A forked child has none of the parent's workers: forget them (their
    // thread objects are left alone, they refer to nothing here) and start
    // afresh on the next loop. The locks are remade, since the fork may have
    // caught a worker holding one.
    void after_fork_in_child() {
        new std::vector<std::thread>(std::move(workers_));  // deliberately never destroyed
        workers_.clear();
        new (&mutex_) std::mutex;
        new (&run_mutex_) std::mutex;
        new (&wake_) std::condition_variable;
        new (&done_) std::condition_variable;
        job_ = nullptr;
        busy_ = 0;
        stop_ = false;
    }

    std::atomic<int> target_{1};
    std::mutex run_mutex_;  // one loop on the workers at a time
    std::mutex mutex_;      // guards the fields below
    std::condition_variable wake_;
    std::condition_variable done_;
    std::vector<std::thread> workers_;
    Job* job_ = nullptr;
    std::uint64_t generation_ = 0;
    int busy_ = 0;
    bool stop_ = false;
};

}  // namespace

void set_thread_num(int n) { ThreadPool::instance().set_threads(n); }

int get_thread_num() { return ThreadPool::instance().threads(); }

int get_thread_maximum_num() { return hardware_threads(); }

int get_thread_id() { return t_thread_id; }

namespace detail {

void parallel_run(std::int64_t begin, std::int64_t end, std::int64_t stripes,
                  const std::function<void(std::int64_t, std::int64_t)>& body) {
    ThreadPool::instance().run(begin, end, stripes, body);
}

bool in_parallel_loop() { return t_in_loop; }

}  // namespace detail

}  // namespace zenv
