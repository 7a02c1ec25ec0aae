/* Free operators that mix point and vector classes, each under a name that
   spells its operand types. Like every operator entry they return
   NotImplemented on an argument error. */
%{
#include "lumenfold/geometry/point_operators.h"
%}

%define ZN_POINT_OPERATOR(name, decl)
%rename(name) decl;
%pythonmaybecall decl;
%enddef

/* Parameter types are written as the namespace sees them: SWIG matches a
   %rename of a namespace-level declaration against the unqualified names. */
ZN_POINT_OPERATOR(Point2i_minus_point2f, lumenfold::geometry::operator-(Point2i const &, Point2f const &))

%include "lumenfold/geometry/point_operators.h"
