/* Image filters: thresholds, linear, blur and derivative filters, edge
   detection, filter kernels, morphology and integral images. The library's
   default arguments give one overload per argument count. */
%{
#include "zenv/imgproc/threshold.h"
#include "zenv/imgproc/filter.h"
#include "zenv/imgproc/morphology.h"
#include "zenv/imgproc/integral.h"
%}

%include "zenv/imgproc/threshold.h"
%include "zenv/imgproc/filter.h"
/* morphology: with four arguments the image form is tried first, with five
   the region form. SWIG ranks two candidates of one count by the first
   argument whose tests differ: at five the anchor (a class by value) would
   rank before the region form's shape (an int), so the anchor's test takes a
   precedence after every number's, for the declarations below alone. */
%typemap(typecheck, precedence=10000, noblock=1) zenv::Point anchor {
  $1 = SWIG_CheckState(SWIG_ConvertPtr($input, 0, $&descriptor, SWIG_POINTER_NO_NULL));
}
/* The region form rewrites its destination: views into the old polygons
   become copies first (the storage-move record). */
%typemap(check, noblock=1) lumenfold::geometry::MultiPolygon2i &dst {
  zn::rt::storage_overwritten($1, sizeof(*$1));
}
%include "zenv/imgproc/morphology.h"
%clear zenv::Point anchor;
%clear lumenfold::geometry::MultiPolygon2i &dst;

/* The default border value of the image morphology: a new ZnScalar of four
   largest finite doubles on every call. */
%inline %{
inline zenv::Scalar morphology_default_border_value() {
    return zenv::Scalar(DBL_MAX, DBL_MAX, DBL_MAX, DBL_MAX);
}
%}

%include "zenv/imgproc/integral.h"
