// The library's thread pool: stripes cover the range exactly once, also when
// loops follow each other fast and other threads start loops at the same
// time; their partition does not depend on the thread count; the grain rule
// keeps small loops on the caller; errors from any stripe reach the caller;
// nested loops run inline; thread settings change between loops; forked
// children run loops, also when the fork comes in the middle of a loop.
// (Stripes of the pool's choice may be cut differently on other thread
// counts: only kernels whose results do not depend on the cut use them.)
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/utility"
#include "core/parallel/parallel.h"

#include "expect.h"

namespace {

using zn_test::expect;
using zenv::detail::Work;

using Stripes = std::set<std::pair<std::int64_t, std::int64_t>>;

// Work enough for every thread of the machine.
const Work kBig = Work::nanoseconds(1e9);

Stripes stripes_of(std::int64_t begin, std::int64_t end, std::int64_t n, Work work = kBig) {
    Stripes seen;
    std::mutex m;
    zenv::detail::parallel_run(begin, end, n, work, [&](std::int64_t lo, std::int64_t hi) {
        std::lock_guard<std::mutex> lock(m);
        seen.emplace(lo, hi);
    });
    return seen;
}

Stripes chosen_stripes(std::int64_t begin, std::int64_t end, Work work) {
    Stripes seen;
    std::mutex m;
    zenv::detail::parallel_run(begin, end, work, [&](std::int64_t lo, std::int64_t hi) {
        std::lock_guard<std::mutex> lock(m);
        seen.emplace(lo, hi);
    });
    return seen;
}

bool tiles(const Stripes &s, std::int64_t begin, std::int64_t end) {
    std::int64_t at = begin;
    for (const auto &r : s) {
        if (r.first != at || r.second <= r.first) return false;
        at = r.second;
    }
    return at == end;
}

// Every index of many loops in a row exactly once, stripes of one index
// taken by all threads at once; also while other threads start loops of
// their own (those run inline, or get the workers in turn).
void stripes_once_under_contention() {
    zenv::set_thread_num(-1);
    const int n = 4096;
    auto one_loop = [&](std::vector<std::atomic<int>> &hits, Work work) {
        for (auto &h : hits) h = 0;
        zenv::detail::parallel_run(0, n, n, work, [&](std::int64_t lo, std::int64_t hi) {
            for (std::int64_t i = lo; i < hi; ++i) hits[static_cast<size_t>(i)].fetch_add(1);
        });
        return std::all_of(hits.begin(), hits.end(), [](const std::atomic<int> &h) { return h == 1; });
    };
    std::atomic<bool> all_once{true};
    auto many_loops = [&](int loops) {
        std::vector<std::atomic<int>> hits(n);
        for (int r = 0; r < loops; ++r) {
            // Alternate sizes so that offers are taken, and taken back, at
            // every point of a loop.
            const Work w = Work::nanoseconds(r % 3 == 0 ? 25000.0 : r % 3 == 1 ? 1e6 : 1e9);
            if (!one_loop(hits, w)) all_once = false;
        }
    };
    many_loops(300);
    expect(all_once, "each stripe exactly once, loop after loop");
    std::vector<std::thread> others;
    for (int t = 0; t < 3; ++t) others.emplace_back(many_loops, 100);
    many_loops(100);
    for (auto &t : others) t.join();
    expect(all_once, "each stripe exactly once with four threads starting loops");

    std::vector<std::atomic<int>> hits(100003);
    for (auto &h : hits) h = 0;
    bool ids_ok = true;
    std::mutex m;
    zenv::detail::parallel_run(0, 100003, 64, kBig, [&](std::int64_t lo, std::int64_t hi) {
        if (zenv::get_thread_id() >= zenv::get_thread_num()) {
            std::lock_guard<std::mutex> lock(m);
            ids_ok = false;
        }
        for (std::int64_t i = lo; i < hi; ++i) ++hits[static_cast<size_t>(i)];
    });
    expect(std::all_of(hits.begin(), hits.end(), [](const std::atomic<int> &h) { return h == 1; }),
           "every index of uneven stripes exactly once");
    expect(ids_ok, "thread ids below the thread count");
}

void partition_does_not_depend_on_threads() {
    zenv::set_thread_num(1);
    const Stripes one = stripes_of(-5, 1000, 7);
    const Stripes chosen_one = chosen_stripes(0, 5000, kBig);
    zenv::set_thread_num(-1);
    const Stripes many = stripes_of(-5, 1000, 7);
    expect(one == many, "the same stripes with one thread and with the default");
    expect(one.size() == 7 && tiles(one, -5, 1000), "seven stripes tile the range");
    expect(stripes_of(0, 3, 10).size() == 3, "no more stripes than indices");
    expect(stripes_of(5, 5, 4).empty() && stripes_of(5, 1, 4).empty(), "an empty range runs nothing");
    const Stripes wide = stripes_of(INT64_MIN, INT64_MAX, 5);
    expect(wide.size() == 5 && tiles(wide, INT64_MIN, INT64_MAX), "the widest range, without overflow");

    // Stripes of the pool's choice: one on a single thread, a tiling of at
    // most kMaxStripes (each at least the least length asked) on more.
    expect(chosen_one.size() == 1 && tiles(chosen_one, 0, 5000), "one thread: the whole range at once");
    const Stripes chosen = chosen_stripes(0, 5000, kBig);
    expect(tiles(chosen, 0, 5000) && static_cast<std::int64_t>(chosen.size()) <= zenv::detail::kMaxStripes &&
               (zenv::get_thread_num() == 1 || chosen.size() >= 2),
           "the pool's stripes tile the range");
    const Stripes longer = chosen_stripes(0, 1000, kBig.min_stripe(300));
    bool long_enough = tiles(longer, 0, 1000) && longer.size() <= 3;
    for (const auto &r : longer) long_enough = long_enough && r.second - r.first >= 300;
    expect(long_enough, "stripes at least as long as asked");
    expect(chosen_stripes(0, 3, kBig).size() <= 3, "no more chosen stripes than indices");
    expect(chosen_stripes(INT64_MIN, INT64_MAX, kBig).size() >= 1, "the widest range, the pool's stripes");
}

// A loop below two grains of work runs inline, stripe after stripe.
void small_loops_stay_on_the_caller() {
    zenv::set_thread_num(-1);
    std::vector<std::int64_t> order;
    bool on_caller = true;
    zenv::detail::parallel_run(0, 100, 10, Work::nanoseconds(zenv::detail::kGrainNs * 1.9),
                               [&](std::int64_t lo, std::int64_t) {
                                   on_caller = on_caller && zenv::get_thread_id() == 0 &&
                                               zenv::detail::in_parallel_loop();
                                   order.push_back(lo);
                               });
    expect(on_caller, "a small loop runs on the calling thread");
    expect(order == std::vector<std::int64_t>({0, 10, 20, 30, 40, 50, 60, 70, 80, 90}), "its stripes in order");
    expect(chosen_stripes(0, 1000, Work::bytes(10)) == Stripes{{0, 1000}}, "a tiny loop is one call over the range");
    expect(!zenv::detail::in_parallel_loop(), "outside a loop again");
}

// An exception thrown by any stripe, on the caller or on a worker, reaches
// the caller; the pool keeps working.
void errors_reach_the_caller() {
    zenv::set_thread_num(-1);
    bool all_caught = true;
    for (int bad = 0; bad < 16; ++bad) {
        std::atomic<int> ran{0};
        bool caught = false;
        try {
            zenv::detail::parallel_run(0, 1600, 16, kBig, [&](std::int64_t lo, std::int64_t) {
                ++ran;
                std::this_thread::sleep_for(std::chrono::microseconds(200));
                if (lo == bad * 100) throw std::runtime_error("stripe " + std::to_string(bad) + " failed");
            });
        } catch (const std::runtime_error &e) {
            caught = std::string(e.what()) == "stripe " + std::to_string(bad) + " failed";
        }
        all_caught = all_caught && caught && ran <= 16;
    }
    expect(all_caught, "the exception of any stripe is rethrown, no stripe runs twice");
    bool from_worker = false;
    bool worker_threw = false;
    for (int attempt = 0; attempt < 50 && !worker_threw; ++attempt) {
        try {
            zenv::detail::parallel_run(0, 64, 64, kBig, [&](std::int64_t, std::int64_t) {
                std::this_thread::sleep_for(std::chrono::microseconds(100));
                if (zenv::get_thread_id() != 0) throw std::logic_error("from a worker");
            });
        } catch (const std::logic_error &e) {
            from_worker = std::string(e.what()) == "from a worker";
            worker_threw = true;
        }
    }
    // A machine of one processor has no workers.
    expect(zenv::get_thread_num() == 1 || (worker_threw && from_worker), "a worker's exception reaches the caller");
    std::atomic<int> after{0};
    zenv::detail::parallel_run(0, 10, 10, kBig, [&](std::int64_t, std::int64_t) { ++after; });
    expect(after == 10, "the pool works after an error");
}

void nested_loops_run_inline() {
    zenv::set_thread_num(-1);
    std::atomic<int> inner{0};
    std::atomic<bool> same_thread{true}, inside{true};
    zenv::detail::parallel_run(0, 8, 8, kBig, [&](std::int64_t, std::int64_t) {
        if (!zenv::detail::in_parallel_loop()) inside = false;
        const int me = zenv::get_thread_id();
        std::int64_t next = 0;
        zenv::detail::parallel_run(0, 4, 4, kBig, [&](std::int64_t lo, std::int64_t) {
            if (zenv::get_thread_id() != me || lo != next) same_thread = false;
            ++next;
            ++inner;
        });
    });
    expect(inside, "stripes know they run inside a loop");
    expect(inner == 32, "nested loops complete");
    expect(same_thread, "a nested loop runs its stripes in order on the thread of its stripe");
    expect(!zenv::detail::in_parallel_loop(), "outside a loop again");
}

// Threads used by a loop of many stripes, slow enough for every worker.
std::set<int> ids_used() {
    std::set<int> ids;
    std::mutex m;
    zenv::detail::parallel_run(0, 256, 256, kBig, [&](std::int64_t, std::int64_t) {
        std::this_thread::sleep_for(std::chrono::microseconds(50));
        std::lock_guard<std::mutex> lock(m);
        ids.insert(zenv::get_thread_id());
    });
    return ids;
}

void thread_settings() {
    const int most = zenv::get_thread_maximum_num();
    expect(most >= 1, "at least one thread");
    zenv::set_thread_num(0);
    expect(zenv::get_thread_num() == 1, "0: sequential");
    zenv::set_thread_num(INT_MAX);
    expect(zenv::get_thread_num() == most, "capped at the maximum");
    zenv::set_thread_num(-1);
    expect(zenv::get_thread_num() == most, "negative: the default");
    expect(zenv::get_thread_id() == 0, "the main thread is no worker");

    // Changes between loops take effect at the next loop, up and down.
    bool within = true;
    for (int n : {1, most, 2, 1, 3, most, 2}) {
        zenv::set_thread_num(n);
        const std::set<int> ids = ids_used();
        within = within && *ids.rbegin() < zenv::get_thread_num();
        if (n == 1) within = within && ids == std::set<int>{0};
    }
    expect(within, "loops use only the threads set before them");
    zenv::set_thread_num(-1);
}

// One partial sum per stripe, combined in stripe order.
double stripe_sum(const std::vector<double> &v) {
    const std::int64_t stripes = 37;
    std::vector<double> part(stripes, 0.0);
    const std::int64_t n = static_cast<std::int64_t>(v.size());
    zenv::detail::parallel_run(0, stripes, stripes, Work::bytes(8.0 * static_cast<double>(n)),
                               [&](std::int64_t lo, std::int64_t hi) {
                                   for (std::int64_t s = lo; s < hi; ++s) {
                                       double acc = 0;
                                       for (std::int64_t i = s * n / stripes; i < (s + 1) * n / stripes; ++i)
                                           acc += v[static_cast<size_t>(i)];
                                       part[static_cast<size_t>(s)] = acc;
                                   }
                               });
    double total = 0;
    for (double p : part) total += p;
    return total;
}

void reductions_do_not_depend_on_threads() {
    std::vector<double> v(1 << 20);
    std::uint64_t x = 88172645463325252ull;
    for (double &d : v) {
        x ^= x << 13, x ^= x >> 7, x ^= x << 17;
        d = static_cast<double>(x % 2000003) * ((x >> 40) % 2 ? 1e-7 : 1e5);
    }
    bool same = true;
    zenv::set_thread_num(1);
    const double ref = stripe_sum(v);
    for (int n : {2, 3, 8}) {
        zenv::set_thread_num(n);
        for (int r = 0; r < 5; ++r) same = same && stripe_sum(v) == ref;
    }
    zenv::set_thread_num(-1);
    expect(same, "reductions give the same bits on 1, 2, 3 and 8 threads");
}

void forked_child_starts_its_own_workers() {
    zenv::set_thread_num(-1);
    stripes_of(0, 100, 8);  // workers are running in the parent
    const pid_t pid = fork();
    if (pid == 0) {
        std::atomic<int> n{0};
        zenv::detail::parallel_run(0, 64, 16, kBig, [&](std::int64_t lo, std::int64_t hi) { n += int(hi - lo); });
        _exit(n == 64 ? 0 : 1);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    expect(WIFEXITED(status) && WEXITSTATUS(status) == 0, "a loop in a forked child");
}

// Another thread is in the middle of a loop on the workers when this one
// forks: the child runs its own loops on workers of its own.
void fork_in_the_middle_of_a_loop() {
    zenv::set_thread_num(-1);
    std::atomic<bool> started{false}, stop{false};
    std::thread busy([&] {
        while (!stop) {
            zenv::detail::parallel_run(0, 64, 64, kBig, [&](std::int64_t, std::int64_t) {
                started = true;
                std::this_thread::sleep_for(std::chrono::microseconds(300));
            });
        }
    });
    while (!started) std::this_thread::yield();
    bool ok = true;
    for (int r = 0; r < 5; ++r) {
        const pid_t pid = fork();
        if (pid == 0) {
            std::vector<std::atomic<int>> hits(1000);
            for (auto &h : hits) h = 0;
            for (int loop = 0; loop < 20; ++loop)
                zenv::detail::parallel_run(0, 1000, 100, kBig, [&](std::int64_t lo, std::int64_t hi) {
                    for (std::int64_t i = lo; i < hi; ++i) ++hits[static_cast<size_t>(i)];
                });
            _exit(std::all_of(hits.begin(), hits.end(), [](const std::atomic<int> &h) { return h == 20; }) ? 0 : 1);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        ok = ok && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }
    stop = true;
    busy.join();
    expect(ok, "loops in a child forked while another thread's loop ran");
}

}  // namespace

int main() {
    stripes_once_under_contention();
    partition_does_not_depend_on_threads();
    small_loops_stay_on_the_caller();
    errors_reach_the_caller();
    nested_loops_run_inline();
    thread_settings();
    reductions_do_not_depend_on_threads();
    forked_child_starts_its_own_workers();
    fork_in_the_middle_of_a_loop();
    return zn_test::report();
}
