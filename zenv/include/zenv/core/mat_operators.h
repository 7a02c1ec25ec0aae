#pragma once

// The library's matrix operators. Each computes its result at once and
// returns an expression whose value is its `a` (zenv/core/mat_expr.h):
//  - + and - between matrices, expressions and Scalars (saturating, a Scalar
//    per channel); unary - (saturating negation);
//  - * is the matrix product between matrices and expressions and scaling by
//    a double; / is the element quotient between them (a zero divisor gives
//    0 on integer depths, IEEE results on floating ones), a division by a
//    double scaling, a double over a matrix the element reciprocal times it;
//  - comparisons of two matrices of one type, or of a matrix and a double:
//    an 8U matrix of the same channel count, 255 where true and 0 where not;
//  - &, |, ^ on the bytes of two matrices of one type or of a matrix and a
//    Scalar (saturated to the depth), ~ on those of one matrix;
//  - abs, min and max element by element.
// Operands the operation cannot combine raise exceptions::ArgumentsError.

#include "zenv/core/exports.h"
#include "zenv/core/mat.h"
#include "zenv/core/mat_expr.h"

namespace zenv {

ZENV_EXPORTS MatExpr operator+(const Mat& a, const Mat& b);
ZENV_EXPORTS MatExpr operator+(const Mat& a, const Scalar& s);
ZENV_EXPORTS MatExpr operator+(const Scalar& s, const Mat& a);
ZENV_EXPORTS MatExpr operator+(const MatExpr& e, const Mat& m);
ZENV_EXPORTS MatExpr operator+(const Mat& m, const MatExpr& e);
ZENV_EXPORTS MatExpr operator+(const MatExpr& e, const Scalar& s);
ZENV_EXPORTS MatExpr operator+(const Scalar& s, const MatExpr& e);
ZENV_EXPORTS MatExpr operator+(const MatExpr& e1, const MatExpr& e2);

ZENV_EXPORTS MatExpr operator-(const Mat& a, const Mat& b);
ZENV_EXPORTS MatExpr operator-(const Mat& a, const Scalar& s);
ZENV_EXPORTS MatExpr operator-(const Scalar& s, const Mat& a);
ZENV_EXPORTS MatExpr operator-(const MatExpr& e, const Mat& m);
ZENV_EXPORTS MatExpr operator-(const Mat& m, const MatExpr& e);
ZENV_EXPORTS MatExpr operator-(const MatExpr& e, const Scalar& s);
ZENV_EXPORTS MatExpr operator-(const Scalar& s, const MatExpr& e);
ZENV_EXPORTS MatExpr operator-(const MatExpr& e1, const MatExpr& e2);
ZENV_EXPORTS MatExpr operator-(const Mat& m);
ZENV_EXPORTS MatExpr operator-(const MatExpr& e);

ZENV_EXPORTS MatExpr operator*(const Mat& a, const Mat& b);
ZENV_EXPORTS MatExpr operator*(const Mat& a, double s);
ZENV_EXPORTS MatExpr operator*(double s, const Mat& a);
ZENV_EXPORTS MatExpr operator*(const MatExpr& e, const Mat& m);
ZENV_EXPORTS MatExpr operator*(const Mat& m, const MatExpr& e);
ZENV_EXPORTS MatExpr operator*(const MatExpr& e, double s);
ZENV_EXPORTS MatExpr operator*(double s, const MatExpr& e);
ZENV_EXPORTS MatExpr operator*(const MatExpr& e1, const MatExpr& e2);

ZENV_EXPORTS MatExpr operator/(const Mat& a, const Mat& b);
ZENV_EXPORTS MatExpr operator/(const Mat& a, double s);
ZENV_EXPORTS MatExpr operator/(double s, const Mat& a);
ZENV_EXPORTS MatExpr operator/(const MatExpr& e, const Mat& m);
ZENV_EXPORTS MatExpr operator/(const Mat& m, const MatExpr& e);
ZENV_EXPORTS MatExpr operator/(const MatExpr& e, double s);
ZENV_EXPORTS MatExpr operator/(double s, const MatExpr& e);
ZENV_EXPORTS MatExpr operator/(const MatExpr& e1, const MatExpr& e2);

ZENV_EXPORTS MatExpr operator<(const Mat& a, const Mat& b);
ZENV_EXPORTS MatExpr operator<(const Mat& a, double s);
ZENV_EXPORTS MatExpr operator<(double s, const Mat& a);
ZENV_EXPORTS MatExpr operator<=(const Mat& a, const Mat& b);
ZENV_EXPORTS MatExpr operator<=(const Mat& a, double s);
ZENV_EXPORTS MatExpr operator<=(double s, const Mat& a);
ZENV_EXPORTS MatExpr operator==(const Mat& a, const Mat& b);
ZENV_EXPORTS MatExpr operator==(const Mat& a, double s);
ZENV_EXPORTS MatExpr operator==(double s, const Mat& a);
ZENV_EXPORTS MatExpr operator!=(const Mat& a, const Mat& b);
ZENV_EXPORTS MatExpr operator!=(const Mat& a, double s);
ZENV_EXPORTS MatExpr operator!=(double s, const Mat& a);
ZENV_EXPORTS MatExpr operator>=(const Mat& a, const Mat& b);
ZENV_EXPORTS MatExpr operator>=(const Mat& a, double s);
ZENV_EXPORTS MatExpr operator>=(double s, const Mat& a);
ZENV_EXPORTS MatExpr operator>(const Mat& a, const Mat& b);
ZENV_EXPORTS MatExpr operator>(const Mat& a, double s);
ZENV_EXPORTS MatExpr operator>(double s, const Mat& a);

ZENV_EXPORTS MatExpr operator&(const Mat& a, const Mat& b);
ZENV_EXPORTS MatExpr operator&(const Mat& a, const Scalar& s);
ZENV_EXPORTS MatExpr operator&(const Scalar& s, const Mat& a);
ZENV_EXPORTS MatExpr operator|(const Mat& a, const Mat& b);
ZENV_EXPORTS MatExpr operator|(const Mat& a, const Scalar& s);
ZENV_EXPORTS MatExpr operator|(const Scalar& s, const Mat& a);
ZENV_EXPORTS MatExpr operator^(const Mat& a, const Mat& b);
ZENV_EXPORTS MatExpr operator^(const Mat& a, const Scalar& s);
ZENV_EXPORTS MatExpr operator^(const Scalar& s, const Mat& a);
ZENV_EXPORTS MatExpr operator~(const Mat& m);

ZENV_EXPORTS MatExpr min(const Mat& a, const Mat& b);
ZENV_EXPORTS MatExpr min(const Mat& a, double s);
ZENV_EXPORTS MatExpr min(double s, const Mat& a);
ZENV_EXPORTS MatExpr max(const Mat& a, const Mat& b);
ZENV_EXPORTS MatExpr max(const Mat& a, double s);
ZENV_EXPORTS MatExpr max(double s, const Mat& a);

ZENV_EXPORTS MatExpr abs(const Mat& m);
ZENV_EXPORTS MatExpr abs(const MatExpr& e);

}  // namespace zenv
