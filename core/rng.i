/* RNG: the library's multiply-with-carry generator, with the process-wide
   generator and the random fill and shuffle functions. */
%{
#include "zenv/core/rng.h"
%}

/* Copying, assignment and the conversions to numbers have no Python entry;
   the draws are reached through next, __call__ and uniform. */
%ignore zenv::RNG::RNG(const RNG &);
%ignore zenv::RNG::operator=;
%ignore zenv::RNG::operator uchar;
%ignore zenv::RNG::operator signed char;
%ignore zenv::RNG::operator ushort;
%ignore zenv::RNG::operator short;
%ignore zenv::RNG::operator unsigned;
%ignore zenv::RNG::operator int;
%ignore zenv::RNG::operator float;
%ignore zenv::RNG::operator double;

%include "zenv/core/rng.h"
