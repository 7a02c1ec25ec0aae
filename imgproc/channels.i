/* Merging, splitting and mixing channels (zenv/core/channels.h). */
%{
#include "zenv/core/channels.h"

namespace zn {
namespace runs {

// The ints an `int const *` argument designates, where its extent is known.
inline bool check_pairs(PyObject *obj, const int *p, std::size_t npairs, const char *entry) {
  if (npairs == 0) return true;
  if (!p) {
    PyErr_Format(PyExc_ValueError, "in method '%s', argument 6 of type 'size_t': %zu pairs at a null address", entry,
                 npairs);
    return false;
  }
  std::size_t reach = 0;
  if (zn::rt::get_extent(obj, &reach) && (npairs > reach / sizeof(int) / 2)) {
    PyErr_Format(PyExc_ValueError,
                 "in method '%s', argument 6 of type 'size_t': %zu pairs need %zu ints, argument 5 reaches %zu", entry,
                 npairs, 2 * npairs, reach / sizeof(int));
    return false;
  }
  return true;
}

}  // namespace runs
}  // namespace zn
%}

/* The three runs are checked once the last count is converted. */
%typemap(check, noblock=1) size_t npairs {
  if (!zn::runs::check_mats(swig_obj[0], arg1, static_cast<long long>(arg2), "$symname", 1, 2, "size_t") ||
      !zn::runs::check_mats(swig_obj[2], arg3, static_cast<long long>(arg4), "$symname", 3, 4, "size_t") ||
      !zn::runs::check_pairs(swig_obj[4], arg5, $1, "$symname")) {
    SWIG_fail;
  }
}

%include "zenv/core/channels.h"

%clear size_t npairs;
