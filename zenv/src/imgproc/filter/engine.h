#pragma once

// The filter engine shared by the image filters: reading a source with its
// border, a separable pass over a ring of rows, a 2-D correlation over a ring
// of rows, and storing rows of sums into any destination depth.
//
// Borders. Every position outside the source is mapped by
// zenv::border_interpolate. Without kBorderIsolated a region-of-interest view
// reads its parent's pixels beyond its own edges where they exist, and the
// mode extrapolates only beyond the parent; with it the view extrapolates
// from itself. A constant border reads a fixed value (0 for the linear
// filters). kBorderTransparent is refused.
//
// Rows are computed in stripes on the library pool. Every output row is
// computed from its own window by the same code whatever stripe it falls in,
// so the results do not depend on the thread count.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/parallel/parallel.h"
#include "zenv/core/array_defs.h"
#include "zenv/core/mat.h"

namespace zenv {
namespace filter {

[[noreturn]] void refuse(const char* msg, const char* func, const char* file, int line);

// The source checks every filter makes: a non-empty two-dimensional matrix
// whose elements lie in its storage, of one of the depths in `depth_mask`
// (bit d for depth d).
void check_source(const Mat& src, const char* func, unsigned depth_mask, const char* file, int line);

// A border mode without the isolated bit, refusing kBorderTransparent and
// values that name no mode.
int border_mode(int border, const char* func, const char* file, int line);

// Whether two matrices share any byte of storage.
bool overlaps(const Mat& a, const Mat& b);

// The destination of a filter: `dst` itself, or a fresh matrix while `dst`
// shares storage with one of the inputs; finish() then copies the result
// into `dst`.
class Output {
public:
    Output(Mat& dst, int rows, int cols, int type, std::initializer_list<const Mat*> inputs);
    Mat& mat() { return *target_; }
    void finish();

private:
    Mat& dst_;
    Mat tmp_;
    Mat* target_;
};

// The source as the filters read it: rows and columns extended by the border.
class Source {
public:
    // pads: rows above and below, columns left and right that the kernel
    // reaches beyond the image. cval: the value of a constant border.
    Source(const Mat& src, int border, int top, int bottom, int left, int right, double cval = 0.0);

    int rows() const { return rows_; }
    int cols() const { return cols_; }
    int channels() const { return cn_; }
    int depth() const { return depth_; }
    // Per-channel values of a constant border (channel k takes v[k]); by
    // default every channel takes cval.
    void set_constant(const std::vector<double>& v) { cvals_ = v; }
    int left() const { return left_; }
    int right() const { return right_; }
    // Elements of one extended row: (left + cols + right) * channels.
    std::size_t padded_len() const { return static_cast<std::size_t>(left_ + cols_ + right_) * cn_; }
    // The start of row y (relative to the view, possibly outside it) after
    // extrapolation, or nullptr for a row of the constant border.
    const uchar* row_ptr(int y) const;
    // Row y extended by the border into out (padded_len() elements).
    template <class WT>
    void load(int y, WT* out) const;
    // Only the columns of the image (cols * channels elements); the row is
    // extrapolated, the columns are not.
    template <class WT>
    void load_inner(int y, WT* out) const;

private:
    template <class WT>
    WT constant(int c) const {
        return static_cast<WT>(cvals_.empty() ? cval_ : cvals_[static_cast<std::size_t>(c)]);
    }
    template <class S, class WT>
    void load_typed(const S* p, WT* out) const;

    const Mat& m_;
    int rows_, cols_, cn_, depth_;
    std::ptrdiff_t step_;
    int mode_;
    int whole_rows_, off_y_;
    int left_, right_;
    double cval_;
    std::vector<double> cvals_;
    std::vector<int> colmap_;  // left then right columns: relative source column or kConstCol
};

const int kConstCol = -2147483647 - 1;

// Row stripes for the pool: a count that depends on the row count only.
std::int64_t stripe_count(int rows, int min_rows = 64);

// The work of a pass over `rows` rows of `rowlen` values each: the bytes it
// reads and writes per value and its operations per value. A pass whose
// stripes each compute kh - 1 border rows again (a window kh rows tall) asks
// for stripes of at least 4 (kh - 1) rows.
detail::Work rows_work(int rows, std::size_t rowlen, double bytes_per_value, double ops_per_value, int kh = 1);

// Stores n sums as depth ddepth: saturate(acc * scale + delta) (the scale
// and delta are skipped when they are 1 and 0).
template <class WT>
void store_row(const WT* acc, uchar* out, std::size_t n, int ddepth, double scale, double delta);

// dst = separable correlation of the source with kx along rows and ky along
// columns (anchor ax, ay), then scale and delta. WT is the sum type: int
// (exact; the caller has bounded the sums), float or double.
template <class WT>
void run_separable(const Source& s, Mat& dst, const std::vector<WT>& kx, const std::vector<WT>& ky, int ax, int ay,
                   double scale, double delta);

// One non-zero kernel element of a 2-D correlation.
template <class WT>
struct Tap {
    int dy, dx;
    WT w;
};

// dst = 2-D correlation with the taps of a kh x kw kernel (anchor ax, ay).
template <class WT>
void run_correlation(const Source& s, Mat& dst, const std::vector<Tap<WT>>& taps, int kh, int kw, int ax, int ay,
                     double scale, double delta);

// Integer box sums over kw x kh elements, one output row after another from
// `first_row` on (anchor row ay): the column sums of the window are a row
// of running sums (for each new row one pass adding the entering row and
// subtracting the leaving one), and each output row slides a window sum
// along them. The sums are exact; the caller has bounded them by INT_MAX.
// With `squares` every value is squared first.
class BoxRowSums {
public:
    BoxRowSums(const Source& s, int kw, int kh, int ay, int first_row, bool squares);
    // The cols * channels sums of the next output row (valid until the next
    // call).
    const int* next();

private:
    std::uint32_t* slot(int k) { return ring_.data() + static_cast<std::size_t>(k % (kh_ + 1)) * padlen_; }
    const std::uint32_t* load(int k);

    const Source& s_;
    int kw_, kh_, top_, done_, cn_;
    bool squares_;
    std::size_t padlen_, rowlen_;
    std::vector<std::uint32_t> ring_, col_, sums_;
};

// The largest magnitude of a depth's values (integer depths), or 0.
double depth_max_abs(int depth);

}  // namespace filter
}  // namespace zenv
