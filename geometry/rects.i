/* Rect2f and Rect2i. */
%{
#include "lumenfold/geometry/point_sequence.h"
#include "lumenfold/geometry/rect.h"
%}
/* to_ring joins when the ring classes are wrapped (point sequences). */
%ignore lumenfold::geometry::Rect2f::to_ring;
%ignore lumenfold::geometry::Rect2i::to_ring;
%include "lumenfold/geometry/rect.h"
