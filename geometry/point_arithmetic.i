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
ZN_POINT_OPERATOR(vector2f_eq_point2f, lumenfold::geometry::operator==(Vector2f const &, Point2f const &))
ZN_POINT_OPERATOR(vector2i_eq_point2i, lumenfold::geometry::operator==(Vector2i const &, Point2i const &))
ZN_POINT_OPERATOR(vector2f_add_point2f, lumenfold::geometry::operator+(Vector2f const &, Point2f const &))
ZN_POINT_OPERATOR(vector2i_add_point2i, lumenfold::geometry::operator+(Vector2i const &, Point2i const &))
ZN_POINT_OPERATOR(point2i_add_vector2f, lumenfold::geometry::operator+(Point2i const &, Vector2f const &))
ZN_POINT_OPERATOR(vector2f_add_point2i, lumenfold::geometry::operator+(Vector2f const &, Point2i const &))
ZN_POINT_OPERATOR(point2f_minus_point2f, lumenfold::geometry::operator-(Point2f const &, Point2f const &))
ZN_POINT_OPERATOR(point2i_minus_point2i, lumenfold::geometry::operator-(Point2i const &, Point2i const &))
ZN_POINT_OPERATOR(point2i_minus_vector2f, lumenfold::geometry::operator-(Point2i const &, Vector2f const &))
ZN_POINT_OPERATOR(point2f_minus_Point2i, lumenfold::geometry::operator-(Point2f const &, Point2i const &))
ZN_POINT_OPERATOR(float_mutiply_point2f, lumenfold::geometry::operator*(float const &, Point2f const &))
ZN_POINT_OPERATOR(int32_mutiply_point2i, lumenfold::geometry::operator*(int32_t const &, Point2i const &))
ZN_POINT_OPERATOR(float_mutiply_vector2f, lumenfold::geometry::operator*(float const &, Vector2f const &))
ZN_POINT_OPERATOR(int32_mutiply_vector2i, lumenfold::geometry::operator*(int32_t const &, Vector2i const &))
ZN_POINT_OPERATOR(point2i_mutiply_float, lumenfold::geometry::operator*(Point2i const &, float const &))
ZN_POINT_OPERATOR(float_mutiply_point2i, lumenfold::geometry::operator*(float const &, Point2i const &))
ZN_POINT_OPERATOR(vector2i_mutiply_float, lumenfold::geometry::operator*(Vector2i const &, float const &))
ZN_POINT_OPERATOR(float_mutiply_vector2i, lumenfold::geometry::operator*(float const &, Vector2i const &))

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
