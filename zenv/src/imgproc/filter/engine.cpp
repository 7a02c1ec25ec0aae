// The filter engine: sources with borders, the separable and 2-D passes and
// the row stores (zenv/src/filter/engine.h).

#include "imgproc/filter/engine.h"
#include "imgproc/filter/lanes.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <type_traits>

#include "core/parallel/parallel.h"
#include "core/system/raise.h"
#include "core/elementwise/saturate.h"
#include "zenv/core/border.h"
#include "zenv/core/detail/mat_kernels.h"
#include "zenv/core/exceptions.h"

namespace zenv {
namespace filter {

// Reads a matrix row by row with its surroundings filled in, keeps the rows under the kernel in a
// ring, sums them with the kernel's weights and converts each row of sums to the destination
// depth. Bad arguments end in refuse, which throws; Output picks where the result goes, and Source
// resolves the border. Each stripe of a pass owns its ring and scratch rows, shares only the
// read-only Source and weights, and writes its own destination rows, so no locking is needed.
// BoxRowSums serves integer box windows and hands its sums back instead of storing them.
// Output::finish must follow the pass, or a result held in the temporary does not reach the
// destination.
void refuse(const char* msg, const char* func, const char* file, int line) {
    detail::throw_library_error<exceptions::ArgumentsError>(msg, func, file, line);
}

// The shape is tested before the storage and the depth, so the later tests work on a matrix known
// to have two dimensions and at least one element. The mask is shifted right by the depth, which
// leaves that depth's bit lowest: a mask of 1 << ZN_32F accepts float sources and nothing else.
void check_source(const Mat& src, const char* func, unsigned depth_mask, const char* file, int line) {
    if (src.empty() || src.dims != 2 || src.rows <= 0 || src.cols <= 0)
        refuse("The source must be a non-empty two-dimensional matrix", func, file, line);
    detail::check_storage(src, func);
    if (!((depth_mask >> src.depth()) & 1u)) refuse("The source depth is not supported", func, file, line);
}

// The isolated bit is cleared first because it is a flag on top of the mode and would push a valid
// mode out of the tested range. The caller still needs the original value for Source, which looks
// at that bit itself.
int border_mode(int border, const char* func, const char* file, int line) {
    const int mode = border & ~static_cast<int>(kBorderIsolated);
    if (mode < kBorderConstant || mode > kBorderReflect101 || mode == kBorderTransparent)
        refuse("Unknown or unsupported border type", func, file, line);
    return mode;
}

// Compares half-open address ranges, so blocks that merely touch, such as 100 to 200 and 200 to
// 300, do not overlap. A matrix without storage overlaps nothing.
bool overlaps(const Mat& a, const Mat& b) {
    if (!a.datastart || !b.datastart) return false;
    return a.datastart < b.datalimit && b.datastart < a.datalimit;
}

// The overlap is tested before anything is created, while dst still has the storage it came with.
// Writing into shared storage would change source rows that later output rows still have to read,
// hence the temporary.
Output::Output(Mat& dst, int rows, int cols, int type, std::initializer_list<const Mat*> inputs)
    : dst_(dst), target_(&dst) {
    bool shared = false;
    for (const Mat* m : inputs) shared = shared || overlaps(dst, *m);
    if (shared) {
        tmp_.create(rows, cols, type);
        target_ = &tmp_;
    } else {
        dst.create(rows, cols, type);
    }
}

// Does nothing when the pass wrote straight into the destination, so callers can call it
// unconditionally.
void Output::finish() {
    if (target_ == &tmp_) detail::copy_mat(tmp_, dst_);
}

// Works out the border columns once for all rows, since they are the same in each; rows are
// resolved on demand by row_ptr. The matrix is held by reference and must outlive this object.
Source::Source(const Mat& src, int border, int top, int bottom, int left, int right, double cval)
    : m_(src),
      rows_(src.rows),
      cols_(src.cols),
      cn_(src.channels()),
      depth_(src.depth()),
      step_(static_cast<std::ptrdiff_t>(src.step[0])),
      mode_(border & ~static_cast<int>(kBorderIsolated)),
      whole_rows_(src.rows),
      off_y_(0),
      left_(left),
      right_(right),
      cval_(cval) {
    (void)top;
    (void)bottom;
    int whole_cols = cols_, off_x = 0;
    // The view's place in its parent turns a relative position into an absolute one. For a view at
    // column 5 of a parent 100 wide, column -3 is absolute column 2, a real pixel. With the
    // isolated bit the offsets stay 0 and the view counts as the whole image.
    if (!(border & kBorderIsolated)) {
        Size whole;
        Point ofs;
        src.locate_roi(whole, ofs);
        whole_rows_ = whole.height;
        whole_cols = whole.width;
        off_y_ = ofs.y;
        off_x = ofs.x;
    }
    colmap_.resize(static_cast<std::size_t>(left) + right);
    const BorderTypes bt = static_cast<BorderTypes>(mode_);
    auto map_col = [&](int x) {
        // Added in 64 bits so that a far column plus the offset cannot overflow; the result is
        // clamped back to int range before the interpolation.
        const std::int64_t abs = static_cast<std::int64_t>(x) + off_x;
        if (abs >= 0 && abs < whole_cols) return x;
        const int clamped = static_cast<int>(std::max<std::int64_t>(std::min<std::int64_t>(abs, INT_MAX), INT_MIN));
        const int b = border_interpolate(clamped, whole_cols, bt);
        // Relative columns can rightly be negative inside a parent, so -1 cannot mark a constant
        // column. kConstCol is the smallest int, which no difference b - off_x with b at least 0
        // can reach.
        return b < 0 ? kConstCol : b - off_x;
    };
    // Entry j of the left part stands for column j - left: with left = 2 the entries are columns
    // -2 and -1. The right part follows directly and starts at column cols_.
    for (int j = 0; j < left; ++j) colmap_[static_cast<std::size_t>(j)] = map_col(j - left);
    for (int j = 0; j < right; ++j) colmap_[static_cast<std::size_t>(left + j)] = map_col(cols_ + j);
}

// The result may lie before m_.data when the view has parent rows above it: with off_y_ = 4, row
// -2 is parent row 2, two steps back. The step is signed so that this product can be negative.
const uchar* Source::row_ptr(int y) const {
    const std::int64_t abs = static_cast<std::int64_t>(y) + off_y_;
    std::int64_t rel = y;
    if (abs < 0 || abs >= whole_rows_) {
        const int clamped = static_cast<int>(std::max<std::int64_t>(std::min<std::int64_t>(abs, INT_MAX), INT_MIN));
        const int b = border_interpolate(clamped, whole_rows_, static_cast<BorderTypes>(mode_));
        // A negative index means the row lies in the constant border and has no pixels. Both load
        // methods take the null pointer as the order to fill in constants.
        if (b < 0) return nullptr;
        rel = static_cast<std::int64_t>(b) - off_y_;
    }
    return m_.data + rel * step_;
}

// Converts the image's own columns first, then fills the border columns from the map. Border
// values are taken from p and not from out, because a mapped column may lie in the parent, outside
// the columns just copied.
template <class S, class WT>
void Source::load_typed(const S* p, WT* out) const {
    const std::size_t n = static_cast<std::size_t>(cols_) * cn_;
    WT* o = out + static_cast<std::size_t>(left_) * cn_;
    for (std::size_t i = 0; i < n; ++i) o[i] = static_cast<WT>(p[i]);
    for (int j = 0; j < left_ + right_; ++j) {
        const int col = colmap_[static_cast<std::size_t>(j)];
        // For the right part j already counts the left entries, so adding cols_ lands behind the
        // image: with left_ = 2 and cols_ = 5, j = 2 goes to padded column 7.
        WT* d = out + static_cast<std::size_t>(j < left_ ? j : cols_ + j) * cn_;
        if (col == kConstCol) {
            for (int c = 0; c < cn_; ++c) d[c] = constant<WT>(c);
        } else {
            const S* q = p + static_cast<std::ptrdiff_t>(col) * cn_;
            for (int c = 0; c < cn_; ++c) d[c] = static_cast<WT>(q[c]);
        }
    }
}

// A constant row is filled over its full padded width, with i % cn_ choosing the channel's value.
// The default branch reads doubles, so a depth without a case of its own would be read with the
// wrong element size.
template <class WT>
void Source::load(int y, WT* out) const {
    const uchar* p = row_ptr(y);
    if (!p) {
        const std::size_t n = padded_len();
        for (std::size_t i = 0; i < n; ++i) out[i] = constant<WT>(static_cast<int>(i % cn_));
        return;
    }
    switch (depth_) {
        case ZN_8U: load_typed(reinterpret_cast<const uchar*>(p), out); break;
        case ZN_8S: load_typed(reinterpret_cast<const signed char*>(p), out); break;
        case ZN_16U: load_typed(reinterpret_cast<const ushort*>(p), out); break;
        case ZN_16S: load_typed(reinterpret_cast<const short*>(p), out); break;
        case ZN_32S: load_typed(reinterpret_cast<const int*>(p), out); break;
        case ZN_32F: load_typed(reinterpret_cast<const float*>(p), out); break;
        default: load_typed(reinterpret_cast<const double*>(p), out); break;
    }
}

// Same row rule as load, but out needs room for the image's columns only and the column map is not
// consulted.
template <class WT>
void Source::load_inner(int y, WT* out) const {
    const uchar* p = row_ptr(y);
    const std::size_t n = static_cast<std::size_t>(cols_) * cn_;
    if (!p) {
        for (std::size_t i = 0; i < n; ++i) out[i] = constant<WT>(static_cast<int>(i % cn_));
        return;
    }
    auto copy = [&](auto* q) {
        for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<WT>(q[i]);
    };
    switch (depth_) {
        case ZN_8U: copy(reinterpret_cast<const uchar*>(p)); break;
        case ZN_8S: copy(reinterpret_cast<const signed char*>(p)); break;
        case ZN_16U: copy(reinterpret_cast<const ushort*>(p)); break;
        case ZN_16S: copy(reinterpret_cast<const short*>(p)); break;
        case ZN_32S: copy(reinterpret_cast<const int*>(p)); break;
        case ZN_32F: copy(reinterpret_cast<const float*>(p)); break;
        default: copy(reinterpret_cast<const double*>(p)); break;
    }
}

// The templates are defined here and not in the header, so a type used elsewhere links only if it
// is instantiated here. A new sum type belongs in this list, which also drives the instantiation
// of the passes further down.
#define ZN_FILTER_SUM_TYPES(X) X(int) X(float) X(double) X(std::int64_t)
#define ZN_FILTER_LOAD(WT)                                          \
    template void Source::load<WT>(int, WT*) const;                  \
    template void Source::load_inner<WT>(int, WT*) const;
// Sums, and the element types read as they are (median, morphology).
ZN_FILTER_SUM_TYPES(ZN_FILTER_LOAD)
ZN_FILTER_LOAD(uchar)
ZN_FILTER_LOAD(signed char)
ZN_FILTER_LOAD(ushort)
ZN_FILTER_LOAD(short)
#undef ZN_FILTER_LOAD

std::int64_t stripe_count(int rows, int min_rows) {
    // Keeps the count between 1 and 256, with a guard against dividing by zero. With min_rows =
    // 64, 10 rows give 1 stripe, 1000 give 15 and 20000 give 256.
    return std::max<std::int64_t>(1, std::min<std::int64_t>(rows / std::max(min_rows, 1), 256));
}

// The minimum stripe keeps the repeated border rows to at most a quarter of a stripe's own rows:
// kh = 5 repeats 4 rows and asks for 16. A height of 1 would give 0, which is raised to 1.
detail::Work rows_work(int rows, std::size_t rowlen, double bytes_per_value, double ops_per_value, int kh) {
    const double values = static_cast<double>(rows) * static_cast<double>(rowlen);
    return (detail::Work::bytes(values * bytes_per_value) + detail::Work::ops(values * ops_per_value))
        .min_stripe(std::max(1, 4 * (kh - 1)));
}

namespace {

template <class WT, class D>
void store_typed(const WT* acc, D* out, std::size_t n, double scale, double delta) {
    // The test sits outside the loops so that each loop body stays free of branches. Both paths
    // saturate, so sums beyond the range of D are clamped to it.
    if (scale == 1.0 && delta == 0.0) {
        for (std::size_t i = 0; i < n; ++i) out[i] = detail::saturate<D>(static_cast<double>(acc[i]));
    } else {
        for (std::size_t i = 0; i < n; ++i) out[i] = detail::saturate<D>(static_cast<double>(acc[i]) * scale + delta);
    }
}

// Integer sums into 16-bit signed results, the derivative filters' common
// case, without the round trip through double.
void store_int_short(const int* acc, short* out, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
        const int v = acc[i] < -32768 ? -32768 : (acc[i] > 32767 ? 32767 : acc[i]);
        out[i] = static_cast<short>(v);
    }
}

}  // namespace

// The shortcuts apply only when scale is exactly 1 and delta exactly 0; other combinations go
// through double. out is a byte pointer, but n counts elements, not bytes.
template <class WT>
void store_row(const WT* acc, uchar* out, std::size_t n, int ddepth, double scale, double delta) {
    const bool plain = scale == 1.0 && delta == 0.0;
    // Decided at compile time because the shortcut takes an int pointer and would not compile for
    // the other sum types.
    if constexpr (std::is_same<WT, int>::value) {
        if (plain && ddepth == ZN_16S) return store_int_short(acc, reinterpret_cast<short*>(out), n);
    }
    if constexpr (std::is_same<WT, float>::value) {
        // Round half to even and clamp in float, which holds every value of
        // the clamped range exactly.
        if (plain && ddepth == ZN_8U) return lanes::f32_to_u8(acc, out, n);
        if (plain && ddepth == ZN_32F) {
            std::memcpy(out, acc, n * sizeof(float));
            return;
        }
    }
    switch (ddepth) {
        case ZN_8U: store_typed(acc, out, n, scale, delta); break;
        case ZN_8S: store_typed(acc, reinterpret_cast<signed char*>(out), n, scale, delta); break;
        case ZN_16U: store_typed(acc, reinterpret_cast<ushort*>(out), n, scale, delta); break;
        case ZN_16S: store_typed(acc, reinterpret_cast<short*>(out), n, scale, delta); break;
        case ZN_32S: store_typed(acc, reinterpret_cast<int*>(out), n, scale, delta); break;
        case ZN_32F: store_typed(acc, reinterpret_cast<float*>(out), n, scale, delta); break;
        default: store_typed(acc, reinterpret_cast<double*>(out), n, scale, delta); break;
    }
}

namespace {

// The separable pass in float: each filtered row by the taps along the row
// and the output rows, four at a time, by the taps down the ring, both
// summed in the kernel's order in vector registers (the same sums, in the
// same order, as one tap at a time over whole rows).
void separable_float(const Source& s, Mat& dst, const std::vector<float>& kx, const std::vector<float>& ky, int ay,
                     double scale, double delta) {
    const int rows = s.rows(), cn = s.channels();
    const int kw = static_cast<int>(kx.size()), kh = static_cast<int>(ky.size());
    const std::size_t rowlen = static_cast<std::size_t>(s.cols()) * cn;
    const int ddepth = dst.depth();
    // A float destination without scaling receives the sums in place, which saves the scratch rows
    // and the store.
    const bool direct = ddepth == ZN_32F && scale == 1.0 && delta == 0.0;
    // Four output rows need the kh source rows of the first plus one more for each of the others:
    // with kh = 5 that is 8 rows, all in the ring at once.
    const int group = 4, slots = kh + group - 1;
    // Taps along and down, in vector lanes of eight, plus the load of a
    // padded row.
    const detail::Work work = rows_work(rows, rowlen, ZN_ELEM_SIZE1(s.depth()) + dst.elem_size1(), (kw + kh + 4) / 4.0, kh);
    detail::parallel_run(0, rows, work, [&](std::int64_t lo, std::int64_t hi) {
        std::vector<float> pad(s.padded_len()), ring(rowlen * static_cast<std::size_t>(slots)),
            acc(rowlen * static_cast<std::size_t>(group));
        std::vector<const float*> window(static_cast<std::size_t>(slots));
        float* outs[4];
        // The source row held in slot 0. It is negative at the top of the image when ay is above
        // 0, and indexing by distance from it keeps the modulo operand non-negative.
        const int first = static_cast<int>(lo) - ay;
        int next = first;
        for (int y = static_cast<int>(lo); y < hi; y += group) {
            const int top = y - ay, n = static_cast<int>(std::min<std::int64_t>(group, hi - y));
            // Loads only rows not yet in the ring. With kh = 5, ay = 2 and lo = 0, the first group
            // loads rows -2 to 5; the second needs 2 to 9 and loads 6 to 9 into slots 0 to 3, over
            // rows -2 to 1, which are finished with.
            for (; next < top + kh + n - 1; ++next) {
                s.load(next, pad.data());
                float* h = ring.data() + static_cast<std::size_t>((next - first) % slots) * rowlen;
                lanes::row_taps_f32(pad.data(), static_cast<std::size_t>(cn), kx.data(), kw, h, rowlen);
            }
            // Lists the ring rows from top to bottom, undoing the wrap. Output row r then uses the
            // kh pointers starting at entry r.
            for (int k = 0; k < kh + n - 1; ++k)
                window[static_cast<std::size_t>(k)] =
                    ring.data() + static_cast<std::size_t>((top + k - first) % slots) * rowlen;
            for (int r = 0; r < n; ++r)
                outs[r] = direct ? reinterpret_cast<float*>(dst.ptr(y + r)) : acc.data() + static_cast<std::size_t>(r) * rowlen;
            // The last group of a stripe may have fewer than four rows. It goes row by row,
            // because outs is filled for n rows only.
            if (n == group) {
                lanes::column_taps4_f32(window.data(), ky.data(), kh, outs, rowlen);
            } else {
                for (int r = 0; r < n; ++r) lanes::column_taps_f32(window.data() + r, ky.data(), kh, outs[r], rowlen);
            }
            if (!direct)
                for (int r = 0; r < n; ++r) store_row(outs[r], dst.ptr(y + r), rowlen, ddepth, scale, delta);
        }
    });
}

// The separable pass in the other sum types, one tap at a time over whole
// rows.
template <class WT>
void separable_rows(const Source& s, Mat& dst, const std::vector<WT>& kx, const std::vector<WT>& ky, int ay,
                    double scale, double delta) {
    const int rows = s.rows(), cn = s.channels();
    const int kw = static_cast<int>(kx.size()), kh = static_cast<int>(ky.size());
    const std::size_t rowlen = static_cast<std::size_t>(s.cols()) * cn;
    const int ddepth = dst.depth();
    const detail::Work work = rows_work(rows, rowlen, ZN_ELEM_SIZE1(s.depth()) + dst.elem_size1(), (kw + kh + 4) / 2.0, kh);
    detail::parallel_run(0, rows, work, [&, rowlen0 = rowlen, kw0 = kw, kh0 = kh, cn0 = cn](std::int64_t lo, std::int64_t hi) {
        // Extents as locals of the body, so that the compiler can count the
        // row loops' iterations (stores of sums may not change them).
        const std::size_t rowlen = rowlen0;
        const int kw = kw0, kh = kh0, cn = cn0;
        std::vector<WT> pad(s.padded_len()), ring(rowlen * static_cast<std::size_t>(kh)), acc(rowlen);
        const int first = static_cast<int>(lo) - ay;
        int next = first;
        for (int y = static_cast<int>(lo); y < hi; ++y) {
            const int top = y - ay;
            // The first output row of a stripe loads kh rows and each later one a single row,
            // which replaces the row that just left the window. Rows are filtered along their
            // length on entry, so that work is done once per row and stripe.
            for (; next < top + kh; ++next) {
                s.load(next, pad.data());
                WT* h = ring.data() + static_cast<std::size_t>((next - first) % kh) * rowlen;
                // The first tap assigns and the rest add, so whatever the slot held before is
                // overwritten without clearing it. Taps 1, 2, 1 over 10, 20, 30 give 10 + 40 + 30
                // = 80.
                const WT k0 = kx[0];
                const WT* p = pad.data();
                for (std::size_t i = 0; i < rowlen; ++i) h[i] = k0 * p[i];
                for (int k = 1; k < kw; ++k) {
                    const WT kk = kx[static_cast<std::size_t>(k)];
                    // One tap further is one pixel further, which is cn elements, so channels do
                    // not mix.
                    const WT* q = p + static_cast<std::size_t>(k) * cn;
                    for (std::size_t i = 0; i < rowlen; ++i) h[i] += kk * q[i];
                }
            }
            WT* a = acc.data();
            {
                const WT* r = ring.data() + static_cast<std::size_t>((top - first) % kh) * rowlen;
                const WT k0 = ky[0];
                for (std::size_t i = 0; i < rowlen; ++i) a[i] = k0 * r[i];
            }
            for (int k = 1; k < kh; ++k) {
                // Finds row top + k by its distance from first. With kh = 3, first = -1 and top =
                // 1, the three rows sit in slots 2, 0 and 1.
                const WT* r = ring.data() + static_cast<std::size_t>((top + k - first) % kh) * rowlen;
                const WT kk = ky[static_cast<std::size_t>(k)];
                for (std::size_t i = 0; i < rowlen; ++i) a[i] += kk * r[i];
            }
            store_row(a, dst.ptr(y), rowlen, ddepth, scale, delta);
        }
    });
}

}  // namespace

// The anchor ax does not enter the sums: output column 0 starts at padded column 0. The Source
// must therefore be built with left = ax and at least kw - 1 - ax columns on the right, or the
// result is shifted or reads past the padded row.
template <class WT>
void run_separable(const Source& s, Mat& dst, const std::vector<WT>& kx, const std::vector<WT>& ky, int ax, int ay,
                   double scale, double delta) {
    (void)ax;
    if constexpr (std::is_same<WT, float>::value) separable_float(s, dst, kx, ky, ay, scale, delta);
    else separable_rows(s, dst, kx, ky, ay, scale, delta);
}

// The ring holds padded source rows as loaded, since a general kernel has no row pass to share.
// The cost grows with the number of taps and not with kh times kw. As in run_separable, the
// horizontal anchor is carried by the Source's left padding.
template <class WT>
void run_correlation(const Source& s, Mat& dst, const std::vector<Tap<WT>>& taps, int kh, int kw, int ax, int ay,
                     double scale, double delta) {
    const int rows = s.rows(), cn = s.channels();
    const std::size_t rowlen = static_cast<std::size_t>(s.cols()) * cn;
    const std::size_t padlen = s.padded_len();
    const int ddepth = dst.depth();
    (void)kw;
    (void)ax;
    const detail::Work work =
        rows_work(rows, rowlen, ZN_ELEM_SIZE1(s.depth()) + dst.elem_size1(), static_cast<double>(taps.size()) / 2.0 + 2, kh);
    detail::parallel_run(0, rows, work, [&, rowlen0 = rowlen, padlen0 = padlen, cn0 = cn](std::int64_t lo, std::int64_t hi) {
        const std::size_t rowlen = rowlen0, padlen = padlen0;
        const int cn = cn0;
        std::vector<WT> ring(padlen * static_cast<std::size_t>(kh)), acc(rowlen);
        const int first = static_cast<int>(lo) - ay;
        int next = first;
        for (int y = static_cast<int>(lo); y < hi; ++y) {
            const int top = y - ay;
            for (; next < top + kh; ++next)
                s.load(next, ring.data() + static_cast<std::size_t>((next - first) % kh) * padlen);
            WT* a = acc.data();
            // Every tap adds, so the sums must start at zero. A kernel without taps then gives
            // rows of zeros, which the store turns into delta.
            std::fill(a, a + rowlen, WT(0));
            for (const Tap<WT>& t : taps) {
                // Offsets count from the kernel's top left corner, not from its anchor. dy must be
                // below kh, or the modulo would pick a different row of the ring, and dx below kw,
                // to stay inside the padded row.
                const WT* r = ring.data() + static_cast<std::size_t>((top + t.dy - first) % kh) * padlen +
                              static_cast<std::size_t>(t.dx) * cn;
                const WT w = t.w;
                for (std::size_t i = 0; i < rowlen; ++i) a[i] += w * r[i];
            }
            store_row(a, dst.ptr(y), rowlen, ddepth, scale, delta);
        }
    });
}

#define ZN_FILTER_PASSES(WT)                                                                                      \
    template void store_row<WT>(const WT*, uchar*, std::size_t, int, double, double);                              \
    template void run_separable<WT>(const Source&, Mat&, const std::vector<WT>&, const std::vector<WT>&, int, int, \
                                    double, double);                                                               \
    template void run_correlation<WT>(const Source&, Mat&, const std::vector<Tap<WT>>&, int, int, int, int, double, \
                                      double);
ZN_FILTER_SUM_TYPES(ZN_FILTER_PASSES)
#undef ZN_FILTER_PASSES

// Windows up to this width are summed directly along the rows, wider ones
// slide (one add and one subtract per element, but one element after the
// other).
const int kDirectBoxWidth = 24;

// Sums run in unsigned words, which wrap instead of overflowing in the
// partial sums of signed values; the bounded results read back as int.
BoxRowSums::BoxRowSums(const Source& s, int kw, int kh, int ay, int first_row, bool squares)
    : s_(s),
      kw_(kw),
      kh_(kh),
      top_(first_row - ay),
      done_(0),
      cn_(s.channels()),
      squares_(squares),
      padlen_(s.padded_len()),
      rowlen_(static_cast<std::size_t>(s.cols()) * s.channels()),
      ring_(padlen_ * static_cast<std::size_t>(kh + 1)),
      col_(padlen_, 0u),
      sums_(rowlen_) {
    // Sums the first window completely, so the first call of next has nothing to slide. The rows
    // take slots 0 to kh - 1 and leave one slot free for the next row to enter.
    for (int k = 0; k < kh; ++k) {
        const std::uint32_t* r = load(k);
        std::uint32_t* c = col_.data();
        const std::size_t n = padlen_;
        for (std::size_t i = 0; i < n; ++i) c[i] += r[i];
    }
}

// Window row k (source row top + k) into ring slot k % (kh + 1).
const std::uint32_t* BoxRowSums::load(int k) {
    std::uint32_t* out = slot(k);
    // Rows are loaded as signed ints and then used as unsigned words in the same memory, which C++
    // allows for the two forms of one type.
    int* v = reinterpret_cast<int*>(out);
    s_.load(top_ + k, v);
    const std::size_t n = padlen_;
    // Wrapping multiplication gives the right square for negative values too: -3 is held as
    // 4294967293, and its square modulo 2^32 is 9.
    if (squares_)
        for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<std::uint32_t>(v[i]) * static_cast<std::uint32_t>(v[i]);
    return out;
}

// done_ counts the rows handed out, so before the update it also tells how far the window has
// moved. Each call slides the window down one row, so rows come strictly in order and cannot be
// skipped.
const int* BoxRowSums::next() {
    if (done_ > 0) {
        // The row entering takes the slot after the window; the one leaving
        // is the window's old first row.
        const std::uint32_t* in = load(done_ - 1 + kh_);
        // The spare slot keeps the leaving row readable while the new one is loaded. With kh = 3,
        // the second call loads row 3 into slot 3 and subtracts slot 0; the third loads row 4 into
        // slot 0 and subtracts slot 1.
        const std::uint32_t* out = slot(done_ - 1);
        std::uint32_t* c = col_.data();
        const std::size_t n = padlen_;
        // The difference may wrap, as 2 - 5 does, but adding it modulo 2^32 still gives the exact
        // column sum.
        for (std::size_t i = 0; i < n; ++i) c[i] += in[i] - out[i];
    }
    ++done_;
    const std::uint32_t* c = col_.data();
    std::uint32_t* o = sums_.data();
    const std::size_t cn = static_cast<std::size_t>(cn_), n = rowlen_, reach = static_cast<std::size_t>(kw_) * cn;
    if (kw_ <= kDirectBoxWidth) {
        // Narrow windows: every sum from its own elements, whole rows at a time.
        lanes::window_sum_u32(c, cn, kw_, o, n);
        return reinterpret_cast<const int*>(o);
    }
    // Each channel needs one full window sum to start its own slide. The step of cn keeps to that
    // channel's elements.
    for (std::size_t j = 0; j < cn; ++j) {
        std::uint32_t acc = 0;
        for (std::size_t i = j; i < reach; i += cn) acc += c[i];
        o[j] = acc;
    }
    // Adds the column sum that enters on the right and subtracts the one that leaves on the left.
    // With one channel and kw_ = 30, o[1] is o[0] + c[30] - c[0]. The last read stays inside the
    // padded row only if left and right padding together are at least kw_ - 1.
    for (std::size_t i = cn; i < n; ++i) o[i] = o[i - cn] + (c[i - cn + reach] - c[i - cn]);
    return reinterpret_cast<const int*>(o);
}

// Signed depths give the size of their lowest value, which is one more than the highest: 128 for
// 8-bit, not 127. The 0 for the remaining depths means that no bound is known, so it must not be
// used as a limit in a product.
double depth_max_abs(int depth) {
    switch (depth) {
        case ZN_8U: return 255.0;
        case ZN_8S: return 128.0;
        case ZN_16U: return 65535.0;
        case ZN_16S: return 32768.0;
        case ZN_32S: return 2147483648.0;
        default: return 0.0;
    }
}

}  // namespace filter
}  // namespace zenv
