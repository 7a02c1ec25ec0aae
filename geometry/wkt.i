/* Well-known text of points, line strings and polygons: reading into a
   caller's object, writing, and the type a text names. The texts take the
   catalogue's text conversion (module/typemaps.i). */
%{
#include "lumenfold/geometry/wkt.h"
%}

%apply const std::string &ZN_TEXT { const std::string &wkt };

%include "lumenfold/geometry/wkt.h"

%clear const std::string &wkt;
