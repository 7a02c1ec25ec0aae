// Run-length pixel sets: from images and polygon sets, back to masks.

#include "zenv/imgproc/detail/pixel_runs.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <string>

#include "core/mat/mat_internal.h"
#include "zenv/core/detail/polygon_raster.h"

namespace zenv {
namespace runs {

// Runs are half-open, [x0, x1), so a run's length is x1 - x0 with no +1. Widening x1 first keeps
// both the subtraction and the sum in 64 bits.
std::int64_t PixelSet::area() const {
    std::int64_t n = 0;
    for (const Run& r : runs) n += std::int64_t(r.x1) - r.x0;
    return n;
}

// The x extent needs a scan of every run, but the y extent comes from the first and last runs
// alone, so the runs must be sorted by row. An empty set gives an empty Rect.
Rect PixelSet::bounds() const {
    if (runs.empty()) return Rect();
    int xmin = INT_MAX, xmax = INT_MIN;
    for (const Run& r : runs) {
        xmin = std::min(xmin, r.x0);
        xmax = std::max(xmax, r.x1);
    }
    return Rect(xmin, runs.front().y, xmax - xmin, runs.back().y - runs.front().y + 1);
}

namespace {

constexpr char kFile[] = ZN_SOURCE_FILE;

// Appends the maximal runs of selected pixels in raster order, the order bounds() relies on. With
// a nonzero test, the row 0 1 1 0 1 gives [1, 3) and [4, 5).
template <class T, class Pred>
void collect(const Mat& image, Pred inside, PixelSet& set) {
    for (int y = 0; y < image.rows; ++y) {
        const T* row = reinterpret_cast<const T*>(image.ptr(y));
        int x = 0;
        while (x < image.cols) {
            while (x < image.cols && !inside(row[x])) ++x;
            // The gap reached the end of the row; going on would push an empty run at x == cols.
            if (x == image.cols) break;
            const int x0 = x;
            while (x < image.cols && inside(row[x])) ++x;
            set.runs.push_back(Run{y, x0, x});
        }
    }
}

void check_image(const Mat& image, const char* func) {
    if (image.dims > 2 || (image.type() != ZN_8UC1 && image.type() != ZN_32SC1))
        detail::bad_argument("The image must be a two-dimensional 8UC1 or 32SC1 array", func, kFile, __LINE__);
}

}  // namespace

PixelSet from_mask(const Mat& image) {
    check_image(image, "zenv::runs::from_mask");
    PixelSet set;
    if (image.empty()) return set;
    if (image.depth() == ZN_8U) collect<uchar>(image, [](uchar v) { return v != 0; }, set);
    else collect<int>(image, [](int v) { return v != 0; }, set);
    return set;
}

// The comparison is made as int, so for an 8-bit image a value such as 300 or -1 selects nothing
// instead of wrapping to a byte.
PixelSet from_mask(const Mat& image, int value) {
    check_image(image, "zenv::runs::from_mask");
    PixelSet set;
    if (image.empty()) return set;
    if (image.depth() == ZN_8U) collect<uchar>(image, [value](uchar v) { return int(v) == value; }, set);
    else collect<int>(image, [value](int v) { return v == value; }, set);
    return set;
}

// Copies the runs one for one without sorting or merging, so their order is the caller's.
PixelSet from_rows(const std::vector<raster::RowRun>& rows) {
    PixelSet set;
    set.runs.reserve(rows.size());
    for (const raster::RowRun& r : rows) set.runs.push_back(Run{r.y, r.x0, r.x1});
    return set;
}

PixelSet rasterise(const lumenfold::geometry::MultiPolygon2i& shape, const char* what) {
    PixelSet set;
    // 64-bit extremes keep the width and height differences from overflowing int when points lie
    // far apart.
    std::int64_t xmin = INT64_MAX, ymin = INT64_MAX, xmax = INT64_MIN, ymax = INT64_MIN;
    for (const auto& polygon : shape)
        for (const auto& p : polygon.outer) {
            xmin = std::min<std::int64_t>(xmin, p.x);
            xmax = std::max<std::int64_t>(xmax, p.x);
            ymin = std::min<std::int64_t>(ymin, p.y);
            ymax = std::max<std::int64_t>(ymax, p.y);
        }
    // Still at the starting values, so no outer ring had a point.
    if (xmin > xmax) return set;
    // One column and row of margin on each side are for the tracer's padding.
    if ((xmax - xmin + 3) * (ymax - ymin + 3) > kMaxPixels || xmax >= INT_MAX - 1 || ymax >= INT_MAX - 1 ||
        xmin <= INT_MIN + 1 || ymin <= INT_MIN + 1)
        detail::bad_argument(std::string("The ") + what + " spans more than 2^26 pixels", "zenv::runs::rasterise", kFile,
                             __LINE__);
    // Both extremes are included: x from 2 to 5 gives w = 4.
    const int x0 = int(xmin), y0 = int(ymin), w = int(xmax - xmin + 1), h = int(ymax - ymin + 1);
    return from_rows(raster::window_runs(raster::from_geometry(shape), x0, y0, w, h));
}

// Overwrites only the covered pixels that fall inside the mask; the rest keep their values.
void paint(const PixelSet& set, Mat& mask, uchar value) {
    if (mask.type() != ZN_8UC1 || mask.dims > 2)
        detail::bad_argument("The mask must be a two-dimensional 8UC1 array", "zenv::runs::paint", kFile, __LINE__);
    for (const Run& r : set.runs) {
        if (r.y < 0 || r.y >= mask.rows) continue;
        // Clips to the mask's columns: [-3, 4) becomes [0, 4).
        const int a = std::max(r.x0, 0), b = std::min(r.x1, mask.cols);
        // A run wholly to one side ends up with a >= b, and a negative b - a would turn into a
        // huge size_t length.
        if (a < b) std::memset(mask.ptr(r.y) + a, value, size_t(b - a));
    }
}

}  // namespace runs
}  // namespace zenv
