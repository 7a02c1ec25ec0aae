#pragma once

// Thinning of gradient images into edges, shared by canny and the template
// matcher's training: non-maximum suppression across the gradient direction
// (decided exactly: integer derivatives in 64-bit integers, float ones in
// doubles), then hysteresis over 8-connected neighbours.
//
// Magnitudes and states live in frames one pixel wide around the image: the
// element of (x, y) is at (y + 1) * (cols + 2) + x + 1, and the frame holds
// zero magnitudes and no edges.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <type_traits>
#include <vector>

#include "core/parallel/parallel.h"

namespace zenv {
namespace filter {

// state[i] = 2 (edge) or 1 (candidate) where the magnitude exceeds `low` and
// is a maximum across the gradient direction (quantised to 0, 45, 90 and 135
// degrees by tan 22.5 degrees in 15-bit fixed point), 2 where it also
// exceeds `high`; other elements are left as they are. dx and dy address row
// y at dx + y * step.
template <class D, class M>
void suppress_non_maxima(const D* dx, const D* dy, std::ptrdiff_t step, const M* mag, int rows, int cols, M low,
                         M high, unsigned char* state) {
    using W = typename std::conditional<std::is_integral<D>::value, std::int64_t, double>::type;
    const int w = cols + 2;
    // tan(22.5 deg) in 15-bit fixed point; tan(67.5 deg) = 1 + 2 tan(22.5 deg).
    const W kTan22 = 13573;
    // Per element: both derivatives, three magnitudes, the direction's tests.
    const double elems = static_cast<double>(rows) * cols;
    const detail::Work work = detail::Work::bytes(elems * (2 * sizeof(D) + 3 * sizeof(M) + 1)) + detail::Work::ops(elems * 10);
    detail::parallel_run(0, rows, work, [&](std::int64_t lo, std::int64_t hi) {
        for (std::int64_t y = lo; y < hi; ++y) {
            const D* a = dx + y * step;
            const D* b = dy + y * step;
            const M* m = mag + static_cast<std::size_t>(y + 1) * w + 1;
            unsigned char* st = state + static_cast<std::size_t>(y + 1) * w + 1;
            for (int x = 0; x < cols; ++x) {
                const M v = m[x];
                if (!(v > low)) continue;
                const W ax = a[x] < 0 ? -static_cast<W>(a[x]) : static_cast<W>(a[x]);
                const W ay = (b[x] < 0 ? -static_cast<W>(b[x]) : static_cast<W>(b[x])) * 32768;
                const W t22 = ax * kTan22, t67 = t22 + ax * 65536;
                bool peak;
                if (ay < t22) {
                    peak = v > m[x - 1] && v >= m[x + 1];
                } else if (ay > t67) {
                    peak = v > m[x - w] && v >= m[x + w];
                } else {
                    const int sgn = (a[x] < 0) != (b[x] < 0) ? -1 : 1;
                    peak = v > m[x - w - sgn] && v >= m[x + w + sgn];
                }
                if (peak) st[x] = v > high ? 2 : 1;
            }
        }
    });
}

// Candidates 8-connected to an edge become edges.
inline void hysteresis(std::vector<unsigned char>& state, int cols) {
    const std::ptrdiff_t w = cols + 2;
    std::vector<std::size_t> stack;
    for (std::size_t i = 0; i < state.size(); ++i)
        if (state[i] == 2) stack.push_back(i);
    const std::ptrdiff_t nb[8] = {-w - 1, -w, -w + 1, -1, 1, w - 1, w, w + 1};
    while (!stack.empty()) {
        const std::size_t i = stack.back();
        stack.pop_back();
        for (std::ptrdiff_t o : nb) {
            const std::size_t j = static_cast<std::size_t>(static_cast<std::ptrdiff_t>(i) + o);
            if (state[j] == 1) {
                state[j] = 2;
                stack.push_back(j);
            }
        }
    }
}

}  // namespace filter
}  // namespace zenv
