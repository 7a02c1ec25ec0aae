// The library's matrix operators (zenv/core/mat_operators.h), each through
// the operation of its expressions or the element-wise engine.

#include "zenv/core/mat_operators.h"

#include "core/elementwise/elementwise.h"
#include "zenv/core/arithm.h"

namespace zenv {

namespace {

// Every operator that builds on an existing expression gets its operation here, so an expression
// without one is reported before the call. no_operation must not return, because the next line
// dereferences the pointer.
const MatOp& op_of(const MatExpr& e) {
    if (!e.op) detail::no_operation("zenv::operator");
    return *e.op;
}

// An expression of the matrix (its value is the matrix).
MatExpr of(const Mat& m) { return MatExpr(m); }

// Runs the operation at once and wraps the finished matrix, whereas the arithmetic operators hand
// their operands to an expression's operation. func is the operator name given to the engine.
MatExpr engine(detail::ElemOp op, InputArray a, InputArray b, const char* func) {
    Mat out;
    detail::elementwise(op, a, b, out, no_array(), -1, 1.0, func);
    return MatExpr(out);
}

// Gives the engine the scalar as a 4 x 1 matrix of doubles instead of as a Scalar. The result is a
// reference into s and must not outlive it.
const Matx<double, 4, 1>& column(const Scalar& s) { return s; }

}  // namespace

// ---- sums and differences ----------------------------------------------------

MatExpr operator+(const MatExpr& e1, const MatExpr& e2) {
    MatExpr r;
    // The left operand's operation decides how the sum is formed; e2 is handed to it as it is.
    op_of(e1).add(e1, e2, r);
    return r;
}
MatExpr operator+(const MatExpr& e, const Scalar& s) {
    MatExpr r;
    op_of(e).add(e, s, r);
    return r;
}
// Both operands are wrapped so that the call resolves to the overload for two expressions; the
// other Mat forms reach the expression overloads in the same way.
MatExpr operator+(const Mat& a, const Mat& b) { return of(a) + of(b); }
MatExpr operator+(const Mat& a, const Scalar& s) { return of(a) + s; }
// Addition commutes, so the scalar may move to the right and share the overload above.
MatExpr operator+(const Scalar& s, const Mat& a) { return of(a) + s; }
MatExpr operator+(const MatExpr& e, const Mat& m) { return e + of(m); }
MatExpr operator+(const Mat& m, const MatExpr& e) { return of(m) + e; }
MatExpr operator+(const Scalar& s, const MatExpr& e) { return e + s; }

MatExpr operator-(const MatExpr& e1, const MatExpr& e2) {
    MatExpr r;
    // Operand order matters from here on: e1 is the minuend and also supplies the operation.
    op_of(e1).subtract(e1, e2, r);
    return r;
}
// This order cannot be written as the expression plus a scalar, so it has its own call with s
// first.
MatExpr operator-(const Scalar& s, const MatExpr& e) {
    MatExpr r;
    op_of(e).subtract(s, e, r);
    return r;
}
// Becomes an addition, so an operation needs no call for a scalar subtrahend. All four values are
// negated: (1, 2, 3, 4) adds (-1, -2, -3, -4).
MatExpr operator-(const MatExpr& e, const Scalar& s) {
    Scalar neg;
    for (int k = 0; k < 4; ++k) neg.val[k] = -s.val[k];
    return e + neg;
}
MatExpr operator-(const Mat& a, const Mat& b) { return of(a) - of(b); }
MatExpr operator-(const Mat& a, const Scalar& s) { return of(a) - s; }
MatExpr operator-(const Scalar& s, const Mat& a) { return s - of(a); }
MatExpr operator-(const MatExpr& e, const Mat& m) { return e - of(m); }
MatExpr operator-(const Mat& m, const MatExpr& e) { return of(m) - e; }
// Negation is a scaling by -1 and goes through the same call as the product with a number.
MatExpr operator-(const MatExpr& e) {
    MatExpr r;
    op_of(e).multiply(e, -1.0, r);
    return r;
}
MatExpr operator-(const Mat& m) { return -of(m); }

// ---- products and quotients ----------------------------------------------------

MatExpr operator*(const MatExpr& e1, const MatExpr& e2) {
    MatExpr r;
    // Between two expressions the star is the matrix product, not an element-wise one, so the
    // overloads that forward here keep left and right in place.
    op_of(e1).matmul(e1, e2, r);
    return r;
}
MatExpr operator*(const MatExpr& e, double s) {
    MatExpr r;
    op_of(e).multiply(e, s, r);
    return r;
}
MatExpr operator*(const Mat& a, const Mat& b) { return of(a) * of(b); }
MatExpr operator*(const Mat& a, double s) { return of(a) * s; }
// A plain factor commutes, unlike a matrix operand, so both orders share one path.
MatExpr operator*(double s, const Mat& a) { return of(a) * s; }
MatExpr operator*(const MatExpr& e, const Mat& m) { return e * of(m); }
MatExpr operator*(const Mat& m, const MatExpr& e) { return of(m) * e; }
MatExpr operator*(double s, const MatExpr& e) { return e * s; }

MatExpr operator/(const MatExpr& e1, const MatExpr& e2) {
    MatExpr r;
    op_of(e1).divide(e1, e2, r);
    return r;
}
// A number divided by an expression is no scaling of it, so the operation gets a separate call
// with s first.
MatExpr operator/(double s, const MatExpr& e) {
    MatExpr r;
    op_of(e).divide(s, e, r);
    return r;
}
// Division by a number becomes a scaling: s = 8 multiplies by 0.125. The reciprocal is taken in
// double, so s = 0 yields an infinite factor and raises no error here.
MatExpr operator/(const MatExpr& e, double s) { return e * (1.0 / s); }
MatExpr operator/(const Mat& a, const Mat& b) { return of(a) / of(b); }
MatExpr operator/(const Mat& a, double s) { return of(a) / s; }
// Goes to the call with the number first; the reciprocal shortcut serves only a number on the
// right.
MatExpr operator/(double s, const Mat& a) { return s / of(a); }
MatExpr operator/(const MatExpr& e, const Mat& m) { return e / of(m); }
MatExpr operator/(const Mat& m, const MatExpr& e) { return of(m) / e; }

// ---- comparisons ----------------------------------------------------------------

#define ZN_COMPARISON(OP, KIND)                                                                         \
    MatExpr operator OP(const Mat& a, const Mat& b) {                                                   \
        return engine(detail::ElemOp::KIND, a, b, "zenv::operator " #OP);                                \
    }                                                                                                   \
    MatExpr operator OP(const Mat& a, double s) { return engine(detail::ElemOp::KIND, a, s, "zenv::operator " #OP); } \
    MatExpr operator OP(double s, const Mat& a) { return engine(detail::ElemOp::KIND, s, a, "zenv::operator " #OP); }
// Each use defines three overloads: two matrices, matrix and number, number and matrix. The number
// keeps its side, because an ordering comparison is not symmetric: 5 < a must hold where a is
// above 5, not below. #OP puts the operator's own sign into the name passed to the engine.
ZN_COMPARISON(<, kCmpLT)
ZN_COMPARISON(<=, kCmpLE)
ZN_COMPARISON(==, kCmpEQ)
ZN_COMPARISON(!=, kCmpNE)
ZN_COMPARISON(>=, kCmpGE)
ZN_COMPARISON(>, kCmpGT)
#undef ZN_COMPARISON

// ---- bitwise ----------------------------------------------------------------------

#define ZN_BITWISE(OP, KIND)                                                                            \
    MatExpr operator OP(const Mat& a, const Mat& b) {                                                   \
        return engine(detail::ElemOp::KIND, a, b, "zenv::operator " #OP);                                \
    }                                                                                                   \
    MatExpr operator OP(const Mat& a, const Scalar& s) {                                                \
        return engine(detail::ElemOp::KIND, a, column(s), "zenv::operator " #OP);                        \
    }                                                                                                   \
    MatExpr operator OP(const Scalar& s, const Mat& a) {                                                \
        return engine(detail::ElemOp::KIND, a, column(s), "zenv::operator " #OP);                        \
    }
ZN_BITWISE(&, kAnd)
ZN_BITWISE(|, kOr)
ZN_BITWISE(^, kXor)
#undef ZN_BITWISE

MatExpr operator~(const Mat& m) { return engine(detail::ElemOp::kNot, m, m, "zenv::operator ~"); }

// ---- extremes and absolute values ---------------------------------------------------

MatExpr min(const Mat& a, const Mat& b) { return engine(detail::ElemOp::kMin, a, b, "zenv::min"); }
MatExpr min(const Mat& a, double s) { return engine(detail::ElemOp::kMin, a, s, "zenv::min"); }
// The smaller of two values does not depend on their order, so the matrix goes first here, unlike
// in the comparisons with a number on the left.
MatExpr min(double s, const Mat& a) { return engine(detail::ElemOp::kMin, a, s, "zenv::min"); }
MatExpr max(const Mat& a, const Mat& b) { return engine(detail::ElemOp::kMax, a, b, "zenv::max"); }
MatExpr max(const Mat& a, double s) { return engine(detail::ElemOp::kMax, a, s, "zenv::max"); }
// Swapped for the same reason as in min.
MatExpr max(double s, const Mat& a) { return engine(detail::ElemOp::kMax, a, s, "zenv::max"); }

// Left to the expression's own operation instead of the engine that serves min and max.
MatExpr abs(const MatExpr& e) {
    MatExpr r;
    op_of(e).abs(e, r);
    return r;
}
// The wrapped matrix selects the overload for expressions; passing m itself would call this
// function again.
MatExpr abs(const Mat& m) { return abs(of(m)); }

}  // namespace zenv
