/* The library's utility functions: version, thread, tick and CPU-feature
   queries, aligned and scratch-buffer allocation, the placeholder for an absent
   array, and the inline arithmetic helpers of core/utility. */
%{
#include "core/utility"
#include "module/utility_blocks.h"
#include "zenv/core/array.h"
%}

%include <stdint.i>

/* Blocks from fast_malloc are tracked while they are live; their pointer
   objects carry the block's size as their extent. */
%typemap(ret, noblock=1) void *fast_malloc {
  zn::util::track_fast_block($result, result, arg1);
}

/* fast_free frees only a live block from fast_malloc, given through the pointer
   object that fast_malloc returned for it (None passes a null pointer, which
   frees nothing); any other pointer, a stale object of a block freed before
   included, is refused before the library sees it. */
%typemap(in, noblock=1) void *ptr (void *argp = 0, int res = 0) {
  res = SWIG_ConvertPtr($input, &argp, 0, 0);
  if (!SWIG_IsOK(res)) {
    %argument_fail(res, "$type", $symname, $argnum);
  }
  if (argp && !zn::util::forget_fast_block(argp, (PyObject *)SWIG_Python_GetSwigThis($input))) {
    PyErr_SetString(PyExc_ValueError, "in method '$symname', argument $argnum is not a live block from fast_malloc");
    SWIG_fail;
  }
  $1 = argp;
}

/* Pointer objects into the scratch buffer reach its capacity, and nothing once
   the library has replaced the buffer. */
%typemap(ret, noblock=1) void *alloc_singleton_buffer, void *alloc_singleton_new_buffer {
  zn::util::track_scratch_pointer($result);
}

/* The character of the case conversions (module/typemaps.i). */
%apply char ZN_CHAR { char c };

%include "core/utility"

%clear char c;
%clear void *ptr, void *fast_malloc, void *alloc_singleton_buffer, void *alloc_singleton_new_buffer;
