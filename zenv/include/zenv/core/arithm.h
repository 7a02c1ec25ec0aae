#pragma once

// Element-wise arithmetic and bitwise operations on arrays.
//
// Operands are arrays of one shape and channel count, or one of them a scalar:
// a small matrix of 1 x 1, 1 x cn, cn x 1 or (for up to four channels) 4 x 1
// values whose shape differs from the other operand's, applied per channel
// (one value stands for every channel; with more, channels beyond them take
// 0). The destination is created
// with the operands' shape and channel count and the depth of `dtype` (-1:
// the operands' depth, which then must agree). With a mask (8U, one channel or
// the operands' channel count, of their shape) only the elements where it is
// not zero are written; a destination created afresh is zeroed first.
//
// Numbers: integer results round half to even and saturate to the depth (NaN
// gives 0); a quotient by a zero element is 0 on integer depths and follows
// IEEE 754 on floating depths. Bitwise operations work on the bytes of the
// elements (a scalar is first saturated to the depth). Refusals raise
// exceptions::ArgumentsError.

#include "core/utility"
#include "zenv/core/array.h"
#include "zenv/core/exports.h"

namespace zenv {

// dst = src1 + src2.
ZENV_EXPORTS void add(InputArray src1, InputArray src2, OutputArray dst, InputArray mask = no_array(),
                      int dtype = -1);
// dst = src1 - src2.
ZENV_EXPORTS void subtract(InputArray src1, InputArray src2, OutputArray dst, InputArray mask = no_array(),
                           int dtype = -1);
// dst = scale * src1 * src2, element by element.
ZENV_EXPORTS void multiply(InputArray src1, InputArray src2, OutputArray dst, double scale = 1, int dtype = -1);
// dst = scale * src1 / src2, element by element.
ZENV_EXPORTS void divide(InputArray src1, InputArray src2, OutputArray dst, double scale = 1, int dtype = -1);
// dst = scale / src2, element by element.
ZENV_EXPORTS void divide(double scale, InputArray src2, OutputArray dst, int dtype = -1);

ZENV_EXPORTS void bitwise_and(InputArray src1, InputArray src2, OutputArray dst, InputArray mask = no_array());
ZENV_EXPORTS void bitwise_or(InputArray src1, InputArray src2, OutputArray dst, InputArray mask = no_array());
ZENV_EXPORTS void bitwise_xor(InputArray src1, InputArray src2, OutputArray dst, InputArray mask = no_array());
ZENV_EXPORTS void bitwise_not(InputArray src, OutputArray dst, InputArray mask = no_array());

}  // namespace zenv
