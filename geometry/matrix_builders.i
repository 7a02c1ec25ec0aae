/* Builders of transform matrices (geometry library) and the conversions of
   a Matrix3f to and from a Mat (vision library). The point lists of the
   affine and perspective builders also take Python sequences of Point2f
   (the ZN_POINT_LIST typemap of module/typemaps.i). */
%{
#include "lumenfold/geometry/matrix_builders.h"
#include "zenv/imgproc/geometry_matrix.h"
%}

%apply const std::vector< lumenfold::geometry::Point2f > &ZN_POINT_LIST {
  const std::vector< lumenfold::geometry::Point2f > &src, const std::vector< lumenfold::geometry::Point2f > &dst
};
%include "lumenfold/geometry/matrix_builders.h"
%clear const std::vector< lumenfold::geometry::Point2f > &src, const std::vector< lumenfold::geometry::Point2f > &dst;

%include "zenv/imgproc/geometry_matrix.h"
