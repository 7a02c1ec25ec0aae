#pragma once

// The vision library's core constants, for C++ code: element types, limits,
// hardware layer, header masks and the flags of the whole-array operations.
// (The binding reads each of the headers below on its own, in declaration
// order.)

#include "zenv/core/base_defs.h"
#include "zenv/core/hal_defs.h"
#include "zenv/core/array_defs.h"
#include "zenv/core/kmeans_defs.h"

// Element-type arithmetic over the constants above.
#define ZN_MAT_DEPTH(flags) ((flags) & ZN_MAT_DEPTH_MASK)
#define ZN_MAKETYPE(depth, cn) (ZN_MAT_DEPTH(depth) + (((cn) - 1) << ZN_CN_SHIFT))
#define ZN_MAT_CN(flags) ((((flags) & ZN_MAT_CN_MASK) >> ZN_CN_SHIFT) + 1)
#define ZN_MAT_TYPE(flags) ((flags) & ZN_MAT_TYPE_MASK)
#define ZN_ELEM_SIZE1(type) ((0x28442211 >> ZN_MAT_DEPTH(type) * 4) & 15)
#define ZN_ELEM_SIZE(type) (ZN_MAT_CN(type) * ZN_ELEM_SIZE1(type))
