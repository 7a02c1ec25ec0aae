// Version, tick counter and processor-feature queries.

#include <chrono>
#include <string>

#include "core/utility"

namespace zenv {

namespace {

constexpr int kVersionMajor = 1;
constexpr int kVersionMinor = 0;
constexpr int kVersionRevision = 0;

bool detect_cpu_intrins() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_cpu_init();
    // All five features must be present; a single missing one gives false.
    return __builtin_cpu_supports("sse4.1") && __builtin_cpu_supports("sse4.2") &&
           __builtin_cpu_supports("popcnt") && __builtin_cpu_supports("avx") && __builtin_cpu_supports("avx2");
#else
    return false;
#endif
}

}  // namespace

std::string get_version_string() {
    return std::to_string(kVersionMajor) + "." + std::to_string(kVersionMinor) + "." +
           std::to_string(kVersionRevision);
}

int get_version_major() { return kVersionMajor; }
int get_version_minor() { return kVersionMinor; }
int get_version_revision() { return kVersionRevision; }

int64_t get_tick_count() {
    // steady_clock never runs backwards, so wall-clock changes do not upset a difference of two
    // ticks. Its epoch is unspecified, so a single value has no meaning as a time of day.
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    return static_cast<int64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(now).count());
}

// Must match the nanosecond cast in get_tick_count: 2500000 ticks / 1e9 = 0.0025 s.
double get_tick_frequency() { return 1e9; }

bool check_cpu_intrins() {
    // The probe runs once, on the first call, even if several threads arrive together.
    static const bool supported = detect_cpu_intrins();
    return supported;
}

}  // namespace zenv
