/* The geometry library's exception family, its switch and its hook. The base
   is GeometryException in Python, apart from the vision library's Exception. */
%{
#include "lumenfold/geometry/exception.h"
%}
%rename(GeometryException) lumenfold::geometry::Exception;
%include "lumenfold/geometry/exception.h"
