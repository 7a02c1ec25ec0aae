// Distance sums over raw buffers (imgproc/norm_sums.h).

#include "imgproc/norm_sums.h"

#include <cstdint>
#include <cstdlib>

namespace zenv {

float norm_l1(const float* a, const float* b, int n) {
    float s = 0.0f;
    for (int i = 0; i < n; ++i) {
        const float d = a[i] - b[i];
        // A NaN difference fails the comparison and is added as it stands, so one NaN element
        // makes the whole sum NaN.
        s = s + (d < 0.0f ? -d : d);
    }
    return s;
}

float norm_l2_sqr(const float* a, const float* b, int n) {
    float s = 0.0f;
    for (int i = 0; i < n; ++i) {
        const float d = a[i] - b[i];
        const float e = d * d;
        s = s + e;
    }
    return s;
}

long long norm_l1(const uchar* a, const uchar* b, int n) {
    std::uint64_t s = 0;
    // Shared by both loops, so the second goes on where the blocks stop: for n = 130 two blocks
    // cover 0 to 127, and the last loop adds elements 128 and 129.
    int i = 0;
    // 64 bytes per step: partial sums of at most 64 * 255 fit in 32 bits.
    for (; i + 64 <= n; i += 64) {
        std::uint32_t part = 0;
        for (int k = 0; k < 64; ++k) {
            const int d = static_cast<int>(a[i + k]) - static_cast<int>(b[i + k]);
            part += static_cast<std::uint32_t>(d < 0 ? -d : d);
        }
        s += part;
    }
    for (; i < n; ++i) s += static_cast<std::uint64_t>(std::abs(static_cast<int>(a[i]) - static_cast<int>(b[i])));
    return static_cast<long long>(s);
}

}  // namespace zenv
