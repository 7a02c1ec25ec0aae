#pragma once

// Histograms: the Histogram record, histograms of images and of image
// sequences, equalization and specification (matching a distribution).
// Rules in docs/ARCHITECTURE.md, "Histograms".
//
// A record's bins are equal-width slices of [hist_min, hist_max): a value v
// falls in bin floor((v - hist_min) * bin_num / hist_range); values outside
// the range are not counted. bin_min, bin_max and bin_mid hold the smallest,
// the largest and the middle (rounded down) integer value of each bin.
// `total`, `mean` and `std_dev` (population) describe the counted values.
//
// The copy constructor, the copy assignment and the destructor are inline and
// exported entry points of every binary that compiles them.

#include <vector>

#include "zenv/core/exports.h"
#include "zenv/core/mat.h"

namespace zenv {

class ZENV_EXPORTS Histogram {
public:
    // An empty record: no bins, every number 0, empty vectors.
    Histogram();
    Histogram(const Histogram &other);
    Histogram &operator=(const Histogram &other);
    virtual ~Histogram();

    // Sets up bin_num equal-width bins over [hist_min, hist_max): the three
    // settings, hist_range, the bin vectors, counts and statistics zeroed.
    // Raises ArgumentsError unless 1 <= bin_num <= hist_max - hist_min, the
    // range fits an int and bin_num is at most 2^26.
    void init(int bin_num, int hist_min, int hist_max);

    int bin_num;
    int hist_min;
    int hist_max;
    int hist_range;
    double mean;
    double std_dev;
    int total;
    std::vector<int> bin_min;
    std::vector<int> bin_max;
    std::vector<int> bin_mid;
    std::vector<int> bin_count;
};

// The histogram of the single-channel images of srcs (8U, 16U, 16S or 32F, all
// of one size) in bin_num bins over [hist_min, hist_max), counting the pixels
// where a non-empty mask (8U, one channel, the images' size) is non-zero.
// With accumulate the counts and statistics are added to those of hist, which
// must have the same three settings (or no bins yet). Raises ArgumentsError
// for refused input; hist is changed only on success.
ZENV_EXPORTS void histogram(const std::vector<Mat> &srcs, Histogram &hist, int bin_num, int hist_min,
                            int hist_max, const Mat &mask = Mat(), bool accumulate = false);
// Channel k of src (8U, 16U, 16S or 32F, 1 to 3 channels) into record k. A
// record with bin_num > 0 keeps its three settings; any other gets the
// depth's whole range in unit bins (8U 0 ... 256, 16U 0 ... 65536, 16S
// -32768 ... 32768; refused for 32F). Records beyond the channel count are
// left as they are.
ZENV_EXPORTS void histogram(const Mat &src, Histogram &hist0, Histogram &hist1, Histogram &hist2,
                            const Mat &mask = Mat());

// Equalization of each channel of an 8U or 16U image: v maps to
// round((cdf(v) - cdf(lowest)) / (n - cdf(lowest)) * top), cdf counted over
// the pixels a non-empty mask selects (n of them), applied to every pixel;
// a channel of one value is kept. False for refused input.
ZENV_EXPORTS bool histogram_equalization(const Mat &src, Mat &dst, const Mat &mask = Mat());

// Specification: each channel's distribution (over the mask's pixels) matched
// to the record's bins (bin k standing for bin_mid[k]) ...
ZENV_EXPORTS bool histogram_specification(const Mat &src, Mat &dst, Histogram &hist, const Mat &mask = Mat());
// ... or to the distribution of the same channel of a reference image of the
// same depth (or of its single channel). A value maps to the smallest target
// whose cumulative share reaches the value's own. False for refused input.
ZENV_EXPORTS bool histogram_specification(const Mat &src, Mat &dst, const Mat &reference, const Mat &mask = Mat());

#ifndef SWIG

__attribute__((used)) inline Histogram::Histogram(const Histogram &other)
    : bin_num(other.bin_num),
      hist_min(other.hist_min),
      hist_max(other.hist_max),
      hist_range(other.hist_range),
      mean(other.mean),
      std_dev(other.std_dev),
      total(other.total),
      bin_min(other.bin_min),
      bin_max(other.bin_max),
      bin_mid(other.bin_mid),
      bin_count(other.bin_count) {}

__attribute__((used)) inline Histogram &Histogram::operator=(const Histogram &other) {
    bin_num = other.bin_num;
    hist_min = other.hist_min;
    hist_max = other.hist_max;
    hist_range = other.hist_range;
    mean = other.mean;
    std_dev = other.std_dev;
    total = other.total;
    bin_min = other.bin_min;
    bin_max = other.bin_max;
    bin_mid = other.bin_mid;
    bin_count = other.bin_count;
    return *this;
}

// Members are released in reverse order: bin_count, bin_mid, bin_max, bin_min.
__attribute__((used)) inline Histogram::~Histogram() {}

#endif  // SWIG

}  // namespace zenv
