#pragma once

// What the library's members and kernels reach through an adapter: the
// matrices behind kMat and kStdVectorMat adapters. Private to the library.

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

}  // namespace detail
}  // namespace zenv
