/* Matrix products and utilities, linear solvers and decompositions: free
   functions of the vision library. */
%{
#include <cstddef>

#include "zenv/core/linalg.h"

namespace zn {
namespace linalg {

template <class T> struct PointerText;
template <> struct PointerText<float> { static constexpr const char *text = "float *"; };
template <> struct PointerText<double> { static constexpr const char *text = "double *"; };

// LU and Cholesky read and write rows x cols elements through p, rows `step`
// bytes apart. Refuses (ValueError, false) a null p where elements are read
// when `required`, and a pointer object whose recorded extent ends before the
// last of them.
template <class T>
bool check_buffer(PyObject *obj, const T *p, std::size_t step, int rows, int cols, const char *entry, int argnum,
                  bool required) {
  if (rows <= 0 || cols <= 0) return true;
  if (!p) {
    if (!required) return true;
    PyErr_Format(PyExc_ValueError, "invalid null reference in method '%s', argument %d of type '%s'", entry, argnum,
                 PointerText<T>::text);
    return false;
  }
  std::size_t reach = 0;
  if (!zn::rt::get_extent(obj, &reach)) return true;
  std::size_t needed = 0;
  const bool overflow =
      __builtin_mul_overflow(static_cast<std::size_t>(rows - 1), step, &needed) ||
      __builtin_add_overflow(needed, static_cast<std::size_t>(cols) * sizeof(T), &needed);
  if (overflow || needed > reach) {
    PyErr_Format(PyExc_ValueError,
                 "in method '%s', argument %d of type '%s': the pointer reaches %zu bytes, the call needs %s%zu",
                 entry, argnum, PointerText<T>::text, reach, overflow ? "more than " : "", overflow ? reach : needed);
    return false;
  }
  return true;
}

}  // namespace linalg
}  // namespace zn
%}

/* The buffers of LU and Cholesky are checked once all six arguments are
   converted (the typemap sits on the last one): A is read for m x m elements
   and b, when given, for m x n. */
%typemap(check, noblock=1) int n {
  if (!zn::linalg::check_buffer(swig_obj[0], arg1, arg2, arg3, arg3, "$symname", 1, true) ||
      !zn::linalg::check_buffer(swig_obj[3], arg4, arg5, arg3, arg6, "$symname", 4, false)) {
    SWIG_fail;
  }
}

%include "zenv/core/linalg.h"

%clear int n;
