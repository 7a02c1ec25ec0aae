/* Whole-array statistics (zenv/core/statistics.h): sums, means, deviations,
   non-zero elements, extremes and their places. count_non_zero has one
   parameter, so its entry takes its argument directly (METH_O). */
%{
#include "zenv/core/statistics.h"
%}

%include "zenv/core/statistics.h"
