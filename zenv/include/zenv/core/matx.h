#pragma once

// Fixed-size matrices and vectors of the vision library.
//
// `Matx<T,m,n>` holds its m*n elements row by row in `val` and nothing else;
// `Vec<T,n>` is its one-column form and adds no data, so a vector is a valid
// matrix at the same address. Both are plain values without virtual
// functions. The empty tag types select the combining and transposing
// constructors by their type alone.
//
// The members are defined inline in core/impl/types.impl. Their
// preconditions are tested at run time with the library check, which reports
// that file and the line of the test.

#include <initializer_list>

#include "zenv/core/exports.h"
#include "zenv/core/interface.h"

namespace zenv {

// Tags: empty structs whose type alone picks a constructor. Their members
// are exported entry points wherever they are compiled, inlined or not.
#define ZN_MATX_TAG(Name)                           \
    struct ZENV_EXPORTS Name {                      \
        ZENV_EXPORTS Name();                        \
        ZENV_EXPORTS Name(const Name &);            \
        ZENV_EXPORTS Name &operator=(const Name &); \
    };

ZN_MATX_TAG(Matx_AddOp)
ZN_MATX_TAG(Matx_SubOp)
ZN_MATX_TAG(Matx_ScaleOp)
ZN_MATX_TAG(Matx_MulOp)
ZN_MATX_TAG(Matx_DivOp)
ZN_MATX_TAG(Matx_MatMulOp)
ZN_MATX_TAG(Matx_TOp)

#undef ZN_MATX_TAG

template <typename _Tp, int cn>
class Vec;

// A dense m x n matrix of `_Tp`. The element at row i, column j is
// val[i*n + j]. Members are listed in the order the bindings publish them.
template <typename _Tp, int m, int n>
class Matx {
public:
    enum {
        rows = m,
        cols = n,
        channels = rows * cols,
        shortdim = ((m > n) ? n : m)  // the smaller dimension
    };

    typedef Matx<_Tp, shortdim, 1> diag_type;

    // Every element alpha, 0 or 1; eye: element (i, i) 1 for i below
    // shortdim, the others 0.
    static Matx all(_Tp alpha);
    static Matx zeros();
    static Matx ones();
    static Matx eye();
    // A zero matrix filled by the library's randu / randn with the bounds
    // (a, 0, 0, 0) and (b, 0, 0, 0).
    static Matx randu(_Tp a, _Tp b);
    static Matx randn(_Tp a, _Tp b);

    // The m x n matrix with `d` on its diagonal and zeros elsewhere.
    static Matx diag(const diag_type &d);

    // Sum of the element products, accumulated in `_Tp` / in double.
    _Tp dot(const Matx<_Tp, m, n> &v) const;
    double ddot(const Matx<_Tp, m, n> &v) const;

    // Copies of row i and column j.
    Matx<_Tp, 1, n> row(int i) const;
    Matx<_Tp, m, 1> col(int j) const;

    // The diagonal, element (i, i) for i below shortdim.
    diag_type diag() const;

    // The transpose.
    Matx<_Tp, n, m> t() const;

    // The inverse by `method` (DecompTypes), through zenv::invert on a header
    // over the values; a 1 x 1 matrix with LU or Cholesky goes through
    // zenv::LU or zenv::Cholesky. A failure gives the zero matrix; p_is_ok,
    // when not null, receives whether it succeeded.
    Matx<_Tp, n, m> inv(int method = 0, bool *p_is_ok = 0) const;
    // The solution x of this · x = rhs by `method`, through zenv::solve (or
    // zenv::LU / zenv::Cholesky for 1 x 1 with LU or Cholesky); zero when the
    // library reports failure.
    Vec<_Tp, n> solve(const Vec<_Tp, m> &rhs, int method) const;

    // Element-wise product and quotient.
    Matx<_Tp, m, n> mul(const Matx<_Tp, m, n> &a) const;
    Matx<_Tp, m, n> div(const Matx<_Tp, m, n> &a) const;

