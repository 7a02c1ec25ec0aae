/* Rect2f and Rect2i. */
%{
#include "lumenfold/geometry/point_sequence.h"
#include "lumenfold/geometry/rect.h"
%}
%include "lumenfold/geometry/rect.h"
