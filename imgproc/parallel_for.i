/* The parallel loop and a scalar written as raw elements
   (zenv/core/parallel_for.h). */
%{
#include "zenv/core/parallel_for.h"

namespace zn {
namespace rawdata {

// The library writes max(cn, unroll_to) values of the depth through data:
// only into a pointer object whose known raw extent holds all of them (never
// into an object of a class).
inline bool check_target(PyObject *obj, const void *data, int type, int unroll_to, const char *entry) {
  const int cn = ZN_MAT_CN(type);
  const long long count = unroll_to > cn ? unroll_to : cn;
  const long long bytes = count * static_cast<long long>(ZN_ELEM_SIZE1(type));
  std::size_t reach = 0;
  if (!data || !zn::rt::raw_extent(obj, &reach) || static_cast<unsigned long long>(bytes) > reach) {
    if (!data)
      PyErr_Format(PyExc_ValueError, "invalid null reference in method '%s', argument 2 of type 'void *'", entry);
    else
      PyErr_Format(PyExc_ValueError,
                   "in method '%s', argument 2 of type 'void *': the call writes %lld bytes, the pointer is known to "
                   "reach %zu",
                   entry, bytes, zn::rt::raw_extent(obj, &reach) ? reach : static_cast<std::size_t>(0));
    return false;
  }
  return true;
}

}  // namespace rawdata
}  // namespace zn
%}

%typemap(check, noblock=1) int type {
  if (!zn::rawdata::check_target(swig_obj[1], arg2, $1, 0, "$symname")) SWIG_fail;
}
%typemap(check, noblock=1) int unroll_to {
  if (!zn::rawdata::check_target(swig_obj[1], arg2, arg3, $1, "$symname")) SWIG_fail;
}

%include "zenv/core/parallel_for.h"

%clear int type;
%clear int unroll_to;
