/* Contours and shape analysis: the Moments record, moments, find_contours,
   contour measures and shape factors, fits, enclosing and inscribed
   circles, hulls, polygon approximation, inner rectangles and conversions.
   The library header declares every overload in the order of the prototype
   lists, with the defaults that make SWIG's shortened forms. */
%{
#include "zenv/imgproc/contours.h"

namespace zn {
namespace contours {

// A number written through a pointer object must fit what the object
// reaches: refuses (ValueError) one whose recorded extent is shorter.
inline bool check_out(PyObject *obj, std::size_t bytes, const char *entry, int argnum, const char *type) {
  std::size_t reach = 0;
  if (!zn::rt::get_extent(obj, &reach) || reach >= bytes) return true;
  PyErr_Format(PyExc_ValueError, "in method '%s', argument %d of type '%s': the pointer reaches %zu bytes, the call needs %zu",
               entry, argnum, type, reach, bytes);
  return false;
}

}  // namespace contours
}  // namespace zn
%}

/* The number outputs of roundness and of the circles' array and vector
   forms. */
%typemap(check, noblock=1) double &distance, double &sigma, double &value, double &sides {
  if (!zn::contours::check_out(swig_obj[$argnum - 1], sizeof(double), "$symname", $argnum, "$1_type")) SWIG_fail;
}
%typemap(check, noblock=1) float &radius {
  if (!zn::contours::check_out(swig_obj[$argnum - 1], sizeof(float), "$symname", $argnum, "$1_type")) SWIG_fail;
}

/* The point-vector forms of moments share one type-check precedence; the
   dispatcher still tells them apart by their type tests (Point2i, then
   Point2f vectors), which is the required trial order. */
%warnfilter(SWIGWARN_LANG_OVERLOAD_SHADOW) zenv::moments;

%include "zenv/imgproc/contours.h"

%clear double &distance, double &sigma, double &value, double &sides;
%clear float &radius;
