/* IGeometry: the common base of the shape types and their identifiers
   (IGeometry_k...). The base has no constructor; delete_IGeometry releases a
   shape as the class its type() names. */
%{
#include "lumenfold/geometry/igeometry.h"
#include "geometry/release.h"
%}

%extend lumenfold::geometry::IGeometry {
  ~IGeometry() { zn::geometry::release_shape($self); }
}

%include "lumenfold/geometry/igeometry.h"
