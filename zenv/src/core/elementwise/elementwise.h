#pragma once

// The library's element-wise engine: one operation applied element by element
// to one or two arrays (or an array and a scalar), written into a destination
// under an optional mask. The arithmetic, mathematical, extreme, bitwise and
// comparison functions of zenv/core/arithm.h and the matrix expressions'
// absolute values run through it; the reductions (sums, means, extremes) walk
// the same depth list in statistics.cpp.
//
// Shape of the engine:
//  - one depth list (ZN_ELEMENT_DEPTHS) from which the per-depth kernels are
//    instantiated;
//  - same-depth operands without a mask take the fast kernels: loops over
//    runs of consecutive elements that the compiler vectorises;
//  - everything else (mixed depths, an output depth of its own, scalars,
//    masks, 16F) takes the general road: each run converted to double,
//    combined, saturated into the destination's depth;
//  - runs come from detail::walk, in stripes on the thread pool that depend
//    only on the shape, so results never depend on the thread count.
// Semantics are those of zenv/core/arithm.h.

#include <vector>

#include "zenv/core/array.h"

// The depths the engine instantiates its kernels for: code, element type.
#define ZN_ELEMENT_DEPTHS(X) \
    X(0, uchar)              \
    X(1, signed char)        \
    X(2, ushort)             \
    X(3, short)              \
    X(4, int)                \
    X(5, float)              \
    X(6, double)

namespace zenv {
namespace detail {

enum class ElemOp {
    kAdd,              // a + b
    kSubtract,         // a - b
    kReverseSubtract,  // b - a (a scalar minus an array)
    kMultiply,         // a * b * scale
    kDivide,           // a * scale / b
    kReciprocal,       // scale / b
    kAnd,              // bytes of a & b
    kOr,               // bytes of a | b
    kXor,              // bytes of a ^ b
    kNot,              // bytes of ~a (unary)
    kAbs,              // |a| (unary)
    kAbsDiff,          // |a - b|
    kWeighted,         // a * scale + b * beta + gamma
    kSqrt,             // sqrt(a) (unary)
    kExp,              // exp(a) (unary)
    kLog,              // log(a) (unary)
    kPow,              // a to the power scale (unary)
    kMin,              // the smaller of a and b
    kMax,              // the larger of a and b
    kCmpEQ,            // 255 where a == b, else 0 (8U); likewise:
    kCmpNE,            //   a != b
    kCmpLT,            //   a < b
    kCmpLE,            //   a <= b
    kCmpGT,            //   a > b
    kCmpGE,            //   a >= b
};

// dst = op(src1, src2) (src2 is ignored by the unary operations), under mask
// when it is not empty, with the output depth of dtype (-1: the operands';
// comparisons always give 8U). Comparisons and extremes compare the values
// (NaN compares unequal to everything).
// func names the caller in the errors; beta and gamma serve kWeighted.
void elementwise(ElemOp op, InputArray src1, InputArray src2, OutputArray dst, InputArray mask, int dtype,
                 double scale, const char* func, double beta = 0.0, double gamma = 0.0);

// Per-channel values of a scalar operand x (a small matrix whose shape differs
// from `other`'s, as the engine takes it), or false when x is no scalar next
// to `other`. One value stands for every channel; with more, channels beyond
// them take 0.
bool scalar_operand(const Mat& x, const Mat& other, std::vector<double>& values);

}  // namespace detail
}  // namespace zenv
