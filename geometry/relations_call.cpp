#include "geometry/relations_call.h"

// SWIG's own runtime, as a header for code outside the generated wrapper.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wcast-function-type"
#include "swigpyrun.h"
#pragma GCC diagnostic pop

namespace zn {
namespace rel {

namespace {

PyTypeObject *g_proxy_object_type = nullptr;
swig_type_info *g_types[kTypeCount] = {};
PyObject *g_this = nullptr;

// The proxy object behind an argument, as the runtime's pointer conversion
// finds it: the argument itself, or what its attribute `this` leads to.
// Null for None and for objects with no proxy object behind them.
SwigPyObject *proxy_object(PyObject *arg) {
    if (arg == Py_None) return nullptr;
    if (Py_TYPE(arg) == g_proxy_object_type) return reinterpret_cast<SwigPyObject *>(arg);
    PyObject *obj = PyObject_GetAttr(arg, g_this);
    if (!obj) {
        PyErr_Clear();
        return nullptr;
    }
    Py_DECREF(obj);  // the argument holds it
    if (Py_TYPE(obj) == g_proxy_object_type) return reinterpret_cast<SwigPyObject *>(obj);
    return SWIG_Python_GetSwigThis(obj);  // a `this` that leads further
}

// The type test: a proxy object of `ty` in the chain, or one whose type
// stands in `ty`'s cast list. The cast lists of the relation types hold the
// type alone, so the list is searched only when someone extended it.
bool passes(SwigPyObject *s, swig_type_info *ty) {
    const bool only_self = ty->cast && ty->cast->type == ty && !ty->cast->next;
    for (; s; s = reinterpret_cast<SwigPyObject *>(s->next)) {
        if (s->ty == ty) return true;
        if (!only_self && s->ty && SWIG_TypeCheck(s->ty->name, ty)) return true;
    }
    return false;
}

}  // namespace

void install(PyTypeObject *proxy_object_type, std::initializer_list<swig_type_info *> descriptors) {
    g_proxy_object_type = proxy_object_type;
    int i = 0;
    for (swig_type_info *ty : descriptors)
        if (i < kTypeCount) g_types[i++] = ty;
    g_this = PyUnicode_InternFromString("this");
}

const void *convert(PyObject *arg, Type type, const ArgText &text) {
    void *p = nullptr;
    const int res = SWIG_ConvertPtr(arg, &p, g_types[type], 0);
    if (!SWIG_IsOK(res)) {
        PyErr_SetString(PyExc_TypeError, text.type);
        return nullptr;
    }
    if (!p) {
        PyErr_SetString(PyExc_ValueError, text.null);
        return nullptr;
    }
    return p;
}

PyObject *dispatch(PyObject *self, PyObject *args, const char *name, const Row *rows, std::size_t count,
                   const char *prototypes) {
    zn::rt::forget_translated();
    const Py_ssize_t n = PyTuple_GET_SIZE(args);
    if (n > 2) {
        PyErr_Format(PyExc_TypeError, "%s expected %s%d arguments, got %d", name, "at most ", 2, (int)n);
    } else if (n == 2) {
        PyObject **argv = &PyTuple_GET_ITEM(args, 0);
        SwigPyObject *a = proxy_object(argv[0]);
        SwigPyObject *b = a ? proxy_object(argv[1]) : nullptr;
        if (a && b) {
            for (std::size_t i = 0; i < count; ++i) {
                if (passes(a, g_types[rows[i].first]) && passes(b, g_types[rows[i].second]))
                    return rows[i].wrapper(self, 2, argv);
            }
        }
    }
    SWIG_Python_RaiseOrModifyTypeError(prototypes);
    return nullptr;
}

}  // namespace rel
}  // namespace zn
