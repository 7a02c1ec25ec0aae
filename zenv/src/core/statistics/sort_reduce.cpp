// Sorting rows or columns and reducing a matrix to one row or column
// (zenv/core/reorder.h).

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <numeric>
#include <type_traits>
#include <vector>

#include "core/mat/dest.h"
#include "core/mat/runs.h"
#include "core/elementwise/saturate.h"
#include "zenv/core/detail/mat_kernels.h"
#include "zenv/core/reorder.h"

namespace zenv {

namespace {

// Sorts the rows or columns of a matrix, as values or as indices, and reduces a matrix to one row
// or column by sum, average, maximum or minimum. sort and sort_idx share sort_impl, which copies
// each line into a buffer, has order compute a permutation by radix sort on integer keys, and
// writes the line through it. reduce checks its arguments, chooses the output depth and calls
// reduce_typed for the pair of source and output types. In both, the lines or stripes are
// independent and run in parallel with their own buffers.
const char kFile[] = ZN_SOURCE_FILE;

template <class T>
inline bool is_nan(T v) {
    // NaN is the one value that differs from itself. Integer types have none, so the test costs
    // them nothing.
    if constexpr (std::is_floating_point<T>::value) return v != v;
    else return false;
}

// Order keys: unsigned integers that compare as the values do (-0.0 and
// +0.0 alike), descending by the complement.
template <class T>
inline auto order_key(T v, bool descending) {
    if constexpr (std::is_same<T, double>::value) {
        std::uint64_t b = 0;
        // Either zero compares equal to 0.0 and leaves b at 0, so both signs get the same key and
        // keep their input order.
        if (v != 0.0) std::memcpy(&b, &v, 8);
        // Negative values grow in bit pattern as they fall, so their bits are inverted; the others
        // get the top bit set and so rank above them.
        const std::uint64_t k = (b >> 63) ? ~b : (b | (std::uint64_t(1) << 63));
        return descending ? ~k : k;
    } else {
        std::uint32_t k;
        if constexpr (std::is_same<T, float>::value) {
            std::uint32_t b = 0;
            if (v != 0.0f) std::memcpy(&b, &v, 4);
            // Same mapping on 32 bits: -2 is 0xC0000000 and becomes 0x3FFFFFFF, -1 becomes
            // 0x407FFFFF and 1 becomes 0xBF800000, which rise in the order of the values.
            k = (b >> 31) ? ~b : (b | 0x80000000u);
        } else if constexpr (std::is_signed<T>::value) {
            // Flipping the sign bit moves the signed range onto the unsigned one: -1 becomes
            // 0x7FFFFFFF and 0 becomes 0x80000000.
            k = static_cast<std::uint32_t>(static_cast<std::int32_t>(v)) ^ 0x80000000u;
        } else {
            k = static_cast<std::uint32_t>(v);
        }
        // The complement reverses the order while equal keys stay equal, so a descending sort is
        // still stable.
        return descending ? ~k : k;
    }
}

// Stable order of n values of one row or column: ascending or descending,
// NaN last either way (in their own order). A least-significant-digit radix
// sort of the order keys, 11 bits per pass; passes whose digit is the same
// for every key are skipped.
template <class T>
void order(const T* v, int* idx, int n, bool descending) {
    using K = decltype(order_key(T(), false));
    // key and at move together: at[i] is the position in v that key[i] came from. The second pair
    // receives the output of each pass.
    std::vector<K> key, key2;
    std::vector<int> at, at2;
    key.reserve(static_cast<size_t>(n));
    at.reserve(static_cast<size_t>(n));
    // NaN has no place in the key order, so the positions are set aside here in rising order and
    // appended at the end.
    std::vector<int> nans;
    for (int i = 0; i < n; ++i) {
        if (is_nan(v[i])) {
            nans.push_back(i);
            continue;
        }
        key.push_back(order_key(v[i], descending));
        at.push_back(i);
    }
    const int m = static_cast<int>(key.size());
    key2.resize(static_cast<size_t>(m));
    at2.resize(static_cast<size_t>(m));
    constexpr int kBits = 11, kBuckets = 1 << kBits;
    // Rounds up: 32-bit keys take 3 passes and 64-bit keys 6. The last pass then sees only the
    // remaining 10 or 9 bits.
    constexpr int kPasses = static_cast<int>((sizeof(K) * 8 + kBits - 1) / kBits);
    std::vector<int> count(kBuckets);
    // With m > 1 required, key[0] below exists even if every value was NaN.
    for (int pass = 0; pass < kPasses && m > 1; ++pass) {
        const int shift = pass * kBits;
        std::fill(count.begin(), count.end(), 0);
        for (int i = 0; i < m; ++i) ++count[static_cast<size_t>((key[static_cast<size_t>(i)] >> shift) & (kBuckets - 1))];
        // If the digit of the first key accounts for all m keys, the pass would move nothing.
        // Unsigned 8-bit values share their upper digits, so only the first pass does work for
        // them.
        if (count[static_cast<size_t>((key[0] >> shift) & (kBuckets - 1))] == m) continue;
        // Turns counts into the first output place of each bucket: counts 2, 0, 3 become 0, 2, 2.
        int sum = 0;
        for (int& c : count) {
            const int t = c;
            c = sum;
            sum += t;
        }
        // Reading forward and filling each bucket upwards keeps keys with equal digits in their
        // present order. Later passes rely on this, as it preserves the order set by the lower
        // digits.
        for (int i = 0; i < m; ++i) {
            const size_t b = static_cast<size_t>((key[static_cast<size_t>(i)] >> shift) & (kBuckets - 1));
            const size_t to = static_cast<size_t>(count[b]++);
            key2[to] = key[static_cast<size_t>(i)];
            at2[to] = at[static_cast<size_t>(i)];
        }
        // The newest order is thus in key and at after each pass, and a skipped pass leaves it
        // there.
        key.swap(key2);
        at.swap(at2);
    }
    std::copy(at.begin(), at.end(), idx);
    std::copy(nans.begin(), nans.end(), idx + m);
}

// Does the work of both public sorts; indices selects whether the permutation itself or the
// permuted values are written.
void sort_impl(InputArray src_arr, OutputArray dst_arr, SortFlags flags, bool indices, const char* func) {
    const int f = static_cast<int>(flags);
    if (f & ~(kSortEveryColumn | kSortDescending)) detail::refuse_args("Unknown sort flags", func, kFile, __LINE__);
    const bool by_column = (f & kSortEveryColumn) != 0, descending = (f & kSortDescending) != 0;
    Mat s = src_arr.get_mat();
    detail::check_storage(s, func);
    if (s.dims > 2 || s.channels() != 1)
        detail::refuse_args("The array must be two-dimensional with one channel", func, kFile, __LINE__);
    // Overlap is tested before create and before the first write. Otherwise a sorted line could
    // overwrite values of another line that has not been read yet.
    const Mat current = dst_arr.get_mat();
    if (detail::shares_bytes(current, s)) s = s.clone();  // the destination shares bytes with the source
    dst_arr.create(s.rows, s.cols, indices ? ZN_32SC1 : s.type());
    Mat d = dst_arr.get_mat();
    // Comes after create, so an empty source still gives the destination its extents and type.
    if (s.empty()) return;
    const int lines = by_column ? s.cols : s.rows, len = by_column ? s.rows : s.cols;
    const bool known = detail::for_depth(s.depth(), [&](auto zero) {
        using T = decltype(zero);
        // About len log2(len) comparisons and moves per line.
        const double per_line = static_cast<double>(len) * (std::log2(static_cast<double>(len) + 1) + 2) * 3;
        detail::parallel_run(0, lines, detail::Work::ops(per_line * lines), [&](std::int64_t lo, std::int64_t hi) {
            // Allocated once per stripe and reused for its lines. A column is gathered into
            // consecutive values here, so order need not know the direction.
            std::vector<T> buf(static_cast<size_t>(len));
            std::vector<int> idx(static_cast<size_t>(len));
            for (std::int64_t l = lo; l < hi; ++l) {
                const int line = static_cast<int>(l);
                for (int k = 0; k < len; ++k)
                    buf[static_cast<size_t>(k)] = by_column ? detail::elem_at<T>(s, k, line) : detail::elem_at<T>(s, line, k);
                order(buf.data(), idx.data(), len, descending);
                for (int k = 0; k < len; ++k) {
                    const int from = idx[static_cast<size_t>(k)];
                    if (indices) (by_column ? detail::elem_at<int>(d, k, line) : detail::elem_at<int>(d, line, k)) = from;
                    else (by_column ? detail::elem_at<T>(d, k, line) : detail::elem_at<T>(d, line, k)) = buf[static_cast<size_t>(from)];
                }
            }
        });
    });
    if (!known) detail::refuse_args("Unsupported depth", func, kFile, __LINE__);
}

// Accumulator of one output value: exact 64-bit sums for integers, double
// for floating sources; extremes in double (exact for every depth).
template <class T>
using SumType = typename std::conditional<std::is_integral<T>::value, std::int64_t, double>::type;

// Reduces s into d, which must already be allocated as one row (dim 0) or one column (dim 1) of
// type D with the channels of s. s must not be empty, since the extremes start from its first
// values.
template <class T, class D>
void reduce_typed(const Mat& s, Mat& d, int dim, int rtype) {
    const int cn = s.channels();
    // width counts values, not elements, so interleaved channels become columns of their own when
    // reducing downwards.
    const int rows = s.rows, width = s.cols * cn;
    const bool extreme = rtype == kReduceMax || rtype == kReduceMin;
    const bool take_max = rtype == kReduceMax;
    using S = SumType<T>;
    const double values = static_cast<double>(rows) * width;
    const detail::Work work = detail::Work::bytes(values * sizeof(T)) + detail::Work::ops(values);
    if (dim == 0) {
        // Down the columns: stripes of columns, each summing all rows in order.
        const std::int64_t block = 1024;
        // Rounds up so that the last stripe may be short: a width of 2500 gives 3 stripes, the
        // third covering values 2048 to 2499.
        const std::int64_t stripes = (width + block - 1) / block;
        detail::parallel_run(0, stripes, stripes, work, [&](std::int64_t lo, std::int64_t hi) {
            for (std::int64_t st = lo; st < hi; ++st) {
                const int c0 = static_cast<int>(st * block), c1 = static_cast<int>(std::min<std::int64_t>(width, c0 + block));
                const int n = c1 - c0;
                std::vector<S> sum(static_cast<size_t>(n), S(0));
                std::vector<double> ext(static_cast<size_t>(n));
                const T* first = reinterpret_cast<const T*>(s.ptr(0)) + c0;
                // Starting from row 0 avoids a start value that would depend on the type; meeting
                // row 0 again in the loop changes nothing.
                for (int k = 0; k < n; ++k) ext[static_cast<size_t>(k)] = static_cast<double>(first[k]);
                // Rows are the outer loop, so memory is read along each row while a block of
                // columns accumulates side by side.
                for (int r = 0; r < rows; ++r) {
                    const T* v = reinterpret_cast<const T*>(s.ptr(r)) + c0;
                    if (extreme) {
                        double* e = ext.data();
                        if (take_max)
                            for (int k = 0; k < n; ++k) e[k] = static_cast<double>(v[k]) > e[k] ? static_cast<double>(v[k]) : e[k];
                        else
                            for (int k = 0; k < n; ++k) e[k] = static_cast<double>(v[k]) < e[k] ? static_cast<double>(v[k]) : e[k];
                    } else {
                        S* a = sum.data();
                        for (int k = 0; k < n; ++k) a[k] += static_cast<S>(v[k]);
                    }
                }
                D* out = reinterpret_cast<D*>(d.ptr(0)) + c0;
                for (int k = 0; k < n; ++k) {
                    double v = extreme ? ext[static_cast<size_t>(k)] : static_cast<double>(sum[static_cast<size_t>(k)]);
                    // Divides in double before the conversion to D, so 1 and 2 average to 1.5 and
                    // a floating output keeps the fraction.
                    if (rtype == kReduceAvg) v /= rows;
                    out[k] = detail::saturate<D>(v);
                }
            }
        });
        return;
    }
    // Along the rows: stripes of rows.
    if (cn == 1) {
        // One channel: eight lanes per row (extremes in the element type,
        // exact; sums in the exact accumulator), combined in a fixed order.
        detail::parallel_run(0, rows, work, [&](std::int64_t lo, std::int64_t hi) {
            for (std::int64_t r = lo; r < hi; ++r) {
                const T* v = reinterpret_cast<const T*>(s.ptr(static_cast<int>(r)));
                const int n = s.cols;
                double val;
                if (extreme) {
                    T e[8];
                    // Seeding all lanes with v[0] lets rows shorter than eight work: lanes that
                    // meet no group still hold a value of the row and cannot spoil the merge.
                    for (int k = 0; k < 8; ++k) e[k] = v[0];
                    int x = 0;
                    if (take_max) {
                        for (; x + 8 <= n; x += 8)
                            for (int k = 0; k < 8; ++k) e[k] = v[x + k] > e[k] ? v[x + k] : e[k];
                        for (; x < n; ++x) e[0] = v[x] > e[0] ? v[x] : e[0];
                        for (int k = 1; k < 8; ++k) e[0] = e[k] > e[0] ? e[k] : e[0];
                    } else {
                        for (; x + 8 <= n; x += 8)
                            for (int k = 0; k < 8; ++k) e[k] = v[x + k] < e[k] ? v[x + k] : e[k];
                        for (; x < n; ++x) e[0] = v[x] < e[0] ? v[x] : e[0];
                        for (int k = 1; k < 8; ++k) e[0] = e[k] < e[0] ? e[k] : e[0];
                    }
                    val = static_cast<double>(e[0]);
                } else {
                    // One accumulator per lane; values after the last full group are added to lane
                    // 0.
                    S a[8] = {};
                    int x = 0;
                    for (; x + 8 <= n; x += 8)
                        for (int k = 0; k < 8; ++k) a[k] += static_cast<S>(v[x + k]);
                    for (; x < n; ++x) a[0] += static_cast<S>(v[x]);
                    S t = S(0);
                    for (int k = 0; k < 8; ++k) t += a[k];
                    val = static_cast<double>(t);
                    // A row holds n values here, as there is one channel.
                    if (rtype == kReduceAvg) val /= n;
                }
                *reinterpret_cast<D*>(d.ptr(static_cast<int>(r))) = detail::saturate<D>(val);
            }
        });
        return;
    }
    detail::parallel_run(0, rows, work, [&](std::int64_t lo, std::int64_t hi) {
        // Shared by the rows of a stripe, so both are set anew at the start of each row.
        std::vector<S> sum(static_cast<size_t>(cn));
        std::vector<double> ext(static_cast<size_t>(cn));
        for (std::int64_t r = lo; r < hi; ++r) {
            const T* v = reinterpret_cast<const T*>(s.ptr(static_cast<int>(r)));
            for (int c = 0; c < cn; ++c) {
                sum[static_cast<size_t>(c)] = S(0);
                ext[static_cast<size_t>(c)] = static_cast<double>(v[c]);
            }
            for (int x = 0; x < s.cols; ++x)
                for (int c = 0; c < cn; ++c) {
                    // Channels are interleaved: with cn = 3, element 2 has its channels at v[6],
                    // v[7] and v[8].
                    const T t = v[x * cn + c];
                    double& e = ext[static_cast<size_t>(c)];
                    if (!extreme) sum[static_cast<size_t>(c)] += static_cast<S>(t);
                    else if (take_max) e = static_cast<double>(t) > e ? static_cast<double>(t) : e;
                    else e = static_cast<double>(t) < e ? static_cast<double>(t) : e;
                }
            D* out = reinterpret_cast<D*>(d.ptr(static_cast<int>(r)));
            for (int c = 0; c < cn; ++c) {
                double val = extreme ? ext[static_cast<size_t>(c)] : static_cast<double>(sum[static_cast<size_t>(c)]);
                // Each channel has s.cols values, so the divisor is the number of elements and not
                // of values.
                if (rtype == kReduceAvg) val /= s.cols;
                out[c] = detail::saturate<D>(val);
            }
        }
    });
}

}  // namespace

void sort(InputArray src, OutputArray dst, SortFlags flags) { sort_impl(src, dst, flags, false, "sort"); }

void sort_idx(InputArray src, OutputArray dst, SortFlags flags) { sort_impl(src, dst, flags, true, "sort_idx"); }

void reduce(const Mat& src, Mat& dst, int dim, ReduceTypes rtype, int dtype) {
    const char* func = "reduce";
    detail::check_storage(src, func);
    const int rt = static_cast<int>(rtype);
    if (src.dims > 2) detail::refuse_args("The matrix must be two-dimensional", func, kFile, __LINE__);
    if (dim != 0 && dim != 1) detail::refuse_args("dim must be 0 (one row) or 1 (one column)", func, kFile, __LINE__);
    // Relies on the accepted types forming one unbroken range from kReduceSum to kReduceMin.
    if (rt < kReduceSum || rt > kReduceMin) detail::refuse_args("Unknown reduction type", func, kFile, __LINE__);
    // An empty matrix has no first value to start an extreme from and would make the average
    // divide by zero.
    if (src.empty()) detail::refuse_args("The source is empty", func, kFile, __LINE__);
    const int sdepth = src.depth();
    // Together with the check of ddepth this settles both depths in advance, which is why the
    // results of for_depth are not looked at below.
    if (sdepth > ZN_64F) detail::refuse_args("Unsupported depth", func, kFile, __LINE__);
    // Without a dtype, extremes keep the source depth, as they are values of the source. Sums and
    // averages go to 32S for depths up to 32S and to 64F otherwise, so an average of 8U data is an
    // integer unless a floating dtype is given.
    int ddepth;
    if (dtype >= 0) ddepth = ZN_MAT_DEPTH(dtype);
    else if (rt == kReduceMax || rt == kReduceMin) ddepth = sdepth;
    else ddepth = sdepth <= ZN_32S ? ZN_32S : ZN_64F;
    if (ddepth > ZN_64F) detail::refuse_args("Unsupported destination depth", func, kFile, __LINE__);
    const Mat s = src;
    Mat out(dim == 0 ? 1 : s.rows, dim == 0 ? s.cols : 1, ZN_MAKETYPE(ddepth, s.channels()));
    // Two nested dispatches turn the run-time depths into the types T and D of reduce_typed.
    detail::for_depth(sdepth, [&](auto zs) {
        using T = decltype(zs);
        detail::for_depth(ddepth, [&](auto zd) {
            using D = decltype(zd);
            reduce_typed<T, D>(s, out, dim, rt);
        });
    });
    // dst is replaced only after the reduction has finished reading the source.
    detail::deliver(out, dst);
}

}  // namespace zenv
