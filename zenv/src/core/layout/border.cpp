// Border extrapolation (zenv/core/border.h).

#include "zenv/core/border.h"

#include <cstdint>

#include "core/system/raise.h"

namespace zenv {

namespace {

// Maps a position on a row of len elements, possibly beyond either end, to the index of the
// element it takes its value from, or to -1 where a constant applies. The length and the mode are
// checked first, so a bad mode is refused even for a position inside the row.
const char kFile[] = ZN_SOURCE_FILE;

// p modulo m, in [0, m).
inline std::int64_t wrap_index(std::int64_t p, std::int64_t m) {
    const std::int64_t r = p % m;
    return r < 0 ? r + m : r;
}

}  // namespace

int border_interpolate(int p, int len, BorderTypes border_type) {
    const int mode = static_cast<int>(border_type) & ~static_cast<int>(kBorderIsolated);
    if (len < 1)
        detail::throw_library_error<exceptions::ArgumentsError>("The row length must be at least 1",
                                                                "border_interpolate", kFile, __LINE__);
    if (mode == kBorderTransparent || mode < kBorderConstant || mode > kBorderReflect101)
        detail::throw_library_error<exceptions::ArgumentsError>("Unknown or unsupported border type",
                                                                "border_interpolate", kFile, __LINE__);
    if (p >= 0 && p < len) return p;
    const std::int64_t n = len, q = p;
    switch (mode) {
        case kBorderConstant:
            return -1;
        case kBorderReplicate:
            return p < 0 ? 0 : len - 1;
        case kBorderWrap:
            return static_cast<int>(wrap_index(q, n));
        case kBorderReflect: {
            // The row and its mirror image repeat with period 2n, edge elements doubled: with n =
            // 5, p = -1 gives r = 9 and then 10 - 1 - 9 = 0.
            const std::int64_t r = wrap_index(q, 2 * n);
            return static_cast<int>(r < n ? r : 2 * n - 1 - r);
        }
        default: {  // reflect-101
            // The period 2n - 2 would be 0 here, and the modulo would divide by zero.
            if (n == 1) return 0;
            const std::int64_t r = wrap_index(q, 2 * n - 2);
            return static_cast<int>(r < n ? r : 2 * n - 2 - r);
        }
    }
}

}  // namespace zenv
