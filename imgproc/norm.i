/* Norms, normalisation and batch distances (zenv/core/norm.h), and the
   module's own distance sums over raw buffers (imgproc/norm_sums.h). */
%{
#include "zenv/core/norm.h"
#include "imgproc/norm_sums.h"

namespace zn {
namespace sums {

inline const char *text_of(const float *) { return "float const *"; }
inline const char *text_of(const unsigned char *) { return "uchar const *"; }

// A sum reads n elements through p: null is refused when n >= 1, and so is a
// pointer object whose known extent holds fewer of them.
template <class T>
bool check_run(PyObject *obj, const T *p, int n, const char *entry, int argnum) {
  if (n <= 0) return true;
  if (!p) {
    PyErr_Format(PyExc_ValueError, "invalid null reference in method '%s', argument %d of type '%s'", entry, argnum,
                 text_of(p));
    return false;
  }
  std::size_t reach = 0;
  if (zn::rt::get_extent(obj, &reach) && reach / sizeof(T) < static_cast<std::size_t>(n)) {
    PyErr_Format(PyExc_ValueError,
                 "in method '%s', argument %d of type '%s': the pointer reaches %zu elements, the count is %d", entry,
                 argnum, text_of(p), reach / sizeof(T), n);
    return false;
  }
  return true;
}

}  // namespace sums
}  // namespace zn
%}

/* Both buffers are checked once the count is converted. */
%typemap(check, noblock=1) int n {
  if (!zn::sums::check_run(swig_obj[0], arg1, arg3, "$symname", 1) ||
      !zn::sums::check_run(swig_obj[1], arg2, arg3, "$symname", 2)) {
    SWIG_fail;
  }
}

%include "zenv/core/norm.h"
%include "imgproc/norm_sums.h"

%clear int n;
