#pragma once

// Matrix expressions and the operations behind them.
//
// A MatExpr records an operation object (MatOp), up to three operand headers,
// two coefficients and a scalar. The library evaluates eagerly: every
// operator, member and operation computes its result at once and returns an
// expression whose value is its first operand `a` (alpha and beta 1, the
// other fields empty or zero). Converting such an expression to a Mat, or
// assigning it to one, hands over `a` (converted when a type is asked for).
// Evaluating an expression without an operation raises ArgumentsError
// "expression has no operation"; building, copying and reading one is fine.
//
// MatOp's base members compute on the values of their operand expressions:
// saturating sums and differences (a Scalar per channel), scaling, element
// products and quotients (a zero divisor gives 0 on integer depths, IEEE
// results on floating ones), absolute values, bitwise operations,
// transposition, matrix products, inverses, regions and diagonals. The
// library's one operation object lives as long as the process.

#include "zenv/core/array.h"
#include "zenv/core/exports.h"
#include "zenv/core/mat.h"
#include "zenv/core/types.h"

namespace zenv {

class MatExpr;

class ZENV_EXPORTS MatOp {
public:
#ifndef SWIG
    MatOp();
    MatOp(const MatOp&);
    MatOp& operator=(const MatOp&);
#endif
    virtual ~MatOp();

    virtual bool element_wise(const MatExpr& expr) const;
    virtual void assign(const MatExpr& expr, Mat& m, int type = -1) const = 0;
    virtual void roi(const MatExpr& expr, const Range& rowRange, const Range& colRange, MatExpr& res) const;
    virtual void diag(const MatExpr& expr, int d, MatExpr& res) const;
    virtual void aug_assign_add(const MatExpr& expr, Mat& m) const;
    virtual void aug_assign_subtract(const MatExpr& expr, Mat& m) const;
    virtual void aug_assign_multiply(const MatExpr& expr, Mat& m) const;
    virtual void aug_assign_divide(const MatExpr& expr, Mat& m) const;
    virtual void aug_assign_and(const MatExpr& expr, Mat& m) const;
    virtual void aug_assign_or(const MatExpr& expr, Mat& m) const;
    virtual void aug_assign_xor(const MatExpr& expr, Mat& m) const;

    virtual void add(const MatExpr& expr1, const MatExpr& expr2, MatExpr& res) const;
    virtual void add(const MatExpr& expr1, const Scalar& s, MatExpr& res) const;

    virtual void subtract(const MatExpr& expr1, const MatExpr& expr2, MatExpr& res) const;
    virtual void subtract(const Scalar& s, const MatExpr& expr, MatExpr& res) const;

    virtual void multiply(const MatExpr& expr1, const MatExpr& expr2, MatExpr& res, double scale = 1) const;
    virtual void multiply(const MatExpr& expr1, double s, MatExpr& res) const;

    virtual void divide(const MatExpr& expr1, const MatExpr& expr2, MatExpr& res, double scale = 1) const;
    virtual void divide(double s, const MatExpr& expr, MatExpr& res) const;

    virtual void abs(const MatExpr& expr, MatExpr& res) const;
    virtual void transpose(const MatExpr& expr, MatExpr& res) const;
    virtual void matmul(const MatExpr& expr1, const MatExpr& expr2, MatExpr& res) const;
    virtual void invert(const MatExpr& expr, int method, MatExpr& res) const;

    virtual Size size(const MatExpr& expr) const;
    virtual int type(const MatExpr& expr) const;
};

class ZENV_EXPORTS MatExpr {
public:
    MatExpr();
    explicit MatExpr(const Mat& m);
    MatExpr(const MatOp* _op, int _flags, const Mat& _a = Mat(), const Mat& _b = Mat(), const Mat& _c = Mat(),
            double _alpha = 1, double _beta = 1, const Scalar& _s = Scalar());
#ifndef SWIG
    MatExpr(const MatExpr& e);
    MatExpr& operator=(const MatExpr& e);
    // The expression's value (the operation's assign with type -1).
    operator Mat() const;
#endif
    virtual ~MatExpr();

    Size size() const;
    int type() const;

    MatExpr row(int y) const;
    MatExpr col(int x) const;
    MatExpr diag(int d = 0) const;
    MatExpr operator()(const Range& rowRange, const Range& colRange) const;
    MatExpr operator()(const Rect& roi) const;

    MatExpr t() const;
    MatExpr inv(int method = 0) const;
    MatExpr mul(const MatExpr& e, double scale = 1) const;
    MatExpr mul(const Mat& m, double scale = 1) const;

    Mat cross(const Mat& m) const;
    double dot(const Mat& m) const;

    void swap(MatExpr& b);

    const MatOp* op;
    int flags;

    Mat a;
    Mat b;
    Mat c;
    double alpha;
    double beta;
    Scalar s;
};

}  // namespace zenv

#ifndef SWIG
#include "core/mat_expr.inl"
#endif
