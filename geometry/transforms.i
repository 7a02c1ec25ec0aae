/* Conversions between geometry types, rounding to integers, and rotation,
   scaling and translation of shapes. Their dispatchers and overload
   wrappers are generated from geometry/relations.tsv
   (tools/gen_relations.py), like the relations'; the entries stand here in
   method-table order. */

%{
extern "C" {
PyObject *zn_geometry_convert(PyObject *, PyObject *);
PyObject *zn_geometry_convert_to_int(PyObject *, PyObject *);
PyObject *zn_geometry_transform_rotate(PyObject *, PyObject *);
PyObject *zn_geometry_transform_scale(PyObject *, PyObject *);
PyObject *zn_geometry_transform_translate(PyObject *, PyObject *);
}
%}

%native(convert) PyObject *zn_geometry_convert(PyObject *self, PyObject *args);
%native(convert_to_int) PyObject *zn_geometry_convert_to_int(PyObject *self, PyObject *args);
%native(transform_rotate) PyObject *zn_geometry_transform_rotate(PyObject *self, PyObject *args);
%native(transform_scale) PyObject *zn_geometry_transform_scale(PyObject *self, PyObject *args);
%native(transform_translate) PyObject *zn_geometry_transform_translate(PyObject *self, PyObject *args);

/* Ordering of polygon and point sets (the vision library's); the sort
   feature is passed as an int. */
%{
#include "zenv/imgproc/geometry_sort.h"
%}
%apply int { zenv::MultipolygonSortFeat };
%include "zenv/imgproc/geometry_sort.h"
