#pragma once

// SWIG's runtime structures (the pointer object, type descriptors and their
// cast lists, client data) and its type-table helpers, for module code
// outside the generated wrapper that reads them directly. Taken from SWIG's
// external runtime header, whose own object functions are poisoned below:
// they would make and test pointer objects of a second proxy-object type.
// Pointer objects are made, converted and found through the wrapper's own
// runtime instead (module/runtime.h: zn::rt::new_object, convert,
// object_of, type_query).

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wcast-function-type"
#pragma GCC diagnostic ignored "-Wunused-function"
#include "swigpyrun.h"
#pragma GCC diagnostic pop

#undef SWIG_NewPointerObj
#undef SWIG_InternalNewPointerObj
#undef SWIG_NewPackedObj
#undef SWIG_ConvertPtr
#undef SWIG_ConvertPtrAndOwn
#undef SWIG_Python_ConvertPtr
#undef SWIG_ConvertPacked
#undef SWIG_ConvertInstance
#undef SWIG_NewInstanceObj
#undef SWIG_MustGetPtr
#undef SWIG_SetModule
#undef SWIG_TypeQuery
#pragma GCC poison SWIG_NewPointerObj SWIG_InternalNewPointerObj SWIG_Python_NewPointerObj SWIG_NewPackedObj
#pragma GCC poison SWIG_ConvertPtr SWIG_ConvertPtrAndOwn SWIG_Python_ConvertPtr SWIG_Python_ConvertPtrAndOwn
#pragma GCC poison SWIG_ConvertPacked SWIG_ConvertInstance SWIG_NewInstanceObj SWIG_MustGetPtr
#pragma GCC poison SWIG_TypeQuery SWIG_Python_TypeQuery SWIG_Python_GetSwigThis SwigPyObject_type
#pragma GCC poison SwigPyObject_New SwigPyObject_Check SwigPyPacked_type SWIG_SetModule
