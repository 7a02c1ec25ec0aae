/* Matrix3f: the 3x3 float matrix. Not a shape: no IGeometry base. */
%{
#include "lumenfold/geometry/matrix3f.h"

namespace zn {
namespace geometry {
// Bytes a Matrix3f element pointer may reach: from element (row, col) to the
// end of the row-major storage. Asked only after at() accepted the indices.
inline std::size_t matrix3f_extent(std::size_t row, std::size_t col) {
    const std::size_t side = lumenfold::geometry::Matrix3f::kSide;
    return (side * side - (row * side + col)) * sizeof(float);
}
}  // namespace geometry
}  // namespace zn
%}

/* The move constructor and the const at() pass the same type tests as the
   copy constructor and the non-const at() before them, so the dispatchers
   never choose them; both are declared because the library has them and
   the prototype lists name them. */
%warnfilter(509) lumenfold::geometry::Matrix3f::Matrix3f(Matrix3f &&);
%warnfilter(509) lumenfold::geometry::Matrix3f::at(size_t, size_t) const;

/* at() hands out a pointer object into the matrix's storage: it keeps the
   matrix alive and carries its extent. */
%typemap(ret, noblock=1) float & {
  zn::rt::keep_alive($result, zn_self_input1);
  zn::rt::set_extent($result, zn::geometry::matrix3f_extent(arg2, arg3));
}

%include "lumenfold/geometry/matrix3f.h"

%typemap(ret) float &;
