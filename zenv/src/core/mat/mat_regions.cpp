// Views and shapes: the view constructors, the location of a view in its
// array, diagonals and reshaping. They build headers only; no element moves.

#include <algorithm>
#include <climits>
#include <cstdint>
#include <string>

#include "core/utility"
#include "core/mat/mat_internal.h"
#include "zenv/core/defs.h"
#include "zenv/core/detail/mat_kernels.h"
#include "zenv/core/mat.h"

namespace zenv {

namespace {

// Derives new headers over existing storage by copying the source header, which takes a share in
// its storage, then moving the data pointer and rewriting extents, strides and flags.
// finish_header() has to come last, since it computes dataend and the continuity flag from the
// final shape. The position of a view is not stored: it is recovered from the distances between
// data, datastart and datalimit, which is why views leave those two bounds untouched. Building a
// square matrix from a given diagonal is the exception, as it allocates and copies elements.
const char kFile[] = ZN_SOURCE_FILE;

[[noreturn]] void refuse(const std::string& msg, const char* func, int line) {
    detail::bad_argument(msg, func, kFile, line);
}

// Both bounds must carry the sentinels; a mix such as [2, INT_MAX) is checked like an ordinary
// range.
bool is_all(const Range& r) { return r.start == INT_MIN && r.end == INT_MAX; }

// [start, end) of a range within an extent; Range::all() is the whole extent.
void range_within(const Range& r, int extent, const char* what, int* start, int* end, const char* func) {
    if (is_all(r)) {
        *start = 0;
        *end = extent;
        return;
    }
    if (r.start < 0 || r.start > r.end || r.end > extent)
        refuse(std::string("The ") + what + " range [" + std::to_string(r.start) + ", " + std::to_string(r.end) +
                         ") does not lie within [0, " + std::to_string(extent) + ")",
                     func, __LINE__);
    *start = r.start;
    *end = r.end;
}

const char kViewFunc[] = "zenv::Mat::Mat";

}  // namespace

// A view over rows [r0, r1) and columns [c0, c1) of a header of at most two
// dimensions; n-dimensional sources go through the range-list form.
Mat::Mat(const Mat& m, const Range& rowRange, const Range& colRange) : Mat(m) {
    // The two ranges apply to the outermost dimensions and the inner ones stay whole. The view is
    // built apart and move-assigned, which replaces the copy made by the delegated constructor.
    if (m.own_dims() > 2) {
        std::vector<Range> ranges(static_cast<size_t>(m.own_dims()), Range::all());
        ranges[0] = rowRange;
        ranges[1] = colRange;
        *this = Mat(m, ranges);
        return;
    }
    int r0, r1, c0, c1;
    // The ranges are checked even for a header without dimensions, where they must be Range::all()
    // or [0, 0). An exception here still runs the destructor, as the delegated copy is complete,
    // so the share in the storage is given back.
    range_within(rowRange, rows, "row", &r0, &r1, kViewFunc);
    range_within(colRange, cols, "column", &c0, &c1, kViewFunc);
    if (dims == 0) return;
    const size_t esz = get_elem_size(type());
    if (data) data += static_cast<size_t>(r0) * step.buf[0] + static_cast<size_t>(c0) * esz;
    // The flag is added when the view is smaller but not cleared otherwise: the full range of a
    // view is still a view.
    if (r1 - r0 < rows || c1 - c0 < cols) flags |= kSubMatrixFlag;
    rows = r1 - r0;
    cols = c1 - c0;
    finish_header();
}

Mat::Mat(const Mat& m, const Rect& roi) : Mat(m) {
    if (own_dims() > 2) refuse("A rectangle selects from an array of at most two dimensions", kViewFunc, __LINE__);
    // Summed in 64 bits, as x + width of two large ints could overflow and pass the bounds test.
    const std::int64_t x1 = static_cast<std::int64_t>(roi.x) + roi.width;
    const std::int64_t y1 = static_cast<std::int64_t>(roi.y) + roi.height;
    if (roi.x < 0 || roi.y < 0 || roi.width < 0 || roi.height < 0 || x1 > cols || y1 > rows)
        refuse("The rectangle (" + std::to_string(roi.x) + ", " + std::to_string(roi.y) + ", " +
                         std::to_string(roi.width) + ", " + std::to_string(roi.height) + ") does not lie within " +
                         std::to_string(cols) + " x " + std::to_string(rows),
                     kViewFunc, __LINE__);
    if (dims == 0) return;
    const size_t esz = get_elem_size(type());
    if (data) data += static_cast<size_t>(roi.y) * step.buf[0] + static_cast<size_t>(roi.x) * esz;
    if (roi.width < cols || roi.height < rows) flags |= kSubMatrixFlag;
    rows = roi.height;
    cols = roi.width;
    finish_header();
}

Mat::Mat(const Mat& m, const std::vector<Range>& ranges) : Mat(m) {
    const int n = own_dims();
    if (static_cast<int>(ranges.size()) != n)
        refuse("One range per dimension: " + std::to_string(n) + " expected, " + std::to_string(ranges.size()) +
                         " given",
                     kViewFunc, __LINE__);
    if (n == 0) return;
    // The new shape is collected in local arrays because own and st point into the shape that
    // set_shape() is about to replace.
    int sizes[ZN_MAX_DIM];
    size_t steps[ZN_MAX_DIM];
    const int* own = own_sizes();
    const size_t* st = own_steps();
    size_t offset = 0;
    bool smaller = false;
    for (int k = 0; k < n; ++k) {
        int a, b;
        range_within(ranges[static_cast<size_t>(k)], own[k], "dimension", &a, &b, kViewFunc);
        // The offsets add up over the dimensions: with strides 60, 12 and 4, starts of 1, 2 and 3
        // give 60 + 24 + 12 = 96 bytes.
        offset += static_cast<size_t>(a) * st[k];
        sizes[k] = b - a;
        steps[k] = st[k];
        smaller = smaller || sizes[k] < own[k];
    }
    set_shape(n, sizes, steps);
    if (data) data += offset;
    if (smaller) flags |= kSubMatrixFlag;
    finish_header();
}

// Recovers the size of the whole array and the view's offset from pointers alone. Take 10 rows of
// 20 one-byte elements with a stride of 24, so that storage spans 9 * 24 + 20 = 236 bytes, and a
// view of 4 x 5 at row 2, column 3. Then delta1 is 51, which gives oy = 2 and ox = 3.
void Mat::locate_roi(Size& whole, Point& ofs) const {
    static const char kFunc[] = "zenv::Mat::locate_roi";
    if (own_dims() > 2) refuse("Only arrays of at most two dimensions lie in a whole", kFunc, __LINE__);
    // Without storage or elements there is no position to work out, so the header counts as its
    // own whole at offset 0.
    if (!data || !datastart || rows <= 0 || cols <= 0) {
        whole = Size(cols > 0 ? cols : 0, rows > 0 ? rows : 0);
        ofs = Point(0, 0);
        return;
    }
    const size_t esz = get_elem_size(type());
    const size_t step0 = step.buf[0];
    if (data < datastart || datalimit < data || !step0 || step.buf[1] != esz)
        refuse("The header does not lie within its storage", kFunc, __LINE__);
    const size_t delta1 = static_cast<size_t>(data - datastart);
    const size_t delta2 = static_cast<size_t>(datalimit - datastart);
    const std::int64_t oy = static_cast<std::int64_t>(delta1 / step0);
    const std::int64_t ox = static_cast<std::int64_t>((delta1 - static_cast<size_t>(oy) * step0) / esz);
    // The bytes a row needs up to the view's right edge. In the example it is 8, so the height is
    // (236 - 8) / 24 + 1 = 10 although the last row has no padding.
    const size_t minstep = static_cast<size_t>(ox + cols) * esz;
    std::int64_t height = delta2 >= minstep ? static_cast<std::int64_t>((delta2 - minstep) / step0 + 1) : 0;
    // The whole is at least large enough to contain the view itself.
    height = std::max<std::int64_t>(height, oy + rows);
    const size_t full = static_cast<size_t>(height - 1) * step0;
    // What remains after the full strides above the last row is that row's length: 236 - 216 = 20
    // elements of one byte.
    std::int64_t width = delta2 >= full ? static_cast<std::int64_t>((delta2 - full) / esz) : 0;
    width = std::max<std::int64_t>(width, ox + cols);
    whole = Size(static_cast<int>(std::min<std::int64_t>(width, INT_MAX)),
                 static_cast<int>(std::min<std::int64_t>(height, INT_MAX)));
    ofs = Point(static_cast<int>(ox), static_cast<int>(oy));
}

// Moves the four borders of a view in place: positive amounts push a border outward, negative ones
// pull it in. The result is clipped to the whole that locate_roi() finds, so asking for 3 more
// rows above a view at row 2 adds 2.
Mat& Mat::adjust_roi(int dtop, int dbottom, int dleft, int dright) {
    static const char kFunc[] = "zenv::Mat::adjust_roi";
    if (own_dims() != 2 || !data) refuse("Only a two-dimensional array with elements has borders", kFunc, __LINE__);
    Size whole;
    Point ofs;
    locate_roi(whole, ofs);
    auto clip = [](std::int64_t v, std::int64_t hi) { return std::min<std::int64_t>(std::max<std::int64_t>(v, 0), hi); };
    std::int64_t r1 = clip(static_cast<std::int64_t>(ofs.y) - dtop, whole.height);
    std::int64_t r2 = clip(static_cast<std::int64_t>(ofs.y) + rows + dbottom, whole.height);
    std::int64_t c1 = clip(static_cast<std::int64_t>(ofs.x) - dleft, whole.width);
    std::int64_t c2 = clip(static_cast<std::int64_t>(ofs.x) + cols + dright, whole.width);
    // Pulling borders in by more than the view's extent makes them cross; the swap keeps the new
    // extents from being negative.
    if (r1 > r2) std::swap(r1, r2);
    if (c1 > c2) std::swap(c1, c2);
    // Signed, because the data pointer moves backwards when the top or left border moves outward.
    const std::int64_t esz = static_cast<std::int64_t>(get_elem_size(type()));
    data += (r1 - ofs.y) * static_cast<std::int64_t>(step.buf[0]) + (c1 - ofs.x) * esz;
    rows = static_cast<int>(r2 - r1);
    cols = static_cast<int>(c2 - c1);
    if (rows < whole.height || cols < whole.width) flags |= kSubMatrixFlag;
    else flags &= ~kSubMatrixFlag;
    finish_header();
    return *this;
}

// The diagonal becomes a one-column view that shares the elements, so writing to it changes this
// array. d counts columns to the right of the main diagonal, or rows below it when negative. In a
// 3 x 5 array, d = 1 has min(5 - 1, 3) = 3 elements and d = -1 has min(3 - 1, 5) = 2.
Mat Mat::diag(int d) const {
    static const char kFunc[] = "zenv::Mat::diag";
    if (own_dims() != 2) refuse("Only a two-dimensional array has diagonals", kFunc, __LINE__);
    const std::int64_t len = d >= 0 ? std::min<std::int64_t>(static_cast<std::int64_t>(cols) - d, rows)
                                    : std::min<std::int64_t>(static_cast<std::int64_t>(rows) + d, cols);
    if (len <= 0)
        refuse("Diagonal " + std::to_string(d) + " lies outside the " + std::to_string(rows) + " x " +
                         std::to_string(cols) + " array",
                     kFunc, __LINE__);
    Mat m(*this);
    const size_t esz = get_elem_size(type());
    if (m.data) {
        // The first element lies d columns along the top row, or -d rows down the first column.
        // The negation below is done in 64 bits because -INT_MIN does not fit an int.
        if (d >= 0) m.data += static_cast<size_t>(d) * esz;
        else m.data += static_cast<size_t>(-static_cast<std::int64_t>(d)) * step.buf[0];
    }
    m.rows = static_cast<int>(len);
    m.cols = 1;
    // One row down and one element right is the distance between neighbours on a diagonal, so it
    // serves as the row stride of the view.
    m.step.buf[0] = step.buf[0] + esz;
    if (len < rows || 1 < cols) m.flags |= kSubMatrixFlag;
    m.finish_header();
    return m;
}

// Allocates a zeroed square matrix and copies the elements of d onto its main diagonal, so the
// result does not share storage with d. An empty d gives an empty header.
Mat Mat::diag(const Mat& d) {
    static const char kFunc[] = "zenv::Mat::diag";
    if (d.empty()) return Mat();
    if (d.own_dims() != 2 || (d.rows != 1 && d.cols != 1))
        refuse("The diagonal must be a row or a column", kFunc, __LINE__);
    detail::check_storage(d, kFunc);
    const int len = d.rows == 1 ? d.cols : d.rows;
    Mat m(len, len, d.type(), Scalar::all(0));
    const size_t esz = get_elem_size(d.type());
    // Neighbours in a row are one element apart, those in a column one row stride, which may
    // include a gap.
    const size_t dstep = d.rows == 1 ? esz : d.step.buf[0];
    for (int i = 0; i < len; ++i)
        std::memcpy(m.data + static_cast<size_t>(i) * (m.step.buf[0] + esz), d.data + static_cast<size_t>(i) * dstep, esz);
    return m;
}

Mat Mat::reshape(int new_cn, int new_rows) const {
    static const char kFunc[] = "zenv::Mat::reshape";
    const int cn = channels();
    if (new_cn == 0) new_cn = cn;
    if (new_cn < 0 || new_cn > ZN_CN_MAX)
        refuse("The channel count must be 0 to 512, not " + std::to_string(new_cn), kFunc, __LINE__);
    if (new_rows < 0) refuse("A negative row count: " + std::to_string(new_rows), kFunc, __LINE__);
    const int n = own_dims();
    if (n > 2) {
        // Keep the dimensions, fold the channels into the last extent; or,
        // with a row count, become two-dimensional.
        std::vector<int> shape(own_sizes(), own_sizes() + n);
        // The extents stay and the channel change is absorbed by the last one: 2 x 3 x 4 with 1
        // channel becomes 2 x 3 x 2 with 2 channels.
        if (new_rows == 0) {
            const std::int64_t last = static_cast<std::int64_t>(shape.back()) * cn;
            if (last % new_cn) refuse("The last extent is not divisible by the new channel count", kFunc, __LINE__);
            shape.back() = static_cast<int>(last / new_cn);
            return reshape(new_cn, n, shape.data());
        }
        // The -1 lets the shape form of reshape() work out the column count.
        const int two[2] = {new_rows, -1};
        return reshape(new_cn, 2, two);
    }
    Mat hdr(*this);
    if (n == 0) {
        if (new_rows != 0) refuse("An empty header has no rows to change", kFunc, __LINE__);
        hdr.flags = (hdr.flags & ~ZN_MAT_CN_MASK) | ((new_cn - 1) << ZN_CN_SHIFT);
        return hdr;
    }
    std::int64_t total_width = static_cast<std::int64_t>(cols) * cn;
    // When a row does not divide into the new channels, the row count is chosen instead. For 4 x 6
    // values and new_cn 8, new_rows is 24 / 8 = 3, each row then holds 8 values, and the result is
    // 3 x 1 with 8 channels.
    if ((new_cn > total_width || total_width % new_cn != 0) && new_rows == 0)
        new_rows = static_cast<int>(static_cast<std::int64_t>(rows) * total_width / new_cn);
    if (new_rows != 0 && new_rows != rows) {
        const std::int64_t total_size = total_width * rows;
        // New rows cut across the old ones, so there must be no gaps between them. With the row
        // count unchanged the old stride is kept, and a view with gaps can still change its
        // channels.
        if (!is_continuous())
            refuse("The array is not continuous, so its number of rows cannot change", kFunc, __LINE__);
        if (new_rows > total_size) refuse("Bad new number of rows", kFunc, __LINE__);
        total_width = total_size / new_rows;
        if (total_width * new_rows != total_size)
            refuse("The number of values is not divisible by the new number of rows", kFunc, __LINE__);
        hdr.rows = new_rows;
        hdr.step.buf[0] = static_cast<size_t>(total_width) * elem_size1();
    }
    const std::int64_t new_width = total_width / new_cn;
    if (new_width * new_cn != total_width)
        refuse("The row width is not divisible by the new number of channels", kFunc, __LINE__);
    if (new_width > INT_MAX) refuse("The new row is too long", kFunc, __LINE__);
    hdr.cols = static_cast<int>(new_width);
    hdr.flags = (hdr.flags & ~ZN_MAT_CN_MASK) | ((new_cn - 1) << ZN_CN_SHIFT);
    // Taken after the flags change, because the element size follows from the new channel count.
    hdr.step.buf[1] = get_elem_size(hdr.type());
    hdr.finish_header();
    return hdr;
}

// A new shape for a continuous array: an extent of 0 keeps the old extent of
// that dimension, one extent of -1 takes what is left.
Mat Mat::reshape(int new_cn, int newndims, const int* newsz) const {
    static const char kFunc[] = "zenv::Mat::reshape";
    const int cn = channels();
    if (new_cn == 0) new_cn = cn;
    if (new_cn < 0 || new_cn > ZN_CN_MAX)
        refuse("The channel count must be 0 to 512, not " + std::to_string(new_cn), kFunc, __LINE__);
    if (newndims < 1 || newndims > ZN_MAX_DIM)
        refuse("The number of dimensions must be 1 to 32, not " + std::to_string(newndims), kFunc, __LINE__);
    if (!newsz) refuse("The extents are missing", kFunc, __LINE__);
    if (!is_continuous()) refuse("Only a continuous array changes its shape", kFunc, __LINE__);
    // Shapes are compared in channel values, not elements, so that channels and extents can be
    // traded against each other.
    const std::int64_t values = static_cast<std::int64_t>(total()) * cn;
    int sizes[ZN_MAX_DIM];
    const int n = own_dims();
    const int* own = own_sizes();
    int infer = -1;
    // Product of the new channel count and the extents known so far. For 24 values, new_cn 2 and
    // extents {-1, 3} it reaches 6, and the open extent becomes 24 / 6 = 4.
    std::int64_t known = new_cn;
    for (int k = 0; k < newndims; ++k) {
        int s = newsz[k];
        if (s == 0) {
            if (k >= n) refuse("Extent 0 of a dimension the array does not have", kFunc, __LINE__);
            s = own[k];
        }
        if (s == -1) {
            if (infer >= 0) refuse("At most one extent may be -1", kFunc, __LINE__);
            infer = k;
            // A placeholder, replaced once the other extents are known; it stays out of the
            // product.
            sizes[k] = 1;
            continue;
        }
        if (s < 0) refuse("A negative extent: " + std::to_string(s), kFunc, __LINE__);
        sizes[k] = s;
        if (__builtin_mul_overflow(known, static_cast<std::int64_t>(s), &known))
            refuse("The new shape is too large", kFunc, __LINE__);
    }
    if (infer >= 0) {
        // The zero test comes first because it protects the two divisions: an extent of 0 leaves
        // nothing to infer from.
        if (known == 0 || values % known != 0 || values / known > INT_MAX)
            refuse("The extent to infer does not divide the values", kFunc, __LINE__);
        sizes[infer] = static_cast<int>(values / known);
        known *= sizes[infer];
    }
    if (known != values)
        refuse("The new shape holds " + std::to_string(known) + " values, the array " + std::to_string(values),
                     kFunc, __LINE__);
    const int new_type = (type() & ZN_MAT_DEPTH_MASK) | ((new_cn - 1) << ZN_CN_SHIFT);
    size_t steps[ZN_MAX_DIM];
    const size_t esz = get_elem_size(new_type);
    int nd = newndims;
    int two[2];
    const int* sz = sizes;
    // One dimension is stored as a column of two.
    if (nd == 1) {
        two[0] = sizes[0];
        two[1] = 1;
        sz = two;
        nd = 2;
    }
    steps[nd - 1] = esz;
    // Strides are rebuilt from the innermost outward without gaps, which matches the storage
    // because continuity was required above.
    for (int k = nd - 2; k >= 0; --k) steps[k] = steps[k + 1] * static_cast<size_t>(sz[k + 1]);
    Mat hdr(*this);
    hdr.set_shape(nd, sz, steps);
    hdr.flags = (hdr.flags & ~kTypeMask) | new_type;
    hdr.finish_header();
    return hdr;
}

// An empty list leaves the shape to the row form with the row count unchanged, so a plain change
// of channels.
Mat Mat::reshape(int new_cn, const std::vector<int>& newshape) const {
    if (newshape.empty()) return reshape(new_cn, 0);
    if (newshape.size() > ZN_MAX_DIM)
        refuse("The number of dimensions must be 1 to 32", "zenv::Mat::reshape", __LINE__);
    return reshape(new_cn, static_cast<int>(newshape.size()), newshape.data());
}

}  // namespace zenv
