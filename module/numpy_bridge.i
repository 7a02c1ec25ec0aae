/* The NumPy bridge's Python entry: from_numpy(array) returns a new owned Mat
   proxy, or propagates the exception that the bridge set. */
%{
#include "module/numpy_bridge.h"
%}

%typemap(out, noblock=1) zenv::Mat *from_numpy {
  if (!$1) SWIG_fail;
  $result = SWIG_NewPointerObj(SWIG_as_voidptr($1), $descriptor(zenv::Mat *), SWIG_POINTER_OWN);
}

zenv::Mat *from_numpy(PyObject *obj);
