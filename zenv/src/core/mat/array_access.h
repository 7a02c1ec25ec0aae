#pragma once

// What the library's members and kernels reach through an adapter: the
// matrices behind kMat and kStdVectorMat adapters. Private to the library.

#include <functional>
#include <vector>

#include "zenv/core/array.h"
#include "zenv/core/mat.h"

namespace zenv {
namespace detail {

// The Mat an adapter refers to: its own for kMat (index -1), element i of the
// list for kStdVectorMat (i >= 0); null for the other kinds and for a list
// without an index. A bad index or a null target raises ArgumentsError
// naming func.
Mat* mat_of(const _InputArray& a, int i, const char* func);

// The list behind a kStdVectorMat adapter (ArgumentsError when null).
std::vector<Mat>& mats_of(const _InputArray& a, const char* func);

// Called before the library changes a list's storage (resizes, clears or
// refills it), so that whoever lends its elements can settle them first.
void before_list_write(std::vector<Mat>& v);

// The one road of copies and conversions into the array behind an output
// adapter (Mat::copy_to, Mat::convert_to, _InputArray::copy_to,
// _OutputArray::assign and move). write(out) computes the result of type
// rtype and src's extents into out by the kernels' own rules: a matrix of the
// result's extents and type is written in place (through a temporary where it
// overlaps the source), any other takes new storage, and under a mask
// (masked) new storage starts at zero. What the adapter asks first:
// - kMat without kFixedSize and kFixedType: write goes straight to the matrix;
// - kMat with either bit: the matrix is created as the result first, so the
//   bits refuse what they forbid before anything is written (new storage
//   under a mask starts at zero), and write then fills it in place;
// - kMatx: its fixed size and type are checked the same way, and write fills
//   a header over its elements (laid out as the result when it is a vector);
// - kStdBoolVector: the result is computed apart and element k becomes true
//   where any byte of the result's element k is non-zero; it takes no mask;
// - an absent array takes an empty result and refuses any other; any other
//   kind is refused (ArgumentsError naming func) before anything changes.
void write_output(const _OutputArray& dst, const Mat& src, int rtype, bool masked,
                  const std::function<void(Mat&)>& write, const char* func);

}  // namespace detail
}  // namespace zenv
