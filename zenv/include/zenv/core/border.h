#pragma once

// Border extrapolation: which index inside [0, len) a position p outside it
// reads from. One function serves every kernel that reads beyond an array's
// edge (copy_make_border, the filters), so all of them extrapolate alike:
//
//   replicate    aaaaaa|abcdefgh|hhhhhhh
//   reflect      fedcba|abcdefgh|hgfedcb
//   reflect-101  gfedcb|abcdefgh|gfedcba
//   wrap         cdefgh|abcdefgh|abcdefg
//   constant     iiiiii|abcdefgh|iiiiiii  (no source index: -1)
//
// This header includes nothing but the enumeration, so kernels can take it in
// without the array types.

#include "zenv/core/array_defs.h"
#include "zenv/core/exports.h"

namespace zenv {

// The source index for position p of a row of len elements: p itself inside
// [0, len), otherwise by the border mode's rule; -1 for kBorderConstant
// outside. The kBorderIsolated bit is ignored (it concerns regions, not one
// row). len < 1, kBorderTransparent and values that name no mode raise
// exceptions::ArgumentsError.
ZENV_EXPORTS int border_interpolate(int p, int len, BorderTypes border_type);

}  // namespace zenv
