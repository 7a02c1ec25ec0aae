#pragma once

// The sampling engine of the geometric transforms: inverse mapping of every
// destination pixel to a source position, taps per interpolation method,
// borders per tap. Rules in docs/ARCHITECTURE.md, "Geometric image
// transforms".

#include <cstdint>
#include <functional>

#include "zenv/core/mat.h"

namespace zenv {
namespace detail {

// Fills sx[0, n) and sy[0, n) with the source positions of destination row
// y, columns 0 … n − 1; a pixel that maps nowhere gets NaN.
using PositionRow = std::function<void(int y, int n, double* sx, double* sy)>;

// True for a non-empty 2-D source of depth 8U, 16U, 16S, 32F or 64F with 1
// to 4 channels.
bool sampling_source_ok(const Mat& src);

// Raises ArgumentsError (ValueError) when a size of width x height asks for
// more than 2^26 pixels; `what` names the argument.
void check_raster_size(std::int64_t width, std::int64_t height, const char* what, const char* func);

// dst (width x height, src's type) from src through `rows`. False for an
// unknown method or border mode (the destination untouched). The border
// mode may carry kBorderIsolated. dst may be src.
bool sample_image(const Mat& src, Mat& dst, int width, int height, const PositionRow& rows, int method,
                  int border_mode, const Scalar& value);

// Rows that are each a line of their own: row y samples (lines[4y] +
// x lines[4y + 2], lines[4y + 1] + x lines[4y + 3]), x < width, bilinear,
// through the affine rows' kernels. With float_out, 8U and 16U sources give
// 32F pixels (the same as sampling the source converted first).
bool sample_lines(const Mat& src, Mat& dst, int width, int height, const double* lines, int border_mode,
                  bool float_out);

// The same for positions that are an affine map of (x, y): sx = m[0] x +
// m[1] y + m[2], sy = m[3] x + m[4] y + m[5].
bool sample_affine(const Mat& src, Mat& dst, int width, int height, const double m[6], int method,
                   int border_mode, const Scalar& value);

// sample_affine for an 8U or 16U source into 32F pixels (bilinear):
// the same pixels as sampling the source converted to 32F first.
bool sample_affine_as_float(const Mat& src, Mat& dst, int width, int height, const double m[6], int method,
                            int border_mode, const Scalar& value);

// The bilinear patch (width x height) of an affine map of the image, in
// `depth`, the image's own edges replicated (kBorderReplicate |
// kBorderIsolated). An image of another depth converts only the part of it
// that the taps reach first, so the values are those of the converted image.
void sample_patch(const Mat& image, int width, int height, const double m[6], int depth, Mat& patch);

// Separable resampling to width x height, edges replicated, reading the
// source alone; the footprint rule of resize. False for an unknown method.
// A height kept rescales each row alone; without rows_alone such a resize
// takes the two-axis path (the same pixels).
bool resample(const Mat& src, Mat& dst, int width, int height, int method, bool rows_alone = true);

}  // namespace detail
}  // namespace zenv
