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
%include "zenv/imgproc/morphology.h"

/* The default border value of the image morphology: a new ZnScalar of four
   largest finite doubles on every call. */
%inline %{
inline zenv::Scalar morphology_default_border_value() {
    return zenv::Scalar(DBL_MAX, DBL_MAX, DBL_MAX, DBL_MAX);
}
%}

%include "zenv/imgproc/integral.h"
