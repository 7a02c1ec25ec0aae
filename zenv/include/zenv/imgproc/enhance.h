#pragma once

// Contrast, gamma and illumination: point transforms and corrections of
// image values. The functions with a bool result return false, and leave the
// destination as it was, for an empty or unsupported source and refused
// settings; they never raise for them. Formulas in docs/ARCHITECTURE.md,
// "Contrast, gamma and illumination".

#include "zenv/core/exports.h"
#include "zenv/core/mat.h"
#include "zenv/core/types.h"

namespace zenv {

// Stretches the source values low ... high linearly onto the depth's full
// range (0 ... 1 for floating depths), saturated.
ZENV_EXPORTS bool contrast_enhance(const Mat& src, Mat& dst, double low, double high);
// dst = gain * range * (src / range)^gamma + offset, range the depth's largest
// value (1 for floating depths), saturated.
ZENV_EXPORTS bool gamma_transform(const Mat& src, Mat& dst, double gamma, double gain, double offset);
// dst = src + factor * (src - the mean over ksize around it), saturated.
ZENV_EXPORTS bool emphasize(const Mat& src, Mat& dst, const Size& ksize, float factor);
// Divides the source by its background, a Gaussian of sigma, and rescales
// to the background's mean.
ZENV_EXPORTS bool illumination_correction(const Mat& src, Mat& dst, double sigma);
// Divides the source by a reference image of the illumination and rescales
// to the reference's mean.
ZENV_EXPORTS bool illumination_correction(const Mat& src, Mat& dst, const Mat& reference);
// dst = src * mult + add, saturated to the source depth.
ZENV_EXPORTS void scale_image(const Mat& src, Mat& dst, double mult, double add);

}  // namespace zenv
