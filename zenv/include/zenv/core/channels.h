#pragma once

// Building matrices from channels and taking them apart.

#include <cstddef>
#include <vector>

#include "zenv/core/exports.h"
#include "zenv/core/mat.h"

namespace zenv {

// The channels of the given matrices in order. The two vector forms take the
// arrays of the pointer forms.
//
// dst (mv's extents and depth, their channels together) = the matrices of mv
// side by side in the channel dimension.
ZENV_EXPORTS void merge(const std::vector<Mat>& mv, Mat& dst);
// mv = one single-channel matrix per channel of src.
ZENV_EXPORTS void split(const Mat& src, std::vector<Mat>& mv);

// Copies channels between sets of matrices of one extent and depth. The
// channels of src[0 .. nsrcs) are numbered one after the other, and so are
// those of dst[0 .. ndsts); pair i of from_to (2 ints) copies source channel
// from_to[2i] into destination channel from_to[2i + 1], a negative source
// filling zero. npairs counts pairs. Destinations must exist already.
ZENV_EXPORTS void mix_channels(const Mat* src, size_t nsrcs, Mat* dst, size_t ndsts, const int* from_to,
                               size_t npairs);
// The same over vectors; from_to holds the pairs one after the other.
ZENV_EXPORTS void mix_channels(const std::vector<Mat>& src, std::vector<Mat>& dst, const std::vector<int>& from_to);

// dst (one channel) = channel coi of src.
ZENV_EXPORTS void extract_channel(const Mat& src, Mat& dst, int coi);
// Channel coi of dst (existing, src's extents and depth) = src (one channel).
ZENV_EXPORTS void insert_channel(const Mat& src, Mat& dst, int coi);

}  // namespace zenv
