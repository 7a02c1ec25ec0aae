/* The geometry measures and constructions: distances, centres, envelopes,
   areas, shape tests, hulls, products, sampling and interpolation. Their dispatchers and
   overload wrappers are generated from geometry/relations.tsv
   (tools/gen_relations.py), like the relations'; `clip_line_to_segment` stands
   here as a SWIG wrapper of the vision library's function. The entries stand
   in method-table order. */

%{
#include "zenv/imgproc/geometry_curves.h"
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
PyObject *zn_geometry_is_simple(PyObject *, PyObject *);
PyObject *zn_geometry_return_is_simple(PyObject *, PyObject *);
PyObject *zn_geometry_is_valid(PyObject *, PyObject *);
PyObject *zn_geometry_return_is_valid(PyObject *, PyObject *);
PyObject *zn_geometry_is_rect(PyObject *, PyObject *);
PyObject *zn_geometry_is_axial_rect(PyObject *, PyObject *);
PyObject *zn_geometry_is_rotate_rect(PyObject *, PyObject *);
PyObject *zn_geometry_convex_hull(PyObject *, PyObject *);
PyObject *zn_geometry_return_convex_hull(PyObject *, PyObject *);
PyObject *zn_geometry_min_area_rect(PyObject *, PyObject *);
PyObject *zn_geometry_return_min_area_rect(PyObject *, PyObject *);
PyObject *zn_geometry_dot_product(PyObject *, PyObject *);
PyObject *zn_geometry_cross_product(PyObject *, PyObject *);
PyObject *zn_geometry_azimuth(PyObject *, PyObject *);
PyObject *zn_geometry_vertical(PyObject *, PyObject *);
PyObject *zn_geometry_sampling(PyObject *, PyObject *);
PyObject *zn_geometry_segment_sampling(PyObject *, PyObject *);
PyObject *zn_geometry_line_interpolate(PyObject *, PyObject *);
PyObject *zn_geometry_discrete_frechet_distance(PyObject *, PyObject *);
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
%native(is_simple) PyObject *zn_geometry_is_simple(PyObject *self, PyObject *args);
%native(return_is_simple) PyObject *zn_geometry_return_is_simple(PyObject *self, PyObject *args);
%native(is_valid) PyObject *zn_geometry_is_valid(PyObject *self, PyObject *args);
%native(return_is_valid) PyObject *zn_geometry_return_is_valid(PyObject *self, PyObject *args);
%native(is_rect) PyObject *zn_geometry_is_rect(PyObject *self, PyObject *args);
%native(is_axial_rect) PyObject *zn_geometry_is_axial_rect(PyObject *self, PyObject *args);
%native(is_rotate_rect) PyObject *zn_geometry_is_rotate_rect(PyObject *self, PyObject *args);
%native(convex_hull) PyObject *zn_geometry_convex_hull(PyObject *self, PyObject *args);
%native(return_convex_hull) PyObject *zn_geometry_return_convex_hull(PyObject *self, PyObject *args);
%native(min_area_rect) PyObject *zn_geometry_min_area_rect(PyObject *self, PyObject *args);
%native(return_min_area_rect) PyObject *zn_geometry_return_min_area_rect(PyObject *self, PyObject *args);
%native(dot_product) PyObject *zn_geometry_dot_product(PyObject *self, PyObject *args);
%native(cross_product) PyObject *zn_geometry_cross_product(PyObject *self, PyObject *args);
%native(azimuth) PyObject *zn_geometry_azimuth(PyObject *self, PyObject *args);
%native(vertical) PyObject *zn_geometry_vertical(PyObject *self, PyObject *args);
%native(sampling) PyObject *zn_geometry_sampling(PyObject *self, PyObject *args);
%native(segment_sampling) PyObject *zn_geometry_segment_sampling(PyObject *self, PyObject *args);
%native(line_interpolate) PyObject *zn_geometry_line_interpolate(PyObject *self, PyObject *args);
%native(discrete_frechet_distance) PyObject *zn_geometry_discrete_frechet_distance(PyObject *self, PyObject *args);

/* The point set is read where it lies: a Point2fVec, or the point vector of a
   Ring2f, LineString2f or MultiPoint2f through their base cast; no Python
   list. */
namespace zenv {
bool clip_line_to_segment(const lumenfold::geometry::Line2f &line, const lumenfold::geometry::MultiPoint2f &points,
                          lumenfold::geometry::Segment2f &segment);
bool clip_line_to_segment(const lumenfold::geometry::Line2f &line,
                          const std::vector<lumenfold::geometry::Point2f> &points,
                          lumenfold::geometry::Segment2f &segment);
}
