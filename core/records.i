/* The vision library's value-type declarations (zenv/core/types.h): the
   point, size, rectangle and Scalar templates with their typedef names. They
   make no entries here; their instances are the Zn classes of core/size.i,
   core/rect.i, core/point.i and core/scalar.i, and the classes of the parts
   of the header have families of their own. Included by the first family
   that needs the records. */
%{
#include "zenv/core/types.h"
%}

/* The move constructors pass the same type tests as the copy constructors
   before them, so the dispatchers never choose them; they are declared
   because the library has them and the prototype lists name them. (The
   filter names the constructors without their parameters: SWIG does not
   match a parameter list against these instances, whose other constructors
   take typedefs of instances of the neighbouring templates.) */
%warnfilter(509) zenv::Point_::Point_;
%warnfilter(509) zenv::Point3_::Point3_;
%warnfilter(509) zenv::Size_::Size_;
%warnfilter(509) zenv::Rect_::Rect_;
%warnfilter(509) zenv::Scalar_::Scalar_;

/* Assignment has no Python entry. */
%ignore zenv::Point_::operator=;
%ignore zenv::Point3_::operator=;
%ignore zenv::Size_::operator=;
%ignore zenv::Rect_::operator=;
%ignore zenv::Scalar_::operator=;

%include "zenv/core/types.h"
