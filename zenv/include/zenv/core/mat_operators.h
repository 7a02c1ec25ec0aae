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
//  - abs, min and max element by element (declared in zenv/core/arithm.h).
// Operands the operation cannot combine raise exceptions::ArgumentsError.

#include <cstdint>
#include <ostream>

#include "zenv/core/arithm.h"  // min, max and abs of arrays
#include "zenv/core/exports.h"
#include "zenv/core/hal_defs.h"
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
MatConstIterator operator+(const MatConstIterator& it, ptrdiff_t ofs);
inline MatConstIterator operator+(ptrdiff_t ofs, const MatConstIterator& it) { return it + ofs; }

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
// The distance from a to b in elements: PTRDIFF_MAX for iterators of two
// matrices; within one slice (equal slice ends) the address difference over
// b's element size (0 for an element size of 0), truncated toward zero;
// otherwise the difference of the linear positions.
inline ptrdiff_t operator-(const MatConstIterator& b, const MatConstIterator& a) {
    if (a.m != b.m) return PTRDIFF_MAX;
    if (a.slice_end == b.slice_end) {
        if (b.elem_size == 0) return 0;
        const uint64_t d = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(b.ptr)) -
                           static_cast<uint64_t>(reinterpret_cast<uintptr_t>(a.ptr));
        const bool negative = static_cast<int64_t>(d) < 0;
        const uint64_t q = (negative ? 0 - d : d) / static_cast<uint64_t>(b.elem_size);
        return static_cast<ptrdiff_t>(negative ? 0 - q : q);
    }
    return static_cast<ptrdiff_t>(static_cast<uint64_t>(b.lpos()) - static_cast<uint64_t>(a.lpos()));
}
inline MatConstIterator operator-(const MatConstIterator& it, ptrdiff_t ofs) {
    return it + detail::negated_offset(ofs);
}

ZENV_EXPORTS MatExpr operator*(const Mat& a, const Mat& b);
ZENV_EXPORTS MatExpr operator*(const Mat& m, const MatExpr& e);
ZENV_EXPORTS MatExpr operator*(const MatExpr& e, const Mat& m);
ZENV_EXPORTS MatExpr operator*(const Mat& a, double s);
ZENV_EXPORTS MatExpr operator*(const MatExpr& e1, const MatExpr& e2);
ZENV_EXPORTS MatExpr operator*(const MatExpr& e, double s);
ZENV_EXPORTS MatExpr operator*(double s, const MatExpr& e);
ZENV_EXPORTS MatExpr operator*(double s, const Mat& a);

ZENV_EXPORTS MatExpr operator/(const Mat& a, const Mat& b);
ZENV_EXPORTS MatExpr operator/(const Mat& m, const MatExpr& e);
ZENV_EXPORTS MatExpr operator/(const MatExpr& e, const Mat& m);
ZENV_EXPORTS MatExpr operator/(const Mat& a, double s);
ZENV_EXPORTS MatExpr operator/(const MatExpr& e1, const MatExpr& e2);
ZENV_EXPORTS MatExpr operator/(const MatExpr& e, double s);
ZENV_EXPORTS MatExpr operator/(double s, const MatExpr& e);
ZENV_EXPORTS MatExpr operator/(double s, const Mat& a);

