/* Polar coordinates, angles and magnitudes (zenv/core/polar.h). */
%{
#include "zenv/core/polar.h"
%}

%include "zenv/core/polar.h"
