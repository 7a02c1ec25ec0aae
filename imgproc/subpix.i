/* Sub-pixel sampling: corner refinement and rectangle extraction. The
   geometry points the refinement rewrites are reported to the storage-move
   record first, so element views held across the call become copies. */
%{
#include "zenv/imgproc/subpix.h"
%}

%typemap(check, noblock=1) std::vector<lumenfold::geometry::Point2f> &corners {
  if (zn::rt::has_lent($1)) zn::rt::storage_moves($1);
}

%include "zenv/imgproc/subpix.h"

%clear std::vector<lumenfold::geometry::Point2f> &corners;
