// Measures of a header: continuity, element counts, strides in channel values,
// the vector test and emptiness; the comparison of two extent records.

#include <climits>
#include <cstdint>
#include <string>

#include "core/utility"
#include "core/mat/mat_internal.h"
#include "zenv/core/defs.h"
#include "zenv/core/mat.h"

namespace zenv {

namespace {

// Answers questions about a header from its own dimension count, extents and strides rather than
// through the pointers a caller can see. The continuity flag is worked out here and stored in
// flags, so it has to be refreshed after extents or strides change. The element counts take a
// negative extent as 0, and the emptiness and vector tests build on them.
const char kFile[] = ZN_SOURCE_FILE;

[[noreturn]] void refuse(const std::string& msg, const char* func, int line) {
    detail::bad_argument(msg, func, kFile, line);
}

}  // namespace

// Continuous when each stride is the span of the dimension inside it, leading
// dimensions of extent 1 aside (a single row is always continuous).
void Mat::update_continuity_flag() {
    const int n = own_dims();
    const int* sz = own_sizes();
    const size_t* st = own_steps();
    int first = 0;
    while (first < n - 1 && sz[first] == 1) ++first;
    bool continuous = true;
    // For 4 x 5 elements of 3 bytes st[1] is 3 and st[0] must be 15; a stride of 16 leaves a gap
    // and clears the flag. An inner extent of 0 is skipped because no elements follow one another
    // there.
    for (int k = n - 2; k >= first; --k)
        if (sz[k + 1] > 0 && st[k] != st[k + 1] * static_cast<size_t>(sz[k + 1])) continuous = false;
    if (n > 0 && st[n - 1] != get_elem_size(type())) continuous = false;
    if (continuous) flags |= kContinuousFlag;
    else flags &= ~kContinuousFlag;
}

size_t Mat::total() const {
    const int n = own_dims();
    if (n == 0) return 0;
    const int* sz = own_sizes();
    size_t p = 1;
    for (int k = 0; k < n; ++k) p *= static_cast<size_t>(sz[k] < 0 ? 0 : sz[k]);
    return p;
}

// A range reaching past the last dimension is cut there. An empty one such as [1, 1) gives 1, the
// empty product, whereas total() gives 0 for a header without dimensions.
size_t Mat::total(int startDim, int endDim) const {
    const int n = own_dims();
    if (startDim < 0 || startDim > endDim)
        refuse("The dimensions [" + std::to_string(startDim) + ", " + std::to_string(endDim) +
                         ") are no range",
                     "zenv::Mat::total", __LINE__);
    const int* sz = own_sizes();
    size_t p = 1;
    for (int k = startDim; k < n && k < endDim; ++k) p *= static_cast<size_t>(sz[k] < 0 ? 0 : sz[k]);
    return p;
}

// Inline strides admit 0 and 1 whatever dims says, because step.buf has both entries.
size_t Mat::step1(int i) const {
    const int bound = step.p == step.buf ? 2 : own_dims();
    if (i < 0 || i >= bound)
        refuse("Dimension " + std::to_string(i) + " is not one of the header's " + std::to_string(bound),
                     "zenv::Mat::step1", __LINE__);
    return own_steps()[i] / elem_size1();
}

// Returns how many vectors of elemChannels values the array holds, or -1. With elemChannels 3, a 5
// x 1 header of 3 channels and a 5 x 3 header of 1 channel both give 15 / 3 = 5. A depth_ of 0 or
// less accepts whatever depth the header has.
int Mat::check_vector(int elemChannels, int depth_, bool requireContinuous) const {
    if (!data || elemChannels <= 0) return -1;
    if (!(depth() == depth_ || depth_ <= 0)) return -1;
    if (!is_continuous() && requireContinuous) return -1;
    const int n = own_dims();
    const int* sz = own_sizes();
    const size_t* st = own_steps();
    const int cn = channels();
    bool ok = false;
    if (n == 2) {
        ok = ((sz[0] == 1 || sz[1] == 1) && cn == elemChannels) || (sz[1] == elemChannels && cn == 1);
    } else if (n == 3) {
        ok = cn == 1 && sz[2] == elemChannels && (sz[0] == 1 || sz[1] == 1) &&
             (is_continuous() || st[1] == st[2] * static_cast<size_t>(sz[2]));
    }
    if (!ok) return -1;
    const std::uint64_t count = static_cast<std::uint64_t>(total()) * static_cast<std::uint64_t>(cn) /
                                static_cast<std::uint64_t>(elemChannels);
    return count > static_cast<std::uint64_t>(INT_MAX) ? -1 : static_cast<int>(count);
}

bool Mat::empty() const { return data == nullptr || total() == 0 || dims == 0; }

bool MatSize::operator==(const MatSize& sz) const {
    const int d = dims();
    if (d != sz.dims()) return false;
    if (d == 2) return p[0] == sz.p[0] && p[1] == sz.p[1];
    for (int i = 0; i < d; ++i)
        if (p[i] != sz.p[i]) return false;
    return true;
}

}  // namespace zenv
