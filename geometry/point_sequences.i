/* LineString2f, LineString2i, Ring2f, Ring2i, MultiPoint2f and MultiPoint2i:
   each is its point vector (Point2fVec, Point2iVec, whose templates stand at
   the containers slot, so the base cast exists) and a shape. The list forms
   take any Python sequence of points through the container family's list
   conversion, or a Point2fList / Point2iList proxy. */
%{
#include "lumenfold/geometry/point_sequence.h"
%}

/* The initializer-list forms stand in the prototype lists because the
   library declares them; only a wrapped std::initializer_list pointer, which
   no entry makes, reaches them, which is what SWIG's warning says. */
%warnfilter(SWIGWARN_TYPEMAP_INITIALIZER_LIST) lumenfold::geometry::LineString2f::LineString2f;
%warnfilter(SWIGWARN_TYPEMAP_INITIALIZER_LIST) lumenfold::geometry::LineString2i::LineString2i;
%warnfilter(SWIGWARN_TYPEMAP_INITIALIZER_LIST) lumenfold::geometry::Ring2f::Ring2f;
%warnfilter(SWIGWARN_TYPEMAP_INITIALIZER_LIST) lumenfold::geometry::Ring2i::Ring2i;
%warnfilter(SWIGWARN_TYPEMAP_INITIALIZER_LIST) lumenfold::geometry::MultiPoint2f::MultiPoint2f;
%warnfilter(SWIGWARN_TYPEMAP_INITIALIZER_LIST) lumenfold::geometry::MultiPoint2i::MultiPoint2i;

/* The list forms convert their argument as the container family converts a
   read-only list argument (a Python sequence of points, a list proxy, None
   as a null reference), not as a library parameter, which takes only a
   proxy. */
%apply const std::list< lumenfold::geometry::Point2f > &v { const std::list< lumenfold::geometry::Point2f > &points };
%apply const std::list< lumenfold::geometry::Point2i > &v { const std::list< lumenfold::geometry::Point2i > &points };

%include "lumenfold/geometry/point_sequence.h"
