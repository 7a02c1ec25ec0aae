#pragma once

// A timer for measuring how long code runs, on the library's monotonic tick
// counter (get_tick_count: nanoseconds, never going backwards).
//
// The watch adds up the time of its running intervals. A new watch starts
// running at zero. stop() ends the current interval and keeps its time,
// start() begins a new one on top of what was measured, reset() stops the
// watch and drops what it measured, restart() drops it and starts again. The
// elapsed time counts every finished interval plus the running one up to the
// moment of the query. Calling start() on a running watch or stop() on a
// stopped one changes nothing.

#include <cstdint>

#include "zenv/core/exports.h"

namespace zenv {

class ZENV_EXPORTS StopWatch {
public:
    // Running, at zero.
    StopWatch();

    // Stopped, at zero.
    void reset();
    // Running, at zero.
    void restart();
    // Resumes a stopped watch.
    void start();
    // Pauses a running watch, keeping the time measured so far.
    void stop();
    // True while the watch runs.
    bool is_runing() const;
    // The measured time in milliseconds and in microseconds.
    double elapsed_miliseconds() const;
    double elapsed_microseconds() const;

    // Copies the state. Inline, and an exported entry point of every binary
    // that compiles it.
    StopWatch &operator=(const StopWatch &other);

    ~StopWatch();

private:
    std::int64_t elapsed_nanos() const;

    std::int64_t start_tick_;  // tick of the running interval's start
    std::int64_t elapsed_;     // nanoseconds of the finished intervals
    std::int64_t running_;     // 1 while running, else 0
};

#ifndef SWIG
__attribute__((used)) inline StopWatch &StopWatch::operator=(const StopWatch &other) {
    start_tick_ = other.start_tick_;
    elapsed_ = other.elapsed_;
    running_ = other.running_;
    return *this;
}
#endif

}  // namespace zenv
