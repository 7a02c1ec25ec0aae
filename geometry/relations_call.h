#pragma once

// The shared steps of the relation functions (the module entries `disjoint`,
// `intersects`, ... `touches`) and of their pair wrappers. The dispatchers,
// pair wrappers, prototype lists and argument texts themselves are generated
// from geometry/relations.tsv by tools/gen_relations.py.

#include <Python.h>

#include <initializer_list>

#include "module/runtime.h"

struct swig_type_info;

namespace zn {
namespace rel {

// The argument types of the pair tables; their descriptors stand in types().
enum Type {
    kPoint2f, kPoint2i, kVector2f, kVector2i, kLine2f, kLineString2f, kLineString2i, kRing2f, kRing2i,
    kPolygon2f, kPolygon2i, kRect2f, kRect2i, kRotateRect2f, kRotateRect2i, kCircle2f, kCircle2i,
    kEllipse2f, kMultiPolygon2f, kMultiPolygon2i, kTypeCount
};

// Called once by module initialisation with the runtime's proxy-object type
// and the descriptors of the types above, in enumeration order.
void install(PyTypeObject *proxy_object_type, std::initializer_list<swig_type_info *> descriptors);

// A pair wrapper's texts for one argument: wrong type, null reference.
struct ArgText {
    const char *type;
    const char *null;
};

typedef PyObject *(*PairWrapper)(PyObject *, Py_ssize_t, PyObject **);

struct Row {
    Type first;
    Type second;
    PairWrapper wrapper;
};

// Converts one argument by the acceptance rule: None is a null reference; the
// runtime's pointer conversion finds the proxy object of `type` behind the
// argument (itself, or through `this`); a null pointer is a null reference.
// On failure sets the TypeError or ValueError of `text` and returns null.
const void *convert(PyObject *arg, Type type, const ArgText &text);

// The relation function: argument count, trial of `rows` in order by type
// tests only, hand-off to the first matching row's pair wrapper, otherwise
// the prototype list (after the count text for more than two arguments).
PyObject *dispatch(PyObject *self, PyObject *args, const char *name, const Row *rows, std::size_t count,
                   const char *prototypes);

// Ends a pair wrapper: the library call, its answer as a Python bool, a
// library exception as the module's Python exception.
template <class Call>
PyObject *answer(Call call) {
    try {
        if (call()) Py_RETURN_TRUE;
        Py_RETURN_FALSE;
    } catch (...) {
        zn::rt::set_error_from_current_exception();
        return nullptr;
    }
}

// One pair wrapper: converts argument 1, then argument 2, afresh (whatever
// the dispatcher's tests found), and calls the row's library function.
template <class A, class B, class F>
PyObject *pair_call(Py_ssize_t argc, PyObject **argv, Type ta, Type tb, const ArgText &texta,
                    const ArgText &textb, F f) {
    if (argc != 2) return nullptr;
    const void *a = convert(argv[0], ta, texta);
    if (!a) return nullptr;
    const void *b = convert(argv[1], tb, textb);
    if (!b) return nullptr;
    return answer([&] { return f(*static_cast<const A *>(a), *static_cast<const B *>(b)); });
}

}  // namespace rel
}  // namespace zn
