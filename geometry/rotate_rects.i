/* RotateRect2f and RotateRect2i. The angle of the shorter constructor forms
   defaults to Radian(0.0f). */
%{
#include "lumenfold/geometry/point_sequence.h"
#include "lumenfold/geometry/rect.h"
#include "lumenfold/geometry/rotate_rect.h"
%}
/* to_ring joins when the ring classes are wrapped (point sequences). */
%ignore lumenfold::geometry::RotateRect2f::to_ring;
%ignore lumenfold::geometry::RotateRect2i::to_ring;
%include "lumenfold/geometry/rotate_rect.h"
