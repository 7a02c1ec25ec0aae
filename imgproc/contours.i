/* Contours and shape analysis: the Moments record, moments, find_contours,
   contour measures and shape factors, fits, enclosing and inscribed
   circles, hulls, polygon approximation, inner rectangles and conversions.
   The library header declares every overload in the order of the prototype
   lists, with the defaults that make SWIG's shortened forms. */
%{
#include "zenv/imgproc/contours.h"
%}

/* The number outputs of roundness and of the circles' array and vector
   forms. */
%apply double &ZN_OUT { double &distance, double &sigma, double &value, double &sides };
%apply float &ZN_OUT { float &radius };

/* The point-vector forms of moments share one type-check precedence; the
   dispatcher still tells them apart by their type tests (Point2i, then
   Point2f vectors), which is the required trial order. */
%warnfilter(SWIGWARN_LANG_OVERLOAD_SHADOW) zenv::moments;

%include "zenv/imgproc/contours.h"

%clear double &distance, double &sigma, double &value, double &sides;
%clear float &radius;
