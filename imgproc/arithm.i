/* Element-wise array operations (zenv/core/arithm.h): arithmetic, the
   mathematical functions, minimum and maximum, bitwise operations,
   comparisons and range checks. Every function is one entry; SWIG's
   dispatchers test the forms in the order the header's declarations give,
   and the prototype lists name every declaration, the defaulted forms
   included. */
%{
#include "zenv/core/arithm.h"
%}

/* The header keeps the standard functions of the same names visible beside
   the array forms (`using std::sqrt;` ...): SWIG knows nothing of them and
   lists each as a form without parameters, which no call can select. */
%warnfilter(315) zenv::sqrt;
%warnfilter(315) zenv::pow;
%warnfilter(315) zenv::exp;
%warnfilter(315) zenv::log;
%warnfilter(315) zenv::abs;
%warnfilter(315) zenv::min;
%warnfilter(315) zenv::max;

%include "zenv/core/arithm.h"
