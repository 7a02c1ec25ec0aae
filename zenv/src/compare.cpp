// Comparisons and range checks of zenv/core/arithm.h: compare, in_range,
// check_range and patch_nans.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "elementwise.h"
#include "mat_walk.h"
#include "raise.h"
#include "saturate.h"
#include "zenv/core/arithm.h"
#include "zenv/core/detail/mat_kernels.h"
#include "zenv/core/mat.h"

namespace zenv {

namespace {

// Compares arrays element by element, marks the elements that lie within bounds, finds the first
// value out of range and replaces NaNs. compare leaves its loop to detail::elementwise, while
// in_range and check_range load runs of elements into double buffers through a loader chosen once
// by depth, so their tests are written for one type. patch_nans works in place on the stored type
// instead. Unusable arguments go through refuse, which throws.
const char kFile[] = "zenv/src/compare.cpp";

[[noreturn]] void refuse(const std::string& msg, const char* func, int line) {
    detail::throw_library_error<exceptions::ArgumentsError>(msg, func, kFile, line);
}

using LoadFn = void (*)(const uchar*, double*, size_t);

// n counts channel values, not elements, so callers multiply by the channel count.
template <class T>
void load_run(const uchar* p, double* out, size_t n) {
    const T* s = reinterpret_cast<const T*>(p);
    for (size_t i = 0; i < n; ++i) out[i] = detail::to_double(s[i]);
}

LoadFn load_fn(int depth) {
    // The half loader is the starting value and stays in place if with_depth does not call back
    // for this depth.
    LoadFn f = &load_run<detail::half>;
    detail::with_depth(depth, [&](auto zero) { f = &load_run<decltype(zero)>; });
    return f;
}

// Compares extents only; depth and channels are left to the caller. Equal dimension counts must be
// settled first, since the loop indexes both size lists.
bool same_extents(const Mat& a, const Mat& b) {
    if (a.own_dims() != b.own_dims()) return false;
    for (int k = 0; k < a.own_dims(); ++k)
        if (a.own_sizes()[k] != b.own_sizes()[k]) return false;
    return true;
}

// One bound of in_range: an array of the source's extents and type, or
// per-channel values.
struct Bound {
    Mat m;
    std::vector<double> values;
    // Tells which member holds the bound: values when true, m when false.
    bool scalar = false;
};

Bound bound_of(InputArray arr, const Mat& src, const char* func) {
    Bound b;
    b.m = arr.get_mat();
    detail::check_storage(b.m, func);
    // The array reading is tried first, so a bound that could also pass as a scalar is used
    // element by element when its extents and channels match the source.
    if (same_extents(b.m, src) && b.m.channels() == src.channels()) {
        if (b.m.depth() != src.depth()) refuse("The bounds and the source differ in depth", func, __LINE__);
        return b;
    }
    if (!detail::scalar_operand(b.m, src, b.values))
        refuse("A bound must be an array of the source's extents and type, or a scalar", func, __LINE__);
    b.scalar = true;
    return b;
}

// Keeps the buffers small however long a run is: a 3-channel source needs 3072 doubles per
// operand.
const size_t kChunk = 1024;  // elements per conversion buffer

}  // namespace

void compare(InputArray src1, InputArray src2, OutputArray dst, CmpTypes cmpop) {
    detail::ElemOp op;
    // Mapping by name keeps the two enums independent of each other's numeric values; the default
    // catches an integer cast to CmpTypes.
    switch (cmpop) {
    case kCmpEQ: op = detail::ElemOp::kCmpEQ; break;
    case kCmpGT: op = detail::ElemOp::kCmpGT; break;
    case kCmpGE: op = detail::ElemOp::kCmpGE; break;
    case kCmpLT: op = detail::ElemOp::kCmpLT; break;
    case kCmpLE: op = detail::ElemOp::kCmpLE; break;
    case kCmpNE: op = detail::ElemOp::kCmpNE; break;
    default: refuse("Unknown comparison kind " + std::to_string(static_cast<int>(cmpop)), "zenv::compare", __LINE__);
    }
    detail::elementwise(op, src1, src2, dst, no_array(), -1, 1.0, "zenv::compare");
}

void in_range(InputArray src_arr, InputArray lowerb, InputArray upperb, OutputArray dst) {
    const char* func = "zenv::in_range";
    const Mat src = src_arr.get_mat();
    detail::check_storage(src, func);
    // This refusal belongs to in_range alone; check_range and patch_nans do take 16F.
    if (src.depth() == ZN_16F) refuse("16F arrays take only the bitwise operations", func, __LINE__);
    const Bound lo = bound_of(lowerb, src, func);
    const Bound hi = bound_of(upperb, src, func);
    if (dst.kind() == _InputArray::kStdBoolVector || dst.kind() == _InputArray::kExpr)
        refuse("The destination cannot be written element by element", func, __LINE__);
    // The result goes through a temporary when it would overwrite an input.
    Mat out;
    out.create(src.own_dims(), src.own_sizes(), ZN_8UC1);
    const int cn = src.channels();
    if (src.total() != 0) {
        const LoadFn load = load_fn(src.depth());
        const Mat& lm = lo.scalar ? src : lo.m;
        const Mat& hm = hi.scalar ? src : hi.m;
        const Mat* ms[4] = {&src, &lm, &hm, &out};
        const size_t esz = src.elem_size();
        // Array bounds share the source's depth and channels, as bound_of ensures, so one element
        // size fits the first three. The mask has one byte per element whatever the channel count.
        const size_t eszs[4] = {esz, esz, esz, 1};
        const size_t ucn = static_cast<size_t>(cn);
        detail::walk<4>(ms, eszs, [&](uchar** p, size_t count) {
            std::vector<double> v(kChunk * ucn), l(kChunk * ucn), h(kChunk * ucn);
            // The per-channel values repeat through the whole buffer, as in 10, 20, 30, 10, 20, 30
            // for three channels. One fill serves every chunk of the run.
            if (lo.scalar)
                for (size_t k = 0; k < l.size(); ++k) l[k] = lo.values[k % ucn];
            if (hi.scalar)
                for (size_t k = 0; k < h.size(); ++k) h[k] = hi.values[k % ucn];
            for (size_t j0 = 0; j0 < count; j0 += kChunk) {
                // The last chunk may be short: a count of 2500 is handled as 1024, 1024 and 452.
                const size_t n = std::min(kChunk, count - j0);
                load(p[0] + j0 * esz, v.data(), n * ucn);
                if (!lo.scalar) load(p[1] + j0 * esz, l.data(), n * ucn);
                if (!hi.scalar) load(p[2] + j0 * esz, h.data(), n * ucn);
                uchar* o = p[3] + j0;
                for (size_t j = 0; j < n; ++j) {
                    bool inside = true;
                    for (size_t c = 0; c < ucn; ++c) {
                        const size_t k = j * ucn + c;
                        // Both ends are inclusive and each channel must pass: (5, 9) against lower
                        // (0, 0) and upper (5, 8) fails on the second channel. A NaN in the value
                        // or a bound fails its comparison, so the element is marked 0.
                        inside = inside && l[k] <= v[k] && v[k] <= h[k];
                    }
                    o[j] = inside ? 255 : 0;
                }
            }
        });
    }
    // Creating the destination may replace storage that an input also uses, so it waits until the
    // inputs have been read.
    dst.create(src.own_dims(), src.own_sizes(), ZN_8UC1);
    Mat d = dst.get_mat_();
    detail::check_storage(d, func);
    detail::copy_mat(out, d);
}

namespace {

// The first element (row-major) with a value that is not finite or lies
// outside [lo, hi): its column and row (the row counting every outer index),
// or (-1, -1).
void first_out_of_range(const Mat& a, double lo, double hi, int& col, int& row, double& value) {
    // Set before the early return, so an empty array counts as in range.
    col = row = -1;
    const int n = a.own_dims();
    if (n == 0 || a.total() == 0) return;
    std::int64_t nrows = 1;
    // All dimensions but the last are folded into one row number. Sizes 2 x 3 x 4 make 6 rows of 4
    // columns, and a hit at index (1, 2, 3) is reported as row 1 * 3 + 2 = 5, column 3.
    for (int k = 0; k < n - 1; ++k) nrows *= a.own_sizes()[k];
    const size_t cols = static_cast<size_t>(a.own_sizes()[n - 1]);
    const size_t cn = static_cast<size_t>(a.channels());
    const bool integer = a.depth() < ZN_32F;
    const LoadFn load = load_fn(a.depth());
    const size_t esz = a.elem_size();
    std::vector<double> v(kChunk * cn);
    for (std::int64_t r = 0; r < nrows; ++r) {
        const uchar* p = a.data + detail::row_offset(a, r);
        for (size_t j0 = 0; j0 < cols; j0 += kChunk) {
            const size_t m = std::min(kChunk, cols - j0);
            load(p + j0 * esz, v.data(), m * cn);
            for (size_t k = 0; k < m * cn; ++k) {
                const double x = v[k];
                // The upper limit is exclusive, so a value equal to hi is reported. The finite
                // test matters for negative infinity, which would pass when lo is itself negative
                // infinity.
                if ((integer || std::isfinite(x)) && x >= lo && x < hi) continue;
                // k counts channel values within the chunk, so k / cn is the element: j0 = 1024,
                // cn = 3 and k = 7 give column 1026.
                col = static_cast<int>(j0 + k / cn);
                row = static_cast<int>(r);
                value = x;
                return;
            }
        }
    }
}

bool range_check(const Mat& a, int& col, int& row, double lo, double hi) {
    const char* func = "zenv::check_range";
    detail::check_storage(a, func);
    double value = 0;
    first_out_of_range(a, lo, hi, col, row, value);
    // A hit has a column of at least 0, so the sign alone tells the outcome.
    return col < 0;
}

[[noreturn]] void report_out_of_range(int col, int row) {
    refuse("The value at (" + std::to_string(col) + ", " + std::to_string(row) + ") is out of range",
           "zenv::check_range", __LINE__);
}

}  // namespace

bool check_range(const Mat& a, bool quiet, Point* pos, double min_val, double max_val) {
    int col = -1, row = -1;
    const bool ok = range_check(a, col, row, min_val, max_val);
    // Stored before the throw, so a caller that catches the error still has the position; on
    // success it is (-1, -1).
    if (pos) *pos = Point(col, row);
    if (!ok && !quiet) report_out_of_range(col, row);
    return ok;
}

bool check_range(const Mat& a, bool quiet, lumenfold::geometry::Point2i& pos, double min_val, double max_val) {
    int col = -1, row = -1;
    const bool ok = range_check(a, col, row, min_val, max_val);
    pos.x = col;
    pos.y = row;
    if (!ok && !quiet) report_out_of_range(col, row);
    return ok;
}

void patch_nans(Mat& a, double val) {
    detail::check_storage(a, "zenv::patch_nans");
    const int depth = a.depth();
    // Integer elements cannot hold a NaN. The 16F branch below relies on that depth not ordering
    // before ZN_32F.
    if (depth < ZN_32F || a.total() == 0) return;
    const Mat* ms[1] = {&a};
    const size_t eszs[1] = {a.elem_size()};
    const size_t cn = static_cast<size_t>(a.channels());
    if (depth == ZN_32F) {
        const float f = static_cast<float>(val);
        detail::walk<1>(ms, eszs, [&](uchar** p, size_t count) {
            float* x = reinterpret_cast<float*>(p[0]);
            // Only a NaN differs from itself, so infinities stay. A build that lets the compiler
            // assume there are no NaNs would defeat this test.
            for (size_t i = 0; i < count * cn; ++i) x[i] = x[i] != x[i] ? f : x[i];
        });
    } else if (depth == ZN_64F) {
        detail::walk<1>(ms, eszs, [&](uchar** p, size_t count) {
            double* x = reinterpret_cast<double*>(p[0]);
            for (size_t i = 0; i < count * cn; ++i) x[i] = x[i] != x[i] ? val : x[i];
        });
    } else {  // 16F: a NaN has all exponent bits and a nonzero fraction
        const detail::half h = detail::saturate<detail::half>(val);
        detail::walk<1>(ms, eszs, [&](uchar** p, size_t count) {
            detail::half* x = reinterpret_cast<detail::half*>(p[0]);
            for (size_t i = 0; i < count * cn; ++i) {
                const ushort bits = x[i].bits;
                // Tested on the bits, so no conversion is needed: 0x7e00 has fraction 0x200 and is
                // replaced, while 0x7c00, infinity, has fraction 0 and stays. The sign bit is in
                // neither mask, so negative NaNs are caught too.
                if ((bits & 0x7c00) == 0x7c00 && (bits & 0x03ff) != 0) x[i] = h;
            }
        });
    }
}

}  // namespace zenv
