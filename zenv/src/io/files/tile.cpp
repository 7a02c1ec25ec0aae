// Tiling images into one (zenv/io/imgcodecs.h).

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>

#include "zenv/io/imgcodecs.h"

namespace zenv {

// Lays the images out on a grid of equal cells, each as wide as the widest image and as tall as
// the tallest, with smaller images at the top left of their cells. Every size is checked before
// the canvas is allocated, and dst is assigned last, so a false return leaves it as it was.
bool tile_images(const std::vector<Mat>& images, Mat& dst, const int n, const TileOrder order, const Scalar& fill) {
    if (images.empty() || n <= 0) return false;
    const int type = images[0].type();
    std::int64_t cell_w = 0, cell_h = 0;
    for (const Mat& m : images) {
        if (m.type() != type || m.dims > 2) return false;
        cell_w = std::max<std::int64_t>(cell_w, m.cols);
        cell_h = std::max<std::int64_t>(cell_h, m.rows);
    }
    // n cells along a row (horizontal) or a column (vertical), never more
    // than there are images.
    const std::int64_t count = static_cast<std::int64_t>(images.size());
    const std::int64_t along = std::min<std::int64_t>(n, count);
    // Rounded up so that a partly filled last line still gets space: 5 images with n = 3 give
    // along 3 and across 2.
    const std::int64_t across = (count + along - 1) / along;
    const bool horizontal = order == kTileOrderHorizontal;
    const std::int64_t cols = horizontal ? along : across, rows = horizontal ? across : along;
    const std::int64_t width = cols * cell_w, height = rows * cell_h;
    if (width > INT_MAX || height > INT_MAX) return false;
    const std::uint64_t bytes = static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height) *
                                static_cast<std::uint64_t>(images[0].elem_size());
    // The product can wrap in 64 bits; dividing it back yields the element size only if it did
    // not.
    if (width && height && bytes / static_cast<std::uint64_t>(width) / static_cast<std::uint64_t>(height) !=
                               images[0].elem_size())
        return false;
    Mat out(static_cast<int>(height), static_cast<int>(width), type, fill);
    for (std::int64_t i = 0; i < count; ++i) {
        const Mat& m = images[static_cast<std::size_t>(i)];
        if (m.empty()) continue;
        // With along = 3, image 3 goes to column 0, row 1 when horizontal and to column 1, row 0
        // when vertical.
        const std::int64_t c = horizontal ? i % along : i / along, r = horizontal ? i / along : i % along;
        m.copy_to(out(Rect(static_cast<int>(c * cell_w), static_cast<int>(r * cell_h), m.cols, m.rows)));
    }
    dst = out;
    return true;
}

}  // namespace zenv