ZENV_EXPORTS MatExpr operator==(const Mat& a, const Mat& b);
ZENV_EXPORTS MatExpr operator==(const Mat& a, double s);
inline bool operator==(_InputArray::KindFlag a, int b) { return static_cast<int>(a) == b; }
inline bool operator==(AccessFlag a, int b) { return static_cast<int>(a) == b; }
ZENV_EXPORTS MatExpr operator==(double s, const Mat& a);
inline bool operator==(const MatConstIterator& a, const MatConstIterator& b) { return a.m == b.m && a.ptr == b.ptr; }
ZENV_EXPORTS MatExpr operator!=(const Mat& a, const Mat& b);
ZENV_EXPORTS MatExpr operator!=(const Mat& a, double s);
inline bool operator!=(_InputArray::KindFlag a, int b) { return static_cast<int>(a) != b; }
inline bool operator!=(AccessFlag a, int b) { return static_cast<int>(a) != b; }
ZENV_EXPORTS MatExpr operator!=(double s, const Mat& a);
inline bool operator!=(const MatConstIterator& a, const MatConstIterator& b) { return !(a.m == b.m && a.ptr == b.ptr); }
ZENV_EXPORTS MatExpr operator<(const Mat& a, const Mat& b);
ZENV_EXPORTS MatExpr operator<(const Mat& a, double s);
ZENV_EXPORTS MatExpr operator<(double s, const Mat& a);
inline bool operator<(const MatConstIterator& a, const MatConstIterator& b) { return reinterpret_cast<uintptr_t>(a.ptr) < reinterpret_cast<uintptr_t>(b.ptr); }
ZENV_EXPORTS MatExpr operator>(const Mat& a, const Mat& b);
ZENV_EXPORTS MatExpr operator>(const Mat& a, double s);
ZENV_EXPORTS MatExpr operator>(double s, const Mat& a);
inline bool operator>(const MatConstIterator& a, const MatConstIterator& b) { return reinterpret_cast<uintptr_t>(a.ptr) > reinterpret_cast<uintptr_t>(b.ptr); }
ZENV_EXPORTS MatExpr operator<=(const Mat& a, const Mat& b);
ZENV_EXPORTS MatExpr operator<=(const Mat& a, double s);
ZENV_EXPORTS MatExpr operator<=(double s, const Mat& a);
inline bool operator<=(const MatConstIterator& a, const MatConstIterator& b) { return reinterpret_cast<uintptr_t>(a.ptr) <= reinterpret_cast<uintptr_t>(b.ptr); }
ZENV_EXPORTS MatExpr operator>=(const Mat& a, const Mat& b);
ZENV_EXPORTS MatExpr operator>=(const Mat& a, double s);
ZENV_EXPORTS MatExpr operator>=(double s, const Mat& a);
inline bool operator>=(const MatConstIterator& a, const MatConstIterator& b) { return reinterpret_cast<uintptr_t>(a.ptr) >= reinterpret_cast<uintptr_t>(b.ptr); }

// The flag enumerations combine as their 32-bit values.
namespace detail {
template <typename F>
inline F flag_bits(unsigned v) {
    return static_cast<F>(static_cast<int>(v));
}
}  // namespace detail

ZENV_EXPORTS MatExpr operator&(const Mat& a, const Mat& b);
ZENV_EXPORTS MatExpr operator&(const Mat& a, const Scalar& s);
ZENV_EXPORTS MatExpr operator&(const Scalar& s, const Mat& a);
inline _InputArray::KindFlag operator&(int a, _InputArray::KindFlag b) {
    return detail::flag_bits<_InputArray::KindFlag>(static_cast<unsigned>(a) & static_cast<unsigned>(b));
}
inline AccessFlag operator&(AccessFlag a, AccessFlag b) {
    return detail::flag_bits<AccessFlag>(static_cast<unsigned>(a) & static_cast<unsigned>(b));
}
inline AccessFlag operator&(int a, AccessFlag b) {
    return detail::flag_bits<AccessFlag>(static_cast<unsigned>(a) & static_cast<unsigned>(b));
}
inline _InputArray::KindFlag operator&(_InputArray::KindFlag a, _InputArray::KindFlag b) {
    return detail::flag_bits<_InputArray::KindFlag>(static_cast<unsigned>(a) & static_cast<unsigned>(b));
}
ZENV_EXPORTS MatExpr operator|(const Mat& a, const Mat& b);
ZENV_EXPORTS MatExpr operator|(const Mat& a, const Scalar& s);
ZENV_EXPORTS MatExpr operator|(const Scalar& s, const Mat& a);
inline _InputArray::KindFlag operator|(_InputArray::KindFlag a, _InputArray::KindFlag b) {
    return detail::flag_bits<_InputArray::KindFlag>(static_cast<unsigned>(a) | static_cast<unsigned>(b));
}
inline AccessFlag operator|(AccessFlag a, AccessFlag b) {
    return detail::flag_bits<AccessFlag>(static_cast<unsigned>(a) | static_cast<unsigned>(b));
}
ZENV_EXPORTS MatExpr operator^(const Mat& a, const Mat& b);
ZENV_EXPORTS MatExpr operator^(const Mat& a, const Scalar& s);
ZENV_EXPORTS MatExpr operator^(const Scalar& s, const Mat& a);
inline _InputArray::KindFlag operator^(_InputArray::KindFlag a, _InputArray::KindFlag b) {
    return detail::flag_bits<_InputArray::KindFlag>(static_cast<unsigned>(a) ^ static_cast<unsigned>(b));
}
inline AccessFlag operator^(AccessFlag a, AccessFlag b) {
    return detail::flag_bits<AccessFlag>(static_cast<unsigned>(a) ^ static_cast<unsigned>(b));
}
inline AccessFlag operator~(const AccessFlag& a) { return detail::flag_bits<AccessFlag>(~static_cast<unsigned>(a)); }
inline _InputArray::KindFlag operator~(const _InputArray::KindFlag& a) {
    return detail::flag_bits<_InputArray::KindFlag>(~static_cast<unsigned>(a));
}
ZENV_EXPORTS MatExpr operator~(const Mat& m);

