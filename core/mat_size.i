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

/* A record made from a pointer object whose reach is known runs forward from
   p only, so its dimension count p[-1] lies outside what the module can
   vouch for; such a record, and one that points nowhere, is refused where its
   ints are read. */
%typemap(argout, noblock=1) int *p_ {
  zn::mat::note_free_size(result, zn::mat::known_extent(swig_obj[0], &zn_size_reach));
}
%typemap(arginit, noblock=1) int *p_ "std::size_t zn_size_reach = 0; (void)zn_size_reach;"

%feature("action") zenv::MatSize::~MatSize {
  zn::mat::forget_free_size(arg1);
  delete arg1;
}
%feature("action") zenv::MatSize::dims {
  zn::mat::require_readable_size(arg1, "MatSize_dims", 1);
  result = (int)((zenv::MatSize const *)arg1)->dims();
}
%feature("action") zenv::MatSize::operator() {
  zn::mat::require_readable_size(arg1, "MatSize___call__", 1);
  result = ((zenv::MatSize const *)arg1)->operator ()();
}
%feature("action") zenv::MatSize::operator== {
  zn::mat::require_readable_size(arg1, "MatSize___eq__", 1);
  zn::mat::require_readable_size(arg2, "MatSize___eq__", 2);
  result = (bool)((zenv::MatSize const *)arg1)->operator ==((zenv::MatSize const &)*arg2);
}
%feature("action") zenv::MatSize::operator!= {
  zn::mat::require_readable_size(arg1, "MatSize___ne__", 1);
  zn::mat::require_readable_size(arg2, "MatSize___ne__", 2);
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

%include "zenv/core/mat_size.h"

%clear int *p_;
%clear size_t buf[2];
