// Distances between two sets of row vectors (zenv/core/norm.h).

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <utility>
#include <vector>

#include "core/mat/dest.h"
#include "core/mat/runs.h"
#include "core/elementwise/saturate.h"
#include "zenv/core/detail/mat_kernels.h"
#include "zenv/core/norm.h"

namespace zenv {

namespace {

// Measures how far each row of src1 lies from the rows of src2, and returns either the full table
// of distances or, per row of src1, the K nearest rows of src2 with their indices. batch_distance
// checks the arguments, then sends each selected pair through row_distance and rounds the result
// to the output depth. In the K nearest mode the pairs become Candidates, are cut down by
// crosscheck if asked, joined with earlier results on update, and partly sorted. Results are built
// in local matrices and handed over once the parallel loops have ended.
const char kFile[] = ZN_SOURCE_FILE;

// The distance of two rows of n values, in double.
template <class T>
double row_distance(const T* a, const T* b, size_t n, int kind) {
    // Here n counts bytes as well as values, which holds because batch_distance admits the Hamming
    // kinds for 8U sets only.
    if (kind == kNormHamming || kind == kNormHamming2) {
        std::uint64_t s = 0;
        const uchar* x = reinterpret_cast<const uchar*>(a);
        const uchar* y = reinterpret_cast<const uchar*>(b);
        for (size_t i = 0; i < n; ++i) {
            // The XOR leaves a 1 where the bits differ. For v = 00001110 Hamming counts 3;
            // Hamming2 folds each bit pair onto its low bit, (v | v >> 1) & 0x55 = 00000101, and
            // counts 2 differing pairs.
            const unsigned v = static_cast<unsigned>(x[i] ^ y[i]);
            s += static_cast<std::uint64_t>(kind == kNormHamming ? __builtin_popcount(v)
                                                                 : __builtin_popcount((v | (v >> 1)) & 0x55u));
        }
        return static_cast<double>(s);
    }
    if (kind == kNormInf) {
        double m = 0;
        for (size_t i = 0; i < n; ++i) {
            const double d = std::fabs(static_cast<double>(a[i]) - static_cast<double>(b[i]));
            m = d > m ? d : m;
        }
        return m;
    }
    // Four separate sums, added in a fixed order at the end, so the rounding depends on the values
    // and n alone. The values left after the last full group go to l0: with n = 6, values 0, 4 and
    // 5 land there.
    double l0 = 0, l1 = 0, l2 = 0, l3 = 0;
    size_t i = 0;
    if (kind == kNormL1) {
        for (; i + 4 <= n; i += 4) {
            l0 += std::fabs(static_cast<double>(a[i]) - static_cast<double>(b[i]));
            l1 += std::fabs(static_cast<double>(a[i + 1]) - static_cast<double>(b[i + 1]));
            l2 += std::fabs(static_cast<double>(a[i + 2]) - static_cast<double>(b[i + 2]));
            l3 += std::fabs(static_cast<double>(a[i + 3]) - static_cast<double>(b[i + 3]));
        }
        for (; i < n; ++i) l0 += std::fabs(static_cast<double>(a[i]) - static_cast<double>(b[i]));
        return (l0 + l1) + (l2 + l3);
    }
    for (; i + 4 <= n; i += 4) {
        const double d0 = static_cast<double>(a[i]) - static_cast<double>(b[i]);
        const double d1 = static_cast<double>(a[i + 1]) - static_cast<double>(b[i + 1]);
        const double d2 = static_cast<double>(a[i + 2]) - static_cast<double>(b[i + 2]);
        const double d3 = static_cast<double>(a[i + 3]) - static_cast<double>(b[i + 3]);
        l0 += d0 * d0;
        l1 += d1 * d1;
        l2 += d2 * d2;
        l3 += d3 * d3;
    }
    for (; i < n; ++i) {
        const double d = static_cast<double>(a[i]) - static_cast<double>(b[i]);
        l0 += d * d;
    }
    const double s = (l0 + l1) + (l2 + l3);
    // L2 and squared L2 share the loops above and differ only in this root.
    return kind == kNormL2 ? std::sqrt(s) : s;
}

// A row of src2 (or of src1 in the crosscheck pass) with its distance. Equal distances are ordered
// by the lower index, so the ranking does not depend on the order in which candidates were
// collected.
struct Candidate {
    double d;
    int idx;
    bool operator<(const Candidate& o) const { return d < o.d || (d == o.d && idx < o.idx); }
};

}  // namespace

void batch_distance(const Mat& src1, const Mat& src2, Mat& dist, int dtype, OutputArray nidx, NormTypes norm_type,
                    int K, const Mat& mask, int update, bool crosscheck) {
    const char* func = "batch_distance";
    detail::check_storage(src1, func);
    detail::check_storage(src2, func);
    const int kind = static_cast<int>(norm_type);
    const bool ham = kind == kNormHamming || kind == kNormHamming2;
    if (kind != kNormInf && kind != kNormL1 && kind != kNormL2 && kind != kNormL2Sqr && !ham)
        detail::refuse_args("Unknown norm type", func, kFile, __LINE__);
    if (src1.type() != src2.type()) detail::refuse_args("The sets differ in type", func, kFile, __LINE__);
    if (src1.dims > 2 || src2.dims > 2 || src1.cols != src2.cols)
        detail::refuse_args("The sets must be two-dimensional with equal columns", func, kFile, __LINE__);
    const int depth = src1.depth();
    if (depth != ZN_8U && depth != ZN_32F) detail::refuse_args("The sets must be 8U or 32F", func, kFile, __LINE__);
    if (ham && depth != ZN_8U) detail::refuse_args("The Hamming norms take 8U sets", func, kFile, __LINE__);
    // With a negative dtype the Hamming kinds give integer counts and the others 32F.
    int ddepth = dtype < 0 ? (ham ? ZN_32S : ZN_32F) : ZN_MAT_DEPTH(dtype);
    if (dtype >= 0 && ZN_MAT_CN(dtype) != 1) detail::refuse_args("dtype must have one channel", func, kFile, __LINE__);
    if (ddepth != ZN_32F && !(ddepth == ZN_32S && depth == ZN_8U && (ham || kind == kNormL1)))
        detail::refuse_args("dtype must be 32F (or 32S for the L1 and Hamming norms of 8U sets)", func, kFile, __LINE__);
    // K = 0 is valid and selects the full table of n1 x n2 distances.
    if (K < 0) detail::refuse_args("K must not be negative", func, kFile, __LINE__);
    // K beyond the rows of src2 only pads: the padding is capped like any
    // count that makes a call allocate in proportion to it.
    if (K > src2.rows && static_cast<std::int64_t>(src1.rows) * K > (std::int64_t(1) << 26))
        detail::refuse_args("K is too large", func, kFile, __LINE__);
    // This also rules out crosscheck together with the full table, since K = 0 fails the test.
    if (crosscheck && K != 1) detail::refuse_args("crosscheck needs K = 1", func, kFile, __LINE__);
    const int n1 = src1.rows, n2 = src2.rows;
    if (!mask.empty()) {
        detail::check_storage(mask, func);
        if (mask.type() != ZN_8UC1 || mask.rows != n1 || mask.cols != n2 || mask.dims > 2)
            detail::refuse_args("The mask must be 8U, one channel, rows of src1 x rows of src2", func, kFile, __LINE__);
    }
    const int dtype1 = ZN_MAKETYPE(ddepth, 1);
    // Marks a place without a result: an unselected pair in the full table, or a column beyond the
    // candidates found. It is the largest finite value of the output depth, so it sorts behind
    // smaller distances.
    const double pad = ddepth == ZN_32F ? static_cast<double>(FLT_MAX) : static_cast<double>(INT_MAX);
    // The value as stored: distances are compared after rounding to dtype.
    auto stored = [&](double d) {
        return ddepth == ZN_32F ? static_cast<double>(static_cast<float>(d)) : static_cast<double>(detail::saturate<int>(d));
    };
    // The integer cast needs v within int; the values passed in come from stored(), from get() or
    // from pad, which all are.
    auto put = [&](Mat& m, int r, int c, double v) {
        if (ddepth == ZN_32F) detail::elem_at<float>(m, r, c) = static_cast<float>(v);
        else detail::elem_at<int>(m, r, c) = static_cast<int>(v);
    };
    auto get = [&](const Mat& m, int r, int c) {
        return ddepth == ZN_32F ? static_cast<double>(detail::elem_at<float>(m, r, c)) : static_cast<double>(detail::elem_at<int>(m, r, c));
    };
    // Values per row, channels included, as row_distance knows nothing of channels.
    const size_t n = static_cast<size_t>(src1.cols) * static_cast<size_t>(src1.channels());
    const Mat a = src1, b = src2, mk = mask;
    auto distance = [&](int i, int j) {
        if (depth == ZN_8U) return stored(row_distance(a.ptr(i), b.ptr(j), n, kind));
        return stored(row_distance(reinterpret_cast<const float*>(a.ptr(i)), reinterpret_cast<const float*>(b.ptr(j)),
                                   n, kind));
    };
    auto selected = [&](int i, int j) { return mk.empty() || detail::elem_at<uchar>(mk, i, j) != 0; };
    // Every pair: its distance over n values, then its place among the candidates.
    const detail::Work work = detail::Work::ops(static_cast<double>(n1) * n2 * (static_cast<double>(n) + 10));

    // The full table needs no ranking: unselected pairs get pad, and the call returns without
    // touching nidx or looking at update.
    if (K == 0) {
        Mat out(n1, n2, dtype1);
        detail::parallel_run(0, n1, work, [&](std::int64_t lo, std::int64_t hi) {
            for (std::int64_t i = lo; i < hi; ++i)
                for (int j = 0; j < n2; ++j)
                    put(out, static_cast<int>(i), j, selected(static_cast<int>(i), j) ? distance(static_cast<int>(i), j) : pad);
        });
        detail::deliver(out, dist);
        return;
    }

    // Earlier results must already have the shape and types this call would produce, because they
    // are read back cell by cell below. They are cloned here, and the merge reads the clones.
    Mat old_d, old_i;
    if (update) {
        const Mat cur = nidx.get_mat();
        if (dist.rows != n1 || dist.cols != K || dist.type() != dtype1 || cur.rows != n1 || cur.cols != K ||
            cur.type() != ZN_32SC1)
            detail::refuse_args("Results to update must be rows of src1 x K of dtype and 32S", func, kFile, __LINE__);
        old_d = dist.clone();
        old_i = cur.clone();
    }
    Mat out_d(n1, K, dtype1), out_i(n1, K, ZN_32SC1);
    // Crosscheck: the nearest row of src1 for each row of src2.
    std::vector<int> back;
    if (crosscheck) {
        // Stays -1 for a row of src2 that the mask pairs with no row of src1. Each j writes its
        // own entry, so the stripes need no lock.
        back.assign(static_cast<size_t>(n2), -1);
        detail::parallel_run(0, n2, work, [&](std::int64_t lo, std::int64_t hi) {
            for (std::int64_t j = lo; j < hi; ++j) {
                Candidate best{0, -1};
                for (int i = 0; i < n1; ++i) {
                    if (!selected(i, static_cast<int>(j))) continue;
                    const Candidate c{distance(i, static_cast<int>(j)), i};
                    // A negative idx means nothing has been found yet, so the first selected row
                    // is taken whatever its distance.
                    if (best.idx < 0 || c < best) best = c;
                }
                back[static_cast<size_t>(j)] = best.idx;
            }
        });
    }
    detail::parallel_run(0, n1, work, [&](std::int64_t lo, std::int64_t hi) {
        std::vector<Candidate> c;
        for (std::int64_t ii = lo; ii < hi; ++ii) {
            const int i = static_cast<int>(ii);
            c.clear();
            for (int j = 0; j < n2; ++j)
                if (selected(i, j)) c.push_back(Candidate{distance(i, j), j});
            // Keeps the nearest row of src2 only when the choice is mutual. If row 3 of src1 is
            // nearest to row 7, it stays when back[7] is 3; when back[7] is 5, row 3 brings no new
            // candidate.
            if (crosscheck && !c.empty()) {
                const Candidate best = *std::min_element(c.begin(), c.end());
                c.clear();
                if (back[static_cast<size_t>(best.idx)] == i) c.push_back(best);
            }
            // Joined after the crosscheck, so earlier results are not tested against it. Entries
            // with a negative index are padding from an earlier call and are left out.
            if (update)
                for (int k = 0; k < K; ++k)
                    if (detail::elem_at<int>(old_i, i, k) >= 0) c.push_back(Candidate{get(old_d, i, k), detail::elem_at<int>(old_i, i, k)});
            // Fewer than K candidates may exist, and partial_sort must not be given a middle
            // beyond the end. Only the first take places are put in order.
            const size_t take = std::min(c.size(), static_cast<size_t>(K));
            std::partial_sort(c.begin(), c.begin() + static_cast<std::ptrdiff_t>(take), c.end());
            for (int k = 0; k < K; ++k) {
                // With K = 3 and two candidates, columns 0 and 1 hold them and column 2 gets pad
                // and index -1.
                const bool have = static_cast<size_t>(k) < take;
                put(out_d, i, k, have ? c[static_cast<size_t>(k)].d : pad);
                detail::elem_at<int>(out_i, i, k) = have ? c[static_cast<size_t>(k)].idx : -1;
            }
        }
    });
    detail::deliver(out_d, dist);
    if (nidx.kind() == _InputArray::kMat)
        detail::deliver(out_i, nidx.get_mat_ref());
    else
        nidx.assign(out_i);
}

}  // namespace zenv
