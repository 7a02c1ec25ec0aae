#pragma once

// Point sets of the fits and the 3-D affine estimate, read in place: a Mat
// of one point per row, N x D one-channel or N x 1 with D channels, 32F or
// 64F (D = 2 or 3), and the row-index lists that select from them (an empty
// list selects every row).

#include <cmath>
#include <cstdint>
#include <type_traits>
#include <vector>

#include "core/mat/dest.h"
#include "core/parallel/parallel.h"
#include "zenv/core/mat.h"

namespace zenv {
namespace detail {

class PointSet {
public:
    // False for another layout, depth or dimension count, or no data.
    bool read(const Mat &m, int dim) {
        if (m.dims != 2 || m.data == nullptr || m.rows <= 0) return false;
        const int ch = m.channels();
        if (!((ch == 1 && m.cols == dim) || (m.cols == 1 && ch == dim))) return false;
        if (m.depth() != ZN_32F && m.depth() != ZN_64F) return false;
        data_ = m.data;
        step_ = m.step.p[0];
        rows_ = m.rows;
        dim_ = dim;
        f64_ = m.depth() == ZN_64F;
        return true;
    }

    int rows() const { return rows_; }
    int dim() const { return dim_; }
    double at(int row, int k) const {
        const uchar *p = data_ + static_cast<size_t>(row) * step_;
        return f64_ ? reinterpret_cast<const double *>(p)[k] : double(reinterpret_cast<const float *>(p)[k]);
    }

    // The selected rows: every row for an empty list; false when an index lies
    // outside the rows.
    bool select(const std::vector<int> &indexes, std::vector<int> &rows) const {
        if (indexes.empty()) {
            rows.resize(static_cast<size_t>(rows_));
            for (int i = 0; i < rows_; ++i) rows[static_cast<size_t>(i)] = i;
            return true;
        }
        for (int i : indexes)
            if (i < 0 || i >= rows_) return false;
        rows = indexes;
        return true;
    }

    // Whether every index of the list names a row (an empty list selects
    // every row).
    bool indexes_valid(const std::vector<int> &indexes) const {
        for (int i : indexes)
            if (i < 0 || i >= rows_) return false;
        return true;
    }
    // The number of points a list selects.
    int count(const std::vector<int> &indexes) const {
        return indexes.empty() ? rows_ : static_cast<int>(indexes.size());
    }

    // The rows as packed doubles (dim per row, read in place), or null for
    // 32F points or rows with gaps.
    const double *packed(int dim) const {
        return f64_ && dim == dim_ && step_ == size_t(dim) * sizeof(double) ? reinterpret_cast<const double *>(data_)
                                                                           : nullptr;
    }

    // f(k, point) for the selected points k = lo .. hi-1 (the k-th entry of
    // the list, or row k for an empty list), point[0 .. dim-1] the
    // coordinates as doubles. Rows of packed doubles are read in place.
    template <int D, class F>
    void each(const std::vector<int> &indexes, int lo, int hi, F &&f) const {
        double q[D];
        const double *p = indexes.empty() ? packed(D) : nullptr;
        if (p) {
            for (int k = lo; k < hi; ++k) f(k, p + static_cast<size_t>(k) * D);
            return;
        }
        for (int k = lo; k < hi; ++k) {
            const int r = indexes.empty() ? k : indexes[static_cast<size_t>(k)];
            for (int c = 0; c < D; ++c) q[c] = at(r, c);
            f(k, static_cast<const double *>(q));
        }
    }

    // The coordinates of the selected rows, dim per point; false for a
    // non-finite coordinate.
    bool gather(const std::vector<int> &rows, std::vector<double> &out) const {
        out.resize(rows.size() * static_cast<size_t>(dim_));
        double *o = out.data();
        for (int r : rows) {
            for (int k = 0; k < dim_; ++k) {
                const double v = at(r, k);
                if (!std::isfinite(v)) return false;
                *o++ = v;
            }
        }
        return true;
    }

private:
    const uchar *data_ = nullptr;
    size_t step_ = 0;
    int rows_ = 0;
    int dim_ = 0;
    bool f64_ = false;
};

// res(p + k * D) into o[k], k = lo .. hi-1, over packed rows of D doubles.
// The restrict pointers (and the residual held by value) let the compiler keep
// the residual's numbers in registers and run the loop in vector lanes, which
// the build's no-strict-aliasing rule otherwise forbids; every lane computes
// what the plain loop would.
template <int D, class Res>
void packed_residuals(const double *__restrict p, double *__restrict o, std::int64_t lo, std::int64_t hi, const Res r) {
    for (std::int64_t k = lo; k < hi; ++k) o[k] = r(p + k * D);
}

// Writes res(point) of each selected point into row k of an N x 1 64F
// matrix that dist becomes (written in place when dist has that shape and
// type), in stripes on the thread pool; `ops` is the work of one residual.
template <int D, class Res>
void write_residuals(const PointSet &set, const Mat &points, Mat &dist, const std::vector<int> &indexes, Res &&res,
                     double ops = 12) {
    const int n = set.count(indexes);
    Destination d(dist, shares_bytes(points, dist), n, 1, ZN_64FC1);
    uchar *o = n > 0 ? d.out().data : nullptr;
    const size_t ostep = n > 0 ? d.out().step.p[0] : 0;
    // Every row of packed doubles into packed rows: read and written in place
    // (a destination sharing the points' bytes is a temporary of its own).
    const double *packed = indexes.empty() ? set.packed(D) : nullptr;
    double *packed_out = ostep == sizeof(double) ? reinterpret_cast<double *>(o) : nullptr;
    parallel_run(0, n, Work::ops(double(n) * ops) + Work::bytes(double(n) * 8 * (D + 1)),
                 [&](std::int64_t lo, std::int64_t hi) {
                     // A copy of its own per stripe, so the residual's
                     // numbers stay in registers across the stores.
                     const typename std::decay<Res>::type r = res;
                     if (packed && packed_out) {
                         packed_residuals<D>(packed, packed_out, lo, hi, r);
                         return;
                     }
                     set.each<D>(indexes, int(lo), int(hi), [&](int k, const double *p) {
                         *reinterpret_cast<double *>(o + static_cast<size_t>(k) * ostep) = r(p);
                     });
                 });
    d.finish();
}

}  // namespace detail
}  // namespace zenv
