#pragma once

// Geometry of the vision library on the geometry library's shapes: a line
// clipped to the extent of a point set, and the crossings of arcs and
// circles with curves and lines. Computed in double, results rounded once
// to float.

#include <vector>

#include "lumenfold/geometry/shapes.h"
#include "zenv/core/exports.h"

namespace zenv {

// The segment of `line` between the projections of the points that lie
// farthest apart along it. False, with `segment` unchanged, when there are
// no points or the line has a = b = 0.
ZENV_EXPORTS bool clip_line_to_segment(const lumenfold::geometry::Line2f &line,
                                       const lumenfold::geometry::MultiPoint2f &points,
                                       lumenfold::geometry::Segment2f &segment);
ZENV_EXPORTS bool clip_line_to_segment(const lumenfold::geometry::Line2f &line,
                                       const std::vector<lumenfold::geometry::Point2f> &points,
                                       lumenfold::geometry::Segment2f &segment);

// The points where an arc or circle meets an arc, circle, segment, line or
// ray (either order), into `points` (replaced). True when the pair is one
// of these; otherwise false with `points` cleared. Two equal circles, or
// arcs of one circle, share no isolated point: none is written.
ZENV_EXPORTS bool inter_between_arcs(const lumenfold::geometry::IGeometry &a,
                                     const lumenfold::geometry::IGeometry &b,
                                     lumenfold::geometry::MultiPoint2f &points);

}  // namespace zenv
