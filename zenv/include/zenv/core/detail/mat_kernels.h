#pragma once

// The element kernels behind the Mat members that copy, convert, fill,
// transpose and multiply, for the library's own callers (the array adapters,
// the matrix expressions). C++ only; not part of the bound interface.
//
// Every kernel first checks each header against its storage (check_storage):
// a header whose elements reach outside the record it holds is refused with
// ArgumentsError, so that raw field edits never make a kernel touch bytes it
// does not own. Kernels run row stripes on the library's thread pool; the
// stripes depend on the shape only, so results never depend on the thread
// count. Arrays of more than two dimensions are handled as their planes.
//
// Numbers (the vision library's rule): a value converted to an integer depth
// is rounded half to even and clamped to the depth's range, NaN giving 0;
// to 32F it is rounded once from double; to 16F through the float16_t
// conversion of the float value.

#include <cstddef>

#include "zenv/core/exports.h"
#include "zenv/core/mat.h"

namespace zenv {
namespace detail {

// Raises ArgumentsError (naming func) unless every element of m lies inside
// the storage m holds: its record, or datastart..datalimit for a header
// without one. An empty header passes.
ZENV_EXPORTS void check_storage(const Mat& m, const char* func);

// dst gets src's shape and type (create) and then its elements. Where dst
// already shares bytes with src, dst gets fresh storage first.
ZENV_EXPORTS void copy_mat(const Mat& src, Mat& dst);

// Copies the elements of src whose mask element is non-zero into dst. The
// mask is 8U with one channel (one value per element) or src's channel count
// (one per channel value), of src's shape. dst is created with src's shape and
// type if it has another; fresh elements outside the mask are set to zero.
ZENV_EXPORTS void copy_masked(const Mat& src, Mat& dst, const Mat& mask);

// dst (created with src's shape, channel count and depth ddepth; ddepth < 0
// keeps src's depth) = saturate(src * alpha + beta), computed in double.
ZENV_EXPORTS void convert_scale(const Mat& src, Mat& dst, int ddepth, double alpha = 1.0, double beta = 0.0);

// Sets every element of dst (where a non-empty mask is non-zero; mask as for
// copy_masked) to value, channel k taking value[k] (k < 4, further channels
// 0), each saturated to dst's depth.
ZENV_EXPORTS void fill(Mat& dst, const Scalar& value, const Mat& mask = Mat());

// Sets element (i, i) of a two-dimensional dst to value (channel k value[k])
// and every other element to zero.
ZENV_EXPORTS void fill_identity(Mat& dst, const Scalar& value);

// dst (cols x rows, src's type) = the transpose of a two-dimensional src.
ZENV_EXPORTS void transpose(const Mat& src, Mat& dst);

}  // namespace detail
}  // namespace zenv
