/* Copying under a mask, exchanging, transposing, flipping, turning, sorting
   and reducing (zenv/core/reorder.h). */
%{
#include "zenv/core/reorder.h"
%}

/* The header keeps std::swap visible beside the array forms: SWIG knows
   nothing of it and lists it as a form without parameters, which no call
   can select. */
%warnfilter(315) zenv::swap;

%include "zenv/core/reorder.h"
