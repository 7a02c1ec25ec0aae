/* Segment2f, Segment2i, Ray2f and Ray2i. A segment's end points are its
   pair base (the Point2fPair / Point2iPair entries, declared earlier, reach
   them through the registered base cast). */
%{
#include "lumenfold/geometry/line.h"
#include "lumenfold/geometry/ray.h"
#include "lumenfold/geometry/segment.h"
%}
%include "lumenfold/geometry/segment.h"
%include "lumenfold/geometry/ray.h"
