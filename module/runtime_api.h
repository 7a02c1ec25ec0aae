#pragma once

// The binding runtime's pointer objects as the generated wrapper makes them,
// for code outside the wrapper. The wrapper hands its own runtime functions
// over once at initialisation (zn::rt::install); module code reaches them
// through module/runtime.h, and another extension (the test-only _zntest)
// through the capsule kApiCapsule, which names them once for the process. So
// every pointer object is of the wrapper's one proxy-object type: its type
// tests know it and its deallocation hook sees it. Nothing outside the
// wrapper makes a pointer object of its own.

#include <Python.h>

struct swig_type_info;

namespace zn {
namespace rt {

struct Api {
    // The wrapper's proxy-object type.
    PyTypeObject *object_type;
    // SWIG_NewPointerObj: a new pointer object of `ty` over ptr (flags:
    // SWIG_POINTER_OWN for an owned object); null with an exception set.
    PyObject *(*new_object)(void *ptr, swig_type_info *ty, int flags);
    // SWIG_ConvertPtr: the pointer behind obj as `ty` (None gives null);
    // a SWIG status code (negative: not convertible; no exception set).
    int (*convert)(PyObject *obj, void **ptr, swig_type_info *ty, int flags);
    // SWIG_TypeQuery: the descriptor of a readable type name, or null.
    swig_type_info *(*type_query)(const char *name);
    // The pointer object behind obj (itself or what its `this` leads to),
    // borrowed; null when there is none. Sets no exception.
    PyObject *(*object_of)(PyObject *obj);
    // SWIG_Python_RaiseOrModifyTypeError: raises TypeError with the text,
    // or appends it to a pending TypeError.
    void (*raise_or_modify_type_error)(const char *text);
};

// The capsule that publishes the Api in the runtime's shared module
// (swig_runtime_data4, which also holds the shared type table).
constexpr const char *kApiCapsule = "swig_runtime_data4.zn_runtime";
constexpr const char *kApiModule = "swig_runtime_data4";
constexpr const char *kApiAttribute = "zn_runtime";

}  // namespace rt
}  // namespace zn
