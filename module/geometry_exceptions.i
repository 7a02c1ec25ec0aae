/* The geometry library's exception family, its switch and its hook. The base
   is GeometryException in Python, apart from the vision library's Exception. */
%{
#include "lumenfold/geometry/exception.h"
%}
%rename(GeometryException) lumenfold::geometry::Exception;

/* The constructors' texts (see the catalogue in module/typemaps.i). */
%apply const std::string &ZN_TEXT { const std::string &msg, const std::string &func, const std::string &file };

%include "lumenfold/geometry/exception.h"

%clear const std::string &msg, const std::string &func, const std::string &file;
