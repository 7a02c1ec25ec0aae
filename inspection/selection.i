/* Pixel selection: flood_fill (ten forms from the header's defaults; the
   two forms of one count differ in their second argument, a Mat or a
   ZnPoint, so SWIG's dispatcher picks the one that fits), the magic wand and
   the scribble selection (a mask Mat, or polygons and an optional
   restricting set, None a null pointer), and the skeleton. Point lists take
   a Point2iVec or a geometry type built on the point vector, passed in
   place. */
%{
#include "zenv/inspection/selection.h"
%}

%include "zenv/inspection/selection.h"
