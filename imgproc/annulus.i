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
/* Polygon sets the mappings write are reported to the storage-move record
   first: element views held across the call become copies. */
%typemap(check, noblock=1) lumenfold::geometry::MultiPolygon2f &dst, lumenfold::geometry::MultiPolygon2i &dst {
  if (zn::rt::has_lent($1)) zn::rt::storage_moves($1);
}

%include "zenv/imgproc/annulus.h"

%clear double *r1;
%clear double *r2;
%clear lumenfold::geometry::MultiPolygon2f &dst, lumenfold::geometry::MultiPolygon2i &dst;
