// Inline members of the matrix expressions and of the operation interface.
// Included at the end of zenv/core/mat_expr.h; compiled into every user of
// it and exported from every binary that compiles them.

#pragma once

namespace zenv {

namespace detail {
// Raises exceptions::ArgumentsError "expression has no operation" for func.
[[noreturn]] ZENV_EXPORTS void no_operation(const char* func);
}  // namespace detail

// ---------------------------------------------------------------------------
// MatOp: only the table pointer is copied; nothing is assigned.
// ---------------------------------------------------------------------------

inline MatOp::MatOp() {}

__attribute__((used)) inline MatOp::MatOp(const MatOp&) {}

__attribute__((used)) inline MatOp& MatOp::operator=(const MatOp&) { return *this; }

// ---------------------------------------------------------------------------
// MatExpr
// ---------------------------------------------------------------------------

__attribute__((used)) inline MatExpr::MatExpr() : op(nullptr), flags(0), a(), b(), c(), alpha(0), beta(0), s() {}

__attribute__((used)) inline MatExpr::MatExpr(const MatOp* _op, int _flags, const Mat& _a, const Mat& _b, const Mat& _c,
                                              double _alpha, double _beta, const Scalar& _s)
    : op(_op), flags(_flags), a(_a), b(_b), c(_c), alpha(_alpha), beta(_beta), s(_s) {}

__attribute__((used)) inline MatExpr::MatExpr(const MatExpr& e)
    : op(e.op), flags(e.flags), a(e.a), b(e.b), c(e.c), alpha(e.alpha), beta(e.beta), s(e.s) {}

__attribute__((used)) inline MatExpr& MatExpr::operator=(const MatExpr& e) {
    op = e.op;
    flags = e.flags;
    a = e.a;
    b = e.b;
    c = e.c;
    alpha = e.alpha;
    beta = e.beta;
    s = e.s;
    return *this;
}

// The operation pointer goes first; the members release c, b and a.
__attribute__((used)) inline MatExpr::~MatExpr() { op = nullptr; }

__attribute__((used)) inline MatExpr::operator Mat() const {
    if (!op) detail::no_operation("zenv::MatExpr::operator Mat");
    Mat m;
    op->assign(*this, m, -1);
    return m;
}

// ---------------------------------------------------------------------------
// Mat assignment from an expression
// ---------------------------------------------------------------------------

__attribute__((used)) inline Mat& Mat::operator=(const MatExpr& e) {
    if (!e.op) detail::no_operation("zenv::Mat::operator =");
    e.op->assign(e, *this, -1);
    return *this;
}

}  // namespace zenv
