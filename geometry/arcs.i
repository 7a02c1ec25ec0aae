/* Arc2f. Arc2f_norm returns a view of the arc it normalised, which keeps the
   arc alive; its period defaults to the float nearest 2*pi. */
%{
#include "lumenfold/geometry/arc.h"
%}
%include "lumenfold/geometry/arc.h"
