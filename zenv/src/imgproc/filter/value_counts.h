#pragma once

// Value counts of integer images, shared by the histograms and the
// thresholds that read a histogram.

#include <cstdint>
#include <vector>

#include "zenv/core/mat.h"

namespace zenv {
namespace filter {

// Counts of every value of each channel of an 8U, 16U or 16S image, channel
// after channel (256 counters per channel for 8U, 65536 for 16-bit depths,
// 16S indexed by value + 32768), over the pixels where a non-empty mask (8U,
// one channel, the image's size; not checked here) is non-zero. Each stripe
// of rows counts into tables of its own, added into the result under a lock:
// integer sums, the same with any thread count.
std::vector<std::int64_t> value_counts(const Mat& img, const Mat& mask);

}  // namespace filter
}  // namespace zenv
