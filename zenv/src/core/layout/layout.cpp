// Joining, repeating and bordering matrices (zenv/core/layout.h).

#include "zenv/core/layout.h"

#include <cstdint>
#include <cstring>
#include <vector>

#include "core/mat/dest.h"
#include "core/mat/runs.h"
#include "core/elementwise/saturate.h"
#include "zenv/core/border.h"
#include "zenv/core/detail/mat_kernels.h"

namespace zenv {

namespace {

// Builds larger matrices out of whole rows of smaller ones. Joining and repeating copy row by row
// with memcpy, while bordering first works out a source row and column for every output position
// and then copies by those tables. The functions share one order: check the arguments, compute the
// size in 64 bits, set up a Destination that is told whether dst overlaps a source, fill its
// matrix in parallel over output rows, and call finish() last. Each output row is written by one
// stripe, so the stripes need no locking.
const char kFile[] = ZN_SOURCE_FILE;

// Work one count argument may add: 2^26 elements.
const std::int64_t kMaxAdded = std::int64_t(1) << 26;

void check_2d(const Mat& m, const char* func) {
    if (m.dims > 2) detail::refuse_args("The matrices must be two-dimensional", func, kFile, __LINE__);
    detail::check_storage(m, func);
}

// Joins along columns (horizontal) or rows. Type and the extent across the join must agree for
// empty matrices too, so a 0 x 0 matrix cannot be joined sideways to one with 4 rows. A count of
// zero releases dst, whereas a positive count with a null address is refused.
void concat(const Mat* src, int nsrc, Mat& dst, bool horizontal, const char* func) {
    if (nsrc < 0) detail::refuse_args("The matrix count must not be negative", func, kFile, __LINE__);
    if (nsrc == 0 || !src) {
        if (nsrc > 0) detail::refuse_args("No matrices at a null address", func, kFile, __LINE__);
        dst.release();
        return;
    }
    std::int64_t total = 0;
    bool alias = false;
    for (int i = 0; i < nsrc; ++i) {
        const Mat& m = src[i];
        check_2d(m, func);
        if (m.type() != src[0].type()) detail::refuse_args("The matrices differ in type", func, kFile, __LINE__);
        if (horizontal ? m.rows != src[0].rows : m.cols != src[0].cols)
            detail::refuse_args(horizontal ? "The matrices differ in rows" : "The matrices differ in columns", func,
                                kFile, __LINE__);
        total += horizontal ? m.cols : m.rows;
        // The address test catches dst being one of the sources as an object: its header is still
        // read in the copying loop, after the destination has been set up.
        alias = alias || detail::shares_bytes(m, dst) || &m == &dst;
    }
    // The sum is kept in 64 bits, so this test sees the true value before it is narrowed to int.
    if (total > 2147483647) detail::refuse_args("The result is too large", func, kFile, __LINE__);
    const int rows = horizontal ? src[0].rows : static_cast<int>(total);
    const int cols = horizontal ? static_cast<int>(total) : src[0].cols;
    detail::Destination t(dst, alias, rows, cols, src[0].type());
    Mat& d = t.out();
    const size_t esz = d.elem_size();
    // The first free column (horizontal) or row of d: joining widths 2 and 3 writes at columns 0
    // and 2 of a result 5 wide.
    int at = 0;
    for (int i = 0; i < nsrc; ++i) {
        const Mat& m = src[i];
        // Skipping leaves at unchanged, which is right: the matrix has either extent 0 along the
        // join, or extent 0 across it, and then the whole result is empty.
        if (m.empty()) continue;
        // Rows are copied one at a time because a source may be a view whose rows do not follow
        // one another in memory.
        const size_t row_bytes = static_cast<size_t>(m.cols) * esz;
        detail::parallel_run(0, m.rows, detail::Work::bytes(2.0 * m.rows * row_bytes), [&](std::int64_t lo, std::int64_t hi) {
            for (std::int64_t r = lo; r < hi; ++r) {
                uchar* to = horizontal ? d.ptr(static_cast<int>(r)) + static_cast<size_t>(at) * esz
                                       : d.ptr(at + static_cast<int>(r));
                std::memcpy(to, m.ptr(static_cast<int>(r)), row_bytes);
            }
        });
        at += horizontal ? m.cols : m.rows;
    }
    t.finish();
}

// The bytes of one element of type whose channel k is s[k] (0 beyond 4).
std::vector<uchar> element_bytes(const Scalar& s, int type) {
    const int cn = ZN_MAT_CN(type);
    std::vector<uchar> out(static_cast<size_t>(ZN_ELEM_SIZE(type)));
    detail::for_depth(ZN_MAT_DEPTH(type), [&](auto zero) {
        using T = decltype(zero);
        T* p = reinterpret_cast<T*>(out.data());
        // Values are converted by the depth's rule: for 8U, 300 becomes 255 and 2.5 becomes 2. The
        // test on c keeps the read inside the Scalar's four values.
        for (int c = 0; c < cn; ++c) p[c] = detail::saturate<T>(c < 4 ? s.val[c] : 0.0);
    });
    return out;
}

}  // namespace

void hconcat(const Mat* src, int nsrc, Mat& dst) { concat(src, nsrc, dst, true, "hconcat"); }

void hconcat(const Mat& src1, const Mat& src2, Mat& dst) {
    // Copied headers, so that dst may be src1 or src2.
    const Mat both[2] = {src1, src2};
    concat(both, 2, dst, true, "hconcat");
}

void hconcat(const std::vector<Mat>& src, Mat& dst) {
    const std::vector<Mat> copy(src);  // dst may be one of them
    concat(copy.data(), static_cast<int>(copy.size()), dst, true, "hconcat");
}

void vconcat(const Mat* src, int nsrc, Mat& dst) { concat(src, nsrc, dst, false, "vconcat"); }

void vconcat(const Mat& src1, const Mat& src2, Mat& dst) {
    const Mat both[2] = {src1, src2};
    concat(both, 2, dst, false, "vconcat");
}

void vconcat(const std::vector<Mat>& src, Mat& dst) {
    const std::vector<Mat> copy(src);
    concat(copy.data(), static_cast<int>(copy.size()), dst, false, "vconcat");
}

void repeat(const Mat& src, int ny, int nx, Mat& dst) {
    const char* func = "repeat";
    check_2d(src, func);
    if (ny < 1) detail::refuse_args("ny must be at least 1", func, kFile, __LINE__);
    if (nx < 1) detail::refuse_args("nx must be at least 1", func, kFile, __LINE__);
    // Widened before multiplying, as the product of two ints may not fit an int.
    const std::int64_t rows = std::int64_t(src.rows) * ny, cols = std::int64_t(src.cols) * nx;
    if (rows > 2147483647 || cols > 2147483647) detail::refuse_args("The result is too large", func, kFile, __LINE__);
    // Counts only the elements beyond the source's own, so a large source can still be repeated
    // once. A 1000 x 1000 source with ny = nx = 8 adds 63,000,000 and passes; ny = 9 adds
    // 71,000,000 and exceeds the 67,108,864 allowed.
    const std::int64_t added = rows * cols - std::int64_t(src.rows) * src.cols;
    if (added > kMaxAdded) detail::refuse_args(ny >= nx ? "ny is too large" : "nx is too large", func, kFile, __LINE__);
    const Mat s = src;  // dst may be src
    detail::Destination t(dst, detail::shares_bytes(s, dst), static_cast<int>(rows), static_cast<int>(cols), s.type());
    Mat& d = t.out();
    // Also guards the modulo below, which would divide by zero for a source without rows.
    if (!s.empty()) {
        const size_t row_bytes = static_cast<size_t>(s.cols) * s.elem_size();
        detail::parallel_run(0, rows, detail::Work::bytes(2.0 * rows * nx * row_bytes), [&](std::int64_t lo, std::int64_t hi) {
            for (std::int64_t r = lo; r < hi; ++r) {
                // The source rows recur in turn: with 3 of them, output row 7 reads row 1. Every
                // output row is read from s rather than from an earlier output row, so stripes do
                // not depend on each other.
                const uchar* from = s.ptr(static_cast<int>(r % s.rows));
                uchar* to = d.ptr(static_cast<int>(r));
                for (int k = 0; k < nx; ++k) std::memcpy(to + static_cast<size_t>(k) * row_bytes, from, row_bytes);
            }
        });
    }
    t.finish();
}

Mat repeat(const Mat& src, int ny, int nx) {
    Mat dst;
    repeat(src, ny, nx, dst);
    return dst;
}

void copy_make_border(const Mat& src, Mat& dst, int top, int bottom, int left, int right, BorderTypes border_type,
                      const Scalar& value) {
    const char* func = "copy_make_border";
    check_2d(src, func);
    if (top < 0 || bottom < 0 || left < 0 || right < 0)
        detail::refuse_args("Border sizes must not be negative", func, kFile, __LINE__);
    // The isolated flag is split off here because it decides which pixels may be read, while the
    // remaining mode decides how positions outside them are mapped.
    const int mode = static_cast<int>(border_type) & ~kBorderIsolated;
    const bool isolated = (static_cast<int>(border_type) & kBorderIsolated) != 0;
    const std::int64_t rows = std::int64_t(src.rows) + top + bottom, cols = std::int64_t(src.cols) + left + right;
    if (rows > 2147483647 || cols > 2147483647) detail::refuse_args("The result is too large", func, kFile, __LINE__);
    if (rows * cols - std::int64_t(src.rows) * src.cols > kMaxAdded)
        detail::refuse_args("The border sizes are too large", func, kFile, __LINE__);
    // Validates the mode (and refuses kBorderTransparent) once.
    border_interpolate(0, 1, static_cast<BorderTypes>(mode));
    if (src.empty()) detail::refuse_args("The source is empty", func, kFile, __LINE__);

    // Where the view lies in its parent: positions read the parent's pixels
    // where they exist (unless isolated).
    Size whole(src.cols, src.rows);
    Point ofs(0, 0);
    if (!isolated) src.locate_roi(whole, ofs);
    // The positions passed on are in the parent's coordinates and the results are turned back into
    // the view's.
    const BorderTypes bt = static_cast<BorderTypes>(mode);
    // Source column (relative to src) per output column; kNone for the value.
    const std::int64_t kNone = INT64_MIN;
    std::vector<std::int64_t> col_of(static_cast<size_t>(cols)), row_of(static_cast<size_t>(rows));
    for (std::int64_t x = 0; x < cols; ++x) {
        // For a view at ofs.x = 10 with left = 3, x = 0 gives parent column 7 and the entry -3, a
        // real pixel beside the view. When isolated, ofs.x is 0 and the position is -3, which the
        // border mode then maps into the view.
        const int p = border_interpolate(static_cast<int>(ofs.x + x - left), whole.width, bt);
        col_of[static_cast<size_t>(x)] = p < 0 ? kNone : std::int64_t(p) - ofs.x;
    }
    for (std::int64_t y = 0; y < rows; ++y) {
        const int p = border_interpolate(static_cast<int>(ofs.y + y - top), whole.height, bt);
        row_of[static_cast<size_t>(y)] = p < 0 ? kNone : std::int64_t(p) - ofs.y;
    }
    const Mat s = src;
    detail::Destination t(dst, detail::shares_bytes(s, dst), static_cast<int>(rows), static_cast<int>(cols), s.type());
    Mat& d = t.out();
    const size_t esz = s.elem_size();
    const std::vector<uchar> fill = element_bytes(value, s.type());
    const size_t step = s.step[0];
    detail::parallel_run(0, rows, detail::Work::bytes(2.0 * rows * cols * esz), [&](std::int64_t lo, std::int64_t hi) {
        for (std::int64_t y = lo; y < hi; ++y) {
            uchar* to = d.ptr(static_cast<int>(y));
            const std::int64_t sy = row_of[static_cast<size_t>(y)];
            // Happens in constant mode only, for rows beyond the readable area; the whole output
            // row takes the value, corners included.
            if (sy == kNone) {
                for (std::int64_t x = 0; x < cols; ++x) std::memcpy(to + static_cast<size_t>(x) * esz, fill.data(), esz);
                continue;
            }
            // Signed arithmetic, because sy may be negative: -2 with a step of 300 bytes points
            // 600 bytes before the view's first row, still inside the parent.
            const uchar* from = s.data + static_cast<std::ptrdiff_t>(sy) * static_cast<std::ptrdiff_t>(step);
            for (std::int64_t x = 0; x < left; ++x) {
                const std::int64_t sx = col_of[static_cast<size_t>(x)];
                std::memcpy(to + static_cast<size_t>(x) * esz,
                            sx == kNone ? fill.data() : from + static_cast<std::ptrdiff_t>(sx) * static_cast<std::ptrdiff_t>(esz), esz);
            }
            // The middle columns lie inside the readable area and map to themselves, so they go in
            // one copy without the table; this holds for border rows as well.
            std::memcpy(to + static_cast<size_t>(left) * esz, from, static_cast<size_t>(s.cols) * esz);
            for (std::int64_t x = left + s.cols; x < cols; ++x) {
                const std::int64_t sx = col_of[static_cast<size_t>(x)];
                std::memcpy(to + static_cast<size_t>(x) * esz,
                            sx == kNone ? fill.data() : from + static_cast<std::ptrdiff_t>(sx) * static_cast<std::ptrdiff_t>(esz), esz);
            }
        }
    });
    t.finish();
}

}  // namespace zenv
