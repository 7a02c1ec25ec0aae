/* Radian: the geometry library's angle. */
%{
#include "lumenfold/geometry/radian.h"
%}
%include "lumenfold/geometry/radian.h"
