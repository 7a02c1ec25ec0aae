// Comparisons and range checks of zenv/core/arithm.h: compare, in_range,
// check_range and patch_nans.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <type_traits>
#include <vector>

#include "core/elementwise/elementwise.h"
#include "core/mat/mat_walk.h"
#include "core/system/raise.h"
#include "core/elementwise/saturate.h"
#include "zenv/core/arithm.h"
#include "zenv/core/detail/mat_kernels.h"
#include "zenv/core/mat.h"

namespace zenv {

namespace {

// Builds byte masks from comparisons and range tests, searches arrays for bad values, and
// overwrites NaNs in place. compare only translates its kind and hands the work to elementwise.
// in_range first resolves each bound to an array or to per-channel values; two scalar bounds take
// a typed kernel, while an array bound sends everything through double buffers. Both check_range
// overloads share one row-major search, which tests whole chunks cheaply and looks for the exact
// position only in a chunk that failed. Rejected arguments leave through refuse, which throws.
const char kFile[] = ZN_SOURCE_FILE;

// The caller passes its own __LINE__, since the macro expanded in here would report this helper.
// Being noreturn, it also lets callers use it where a value would otherwise be left unset, as in
// the default case of compare.
[[noreturn]] void refuse(const std::string& msg, const char* func, int line) {
    detail::throw_library_error<exceptions::ArgumentsError>(msg, func, kFile, line);
}

using LoadFn = void (*)(const uchar*, double*, size_t);

// Here n counts channel values, not elements, so callers multiply by the channel count.
template <class T>
void load_run(const uchar* p, double* out, size_t n) {
    const T* s = reinterpret_cast<const T*>(p);
    for (size_t i = 0; i < n; ++i) out[i] = detail::to_double(s[i]);
}

// Turns the run-time depth into a pointer to the matching load_run instance, so the type dispatch
// happens once per array and not once per chunk.
LoadFn load_fn(int depth) {
    LoadFn f = &load_run<detail::half>;
    detail::with_depth(depth, [&](auto zero) { f = &load_run<decltype(zero)>; });
    return f;
}

// Compares the dimension count before the sizes, so the loop never reads past the shorter size
// list. Channels and depth are left to the caller.
bool same_extents(const Mat& a, const Mat& b) {
    if (a.own_dims() != b.own_dims()) return false;
    for (int k = 0; k < a.own_dims(); ++k)
        if (a.own_sizes()[k] != b.own_sizes()[k]) return false;
    return true;
}

// One bound of in_range: an array of the source's extents and type, or
// per-channel values.
struct Bound {
    // When scalar is true, readers use values, one double per channel, and leave m alone;
    // otherwise values stays empty and m holds the bound.
    Mat m;
    std::vector<double> values;
    bool scalar = false;
};

Bound bound_of(InputArray arr, const Mat& src, const char* func) {
    Bound b;
    b.m = arr.get_mat();
    detail::check_storage(b.m, func);
    // The array reading is tried first: a bound with the source's extents and channel count but
    // another depth is refused, not retried as a scalar.
    if (same_extents(b.m, src) && b.m.channels() == src.channels()) {
        if (b.m.depth() != src.depth()) refuse("The bounds and the source differ in depth", func, __LINE__);
        return b;
    }
    if (!detail::scalar_operand(b.m, src, b.values))
        refuse("A bound must be an array of the source's extents and type, or a scalar", func, __LINE__);
    b.scalar = true;
    return b;
}

const size_t kChunk = 1024;  // elements per conversion buffer

// An integer bound as the integers it admits: [ceil(lo), floor(hi)], empty
// for NaN; kept within the 64-bit range.
void integer_bounds(double lo, double hi, std::int64_t& ilo, std::int64_t& ihi) {
    // Clamping comes before the cast because converting a double outside the 64-bit range,
    // infinity included, is undefined. 2^62 is exact in a double and far beyond any 32-bit value,
    // so for such elements the clamp changes no result.
    const double big = 4611686018427387904.0;  // 2^62
    if (lo != lo || hi != hi) {
        ilo = 1;
        ihi = 0;
        return;
    }
    // Rounding inwards keeps exactly the integers between the bounds: 2.3 and 5.7 give [3, 5],
    // while 2.3 and 2.7 give [3, 2], which is empty.
    ilo = static_cast<std::int64_t>(std::ceil(std::max(-big, std::min(big, lo))));
    ihi = static_cast<std::int64_t>(std::floor(std::max(-big, std::min(big, hi))));
}

// 255 where every channel of element j lies within the scalar bounds (lo[c],
// hi[c]), else 0. Integers compare against the integer bounds, floats as
// doubles; one channel takes a loop the compiler vectorises.
template <class T>
void scalar_range_run(const T* x, uchar* o, size_t n, size_t cn, const double* lo, const double* hi) {
    if constexpr (std::is_floating_point<T>::value) {
        if (cn == 1) {
            const double l = lo[0], h = hi[0];
            for (size_t j = 0; j < n; ++j) {
                const double v = static_cast<double>(x[j]);
                // The single & evaluates both comparisons without a branch. A NaN in the value or
                // in either bound makes a comparison false, so the result is 0.
                o[j] = (l <= v) & (v <= h) ? 255 : 0;
            }
            return;
        }
        for (size_t j = 0; j < n; ++j) {
            bool inside = true;
            for (size_t c = 0; c < cn; ++c) {
                const double v = static_cast<double>(x[j * cn + c]);
                inside = inside && lo[c] <= v && v <= hi[c];
            }
            o[j] = inside ? 255 : 0;
        }
    } else {
        // Rounding the bounds once per run lets the loops compare integers only.
        std::vector<std::int64_t> vlo(cn), vhi(cn);
        for (size_t c = 0; c < cn; ++c) integer_bounds(lo[c], hi[c], vlo[c], vhi[c]);
        if (cn == 1) {
            // Within the element type's range a bound outside it admits every value.
            using W = typename std::conditional<sizeof(T) < 4, int, std::int64_t>::type;
            const std::int64_t tmin = std::numeric_limits<T>::lowest(), tmax = std::numeric_limits<T>::max();
            // An empty interval, or one wholly outside the type, has to leave here: the clamping
            // below only raises the lower bound and lowers the upper one, so 300 to 400 on bytes
            // would end with l above h.
            if (vlo[0] > vhi[0] || vlo[0] > tmax || vhi[0] < tmin) {
                std::memset(o, 0, n);
                return;
            }
            // For bytes, bounds of -10 and 300 become 0 and 255, so every value passes.
            const W l = static_cast<W>(std::max(vlo[0], tmin)), h = static_cast<W>(std::min(vhi[0], tmax));
            if constexpr (std::is_same<T, uchar>::value) {
                // One unsigned comparison: x - l wraps above h - l outside.
                const uchar base = static_cast<uchar>(l), width = static_cast<uchar>(h - l);
                for (size_t j = 0; j < n; ++j) o[j] = static_cast<uchar>(x[j] - base) <= width ? 255 : 0;
                return;
            }
            for (size_t j = 0; j < n; ++j) {
                const W v = static_cast<W>(x[j]);
                o[j] = (l <= v) & (v <= h) ? 255 : 0;
            }
            return;
        }
        for (size_t j = 0; j < n; ++j) {
            bool inside = true;
            for (size_t c = 0; c < cn; ++c) {
                const std::int64_t v = static_cast<std::int64_t>(x[j * cn + c]);
                inside = inside && vlo[c] <= v && v <= vhi[c];
            }
            o[j] = inside ? 255 : 0;
        }
    }
}

}  // namespace

void compare(InputArray src1, InputArray src2, OutputArray dst, CmpTypes cmpop) {
    detail::ElemOp op;
    // The kinds are mapped by name, so the two enumerations need not share numeric values. Any
    // other value throws before dst is touched.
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
    // Refusing 16F here means that the typed dispatch below never meets it at run time.
    if (src.depth() == ZN_16F) refuse("16F arrays take only the bitwise operations", func, __LINE__);
    const Bound lo = bound_of(lowerb, src, func);
    const Bound hi = bound_of(upperb, src, func);
    if (dst.kind() == _InputArray::kStdBoolVector || dst.kind() == _InputArray::kExpr)
        refuse("The destination cannot be written element by element", func, __LINE__);
    // The result goes through a temporary when the destination shares storage
    // with an input.
    const auto shares = [&](const Mat& m) {
        // Only a plain Mat destination exposes a header to compare, so the other kinds count as
        // shared and take the temporary. Mats are matched by their u pointer, and a destination
        // without one counts as unshared.
        if (dst.kind() != _InputArray::kMat) return true;
        const Mat& d = dst.get_mat_ref();
        return d.u && m.u == d.u;
    };
    // A scalar bound needs no sharing test because its values already sit in a separate vector.
    const bool direct = !shares(src) && (lo.scalar || !shares(lo.m)) && (hi.scalar || !shares(hi.m));
    Mat out;
    if (direct) {
        // Creating the destination before the inputs are read is acceptable only because direct
        // ruled out a shared u. An empty source still gets its destination created, and both
        // computing branches are then skipped.
        dst.create(src.own_dims(), src.own_sizes(), ZN_8UC1);
        out = dst.get_mat_();
        detail::check_storage(out, func);
    } else {
        out.create(src.own_dims(), src.own_sizes(), ZN_8UC1);
    }
    const int cn = src.channels();
    if (src.total() != 0 && lo.scalar && hi.scalar) {
        const Mat* ms[2] = {&src, &out};
        const size_t eszs[2] = {src.elem_size(), 1};
        const size_t ucn = static_cast<size_t>(cn);
        detail::with_depth(src.depth(), [&](auto zero) {
            using T = decltype(zero);
            // Keeps scalar_range_run from being instantiated for half, which is not a standard
            // floating type and would fall into the integer branch.
            if constexpr (!std::is_same<T, detail::half>::value) {
                detail::walk<2>(ms, eszs, 2.0 * static_cast<double>(ucn), [&](uchar** p, size_t count) {
                    scalar_range_run(reinterpret_cast<const T*>(p[0]), p[1], count, ucn, lo.values.data(),
                                     hi.values.data());
                });
            }
        });
    } else if (src.total() != 0) {
        const LoadFn load = load_fn(src.depth());
        // walk takes four arrays, so a scalar bound passes src in its place; the matching pointer,
        // p[1] or p[2], is then never read.
        const Mat& lm = lo.scalar ? src : lo.m;
        const Mat& hm = hi.scalar ? src : hi.m;
        const Mat* ms[4] = {&src, &lm, &hm, &out};
        const size_t esz = src.elem_size();
        const size_t eszs[4] = {esz, esz, esz, 1};
        const size_t ucn = static_cast<size_t>(cn);
        detail::walk<4>(ms, eszs, 6.0 * static_cast<double>(ucn), [&](uchar** p, size_t count) {
            // The buffers belong to one callback call, so separate calls share no writable
            // scratch.
            std::vector<double> v(kChunk * ucn), l(kChunk * ucn), h(kChunk * ucn);
            // Scalar bounds are laid out once per call, repeating by channel: with three channels,
            // k = 4 takes value 1. The chunk loop skips load for them, so the pattern survives
            // from chunk to chunk.
            if (lo.scalar)
                for (size_t k = 0; k < l.size(); ++k) l[k] = lo.values[k % ucn];
            if (hi.scalar)
                for (size_t k = 0; k < h.size(); ++k) h[k] = hi.values[k % ucn];
            for (size_t j0 = 0; j0 < count; j0 += kChunk) {
                const size_t n = std::min(kChunk, count - j0);
                load(p[0] + j0 * esz, v.data(), n * ucn);
                if (!lo.scalar) load(p[1] + j0 * esz, l.data(), n * ucn);
                if (!hi.scalar) load(p[2] + j0 * esz, h.data(), n * ucn);
                // The mask has one byte per element whatever the channel count, so j0 is already
                // its byte offset.
                uchar* o = p[3] + j0;
                for (size_t j = 0; j < n; ++j) {
                    bool inside = true;
                    for (size_t c = 0; c < ucn; ++c) {
                        const size_t k = j * ucn + c;
                        inside = inside && l[k] <= v[k] && v[k] <= h[k];
                    }
                    o[j] = inside ? 255 : 0;
                }
            }
        });
    }
    if (direct) return;
    // The destination is created only now, after all inputs have been read, as it may reuse their
    // storage.
    dst.create(src.own_dims(), src.own_sizes(), ZN_8UC1);
    Mat d = dst.get_mat_();
    detail::check_storage(d, func);
    detail::copy_mat(out, d);
}

namespace {

// Whether any of the n values of x fails: not finite, or outside [lo, hi)
// (integers against the integers [ilo, ihi] that the bounds admit). Written
// without early exits so that it vectorises; the caller looks for the place
// only in a chunk that fails.
template <class T>
bool chunk_fails(const T* x, size_t n, double lo, double hi, std::int64_t ilo, std::int64_t ihi) {
    unsigned bad = 0;  // an unsigned OR, which the vectoriser reduces
    if constexpr (std::is_floating_point<T>::value) {
        unsigned good = 1;
        for (size_t i = 0; i < n; ++i) {
            const double v = static_cast<double>(x[i]);
            // v - v is 0 for finite values and NaN for infinities and NaN. The range test alone
            // would let negative infinity through when lo is negative infinity too.
            good &= static_cast<unsigned>((v >= lo) & (v < hi) & ((v - v) == 0.0));
        }
        bad = good ^ 1u;
    } else {
        // The bounds arrive clamped to the type's range widened by one, so
        // values narrower than 32 bits compare as ints.
        using W = typename std::conditional<sizeof(T) < 4, int, std::int64_t>::type;
        const W l = static_cast<W>(ilo), h = static_cast<W>(ihi);
        for (size_t i = 0; i < n; ++i) {
            const W v = static_cast<W>(x[i]);
            bad |= static_cast<unsigned>((v < l) | (v > h));
        }
    }
    return bad != 0;
}

// Must give the same verdict as chunk_fails for every value, since the search in
// first_out_of_range relies on it to stop. The negated comparisons make NaN bounds fail as well.
template <class T>
bool value_fails(T x, double lo, double hi, std::int64_t ilo, std::int64_t ihi) {
    if constexpr (std::is_floating_point<T>::value) {
        const double v = static_cast<double>(x);
        return !(v >= lo) || !(v < hi) || !std::isfinite(v);
    } else {
        const std::int64_t v = static_cast<std::int64_t>(x);
        return v < ilo || v > ihi;
    }
}

// The first element (row-major) with a value that is not finite or lies
// outside [lo, hi): its column and row (the row counting every outer index),
// or (-1, -1).
void first_out_of_range(const Mat& a, double lo, double hi, int& col, int& row) {
    // A col of -1 is also what range_check reads as success, so an empty array passes.
    col = row = -1;
    const int n = a.own_dims();
    if (n == 0 || a.total() == 0) return;
    std::int64_t nrows = 1;
    // All dimensions but the last fold into rows: in a 2 x 3 x 4 array there are 6 rows, and index
    // (1, 2, 3) is reported as row 5, column 3.
    for (int k = 0; k < n - 1; ++k) nrows *= a.own_sizes()[k];
    const size_t cols = static_cast<size_t>(a.own_sizes()[n - 1]);
    const size_t cn = static_cast<size_t>(a.channels());
    // Integers x with lo <= x < hi: from ceil(lo) to the largest below hi.
    std::int64_t ilo = 0, ihi = 0;
    integer_bounds(lo, hi, ilo, ihi);
    // The upper bound is exclusive, so a whole hi loses one: 10 admits up to 9, while 10.5 floors
    // to 10 and stays. Above 2^62 the clamp has already put ihi below hi.
    if (hi == std::floor(hi) && hi <= 4611686018427387904.0) --ihi;
    detail::with_depth(a.depth(), [&](auto zero) {
        using T = decltype(zero);
        if constexpr (!std::is_same<T, detail::half>::value) {
            if constexpr (!std::is_floating_point<T>::value) {
                const std::int64_t tl = std::numeric_limits<T>::lowest(), th = std::numeric_limits<T>::max();
                // One step beyond the type on either side keeps the verdict while fitting
                // chunk_fails's narrower compare type. For bytes, a lower bound of 300 becomes 256
                // and fails every value, while -5 becomes -1 and fails none.
                ilo = std::min(std::max(ilo, tl - 1), th + 1);
                ihi = std::min(std::max(ihi, tl - 1), th + 1);
            }
            for (std::int64_t r = 0; r < nrows && col < 0; ++r) {
                const T* x = reinterpret_cast<const T*>(a.data + detail::row_offset(a, r));
                // Chunks count channel values here, not elements, so one may begin in the middle
                // of an element.
                for (size_t j0 = 0; j0 < cols * cn; j0 += kChunk) {
                    const size_t m = std::min(kChunk, cols * cn - j0);
                    if (!chunk_fails(x + j0, m, lo, hi, ilo, ihi)) continue;
                    // The loop below needs no end test because chunk_fails has just found a
                    // failing value among these m.
                    size_t k = 0;
                    while (!value_fails(x[j0 + k], lo, hi, ilo, ihi)) ++k;
                    // Dividing by the channel count turns a value index into a column: with three
                    // channels, j0 = 1024 and k = 2 give 1026 / 3 = 342.
                    col = static_cast<int>((j0 + k) / cn);
                    row = static_cast<int>(r);
                    return;
                }
            }
        } else {  // 16F: through float
            const LoadFn load = load_fn(a.depth());
            const size_t esz = a.elem_size();
            std::vector<double> v(kChunk * cn);
            for (std::int64_t r = 0; r < nrows; ++r) {
                const uchar* p = a.data + detail::row_offset(a, r);
                // Unlike the typed branch, this one steps by whole elements, hence the buffer of
                // kChunk * cn values and the division of k alone.
                for (size_t j0 = 0; j0 < cols; j0 += kChunk) {
                    const size_t m = std::min(kChunk, cols - j0);
                    load(p + j0 * esz, v.data(), m * cn);
                    for (size_t k = 0; k < m * cn; ++k) {
                        // The values are doubles by now, so the integer bounds are ignored and
                        // zeros will do.
                        if (!value_fails(v[k], lo, hi, 0, 0)) continue;
                        col = static_cast<int>(j0 + k / cn);
                        row = static_cast<int>(r);
                        return;
                    }
                }
            }
        }
    });
}

bool range_check(const Mat& a, int& col, int& row, double lo, double hi) {
    const char* func = "zenv::check_range";
    detail::check_storage(a, func);
    first_out_of_range(a, lo, hi, col, row);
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
    // Written before any throw, so a caller that catches the error still has the position; on
    // success it is (-1, -1).
    if (pos) *pos = Point(col, row);
    if (!ok && !quiet) report_out_of_range(col, row);
    return ok;
}

// Same search and error as the overload above, but the position is required and goes to a point
// type of another library namespace.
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
    // Integer depths cannot hold a NaN. The last branch treats whatever is neither 32F nor 64F as
    // 16F, so the depth code of 16F must not sort below ZN_32F.
    if (depth < ZN_32F || a.total() == 0) return;
    const Mat* ms[1] = {&a};
    const size_t eszs[1] = {a.elem_size()};
    const size_t cn = static_cast<size_t>(a.channels());
    if (depth == ZN_32F) {
        const float f = static_cast<float>(val);
        detail::walk<1>(ms, eszs, 0, [&](uchar** p, size_t count) {
            float* x = reinterpret_cast<float*>(p[0]);
            // Only a NaN differs from itself. Storing on every pass, changed or not, keeps the
            // loop free of a conditional write.
            for (size_t i = 0; i < count * cn; ++i) x[i] = x[i] != x[i] ? f : x[i];
        });
    } else if (depth == ZN_64F) {
        detail::walk<1>(ms, eszs, 0, [&](uchar** p, size_t count) {
            double* x = reinterpret_cast<double*>(p[0]);
            for (size_t i = 0; i < count * cn; ++i) x[i] = x[i] != x[i] ? val : x[i];
        });
    } else {  // 16F: a NaN has all exponent bits and a nonzero fraction
        // The replacement is converted once, under saturate's rules for half.
        const detail::half h = detail::saturate<detail::half>(val);
        detail::walk<1>(ms, eszs, 0, [&](uchar** p, size_t count) {
            detail::half* x = reinterpret_cast<detail::half*>(p[0]);
            for (size_t i = 0; i < count * cn; ++i) {
                const ushort bits = x[i].bits;
                // 0x7e00 has the full exponent and fraction 0x200, so it is replaced; 0x7c00 is
                // infinity, with a zero fraction, and stays. The sign bit is in neither mask, so
                // negative NaNs match too.
                if ((bits & 0x7c00) == 0x7c00 && (bits & 0x03ff) != 0) x[i] = h;
            }
        });
    }
}

}  // namespace zenv
