/* MatSize, MatStep and MatDataAutoLock: the extent and stride records of a
   matrix header and the lock holder of storage records. */
%{
#include "zenv/core/mat.h"
#include "core/mat_binding.h"
%}

/* size_t pointers are one descriptor with long long * (_p_long_long) while
   size_t values keep their unsigned conversions: SWIG finds the size_t value
   typemaps by name first, and reduces the typedef only for pointer types. */
typedef long long size_t;

/* The value-type records (Size for the call operator of MatSize). */
%include "core/records.i"

namespace zenv {
struct MatData;
}

/* The records' pointers are reached through their owners' members only. */
%ignore zenv::MatSize::p;
%ignore zenv::MatStep::p;

/* The entries that read through a record's p first check that its ints
   fit (zn::mat::require_readable_size): a free-standing record, or one
   pointing nowhere, reads ints the module cannot vouch for. */
%feature("action") zenv::MatSize::dims {
  zn::mat::require_readable_size(arg1, swig_obj[0]);
  result = (int)((zenv::MatSize const *)arg1)->dims();
}
%feature("action") zenv::MatSize::operator() {
  zn::mat::require_readable_size(arg1, swig_obj[0]);
  result = ((zenv::MatSize const *)arg1)->operator ()();
}
%feature("action") zenv::MatSize::operator== {
  zn::mat::require_readable_size(arg1, swig_obj[0]);
  zn::mat::require_readable_size(arg2, swig_obj[1]);
  result = (bool)((zenv::MatSize const *)arg1)->operator ==((zenv::MatSize const &)*arg2);
}
%feature("action") zenv::MatSize::operator!= {
  zn::mat::require_readable_size(arg1, swig_obj[0]);
  zn::mat::require_readable_size(arg2, swig_obj[1]);
  result = (bool)((zenv::MatSize const *)arg1)->operator !=((zenv::MatSize const &)*arg2);
}

/* The stride buffer is set from a size_t pointer object: two values are read,
   so one that reaches fewer is refused. */
%typemap(check, noblock=1) size_t buf[2] {
  {
    std::size_t zn_reach = 0;
    if ($1 && zn::mat::known_extent(swig_obj[1], &zn_reach) && zn_reach < 2 * sizeof(size_t)) {
      SWIG_exception_fail(SWIG_ValueError, "in method '$symname', argument 2 of type 'size_t [2]' reaches fewer than two values");
    }
  }
}

/* The getter's pointer object keeps its record alive and reaches the two
   values of the buffer. */
%typemap(ret, noblock=1) size_t buf[2] {
  zn::rt::keep_alive($result, zn_self_input1);
  zn::rt::set_extent($result, 2 * sizeof(size_t));
}

%include "zenv/core/mat_size.h"

%clear size_t buf[2];
