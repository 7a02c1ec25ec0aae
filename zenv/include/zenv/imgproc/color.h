#pragma once

// Colour conversion and demosaicing.
//
// Codes name the source layout, then the destination's: BGR and RGB name the
// order of the colour channels, A an alpha channel last. Sources are
// non-empty 2-D matrices; depths 8U, 16U and 32F (colour values 0 … 255,
// 0 … 65535, 0 … 1), except where a family says otherwise. The destination
// is created with the result's size and type (a source that is also the
// destination is read first). The formulas, scales and layouts of every
// family stand in docs/ARCHITECTURE.md, "Colour conversion". A code that
// names no conversion, a source of the wrong depth, channel count or shape,
// and a dst_cn the code cannot give raise exceptions::ArgumentsError.

#include "zenv/core/exports.h"
#include "zenv/core/mat.h"
#include "zenv/core/types.h"
#include "zenv/imgproc/defs.h"

namespace zenv {

// Converts src by `code`. dst_cn: 0 for the code's own channel count; a code
// whose result is BGR or RGB also takes 3 or 4 (4 appends an alpha channel).
// alpha.val[0] is the value of an alpha channel the result gains and the
// source lacks; 0 stands for opaque (255, 65535 or 1.0).
ZENV_EXPORTS void cvt_color(const Mat& src, Mat& dst, ColorConversionCodes code, int dst_cn = 0,
                            Scalar alpha = Scalar());
// Rebuilds colour from a Bayer mosaic (one channel, 8U or 16U) by the
// method its code names: bilinear (kColorBayer..2BGR, ..2BGRA, ..2Gray),
// variable number of gradients (.._VNG) or edge-aware (.._EA). dst_cn as
// for cvt_color. Other codes raise exceptions::ArgumentsError.
ZENV_EXPORTS void demosaicing(const Mat& src, Mat& dst, ColorConversionCodes code, int dst_cn = 0);

}  // namespace zenv