// Compound assignment. The matrix forms change the left matrix in place and
// return it: += and -= add or subtract element-wise (the matrix keeps its size
// and type), *= by a matrix is the matrix product (the matrix may change its
// size), *= and /= by a number scale it, /= by a matrix divides element-wise,
// &=, |= and ^= combine the bytes. An expression operand is evaluated through
// its operation first. The flag forms combine the 32-bit values.
inline AccessFlag& operator&=(AccessFlag& a, const AccessFlag& b) { return a = a & b; }
inline _InputArray::KindFlag& operator&=(_InputArray::KindFlag& a, const _InputArray::KindFlag& b) {
    return a = a & b;
}
inline AccessFlag& operator|=(AccessFlag& a, const AccessFlag& b) { return a = a | b; }
inline _InputArray::KindFlag& operator|=(_InputArray::KindFlag& a, const _InputArray::KindFlag& b) {
    return a = a | b;
}
inline AccessFlag& operator^=(AccessFlag& a, const AccessFlag& b) { return a = a ^ b; }
inline _InputArray::KindFlag& operator^=(_InputArray::KindFlag& a, const _InputArray::KindFlag& b) {
    return a = a ^ b;
}

#define ZN_MAT_COMPOUND(OP, RIGHT)                                   \
    ZENV_EXPORTS Mat& operator OP(Mat& a, RIGHT b);                  \
    ZENV_EXPORTS const Mat& operator OP(const Mat& a, RIGHT b);
ZN_MAT_COMPOUND(+=, const MatExpr&)
ZN_MAT_COMPOUND(+=, const Mat&)
ZN_MAT_COMPOUND(+=, const Scalar&)
ZN_MAT_COMPOUND(-=, const MatExpr&)
ZN_MAT_COMPOUND(-=, const Mat&)
ZN_MAT_COMPOUND(-=, const Scalar&)
ZN_MAT_COMPOUND(*=, const MatExpr&)
ZN_MAT_COMPOUND(*=, const Mat&)
ZN_MAT_COMPOUND(*=, const double&)
ZN_MAT_COMPOUND(/=, const MatExpr&)
ZN_MAT_COMPOUND(/=, const Mat&)
ZN_MAT_COMPOUND(/=, const double&)
ZN_MAT_COMPOUND(&=, const Mat&)
ZN_MAT_COMPOUND(&=, const Scalar&)
ZN_MAT_COMPOUND(|=, const Mat&)
ZN_MAT_COMPOUND(|=, const Scalar&)
ZN_MAT_COMPOUND(^=, const Mat&)
ZN_MAT_COMPOUND(^=, const Scalar&)
#undef ZN_MAT_COMPOUND

// Writes the elements as text: one line per row, "[" before the first and
// "]" after the last, elements separated by ", " (channels of one element
// too) and rows by ";\n"; integers in decimal, floating values as the
// shortest text that reads back exactly. A header of more than two
// dimensions or without elements writes "[]".
ZENV_EXPORTS std::ostream& operator<<(std::ostream& out, const Mat& m);

}  // namespace zenv
