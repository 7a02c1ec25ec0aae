/* RotateRect2f and RotateRect2i. The angle of the shorter constructor forms
   defaults to Radian(0.0f). */
%{
#include "lumenfold/geometry/point_sequence.h"
#include "lumenfold/geometry/rect.h"
#include "lumenfold/geometry/rotate_rect.h"
%}
%include "lumenfold/geometry/rotate_rect.h"