    // Element access with bounds checks; the one-index form addresses
    // vectors (one row or one column).
    const _Tp &operator()(int row_idx, int col_idx) const;
    _Tp &operator()(int row_idx, int col_idx);
    const _Tp &operator()(int i) const;
    _Tp &operator()(int i);

    // All elements zero.
    Matx();
    // The first k elements from k values, the rest zero; k must not exceed
    // the element count.
    explicit Matx(_Tp v0);
    Matx(_Tp v0, _Tp v1);
    Matx(_Tp v0, _Tp v1, _Tp v2);
    Matx(_Tp v0, _Tp v1, _Tp v2, _Tp v3);
    Matx(_Tp v0, _Tp v1, _Tp v2, _Tp v3, _Tp v4);
    Matx(_Tp v0, _Tp v1, _Tp v2, _Tp v3, _Tp v4, _Tp v5);
    Matx(_Tp v0, _Tp v1, _Tp v2, _Tp v3, _Tp v4, _Tp v5, _Tp v6);
    Matx(_Tp v0, _Tp v1, _Tp v2, _Tp v3, _Tp v4, _Tp v5, _Tp v6, _Tp v7);
    Matx(_Tp v0, _Tp v1, _Tp v2, _Tp v3, _Tp v4, _Tp v5, _Tp v6, _Tp v7, _Tp v8);
    Matx(_Tp v0, _Tp v1, _Tp v2, _Tp v3, _Tp v4, _Tp v5, _Tp v6, _Tp v7, _Tp v8, _Tp v9);
    Matx(_Tp v0, _Tp v1, _Tp v2, _Tp v3, _Tp v4, _Tp v5, _Tp v6, _Tp v7, _Tp v8, _Tp v9, _Tp v10,
         _Tp v11);
    Matx(_Tp v0, _Tp v1, _Tp v2, _Tp v3, _Tp v4, _Tp v5, _Tp v6, _Tp v7, _Tp v8, _Tp v9, _Tp v10,
         _Tp v11, _Tp v12, _Tp v13);
    Matx(_Tp v0, _Tp v1, _Tp v2, _Tp v3, _Tp v4, _Tp v5, _Tp v6, _Tp v7, _Tp v8, _Tp v9, _Tp v10,
         _Tp v11, _Tp v12, _Tp v13, _Tp v14, _Tp v15);
    // Copies the m*n elements that `vals` points at.
    explicit Matx(const _Tp *vals);
    // Exactly m*n values.
    Matx(std::initializer_list<_Tp> list);
    // Element-wise a + b, a - b, a * b and a / b.
    Matx(const Matx<_Tp, m, n> &a, const Matx<_Tp, m, n> &b, Matx_AddOp);
    Matx(const Matx<_Tp, m, n> &a, const Matx<_Tp, m, n> &b, Matx_SubOp);
    Matx(const Matx<_Tp, m, n> &a, const Matx<_Tp, m, n> &b, Matx_MulOp);
    Matx(const Matx<_Tp, m, n> &a, const Matx<_Tp, m, n> &b, Matx_DivOp);
    // The transpose of an n x m matrix.
    Matx(const Matx<_Tp, n, m> &a, Matx_TOp);

    _Tp val[m * n];
};

// A column of cn elements of `_Tp`.
template <typename _Tp, int cn>
class Vec : public Matx<_Tp, cn, 1> {
public:
    enum { channels = cn, _dummy_enum_finalizer = 0 };

    // The vector with every element equal to `alpha`.
    static Vec all(_Tp alpha);

    // Element-wise product, brought back to `_Tp` by the element rule.
    Vec mul(const Vec<_Tp, cn> &v) const;
    // Elements 1 to cn-1 negated.
    Vec conj() const;
    // Cross product of 3-vectors.
    Vec cross(const Vec &v) const;

    // Element access with bounds checks.
    const _Tp &operator()(int i) const;
    _Tp &operator()(int i);
    _Tp get(int i) const;
    void set(int i, _Tp v);
    _Tp &operator[](int i);

