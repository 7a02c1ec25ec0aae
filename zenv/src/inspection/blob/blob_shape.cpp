// What both blob classes share (blob_shape.h): shapes, grey statistics, run
// look-ups, frames and regions of interest, drawing and contours.

#include "inspection/blob/blob_shape.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "core/mat/mat_internal.h"
#include "imgproc/draw/canvas.h"
#include "imgproc/sampling/shape_cover.h"

namespace zenv {
namespace blobs {

namespace geo = lumenfold::geometry;

// Reports the function and line handed in, so the error names the caller's place rather than this
// one. Callers carry on as if the argument were good, for example indexing a table right after the
// check, so bad_argument must not return.
void blob_error(const std::string& msg, const char* func, int line) {
    detail::bad_argument(msg, func, ZN_SOURCE_FILE, line);
}

// Empty sets all lead to the one shared empty shape, which saves an allocation and means that
// callers need not handle a null shape.
ShapePtr make_shape(runs::PixelSet set) {
    if (set.empty()) return empty_shape();
    return std::make_shared<const Shape>(std::move(set));
}

const ShapePtr& empty_shape() {
    static const ShapePtr none = std::make_shared<const Shape>(runs::PixelSet());
    return none;
}

namespace {

// Sum, sum of squares, minimum and maximum of one row's pixels.
template <class T>
void row_sums(const T* p, int n, double& sum, double& sq, double& lo, double& hi) {
    // Works on local copies and writes back at the end. The minimum and maximum continue from the
    // earlier rows, while the sums are added to what is already there.
    double s = 0, q = 0, a = lo, b = hi;
    for (int i = 0; i < n; ++i) {
        const double v = double(p[i]);
        s += v;
        q += v * v;
        a = std::min(a, v);
        b = std::max(b, v);
    }
    sum += s;
    sq += q;
    lo = a;
    hi = b;
}

// Exact for the integer depths (integer sums); two passes for the others.
template <class T>
void gray_typed(const Mat& image, const runs::PixelSet& set, Gray& g) {
    // The infinities make the first pixel set both limits. Sums are in double, which a 32-bit
    // integer would overflow after a few tens of thousands of bright 16-bit pixels.
    double n = 0, sum = 0, sq = 0, lo = HUGE_VAL, hi = -HUGE_VAL;
    for (const runs::Run& r : set.runs) {
        if (r.y < 0 || r.y >= image.rows) continue;
        // Runs are half-open and may reach outside the image; only the part inside counts. In an
        // image 10 wide, a run from -2 to 4 contributes the 4 pixels 0 to 3.
        const int a = std::max(r.x0, 0), b = std::min(r.x1, image.cols);
        if (a >= b) continue;
        row_sums(reinterpret_cast<const T*>(image.ptr(r.y)) + a, b - a, sum, sq, lo, hi);
        n += b - a;
    }
    // Set before the check below, so a set wholly outside the image counts as measured and keeps
    // the initial values of Gray, without a division by zero.
    g.known = true;
    if (n == 0) return;
    g.min = lo;
    g.max = hi;
    g.mean = sum / n;
    if (std::is_integral<T>::value && sizeof(T) <= 2) {
        // Variance as mean of squares minus squared mean: for 10 and 20 that is 250 - 225 = 25, so
        // the deviation is 5. Rounding can push the difference slightly below zero, and the max
        // keeps the root from giving NaN.
        g.std_dev = std::sqrt(std::max(0.0, sq / n - g.mean * g.mean));
        return;
    }
    // For 32-bit and floating depths the squares can be so large that subtracting them loses the
    // small difference, so the deviations from the mean are summed in a second pass.
    double dev = 0;
    for (const runs::Run& r : set.runs) {
        if (r.y < 0 || r.y >= image.rows) continue;
        const int a = std::max(r.x0, 0), b = std::min(r.x1, image.cols);
        const T* p = reinterpret_cast<const T*>(image.ptr(r.y));
        for (int x = a; x < b; ++x) dev += (double(p[x]) - g.mean) * (double(p[x]) - g.mean);
    }
    g.std_dev = std::sqrt(dev / n);
}

}  // namespace

// False means that there is no image and the caller may fall back on stored values. An unsuitable
// image is an error instead, so that it is not mistaken for a missing one.
bool gray_image(const Mat& image, const char* func) {
    if (image.empty()) return false;
    if (image.dims > 2 || image.channels() != 1 || image.depth() == ZN_16F)
        blob_error("The image must have one channel of a depth other than 16F", func, __LINE__);
    return true;
}

// Unlike gray_image it raises no error: an unsuitable image returns false and leaves out as it
// was, which lets a blob be made without grey statistics.
bool gray_of(const Mat& image, const runs::PixelSet& set, Gray& out) {
    Gray g;
    if (image.empty() || image.dims > 2 || image.channels() != 1) return false;
    switch (image.depth()) {
        case ZN_8U: gray_typed<uchar>(image, set, g); break;
        case ZN_8S: gray_typed<schar>(image, set, g); break;
        case ZN_16U: gray_typed<ushort>(image, set, g); break;
        case ZN_16S: gray_typed<short>(image, set, g); break;
        case ZN_32S: gray_typed<int>(image, set, g); break;
        case ZN_32F: gray_typed<float>(image, set, g); break;
        case ZN_64F: gray_typed<double>(image, set, g); break;
        default: return false;
    }
    out = g;
    return true;
}

// Builds a table in which the runs of row y0_ + k are those from start_[k] up to start_[k + 1]. It
// relies on the runs being sorted by row. Runs in rows 5, 5 and 7 give 0, 2, 2, 3, so row 6 is an
// empty span.
RunIndex::RunIndex(const runs::PixelSet& set) : set_(set) {
    if (set.empty()) return;
    y0_ = set.runs.front().y;
    const int rows = set.runs.back().y - y0_ + 1;
    start_.assign(size_t(rows) + 1, set.runs.size());
    // Going backwards lets the first run of a row write last and win.
    for (size_t i = set.runs.size(); i-- > 0;) start_[size_t(set.runs[i].y - y0_)] = i;
    // Rows without runs still hold the total count; taking the minimum from the end gives them the
    // start of the next row that has some.
    for (size_t k = size_t(rows); k-- > 0;) start_[k] = std::min(start_[k], start_[k + 1]);
}

// Returns the position of the run covering the pixel, or -1. row_from only ensures that the run
// ends beyond x, so its start is still to be checked.
long RunIndex::find(int x, int y) const {
    const runs::Run *it, *end;
    row_from(y, x, it, end);
    return it != end && it->x0 <= x ? long(it - set_.runs.data()) : -1;
}

// Sets first to the first run of the row that ends beyond x0, by binary search, which needs the
// runs of a row sorted and disjoint. For runs [2, 5) and [8, 10), x0 = 5 gives the second, because
// 5 is no longer in the first. A row outside the table gives two null pointers, an empty span.
void RunIndex::row_from(int y, int x0, const runs::Run*& first, const runs::Run*& end) const {
    first = end = nullptr;
    if (start_.empty() || y < y0_ || y - y0_ >= long(start_.size()) - 1) return;
    const size_t k = size_t(y - y0_);
    end = set_.runs.data() + start_[k + 1];
    first = std::upper_bound(set_.runs.data() + start_[k], end, x0, [](int v, const runs::Run& r) { return v < r.x1; });
}

bool RunIndex::overlaps(int y, int x0, int x1) const {
    const runs::Run *it, *end;
    row_from(y, x0, it, end);
    return it != end && it->x0 < x1;
}

// Appends the parts of the runs inside [x0, x1): for runs [2, 5) and [8, 10), the query [4, 9)
// adds [4, 5) and [8, 9). What out already holds is kept.
void RunIndex::pieces(int y, int x0, int x1, std::vector<runs::Run>& out) const {
    const runs::Run *it, *end;
    for (row_from(y, x0, it, end); it != end && it->x0 < x1; ++it)
        out.push_back(runs::Run{y, std::max(x0, it->x0), std::min(x1, it->x1)});
}

// The same walk as pieces, but it appends the positions of the whole runs, unclipped.
void RunIndex::touching(int y, int x0, int x1, std::vector<long>& out) const {
    const runs::Run *it, *end;
    for (row_from(y, x0, it, end); it != end && it->x0 < x1; ++it) out.push_back(long(it - set_.runs.data()));
}

Rect frame_of(const Range& rows, const Range& cols, const Rect& box, const char* func) {
    auto side = [&](const Range& r, int from, int len, int& a, int& b) {
        // Two spellings mean the whole side: (0, 0) and the full int range. Both take the extent
        // of box, so rows (2, 5) and whole columns over a box with x = 10 and width 4 give a frame
        // 4 wide and 3 high at (10, 2).
        const bool whole = (r.start == 0 && r.end == 0) || (r.start == INT_MIN && r.end == INT_MAX);
        if (whole) {
            a = from;
            b = from + len;
            return;
        }
        if (r.start >= r.end) blob_error("A range must have start < end, or be (0, 0)", func, __LINE__);
        a = r.start;
        b = r.end;
    };
    int y0 = 0, y1 = 0, x0 = 0, x1 = 0;
    side(rows, box.y, box.height, y0, y1);
    side(cols, box.x, box.width, x0, x1);
    // Computed in double because the difference of two int bounds, and still more the product, can
    // exceed int.
    if ((double(y1) - y0) * (double(x1) - x0) > double(runs::kMaxPixels))
        blob_error("The frame spans more than 2^26 pixels", func, __LINE__);
    return Rect(x0, y0, x1 - x0, y1 - y0);
}

runs::PixelSet roi_pixels(const Mat& image, const geo::Rect2i& rect) {
    // Corner plus size is formed in 64 bits, since it can pass INT_MAX. A rectangle from x = -3
    // with width 10 on an image 5 wide becomes columns 0 to 4.
    const std::int64_t x0 = std::max<std::int64_t>(rect.min_corner.x, 0);
    const std::int64_t y0 = std::max<std::int64_t>(rect.min_corner.y, 0);
    const std::int64_t x1 = std::min<std::int64_t>(std::int64_t(rect.min_corner.x) + rect.size.w, image.cols);
    const std::int64_t y1 = std::min<std::int64_t>(std::int64_t(rect.min_corner.y) + rect.size.h, image.rows);
    if (image.empty() || x0 >= x1 || y0 >= y1) return runs::PixelSet();
    return runs::rectangle(Rect(int(x0), int(y0), int(x1 - x0), int(y1 - y0)));
}

runs::PixelSet roi_pixels(const Mat& image, const geo::IGeometry& shape) {
    // Integer rectangles take the direct way, which needs no coverage computation.
    if (shape.type() == geo::IGeometry::kRect2i) return roi_pixels(image, static_cast<const geo::Rect2i&>(shape));
    runs::PixelSet out;
    if (image.empty() || !cover::shape_pixels(shape, Rect(0, 0, image.cols, image.rows), false, out)) return {};
    return out;
}

namespace {

// Fill colours of foreground blobs on images of several channels.
const double kPalette[8][3] = {{255, 0, 0},   {0, 255, 0},     {0, 0, 255},     {255, 255, 0},
                               {255, 0, 255}, {0, 255, 255}, {255, 128, 128}, {128, 128, 255}};

}  // namespace

// Draws the set at position which, or all of them when it is negative. labels must be as long as
// sets, as both are read with the same index. Later sets paint over earlier ones.
bool draw_sets(Mat& image, const std::vector<const runs::PixelSet*>& sets, const std::vector<uchar>& labels, int which) {
    if (which >= 0 && size_t(which) >= sets.size()) return false;
    if (image.empty()) {
        int w = 0, h = 0;
        for (size_t i = 0; i < sets.size(); ++i) {
            if ((which >= 0 && size_t(which) != i) || sets[i]->empty()) continue;
            // The new image runs from the origin to the farthest edge of the sets to be drawn, so
            // their coordinates hold without an offset.
            const Rect b = sets[i]->bounds();
            w = std::max(w, b.x + b.width);
            h = std::max(h, b.y + b.height);
        }
        if (w <= 0 || h <= 0) return false;
        if (double(w) * h > double(runs::kMaxPixels))
            blob_error("The drawing spans more than 2^26 pixels", "zenv::draw_blob", __LINE__);
        image.create(h, w, ZN_8UC3);
        image.set_to(Scalar::all(0));
    }
    if (!draw_detail::usable_image(image)) return false;
    for (size_t i = 0; i < sets.size(); ++i) {
        if (which >= 0 && size_t(which) != i) continue;
        draw_detail::Canvas canvas(image.cols, image.rows);
        for (const runs::Run& r : sets[i]->runs) canvas.span(r.y, r.x0, r.x1);
        if (!canvas.touched()) continue;
        // An image of one channel gets the label as its grey value. With more channels, label 0 is
        // black and other labels take a palette colour by position, so blob 8 has the colour of
        // blob 0, and a blob looks the same drawn alone or with the rest.
        Scalar colour = Scalar::all(labels[i]);
        if (image.channels() > 1)
            colour = labels[i] ? Scalar(kPalette[i % 8][0], kPalette[i % 8][1], kPalette[i % 8][2], 255) : Scalar::all(0);
        canvas.blend(image, colour, 1.0f);
    }
    return true;
}

geo::MultiPoint2i inner_points(const runs::PixelSet& set) {
    geo::MultiPoint2i out;
    // One point is stored for each pixel, so the area is the exact number needed.
    out.reserve(size_t(set.area()));
    for (const runs::Run& r : set.runs)
        for (int x = r.x0; x < r.x1; ++x) out.push_back(geo::Point2i(x, r.y));
    return out;
}

geo::Ring2i contour_of(const features::Features& f) {
    geo::Ring2i ring;
    for (const runs::Border& b : f.borders()) {
        // Stops at the first border that is not a hole and repeats its first point to close the
        // ring. Without such a border, as for an empty set, the ring stays empty.
        if (b.hole) continue;
        for (const Point& p : b.points) ring.push_back(geo::Point2i(p.x, p.y));
        ring.push_back(ring.front());
        break;
    }
    return ring;
}

}  // namespace blobs
}  // namespace zenv
