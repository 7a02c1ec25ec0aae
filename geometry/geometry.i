/* The geometry library's interface, in declaration order: the base and its
   identifiers, the constants no class scopes, then the shape families. Pairs
   precede the segments that derive from them. */
%include "module/inplace.i"
%include "geometry/number_members.i"

%include "geometry/base.i"
%include "geometry/constants.i"
%include "geometry/angles.i"
%include "geometry/sizes.i"
%include "geometry/points.i"
%include "geometry/vectors.i"
%include "geometry/pairs.i"
/* slot: segments and rays */
/* slot: lines */
/* slot: rectangles */
/* slot: rotated rectangles */
/* slot: circles and ellipses */
/* slot: arcs */
/* slot: point sequences */
/* slot: polygons and multi-geometries */
/* slot: relations */
/* slot: measures and constructions */
/* slot: set operations and editing */
/* slot: conversions and transforms; the point arithmetic functions stand
   together with Point2i_minus_point2f */
%include "geometry/point_arithmetic.i"
