/* Drawing into images: draw (geometry shapes, markers at points, contour
   lists, text), draw_ellipse, draw_marker, draw_utf8 and the text extent
   queries. SWIG's dispatchers test the overloads of one count, which differ
   in the class of argument 2 (3 for the texts), so at most one passes. */
%{
#include "zenv/imgproc/drawing.h"
%}

/* The texts (see the catalogue in module/typemaps.i). */
%apply const std::string &ZN_TEXT { const std::string &text };

%include "zenv/imgproc/drawing.h"

%clear const std::string &text;
