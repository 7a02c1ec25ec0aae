/* The geometry measures and constructions: distances, centres, envelopes,
   areas, shape tests, hulls and point and vector products. Their dispatchers and
   overload wrappers are generated from geometry/relations.tsv
   (tools/gen_relations.py), like the relations'; the entries stand here in
   method-table order. */

%{
extern "C" {
PyObject *zn_geometry_distance(PyObject *, PyObject *);
PyObject *zn_geometry_center(PyObject *, PyObject *);
PyObject *zn_geometry_centroid(PyObject *, PyObject *);
PyObject *zn_geometry_envelope(PyObject *, PyObject *);
PyObject *zn_geometry_return_envelope(PyObject *, PyObject *);
PyObject *zn_geometry_area(PyObject *, PyObject *);
PyObject *zn_geometry_perimeter(PyObject *, PyObject *);
PyObject *zn_geometry_length(PyObject *, PyObject *);
PyObject *zn_geometry_is_empty(PyObject *, PyObject *);
PyObject *zn_geometry_convex_hull(PyObject *, PyObject *);
PyObject *zn_geometry_return_convex_hull(PyObject *, PyObject *);
PyObject *zn_geometry_dot_product(PyObject *, PyObject *);
PyObject *zn_geometry_cross_product(PyObject *, PyObject *);
PyObject *zn_geometry_azimuth(PyObject *, PyObject *);
PyObject *zn_geometry_vertical(PyObject *, PyObject *);
}
%}

%native(distance) PyObject *zn_geometry_distance(PyObject *self, PyObject *args);
%native(center) PyObject *zn_geometry_center(PyObject *self, PyObject *args);
%native(centroid) PyObject *zn_geometry_centroid(PyObject *self, PyObject *args);
%native(envelope) PyObject *zn_geometry_envelope(PyObject *self, PyObject *args);
%native(return_envelope) PyObject *zn_geometry_return_envelope(PyObject *self, PyObject *args);
%native(area) PyObject *zn_geometry_area(PyObject *self, PyObject *args);
%native(perimeter) PyObject *zn_geometry_perimeter(PyObject *self, PyObject *args);
%native(length) PyObject *zn_geometry_length(PyObject *self, PyObject *args);
%native(is_empty) PyObject *zn_geometry_is_empty(PyObject *self, PyObject *args);
%native(convex_hull) PyObject *zn_geometry_convex_hull(PyObject *self, PyObject *args);
%native(return_convex_hull) PyObject *zn_geometry_return_convex_hull(PyObject *self, PyObject *args);
%native(dot_product) PyObject *zn_geometry_dot_product(PyObject *self, PyObject *args);
%native(cross_product) PyObject *zn_geometry_cross_product(PyObject *self, PyObject *args);
%native(azimuth) PyObject *zn_geometry_azimuth(PyObject *self, PyObject *args);
%native(vertical) PyObject *zn_geometry_vertical(PyObject *self, PyObject *args);
