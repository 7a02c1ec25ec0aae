/* Point2f and Point2i. The free operator that mixes them has its entry
   among the point arithmetic functions (geometry/point_arithmetic.i). */
%{
#include "lumenfold/geometry/point.h"
%}
%include "lumenfold/geometry/point.h"
