#pragma once

// Singular value decomposition: src (m x n) = u · diag(w) · vt.
//
// The decomposition runs in the library (zenv/src/core/linalg/svd.cpp) on Eigen's
// JacobiSVD, BDCSVD for matrices whose smaller side exceeds 16, in double,
// with results in the source's type (single-channel 32F or 64F; other types
// and empty sources raise ArgumentsError). w holds the k = min(m, n) singular
// values in descending order as a k x 1 column; u is m x k and vt is k x n,
// or m x m and n x n with kFullUV; kNoUV leaves u and vt empty. Signs are
// fixed so that each row of vt has its largest component (the first of
// equals) positive, the matching column of u following. kModifyA changes
// nothing.
//
// The constructors, destructor, assignment and solve_z are inline and
// exported entry points of every binary that compiles them.

#include "zenv/core/array.h"
#include "zenv/core/exports.h"
#include "zenv/core/mat.h"
#include "zenv/core/range.h"

namespace zenv {

class ZENV_EXPORTS SVD {
public:
    enum Flags { kDefault = 0, kModifyA = 1, kNoUV = 2, kFullUV = 4 };

    // Three empty matrices.
    SVD();
    // Decomposes src into the members.
    SVD(const Mat &src, Flags flags = kDefault);
    SVD(const SVD &other);
    SVD &operator=(const SVD &other);

    // Decomposes src into u, w and vt; returns this object.
    SVD &operator()(const Mat &src, Flags flags = kDefault);

    // Decomposes src into w, u and vt; the three-argument form gives w only.
    static void compute(const Mat &src, Mat &w, Mat &u, Mat &vt, Flags flags = kDefault);
    static void compute(const Mat &src, Mat &w, Flags flags = kDefault);

    // The last row of vt of src's decomposition (kFullUV when src has fewer
    // rows than columns) as a column: a unit vector z with src · z as small as
    // can be, zero for a null vector of src.
    static void solve_z(const Mat &src, Mat &dst);

    // dst = v · diag(w)⁺ · uᵀ · rhs: the least-squares solution of src · dst =
    // rhs from src's factors, singular values below w_max · max(m, n) · ε
    // counted as zero; an empty rhs gives the pseudo-inverse of src. Factors
    // of kFullUV are used in their first k columns of u and rows of vt.
    static void back_subst(const Mat &w, const Mat &u, const Mat &vt, const Mat &rhs, Mat &dst);
    // The same from this object's matrices.
    void back_subst(const Mat &rhs, Mat &dst) const;

    virtual ~SVD();

    Mat u, w, vt;
};

// SVD::compute(src, w, u, vt, flags) and SVD::back_subst(w, u, vt, rhs, dst).
ZENV_EXPORTS void svd_decomp(const Mat &src, Mat &w, Mat &u, Mat &vt, SVD::Flags flags = SVD::kDefault);
ZENV_EXPORTS void svd_back_subst(const Mat &w, const Mat &u, const Mat &vt, const Mat &rhs, Mat &dst);

#ifndef SWIG

__attribute__((used)) inline SVD::SVD() {}

__attribute__((used)) inline SVD::SVD(const Mat &src, Flags flags) { operator()(src, flags); }

__attribute__((used)) inline SVD::SVD(const SVD &other) : u(other.u), w(other.w), vt(other.vt) {}

__attribute__((used)) inline SVD &SVD::operator=(const SVD &other) {
    u = other.u;
    w = other.w;
    vt = other.vt;
    return *this;
}

__attribute__((used)) inline SVD::~SVD() {}

// The last row of vt, copied as a column. An empty source raises in the
// decomposition, before any row is taken.
__attribute__((used)) inline void SVD::solve_z(const Mat &src, Mat &dst) {
    SVD svd(src, src.rows < src.cols ? kFullUV : kDefault);
    dst.create(svd.vt.cols, 1, svd.vt.type());
    svd.vt.row(svd.vt.rows - 1).reshape(1, svd.vt.cols).copy_to(_OutputArray(dst));
}

#endif  // SWIG

}  // namespace zenv
