// The library's thread pool: stripes cover the range exactly once, their
// partition does not depend on the thread count, errors reach the caller,
// nested loops and forked children work, and the thread settings.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "core/utility"
#include "core/parallel/parallel.h"

#include "expect.h"

namespace {

using zn_test::expect;

using Stripes = std::set<std::pair<std::int64_t, std::int64_t>>;

Stripes stripes_of(std::int64_t begin, std::int64_t end, std::int64_t n) {
    Stripes seen;
    std::mutex m;
    zenv::detail::parallel_run(begin, end, n, [&](std::int64_t lo, std::int64_t hi) {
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

void covers_every_index_once() {
    const int n = 100003;
    std::vector<std::atomic<int>> hits(n);
    for (auto &h : hits) h = 0;
    std::atomic<int> worker_stripes{0};
    zenv::detail::parallel_run(0, n, 64, [&](std::int64_t lo, std::int64_t hi) {
        if (zenv::get_thread_id() != 0) ++worker_stripes;
        expect(zenv::get_thread_id() < zenv::get_thread_num(), "thread id below the thread count");
        for (std::int64_t i = lo; i < hi; ++i) ++hits[static_cast<size_t>(i)];
    });
    expect(std::all_of(hits.begin(), hits.end(), [](const std::atomic<int> &h) { return h == 1; }),
           "every index exactly once");
    (void)worker_stripes;
}

void partition_does_not_depend_on_threads() {
    zenv::set_thread_num(1);
    const Stripes one = stripes_of(-5, 1000, 7);
    zenv::set_thread_num(-1);
    const Stripes many = stripes_of(-5, 1000, 7);
    expect(one == many, "the same stripes with one thread and with the default");
    expect(one.size() == 7 && tiles(one, -5, 1000), "seven stripes tile the range");
    expect(stripes_of(0, 3, 10).size() == 3, "no more stripes than indices");
    expect(stripes_of(5, 5, 4).empty() && stripes_of(5, 1, 4).empty(), "an empty range runs nothing");
    const Stripes wide = stripes_of(INT64_MIN, INT64_MAX, 5);
    expect(wide.size() == 5 && tiles(wide, INT64_MIN, INT64_MAX), "the widest range, without overflow");
}

void errors_reach_the_caller() {
    std::atomic<int> ran{0};
    bool caught = false;
    try {
        zenv::detail::parallel_run(0, 1000, 100, [&](std::int64_t lo, std::int64_t) {
            ++ran;
            if (lo == 300) throw std::runtime_error("stripe 3 failed");
        });
    } catch (const std::runtime_error &e) {
        caught = std::string(e.what()) == "stripe 3 failed";
    }
    expect(caught, "the stripe's exception is rethrown");
    expect(ran <= 100, "no stripe runs twice");
    std::atomic<int> after{0};
    zenv::detail::parallel_run(0, 10, 10, [&](std::int64_t, std::int64_t) { ++after; });
    expect(after == 10, "the pool works after an error");
}

void nested_loops_run_inline() {
    std::atomic<int> inner{0};
    zenv::detail::parallel_run(0, 8, 8, [&](std::int64_t, std::int64_t) {
        expect(zenv::detail::in_parallel_loop(), "inside a loop");
        zenv::detail::parallel_run(0, 4, 4, [&](std::int64_t, std::int64_t) { ++inner; });
    });
    expect(inner == 32, "nested loops complete");
    expect(!zenv::detail::in_parallel_loop(), "outside a loop again");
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
}

void forked_child_starts_its_own_workers() {
    stripes_of(0, 100, 8);  // workers are running in the parent
    const pid_t pid = fork();
    if (pid == 0) {
        std::atomic<int> n{0};
        zenv::detail::parallel_run(0, 64, 16, [&](std::int64_t lo, std::int64_t hi) { n += int(hi - lo); });
        _exit(n == 64 ? 0 : 1);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    expect(WIFEXITED(status) && WEXITSTATUS(status) == 0, "a loop in a forked child");
}

}  // namespace

int main() {
    covers_every_index_once();
    partition_does_not_depend_on_threads();
    errors_reach_the_caller();
    nested_loops_run_inline();
    thread_settings();
    forked_child_starts_its_own_workers();
    return zn_test::report();
}