    // All elements zero.
    Vec();
    // The first k elements from k values, the rest zero; k must not exceed cn.
    explicit Vec(_Tp v0);
    Vec(_Tp v0, _Tp v1);
    Vec(_Tp v0, _Tp v1, _Tp v2);
    Vec(_Tp v0, _Tp v1, _Tp v2, _Tp v3);
    Vec(_Tp v0, _Tp v1, _Tp v2, _Tp v3, _Tp v4);
    Vec(_Tp v0, _Tp v1, _Tp v2, _Tp v3, _Tp v4, _Tp v5);
    Vec(_Tp v0, _Tp v1, _Tp v2, _Tp v3, _Tp v4, _Tp v5, _Tp v6);
    Vec(_Tp v0, _Tp v1, _Tp v2, _Tp v3, _Tp v4, _Tp v5, _Tp v6, _Tp v7);
    Vec(_Tp v0, _Tp v1, _Tp v2, _Tp v3, _Tp v4, _Tp v5, _Tp v6, _Tp v7, _Tp v8);
    Vec(_Tp v0, _Tp v1, _Tp v2, _Tp v3, _Tp v4, _Tp v5, _Tp v6, _Tp v7, _Tp v8, _Tp v9);
    Vec(_Tp v0, _Tp v1, _Tp v2, _Tp v3, _Tp v4, _Tp v5, _Tp v6, _Tp v7, _Tp v8, _Tp v9, _Tp v10,
        _Tp v11, _Tp v12, _Tp v13);
    // Copies the cn elements that `values` points at.
    explicit Vec(const _Tp *values);
    // Exactly cn values.
    Vec(std::initializer_list<_Tp> list);
    Vec(const Vec<_Tp, cn> &v) = default;
    Vec &operator=(const Vec<_Tp, cn> &v) = default;
    // Element-wise a + b and a - b, brought back to `_Tp` by the element rule.
    Vec(const Matx<_Tp, cn, 1> &a, const Matx<_Tp, cn, 1> &b, Matx_AddOp);
    Vec(const Matx<_Tp, cn, 1> &a, const Matx<_Tp, cn, 1> &b, Matx_SubOp);
};

typedef Matx<float, 1, 2> Matx12f;
typedef Matx<double, 1, 2> Matx12d;
typedef Matx<float, 1, 3> Matx13f;
typedef Matx<double, 1, 3> Matx13d;
typedef Matx<float, 1, 4> Matx14f;
typedef Matx<double, 1, 4> Matx14d;
typedef Matx<float, 2, 1> Matx21f;
typedef Matx<double, 2, 1> Matx21d;
typedef Matx<float, 3, 1> Matx31f;
typedef Matx<double, 3, 1> Matx31d;
typedef Matx<float, 4, 1> Matx41f;
typedef Matx<double, 4, 1> Matx41d;

typedef Vec<uchar, 1> Vec1b;
typedef Vec<uchar, 2> Vec2b;
typedef Vec<uchar, 3> Vec3b;
typedef Vec<uchar, 4> Vec4b;

typedef Vec<char, 1> Vec1c;
typedef Vec<char, 2> Vec2c;
typedef Vec<char, 3> Vec3c;
typedef Vec<char, 4> Vec4c;

typedef Vec<short, 1> Vec1s;
typedef Vec<short, 2> Vec2s;
typedef Vec<short, 3> Vec3s;
typedef Vec<short, 4> Vec4s;

typedef Vec<ushort, 1> Vec1w;
typedef Vec<ushort, 2> Vec2w;
typedef Vec<ushort, 3> Vec3w;
typedef Vec<ushort, 4> Vec4w;

typedef Vec<int, 1> Vec1i;
typedef Vec<int, 2> Vec2i;
typedef Vec<int, 3> Vec3i;
typedef Vec<int, 4> Vec4i;

typedef Vec<float, 1> Vec1f;
typedef Vec<float, 2> Vec2f;
typedef Vec<float, 3> Vec3f;
typedef Vec<float, 4> Vec4f;

typedef Vec<double, 1> Vec1d;
typedef Vec<double, 2> Vec2d;
typedef Vec<double, 3> Vec3d;
typedef Vec<double, 4> Vec4d;

}  // namespace zenv

#ifndef SWIG
#include "core/impl/types.impl"
#endif
