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

/* In-place point arithmetic. Their dispatchers and overload wrappers are
   generated from geometry/relations.tsv (tools/gen_relations.py); the entries
   stand here in method-table order. */
%{
extern "C" {
PyObject *zn_geometry_add_point(PyObject *, PyObject *);
PyObject *zn_geometry_subtract_point(PyObject *, PyObject *);
PyObject *zn_geometry_multiply_point(PyObject *, PyObject *);
PyObject *zn_geometry_divide_point(PyObject *, PyObject *);
PyObject *zn_geometry_add_value(PyObject *, PyObject *);
PyObject *zn_geometry_subtract_value(PyObject *, PyObject *);
PyObject *zn_geometry_multiply_value(PyObject *, PyObject *);
PyObject *zn_geometry_divide_value(PyObject *, PyObject *);
}
%}
%native(add_point) PyObject *zn_geometry_add_point(PyObject *self, PyObject *args);
%native(subtract_point) PyObject *zn_geometry_subtract_point(PyObject *self, PyObject *args);
%native(multiply_point) PyObject *zn_geometry_multiply_point(PyObject *self, PyObject *args);
%native(divide_point) PyObject *zn_geometry_divide_point(PyObject *self, PyObject *args);
%native(add_value) PyObject *zn_geometry_add_value(PyObject *self, PyObject *args);
%native(subtract_value) PyObject *zn_geometry_subtract_value(PyObject *self, PyObject *args);
%native(multiply_value) PyObject *zn_geometry_multiply_value(PyObject *self, PyObject *args);
%native(divide_value) PyObject *zn_geometry_divide_value(PyObject *self, PyObject *args);
