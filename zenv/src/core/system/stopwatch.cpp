// The stop-watch, on the library's monotonic tick counter.

#include "zenv/core/stopwatch.h"

#include "core/utility"

namespace zenv {

namespace {

// Ticks are nanoseconds (get_tick_frequency() is 1e9).
constexpr double kNanosPerMilli = 1e6;
constexpr double kNanosPerMicro = 1e3;

}  // namespace

StopWatch::StopWatch() : start_tick_(get_tick_count()), elapsed_(0), running_(1) {}

StopWatch::~StopWatch() = default;

// Leaves the watch stopped at zero, whereas restart() clears it and lets it run.
void StopWatch::reset() {
    start_tick_ = 0;
    elapsed_ = 0;
    running_ = 0;
}

void StopWatch::restart() {
    elapsed_ = 0;
    running_ = 1;
    start_tick_ = get_tick_count();
}

void StopWatch::start() {
    // Without this return a second start() would move start_tick_ forward and lose the time
    // already running.
    if (running_) return;
    running_ = 1;
    start_tick_ = get_tick_count();
}

void StopWatch::stop() {
    if (!running_) return;
    // Intervals add up: runs of 3 ms and 4 ms read as 7 ms, with the pause between them left out.
    elapsed_ += get_tick_count() - start_tick_;
    running_ = 0;
}

bool StopWatch::is_runing() const { return running_ != 0; }

std::int64_t StopWatch::elapsed_nanos() const {
    // A running watch adds the open interval without storing it, so reading does not disturb the
    // measurement.
    return running_ ? elapsed_ + (get_tick_count() - start_tick_) : elapsed_;
}

double StopWatch::elapsed_miliseconds() const { return static_cast<double>(elapsed_nanos()) / kNanosPerMilli; }

double StopWatch::elapsed_microseconds() const { return static_cast<double>(elapsed_nanos()) / kNanosPerMicro; }

}  // namespace zenv
