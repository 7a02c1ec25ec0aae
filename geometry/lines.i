/* Line2f: a*x + b*y + c = 0. */
%{
#include "lumenfold/geometry/line.h"
%}
%include "lumenfold/geometry/line.h"
