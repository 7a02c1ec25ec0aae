/* Mapping an annulus onto a rectangle and back: the two functions and the
   WarpCirclePolar object that holds an annulus. */
%{
#include "zenv/imgproc/annulus.h"

namespace zn {
namespace annulus {

// A double * whose extent the runtime knows must hold a double.
inline bool check_double_out(PyObject *obj, const double *p, const char *entry, int argnum) {
  std::size_t reach = 0;
  if (!p || !zn::rt::get_extent(obj, &reach) || reach >= sizeof(double)) return true;
  PyErr_Format(PyExc_ValueError,
               "in method '%s', argument %d of type 'double *': the pointer reaches %zu bytes, the call needs %zu",
               entry, argnum, reach, sizeof(double));
  return false;
}

}  // namespace annulus
}  // namespace zn
%}

/* The object copies by its constructor; Python has no assignment to give it. */
%ignore zenv::WarpCirclePolar::operator=;

%typemap(check, noblock=1) double *r1 {
  if (!zn::annulus::check_double_out(swig_obj[$argnum - 1], $1, "$symname", $argnum)) SWIG_fail;
}
%typemap(check, noblock=1) double *r2 {
  if (!zn::annulus::check_double_out(swig_obj[$argnum - 1], $1, "$symname", $argnum)) SWIG_fail;
}
/* Polygon sets the mappings write are reported to the storage-move record
   first: element views held across the call become copies. */
%typemap(check, noblock=1) lumenfold::geometry::MultiPolygon2f &dst, lumenfold::geometry::MultiPolygon2i &dst {
  if (zn::rt::has_lent($1)) zn::rt::storage_moves($1);
}

%include "zenv/imgproc/annulus.h"

%clear double *r1;
%clear double *r2;
%clear lumenfold::geometry::MultiPolygon2f &dst, lumenfold::geometry::MultiPolygon2i &dst;
