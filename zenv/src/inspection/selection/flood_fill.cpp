// flood_fill: arguments checked up front, the shared scan-line fill over
// the caller's mask (or a zeroed one of its own), then the filled runs
// painted with the new value saturated to the image's depth.

#include <algorithm>
#include <climits>
#include <cstring>

#include "core/elementwise/saturate.h"
#include "core/mat/mat_internal.h"
#include "zenv/core/detail/mat_kernels.h"
#include "inspection/selection/fill.h"
#include "zenv/inspection/selection.h"

namespace zenv {

namespace {

constexpr char kFile[] = ZN_SOURCE_FILE;
constexpr char kFunc[] = "zenv::flood_fill";

void refuse(const char* msg, int line) { detail::bad_argument(msg, kFunc, kFile, line); }

// Saturates the value once per channel, then writes it over each half-open run x0 ... x1 - 1. The
// four-element buffer relies on fill_with having refused more than four channels.
template <class T>
void paint(Mat& image, const std::vector<runs::Run>& spans, const Scalar& value) {
    const int cn = image.channels();
    T v[4];
    for (int c = 0; c < cn; ++c) v[c] = detail::saturate<T>(value.val[c]);
    for (const runs::Run& r : spans) {
        T* row = reinterpret_cast<T*>(image.ptr(r.y));
        for (int x = r.x0; x < r.x1; ++x)
            for (int c = 0; c < cn; ++c) row[size_t(x) * cn + c] = v[c];
    }
}

// The default case is 64F: fill_with has already refused 16F.
void paint_any(Mat& image, const std::vector<runs::Run>& spans, const Scalar& value) {
    switch (image.depth()) {
        case ZN_8U: paint<uchar>(image, spans, value); break;
        case ZN_8S: paint<schar>(image, spans, value); break;
        case ZN_16U: paint<ushort>(image, spans, value); break;
        case ZN_16S: paint<short>(image, spans, value); break;
        case ZN_32S: paint<int>(image, spans, value); break;
        case ZN_32F: paint<float>(image, spans, value); break;
        default: paint<double>(image, spans, value); break;
    }
}

int fill_with(Mat& image, Mat* mask, Point seed, const Scalar& new_val, Rect* rect, const Scalar& lo,
              const Scalar& up, int flags) {
    if (image.empty() || image.dims > 2) refuse("The image must be a non-empty two-dimensional array", __LINE__);
    if (image.depth() == ZN_16F || image.channels() > 4)
        refuse("The image must have one to four channels of depth 8U ... 64F", __LINE__);
    detail::check_storage(image, kFunc);
    const int w = image.cols, h = image.rows;
    if (seed.x < 0 || seed.y < 0 || seed.x >= w || seed.y >= h) refuse("The seed point lies outside the image", __LINE__);
    // The flags pack two bytes: 8 | (255 << 8) gives connectivity 8 here and mark 255 below.
    const int connectivity = flags & 255;
    if (connectivity != 4 && connectivity != 8) refuse("The connectivity (flags & 255) must be 4 or 8", __LINE__);
    // Keeps h + 2 and w + 2 below from overflowing int.
    if (w > INT_MAX - 2 || h > INT_MAX - 2) refuse("The image is too large for a fill mask", __LINE__);
    Mat own;
    Mat* m = mask;
    // A non-empty mask keeps its contents, so its nonzero pixels act as barriers to the fill.
    if (m && !m->empty()) {
        if (m->dims > 2 || m->type() != ZN_8UC1 || m->rows != h + 2 || m->cols != w + 2)
            refuse("The mask must be empty or an (H + 2) x (W + 2) 8UC1 array", __LINE__);
        detail::check_storage(*m, kFunc);
    } else {
        Mat& target = m ? *m : own;
        // An empty mask of the caller's is allocated in place, so the caller gets the marks back.
        // Zeroing it leaves no pixel blocked.
        target.create(h + 2, w + 2, ZN_8UC1);
        target.set_to(0.0);
        m = &target;
    }
    const int fill_value = (flags >> 8) & 255;
    selection::FillRule rule;
    rule.fixed = (flags & kFloodfillFixedRange) != 0;
    rule.connectivity = connectivity;
    for (int c = 0; c < 4; ++c) {
        rule.lo[c] = lo.val[c];
        rule.up[c] = up.val[c];
    }
    // A view into the mask's own storage: image pixel (x, y) is mask pixel (x + 1, y + 1). The
    // fill's marks land in *m and the one-pixel frame is left untouched.
    Mat inner(*m, Rect(1, 1, w, h));
    // A mark of 0 would leave filled pixels looking free, and the fill would take them again, so 0
    // becomes 1.
    const std::vector<runs::Run> spans =
        selection::fill(image, inner, seed, rule, uchar(fill_value ? fill_value : 1));
    // Painting waits until the fill is done, because the range test reads the image's original
    // values.
    if (!(flags & kFloodfillMaskOnly)) paint_any(image, spans, new_val);
    long long count = 0;
    int x0 = INT_MAX, y0 = INT_MAX, x1 = INT_MIN, y1 = INT_MIN;
    for (const runs::Run& r : spans) {
        // Runs don't overlap, so their lengths add up to the pixel count. A run with x0 = 3, x1 =
        // 7 adds 4 and has last column 6.
        count += r.x1 - r.x0;
        x0 = std::min(x0, r.x0);
        x1 = std::max(x1, r.x1 - 1);
        y0 = std::min(y0, r.y);
        y1 = std::max(y1, r.y);
    }
    // No runs come back when the mask already blocks the seed; the result is then 0 and an empty
    // rectangle.
    if (rect) *rect = count ? Rect(x0, y0, x1 - x0 + 1, y1 - y0 + 1) : Rect();
    return int(count);
}

}  // namespace

int flood_fill(Mat& image, Mat& mask, Point seed_point, Scalar new_val, Rect* rect, Scalar lo_diff, Scalar up_diff,
               int flags) {
    return fill_with(image, &mask, seed_point, new_val, rect, lo_diff, up_diff, flags);
}

// With no mask from the caller, the marks go to a local one dropped on return.
int flood_fill(Mat& image, Point seed_point, Scalar new_val, Rect* rect, Scalar lo_diff, Scalar up_diff, int flags) {
    return fill_with(image, nullptr, seed_point, new_val, rect, lo_diff, up_diff, flags);
}

}  // namespace zenv
