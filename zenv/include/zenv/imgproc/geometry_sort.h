#pragma once

// Ordering of polygon and point sets (for reading results of blob and shape
// searches row by row or column by column). Each member gets a key point:
// a polygon by `feature` (the centroid of its outer ring, its lowest-first
// or highest-last vertex, or its box's centre or a corner), a point itself.
// `axis` 0 orders rows (y first, then x), 1 columns (x first, then y); keys
// whose first coordinates lie closer than `tolerance` to their neighbour
// form one row or column, ordered by the second coordinate. The flags
// reverse the first and the second order. The order is stable and the
// destination receives every member (it may be the source). Another feature
// or axis value raises std::invalid_argument; the result is always true.

#include "lumenfold/geometry/shapes.h"
#include "zenv/core/exports.h"
#include "zenv/imgproc/layout_defs.h"

namespace zenv {

typedef GeometrySortType MultipolygonSortFeat;

ZENV_EXPORTS bool sort_geometry(const lumenfold::geometry::MultiPolygon2f &source,
                                lumenfold::geometry::MultiPolygon2f &destination, MultipolygonSortFeat feature,
                                int axis, bool reverse_primary = false, bool reverse_secondary = false,
                                double tolerance = 15.0);
ZENV_EXPORTS bool sort_geometry(const lumenfold::geometry::MultiPolygon2i &source,
                                lumenfold::geometry::MultiPolygon2i &destination, MultipolygonSortFeat feature,
                                int axis, bool reverse_primary = false, bool reverse_secondary = false,
                                double tolerance = 15.0);
ZENV_EXPORTS bool sort_geometry(const lumenfold::geometry::MultiPoint2f &source,
                                lumenfold::geometry::MultiPoint2f &destination, int axis,
                                bool reverse_primary = false, bool reverse_secondary = false,
                                double tolerance = 15.0);
ZENV_EXPORTS bool sort_geometry(const lumenfold::geometry::MultiPoint2i &source,
                                lumenfold::geometry::MultiPoint2i &destination, int axis,
                                bool reverse_primary = false, bool reverse_secondary = false,
                                double tolerance = 15.0);

}  // namespace zenv
