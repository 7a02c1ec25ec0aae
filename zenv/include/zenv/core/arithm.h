#pragma once

// Element-wise operations on arrays: arithmetic, mathematical functions,
// minimum and maximum, bitwise operations, comparisons and range checks.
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
// Numbers: integer sums, differences and absolute differences are exact, then
// saturated; every other result is computed as if in double and rounded once
// (half to even), saturating to the depth (NaN gives 0); a quotient by a zero
// element is 0 on integer depths and follows IEEE 754 on floating depths.
// Bitwise operations work on the bytes of the elements (a scalar is first
// saturated to the depth). Refusals (mismatched operands, a mixed pair of
// depths without `dtype`, an unknown comparison kind, a depth an operation
// does not take) raise exceptions::ArgumentsError.
//
// Each name that the standard library also uses for numbers (sqrt, pow, exp,
// log, abs, min, max) keeps the standard functions visible beside the array
// forms.

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdlib>

#include "core/utility"
#include "lumenfold/geometry/point.h"
#include "zenv/core/array.h"
#include "zenv/core/array_defs.h"
#include "zenv/core/exports.h"
#include "zenv/core/float16.h"
#include "zenv/core/interface.h"
#include "zenv/core/mat_expr.h"
#include "zenv/core/types.h"

namespace zenv {

// ---- arithmetic of two arrays ---------------------------------------------------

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
// dst = src1 * alpha + src2 * beta + gamma (dtype -1: the sources' depth).
ZENV_EXPORTS void add_weighted(const Mat& src1, double alpha, const Mat& src2, double beta, double gamma, Mat& dst,
                               int dtype = -1);
// dst = src1 * alpha + src2.
ZENV_EXPORTS void scale_add(const Mat& src1, double alpha, const Mat& src2, Mat& dst);
// dst = |src1 - src2|.
ZENV_EXPORTS void absdiff(InputArray src1, InputArray src2, OutputArray dst);

// ---- mathematical functions (sqrt, exp and log on 32F and 64F; pow on every
// depth, exact for integral exponents on integer depths) --------------------------

using std::sqrt;
ZENV_EXPORTS void sqrt(const Mat& src, Mat& dst);
using std::pow;
ZENV_EXPORTS void pow(const Mat& src, double power, Mat& dst);
using std::exp;
ZENV_EXPORTS void exp(const Mat& src, Mat& dst);
using std::log;
ZENV_EXPORTS void log(const Mat& src, Mat& dst);

// Absolute values of single numbers at full int width (-128 gives 128).
inline int abs(schar x) { return x < 0 ? -static_cast<int>(x) : static_cast<int>(x); }
inline int abs(short x) { return x < 0 ? -static_cast<int>(x) : static_cast<int>(x); }
inline uchar abs(uchar x) { return x; }
inline ushort abs(ushort x) { return x; }
inline unsigned abs(unsigned x) { return x; }
inline uint64 abs(uint64 x) { return x; }
using std::abs;
// The expression |m| (|e|), computed at once.
ZENV_EXPORTS MatExpr abs(const Mat& m);
ZENV_EXPORTS MatExpr abs(const MatExpr& e);

// ---- minimum and maximum --------------------------------------------------------

using std::min;
ZENV_EXPORTS MatExpr min(const Mat& a, const Mat& b);
ZENV_EXPORTS MatExpr min(const Mat& a, double s);
ZENV_EXPORTS MatExpr min(double s, const Mat& a);
ZENV_EXPORTS void min(InputArray src1, InputArray src2, OutputArray dst);
ZENV_EXPORTS void min(const Mat& src1, const Mat& src2, Mat& dst);
using std::max;
ZENV_EXPORTS MatExpr max(const Mat& a, const Mat& b);
ZENV_EXPORTS MatExpr max(const Mat& a, double s);
ZENV_EXPORTS MatExpr max(double s, const Mat& a);
ZENV_EXPORTS void max(InputArray src1, InputArray src2, OutputArray dst);
ZENV_EXPORTS void max(const Mat& src1, const Mat& src2, Mat& dst);

// ---- bitwise operations -----------------------------------------------------------

ZENV_EXPORTS void bitwise_and(InputArray src1, InputArray src2, OutputArray dst, InputArray mask = no_array());
ZENV_EXPORTS void bitwise_or(InputArray src1, InputArray src2, OutputArray dst, InputArray mask = no_array());
ZENV_EXPORTS void bitwise_xor(InputArray src1, InputArray src2, OutputArray dst, InputArray mask = no_array());
ZENV_EXPORTS void bitwise_not(InputArray src, OutputArray dst, InputArray mask = no_array());

// ---- comparisons and range checks ------------------------------------------------

// dst (8U, the operands' channels) = 255 per channel where src1 cmpop src2
// holds, else 0; NaN compares unequal to everything.
ZENV_EXPORTS void compare(InputArray src1, InputArray src2, OutputArray dst, CmpTypes cmpop);
// dst (8UC1) = 255 where every channel of src lies in [lowerb, upperb] (arrays
// of src's shape or scalars), else 0.
ZENV_EXPORTS void in_range(InputArray src, InputArray lowerb, InputArray upperb, OutputArray dst);
// True when every value is finite and min_val <= value < max_val. Otherwise
// pos (when given) gets (column, row) of the first failing element in
// row-major order, and a check that is not quiet raises ArgumentsError; on
// success pos gets (-1, -1).
ZENV_EXPORTS bool check_range(const Mat& a, bool quiet = true, Point* pos = 0, double min_val = -DBL_MAX,
                              double max_val = DBL_MAX);
ZENV_EXPORTS bool check_range(const Mat& a, bool quiet, lumenfold::geometry::Point2i& pos, double min_val = -DBL_MAX,
                              double max_val = DBL_MAX);
// Replaces every NaN of a 16F, 32F or 64F array by val; integer arrays stay as
// they are.
ZENV_EXPORTS void patch_nans(Mat& a, double val = 0);

}  // namespace zenv
