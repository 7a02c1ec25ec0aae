#pragma once

// Point sets of the fits and the 3-D affine estimate, read in place: a Mat
// of one point per row, N x D one-channel or N x 1 with D channels, 32F or
// 64F (D = 2 or 3), and the row-index lists that select from them (an empty
// list selects every row).

#include <cmath>
#include <vector>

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

}  // namespace detail
}  // namespace zenv
