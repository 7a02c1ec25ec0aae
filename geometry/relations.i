/* The eight geometry relations. Their dispatchers and pair wrappers are
   generated from geometry/relations.tsv (tools/gen_relations.py) and replace
   SWIG's own overload dispatch: one that looks up each argument's proxy
   object once and then compares descriptors row by row, in the same order,
   with the same tie-breaks and texts. The entries stand here in method-table
   order. */

%{
#include "geometry/relations_call.h"
extern "C" {
PyObject *zn_relation_disjoint(PyObject *, PyObject *);
PyObject *zn_relation_intersects(PyObject *, PyObject *);
PyObject *zn_relation_within(PyObject *, PyObject *);
PyObject *zn_relation_covered_by(PyObject *, PyObject *);
PyObject *zn_relation_equals(PyObject *, PyObject *);
PyObject *zn_relation_crosses(PyObject *, PyObject *);
PyObject *zn_relation_overlaps(PyObject *, PyObject *);
PyObject *zn_relation_touches(PyObject *, PyObject *);
}
%}

/* The descriptors of the pair tables' types, registered whether or not a
   class of its own declared them already. */
%types(lumenfold::geometry::Point2f *, lumenfold::geometry::Point2i *, lumenfold::geometry::Vector2f *,
       lumenfold::geometry::Vector2i *, lumenfold::geometry::Line2f *, lumenfold::geometry::LineString2f *,
       lumenfold::geometry::LineString2i *, lumenfold::geometry::Ring2f *, lumenfold::geometry::Ring2i *,
       lumenfold::geometry::Polygon2f *, lumenfold::geometry::Polygon2i *, lumenfold::geometry::Rect2f *,
       lumenfold::geometry::Rect2i *, lumenfold::geometry::RotateRect2f *, lumenfold::geometry::RotateRect2i *,
       lumenfold::geometry::Circle2f *, lumenfold::geometry::Circle2i *, lumenfold::geometry::Ellipse2f *,
       lumenfold::geometry::MultiPolygon2f *, lumenfold::geometry::MultiPolygon2i *,
       lumenfold::geometry::Segment2f *, lumenfold::geometry::Segment2i *, lumenfold::geometry::MultiPoint2f *,
       lumenfold::geometry::MultiPoint2i *, lumenfold::geometry::MultiSegment2f *, lumenfold::geometry::Radian *,
       lumenfold::geometry::MultiLineString2f *, lumenfold::geometry::MultiLineString2i *,
       lumenfold::geometry::Arc2f *);

%init %{
  zn::rel::install(SwigPyObject_type(), {
      SWIGTYPE_p_lumenfold__geometry__Point2f, SWIGTYPE_p_lumenfold__geometry__Point2i,
      SWIGTYPE_p_lumenfold__geometry__Vector2f, SWIGTYPE_p_lumenfold__geometry__Vector2i,
      SWIGTYPE_p_lumenfold__geometry__Line2f, SWIGTYPE_p_lumenfold__geometry__LineString2f,
      SWIGTYPE_p_lumenfold__geometry__LineString2i, SWIGTYPE_p_lumenfold__geometry__Ring2f,
      SWIGTYPE_p_lumenfold__geometry__Ring2i, SWIGTYPE_p_lumenfold__geometry__Polygon2f,
      SWIGTYPE_p_lumenfold__geometry__Polygon2i, SWIGTYPE_p_lumenfold__geometry__Rect2f,
      SWIGTYPE_p_lumenfold__geometry__Rect2i, SWIGTYPE_p_lumenfold__geometry__RotateRect2f,
      SWIGTYPE_p_lumenfold__geometry__RotateRect2i, SWIGTYPE_p_lumenfold__geometry__Circle2f,
      SWIGTYPE_p_lumenfold__geometry__Circle2i, SWIGTYPE_p_lumenfold__geometry__Ellipse2f,
      SWIGTYPE_p_lumenfold__geometry__MultiPolygon2f, SWIGTYPE_p_lumenfold__geometry__MultiPolygon2i,
      SWIGTYPE_p_lumenfold__geometry__Segment2f, SWIGTYPE_p_lumenfold__geometry__Segment2i,
      SWIGTYPE_p_lumenfold__geometry__MultiPoint2f, SWIGTYPE_p_lumenfold__geometry__MultiPoint2i,
      SWIGTYPE_p_lumenfold__geometry__MultiSegment2f, SWIGTYPE_p_lumenfold__geometry__Radian,
      SWIGTYPE_p_lumenfold__geometry__MultiLineString2f, SWIGTYPE_p_lumenfold__geometry__MultiLineString2i,
      SWIGTYPE_p_lumenfold__geometry__Arc2f});
%}

%native(disjoint) PyObject *zn_relation_disjoint(PyObject *self, PyObject *args);
%native(intersects) PyObject *zn_relation_intersects(PyObject *self, PyObject *args);
%native(within) PyObject *zn_relation_within(PyObject *self, PyObject *args);
%native(covered_by) PyObject *zn_relation_covered_by(PyObject *self, PyObject *args);
%native(equals) PyObject *zn_relation_equals(PyObject *self, PyObject *args);
%native(crosses) PyObject *zn_relation_crosses(PyObject *self, PyObject *args);
%native(overlaps) PyObject *zn_relation_overlaps(PyObject *self, PyObject *args);
%native(touches) PyObject *zn_relation_touches(PyObject *self, PyObject *args);
