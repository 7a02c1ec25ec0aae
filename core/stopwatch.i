/* StopWatch: the library's timer. Every entry calls the library. */
%{
#include "zenv/core/stopwatch.h"
%}

/* Assignment has no Python entry. */
%ignore zenv::StopWatch::operator=;

%include "zenv/core/stopwatch.h"
