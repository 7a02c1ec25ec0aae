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

/* The character of the case conversions: a str whose UTF-8 form has at most one
   byte (0 for the empty str), None (0), or an int from -128 to 127; a larger
   int is an overflow, anything else (a char * pointer object included, whose
   text would be read without a known end) a wrong type. */
%fragment("zn_utility_char", "header", fragment=SWIG_AsVal_frag(long)) {
SWIGINTERN int zn_utility_AsVal_char(PyObject *obj, char *val) {
  if (obj == Py_None) {
    *val = 0;
    return SWIG_OK;
  }
  if (PyUnicode_Check(obj)) {
    Py_ssize_t len = 0;
    const char *text = PyUnicode_AsUTF8AndSize(obj, &len);
    if (!text) {
      PyErr_Clear();  /* a lone surrogate has no UTF-8 form */
      return SWIG_TypeError;
    }
    if (len > 1) return SWIG_TypeError;
    *val = len ? text[0] : 0;
    return SWIG_OK;
  }
  long v = 0;
  const int res = SWIG_AsVal_long(obj, &v);
  if (!SWIG_IsOK(res)) return res;
  if (v < CHAR_MIN || v > CHAR_MAX) return SWIG_OverflowError;
  *val = static_cast<char>(v);
  return SWIG_OK;
}
}

%typemap(in, noblock=1, fragment="zn_utility_char") char c (int ecode = 0) {
  ecode = zn_utility_AsVal_char($input, &$1);
  if (!SWIG_IsOK(ecode)) {
    %argument_fail(ecode, "$type", $symname, $argnum);
  }
}

%include "core/utility"

%clear char c;
%clear void *ptr, void *fast_malloc, void *alloc_singleton_buffer, void *alloc_singleton_new_buffer;
