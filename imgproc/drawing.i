/* Drawing into images: draw (geometry shapes, markers at points, contour
   lists), draw_ellipse and draw_marker. SWIG's dispatchers test the
   overloads of one count, which differ in the class of argument 2, so at most
   one passes. */
%{
#include "zenv/imgproc/drawing.h"
%}

%include "zenv/imgproc/drawing.h"
