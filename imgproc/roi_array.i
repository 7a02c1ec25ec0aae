/* Arrays of rotated regions. The output lists are reported to the
   storage-move record before the library replaces their elements, so
   element views held across a call become copies of their element. */
%{
#include "zenv/imgproc/roi_array.h"
%}

%typemap(check, noblock=1) std::vector<lumenfold::geometry::RotateRect2f> &rects,
                           std::vector<zenv::Mat> &images {
  if ($1 && !zn::layout::fits($1)) {
    SWIG_exception_fail(SWIG_ValueError, zn::layout::kText);
  }
  if (zn::rt::has_lent($1)) zn::rt::storage_moves($1);
}

%include "zenv/imgproc/roi_array.h"

%clear std::vector<lumenfold::geometry::RotateRect2f> &rects, std::vector<zenv::Mat> &images;
