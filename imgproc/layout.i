/* Joining, repeating and bordering matrices (zenv/core/layout.h). */
%{
#include "zenv/core/layout.h"

namespace zn {
namespace runs {

// The matrices a `Mat const *` argument designates: an element of a vector
// of matrices reaches to the vector's end, any other matrix is one; none for
// null.
inline std::size_t mats_reached(PyObject *obj, const void *p) {
  if (!p) return 0;
  std::size_t reach = 0;
  if (!zn::rt::get_extent(obj, &reach)) return 1;
  return reach / sizeof(zenv::Mat);
}

// A count of matrices read from a run: not negative, none beyond it.
inline bool check_mats(PyObject *obj, const void *p, long long count, const char *entry, int argnum, int count_argnum,
                       const char *count_type) {
  if (count < 0) {
    PyErr_Format(PyExc_ValueError, "in method '%s', argument %d of type '%s': the count must not be negative", entry,
                 count_argnum, count_type);
    return false;
  }
  const std::size_t run = mats_reached(obj, p);
  if (static_cast<unsigned long long>(count) > run) {
    PyErr_Format(PyExc_ValueError,
                 "in method '%s', argument %d of type '%s': the count %lld exceeds the %zu matrices that argument %d "
                 "designates",
                 entry, count_argnum, count_type, count, run, argnum);
    return false;
  }
  return true;
}

}  // namespace runs
}  // namespace zn
%}

%typemap(check, noblock=1) int nsrc {
  if (!zn::runs::check_mats(swig_obj[0], arg1, $1, "$symname", 1, 2, "int")) SWIG_fail;
}

%include "zenv/core/layout.h"

%clear int nsrc;
