#pragma once

// The small harness the C++ test programs share: expectations that count and
// report, a closing "N passed, N failed" line, and capture of std::cerr.

#include <cstdint>
#include <cstdio>
#include <iostream>
#include <sstream>
#include <string>

namespace zn_test {

struct Tally {
    int passed = 0;
    int failed = 0;
};

inline Tally &tally() {
    static Tally t;
    return t;
}

inline void expect(bool ok, const std::string &what) {
    if (ok) {
        ++tally().passed;
    } else {
        ++tally().failed;
        std::printf("FAILED: %s\n", what.c_str());
    }
}

// The programs' reproducible random numbers: one linear congruential step
// of `seed`, its high 24 bits.
inline std::uint32_t next(std::uint32_t &seed) {
    seed = seed * 1664525u + 1013904223u;
    return seed >> 8;
}

// Prints the closing line; the program's exit code.
inline int report() {
    std::printf("%d passed, %d failed\n", tally().passed, tally().failed);
    return tally().failed ? 1 : 0;
}

// Collects what is written to std::cerr while it lives.
class CaptureStderr {
public:
    CaptureStderr() : old_(std::cerr.rdbuf(buffer_.rdbuf())) {}
    ~CaptureStderr() { std::cerr.rdbuf(old_); }
    std::string text() const { return buffer_.str(); }

private:
    std::ostringstream buffer_;
    std::streambuf *old_;
};

}  // namespace zn_test
