#pragma once

// Distortion grids and the grid-based distortion of images, points, polygons
// and regions. Rules in docs/architecture/calib3d.md, "Distortion grids".
//
// get_distortion_grids(size, grid1, grid2, strength, seed, n, type): grid1
// becomes the regular n x n lattice over the image, point (i, j) at
// (i (w - 1) / (n - 1), j (h - 1) / (n - 1)), listed row by row (j outer);
// grid2 the same lattice distorted: kDistortionGrid moves every point by
// (dx, dy) drawn uniformly from [-s, s] by RNG(seed), kDistortionStretch
// scales the lattice about the image centre by 1 + ax along x and 1 + ay
// along y, ax and ay drawn from [-s, s] / (half the diagonal) by RNG(seed).
// s is strength in pixels, 2 % of the image diagonal for a negative
// strength, and never more than 0.45 of the smaller lattice step; where a
// cell of grid2 would not stay convex (a corner turning less than an eighth
// of the lattice cell's), the moves of its corners are halved until it
// does. False (the grids untouched) for an empty size, n < 2, a non-finite
// strength or an unknown type; an n whose lattice asks for more than 2^26
// points raises ValueError.
//
// The distortion functions carry their first argument through the mapping
// f from grid1 to grid2 and write the result into the second. Two grids of
// k x k points (k >= 2) of which one is a mesh (every cell a convex
// quadrilateral of the grid's turn, overlapping no other) map cell by cell:
// f takes a point's bilinear coordinates in its cell of grid1 to the same
// cell of grid2, through the cells convex in both grids and overlapping no
// other; elsewhere (beyond grid1's cells, where a cell folds or lies over
// another) and for coordinates that are not finite nothing maps, so f and
// the mapping from grid2 to grid1 are each other's inverses. Other grids of
// equal length (3 to 1024 points, not all on a line) map by the thin-plate
// spline through the pairs. image_distortion samples the source at f's
// inverse (the mapping from grid2 to grid1; the spline fitted from grid2 to
// grid1), bilinear, 0 outside and where nothing maps, into an image of the
// source's size and type; points, polygons (outer ring and holes) and
// regions map vertex by vertex. The inputs are read whole before the output
// is written, so one object may be both. False (the output untouched) for
// grids that give no mapping, an unknown type, a point or vertex that maps
// nowhere, or an image the sampling does not take (empty, more than 4
// channels, an 8S or 32S depth).

#include "lumenfold/geometry/point.h"
#include "lumenfold/geometry/point_sequence.h"
#include "lumenfold/geometry/polygon.h"
#include "zenv/core/exports.h"
#include "zenv/core/mat.h"
#include "zenv/core/types.h"
#include "zenv/imgproc/defs.h"

namespace zenv {

ZENV_EXPORTS bool get_distortion_grids(const Size &size, lumenfold::geometry::MultiPoint2f &grid1,
                                       lumenfold::geometry::MultiPoint2f &grid2, float strength = -1.0f,
                                       unsigned int seed = 1, int n = 5, DistortionTypes type = kDistortionGrid);

ZENV_EXPORTS bool image_distortion(const Mat &src, Mat &dst, const lumenfold::geometry::MultiPoint2f &grid1,
                                   const lumenfold::geometry::MultiPoint2f &grid2,
                                   DistortionTypes type = kDistortionGrid);

ZENV_EXPORTS bool point_distortion(const lumenfold::geometry::Point2f &src, lumenfold::geometry::Point2f &dst,
                                   const lumenfold::geometry::MultiPoint2f &grid1,
                                   const lumenfold::geometry::MultiPoint2f &grid2,
                                   DistortionTypes type = kDistortionGrid);

ZENV_EXPORTS bool polygon_distortion(const lumenfold::geometry::Polygon2f &src, lumenfold::geometry::Polygon2f &dst,
                                     const lumenfold::geometry::MultiPoint2f &grid1,
                                     const lumenfold::geometry::MultiPoint2f &grid2,
                                     DistortionTypes type = kDistortionGrid);

ZENV_EXPORTS bool region_distortion(const lumenfold::geometry::MultiPolygon2f &src,
                                    lumenfold::geometry::MultiPolygon2f &dst,
                                    const lumenfold::geometry::MultiPoint2f &grid1,
                                    const lumenfold::geometry::MultiPoint2f &grid2,
                                    DistortionTypes type = kDistortionGrid);

}  // namespace zenv
