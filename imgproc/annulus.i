/* Mapping an annulus onto a rectangle and back: the two functions and the
   WarpCirclePolar object that holds an annulus. */
%{
#include "zenv/imgproc/annulus.h"
%}

/* The object copies by its constructor; Python has no assignment to give it. */
%ignore zenv::WarpCirclePolar::operator=;

/* The radii written through double * pointer objects (None passes a null
   pointer, which the library skips). */
%typemap(check, noblock=1, fragment="zn_out_reach") double *r1, double *r2 {
  if (!zn_out_reach(swig_obj[$argnum - 1], sizeof(double), "$symname", $argnum, "$1_type")) SWIG_fail;
}
/* The polygon sets the mappings write take the runtime's check of written
   arguments: what they lent, and what their polygons and rings lent, lets
   go first, whichever base of the set the views were taken through (the
   point list sits behind the geometry base, not at the set's address). */

%include "zenv/imgproc/annulus.h"

%clear double *r1;
%clear double *r2;
