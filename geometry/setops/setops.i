/* The geometry set operations and editing functions. Their dispatchers and
   overload wrappers are generated from geometry/relations.tsv
   (tools/gen_relations.py), like the relations'; the entries stand here in
   method-table order. */

%{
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
}
%}

%native(intersection) PyObject *zn_geometry_intersection(PyObject *self, PyObject *args);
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
