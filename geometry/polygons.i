/* Polygon2f and Polygon2i (an outer ring and the Ring2fVec / Ring2iVec of
   inner rings), and the multi-geometries MultiPolygon2f, MultiPolygon2i,
   MultiLineString2f, MultiLineString2i and MultiSegment2f, each its vector
   of parts (templates at the containers slot) and a shape. The list and
   initializer-list forms take only a wrapped pointer of exactly that type. */
%{
#include "lumenfold/geometry/polygon.h"
%}

/* The rings of a polygon are member views like the others
   (geometry/member_views.i). */
ZN_GEOMETRY_MEMBER_VIEW(lumenfold::geometry::Ring2f)
ZN_GEOMETRY_MEMBER_VIEW(lumenfold::geometry::Ring2i)
ZN_GEOMETRY_MEMBER_VIEW(std::vector< lumenfold::geometry::Ring2f >)
ZN_GEOMETRY_MEMBER_VIEW(std::vector< lumenfold::geometry::Ring2i >)

/* As for the point sequences: the initializer-list forms are declared
   because the library has them; no entry makes the pointer they take. */
%warnfilter(SWIGWARN_TYPEMAP_INITIALIZER_LIST) lumenfold::geometry::Polygon2f::Polygon2f;
%warnfilter(SWIGWARN_TYPEMAP_INITIALIZER_LIST) lumenfold::geometry::Polygon2i::Polygon2i;
%warnfilter(SWIGWARN_TYPEMAP_INITIALIZER_LIST) lumenfold::geometry::MultiPolygon2f::MultiPolygon2f;
%warnfilter(SWIGWARN_TYPEMAP_INITIALIZER_LIST) lumenfold::geometry::MultiPolygon2i::MultiPolygon2i;
%warnfilter(SWIGWARN_TYPEMAP_INITIALIZER_LIST) lumenfold::geometry::MultiLineString2f::MultiLineString2f;
%warnfilter(SWIGWARN_TYPEMAP_INITIALIZER_LIST) lumenfold::geometry::MultiLineString2i::MultiLineString2i;
%warnfilter(SWIGWARN_TYPEMAP_INITIALIZER_LIST) lumenfold::geometry::MultiSegment2f::MultiSegment2f;

%include "lumenfold/geometry/polygon.h"
