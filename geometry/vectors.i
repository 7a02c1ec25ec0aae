/* Vector2f and Vector2i. */
%{
#include "lumenfold/geometry/vector.h"
%}
%include "lumenfold/geometry/vector.h"
