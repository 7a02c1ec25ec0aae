/* The geometry set operations and editing functions. Their dispatchers and
   overload wrappers are generated from geometry/relations.tsv
   (tools/gen_relations.py), like the relations'; `inter_between_arcs` stands
   here as a SWIG wrapper of the vision library's function. The entries stand
   in method-table order. */

%{
#include "zenv/imgproc/geometry_curves.h"
extern "C" {
PyObject *zn_geometry_intersection(PyObject *, PyObject *);
PyObject *zn_geometry_difference(PyObject *, PyObject *);
PyObject *zn_geometry_union_areal(PyObject *, PyObject *);
PyObject *zn_geometry_return_union_areal(PyObject *, PyObject *);
PyObject *zn_geometry_sym_difference(PyObject *, PyObject *);
PyObject *zn_geometry_return_sym_difference(PyObject *, PyObject *);
PyObject *zn_geometry_clear(PyObject *, PyObject *);
PyObject *zn_geometry_reverse(PyObject *, PyObject *);
PyObject *zn_geometry_return_reverse(PyObject *, PyObject *);
PyObject *zn_geometry_unique(PyObject *, PyObject *);
PyObject *zn_geometry_return_unique(PyObject *, PyObject *);
PyObject *zn_geometry_correct(PyObject *, PyObject *);
PyObject *zn_geometry_return_correct(PyObject *, PyObject *);
PyObject *zn_geometry_simplify(PyObject *, PyObject *);
PyObject *zn_geometry_return_simplify(PyObject *, PyObject *);
PyObject *zn_geometry_append(PyObject *, PyObject *);
}
%}

%native(intersection) PyObject *zn_geometry_intersection(PyObject *self, PyObject *args);

/* Any shape through the common base, which lies at the start of every shape
   object. */
namespace zenv {
bool inter_between_arcs(const lumenfold::geometry::IGeometry &a, const lumenfold::geometry::IGeometry &b,
                        lumenfold::geometry::MultiPoint2f &points);
}

%native(difference) PyObject *zn_geometry_difference(PyObject *self, PyObject *args);
%native(union_areal) PyObject *zn_geometry_union_areal(PyObject *self, PyObject *args);
%native(return_union_areal) PyObject *zn_geometry_return_union_areal(PyObject *self, PyObject *args);
%native(sym_difference) PyObject *zn_geometry_sym_difference(PyObject *self, PyObject *args);
%native(return_sym_difference) PyObject *zn_geometry_return_sym_difference(PyObject *self, PyObject *args);
%native(clear) PyObject *zn_geometry_clear(PyObject *self, PyObject *args);
%native(reverse) PyObject *zn_geometry_reverse(PyObject *self, PyObject *args);
%native(return_reverse) PyObject *zn_geometry_return_reverse(PyObject *self, PyObject *args);
%native(unique) PyObject *zn_geometry_unique(PyObject *self, PyObject *args);
%native(return_unique) PyObject *zn_geometry_return_unique(PyObject *self, PyObject *args);
%native(correct) PyObject *zn_geometry_correct(PyObject *self, PyObject *args);
%native(return_correct) PyObject *zn_geometry_return_correct(PyObject *self, PyObject *args);
%native(simplify) PyObject *zn_geometry_simplify(PyObject *self, PyObject *args);
%native(return_simplify) PyObject *zn_geometry_return_simplify(PyObject *self, PyObject *args);
%native(append) PyObject *zn_geometry_append(PyObject *self, PyObject *args);
