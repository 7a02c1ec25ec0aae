/* Well-known text of points, line strings and polygons: reading into a
   caller's object, writing, and the type a text names. */
%{
#include "lumenfold/geometry/wkt.h"
%}

%include "lumenfold/geometry/wkt.h"
