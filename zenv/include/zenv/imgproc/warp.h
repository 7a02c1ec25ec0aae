#pragma once

// Geometric image transforms: affine and perspective warps and the matrices
// that drive them, remapping, resizing, translation, rotation and shear.
//
// Every function samples by inverse mapping under the rules of
// docs/ARCHITECTURE.md, "Geometric image transforms": sources of depth 8U,
// 16U, 16S, 32F or 64F with 1 to 4 channels; a source, method or matrix the
// function cannot handle makes it return false with the destination left
// alone.

#include <vector>

#include "lumenfold/geometry/point.h"
#include "lumenfold/geometry/radian.h"
#include "zenv/core/array_defs.h"
#include "zenv/core/exports.h"
#include "zenv/core/mat.h"
#include "zenv/core/types.h"
#include "zenv/imgproc/defs.h"

namespace zenv {

// dst(x, y) = src(M⁻¹ · (x, y)), M a 2 x 3 (or 3 x 3 with last row 0 0 1)
// single-channel 32F or 64F matrix mapping source to destination. dsize with
// a side of 0 or less gives the source's size. False for a singular M.
ZENV_EXPORTS bool warp_affine(const Mat& src, Mat& dst, const Mat& M, Size dsize,
                              InterMethod flags = kInterLinear, BorderTypes border_mode = kBorderConstant,
                              const Scalar& border_value = Scalar());
// The same for a 3 x 3 projective M. Destination pixels whose source point
// lies behind the projection (w ≤ 0) are outside the source.
ZENV_EXPORTS bool warp_perspective(const Mat& src, Mat& dst, const Mat& M, Size dsize,
                                   InterMethod flags = kInterLinear, BorderTypes border_mode = kBorderConstant,
                                   const Scalar& border_value = Scalar());
// The 2 x 3 64F affine map taking src[i] to dst[i]: three pairs exactly, more
// by least squares. False for lists of different lengths, fewer than three
// pairs, or sources on one line.
ZENV_EXPORTS bool get_affine_mat(const std::vector<lumenfold::geometry::Point2f>& src,
                                 const std::vector<lumenfold::geometry::Point2f>& dst, Mat& M);
// The 2 x 3 64F rigid map of a pose change: the rotation by a2 − a1 about p1,
// then the translation taking p1 to p2.
ZENV_EXPORTS bool get_affine_mat(const lumenfold::geometry::Point2f& p1, const lumenfold::geometry::Radian& a1,
                                 const lumenfold::geometry::Point2f& p2, const lumenfold::geometry::Radian& a2,
                                 Mat& M);
// The 3 x 3 64F projective map taking src[i] to dst[i] (M(2, 2) = 1 where
// possible): four pairs exactly, more by the normalised direct linear
// transform. False for lists of different lengths, fewer than four pairs or
// a configuration that does not fix the map.
ZENV_EXPORTS bool get_perspective_mat(const std::vector<lumenfold::geometry::Point2f>& src,
                                      const std::vector<lumenfold::geometry::Point2f>& dst, Mat& M);
// The 2 x 3 64F map rotating by `angle` about `center` (a positive angle
// turns +x toward +y) and scaling by `scale` about it.
ZENV_EXPORTS Mat get_rotation_mat2d(const lumenfold::geometry::Point2f& center,
                                    const lumenfold::geometry::Radian& angle, double scale);

// dst(x, y) = src(map1(x, y)) for one 32FC2 map (map2 empty), or
// src(map1(x, y), map2(x, y)) for two 32FC1 maps of one size; dst takes the
// maps' size. False for other map types or sizes.
ZENV_EXPORTS bool remap(const Mat& src, Mat& dst, const Mat& map1, const Mat& map2,
                        InterMethod interpolation = kInterLinear, BorderTypes border_mode = kBorderConstant,
                        const Scalar& border_value = Scalar());
// Resamples src to dsize, or, when dsize has a side of 0 or less, to
// (round(src.cols · fx), round(src.rows · fy)) (ties away from zero). Pixel
// footprints are aligned: sx = (x + 0.5) · src.cols / dst.cols − 0.5. Edges
// replicate. False when the size comes out with a side below 1.
ZENV_EXPORTS bool resize(const Mat& src, Mat& dst, Size dsize, double fx = 0, double fy = 0,
                         InterMethod interpolation = kInterLinear);

// Shifts the content by (x_offset, y_offset). keep_size: the destination has
// the source's size and uncovered pixels take `value`; otherwise it grows by
// ceil(|offset|) on the side the content moves to, so nothing leaves it.
ZENV_EXPORTS bool translate(const Mat& src, Mat& dst, double x_offset, double y_offset,
                            InterMethod interpolation = kInterLinear, bool keep_size = true,
                            const Scalar& value = Scalar());
// Turns the content about the image centre ((cols − 1) / 2, (rows − 1) / 2)
// by `angle` (+x toward +y); quarter turns move pixels exactly. keep_size:
// the destination has the source's size; otherwise it is the bounding box of
// the turned image, centred on it. Uncovered pixels are 0.
ZENV_EXPORTS bool rotate(const Mat& src, Mat& dst, const lumenfold::geometry::Radian& angle,
                         InterMethod interpolation = kInterLinear, bool keep_size = true);
// Slants the content about the image centre: kShearHorizontal moves x by
// tan(angle) · (y − cy), kShearVertical moves y by tan(angle) · (x − cx).
// dsize with a side of 0 or less gives the bounding box of the slanted image;
// the content stays centred in the destination. Uncovered pixels are 0.
// False for an angle whose tangent is not finite or an unknown mode.
ZENV_EXPORTS bool shear(const Mat& src, Mat& dst, Size dsize, ShearMode shear_mode,
                        const lumenfold::geometry::Radian& angle, InterMethod interpolation = kInterLinear);

}  // namespace zenv
