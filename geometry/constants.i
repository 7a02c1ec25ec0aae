/* Geometry constants no class scopes: the integer rounding strategies and
   the validity failure bits. */
%{
#include "lumenfold/geometry/enums.h"
%}
%include "lumenfold/geometry/enums.h"
