#pragma once

// The shared steps of the relation functions (the module entries `disjoint`,
// `intersects`, ... `touches`) and of their pair wrappers. The dispatchers,
// pair wrappers, prototype lists and argument texts themselves are generated
// from geometry/relations.tsv by tools/gen_relations.py.

#include <Python.h>

#include <cstddef>
#include <initializer_list>

#include "module/runtime.h"

struct swig_type_info;

namespace zn {
namespace rel {

// The argument types of the pair tables, then the further geometry types of
// the measures and set operations (parameters and by-value results); their
// descriptors stand in this order.
enum Type {
    kPoint2f, kPoint2i, kVector2f, kVector2i, kLine2f, kLineString2f, kLineString2i, kRing2f, kRing2i,
    kPolygon2f, kPolygon2i, kRect2f, kRect2i, kRotateRect2f, kRotateRect2i, kCircle2f, kCircle2i,
    kEllipse2f, kMultiPolygon2f, kMultiPolygon2i, kSegment2f, kSegment2i, kMultiPoint2f, kMultiPoint2i,
    kMultiSegment2f, kRadian, kMultiLineString2f, kMultiLineString2i, kArc2f, kTypeCount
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

// After a wrapper's last conversion: false, with the TypeError of the first
// argument whose object Python code run by a later conversion freed or moved
// (texts[k] null: a number), when the scope finds one (module/runtime.h).
bool settled(zn::rt::ArgScope &scope, PyObject **argv, std::initializer_list<const ArgText *> texts);

// One pair wrapper: converts argument 1, then argument 2, afresh (whatever
// the dispatcher's tests found), and calls the row's library function.
template <class A, class B, class F>
PyObject *pair_call(Py_ssize_t argc, PyObject **argv, Type ta, Type tb, const ArgText &texta,
                    const ArgText &textb, F f) {
    if (argc != 2) return nullptr;
    zn::rt::ArgScope scope;
    const void *a = convert(argv[0], ta, texta);
    if (!a) return nullptr;
    const void *b = convert(argv[1], tb, textb);
    if (!b) return nullptr;
    if (!settled(scope, argv, {&texta, &textb})) return nullptr;
    return answer([&] { return f(*static_cast<const A *>(a), *static_cast<const B *>(b)); });
}

// ---- The measures and set operations (tools/gen_relations.py, general rows)

// One parameter test of a dispatcher: a proxy of exactly `type`; a number
// that a `float const &` takes (a float or an int within the single-precision
// range, infinities and NaN included); an int that a `size_t` takes.
struct Test {
    enum Kind { kGeometry, kFloat, kSize, kInt32 } kind;
    Type type;
};

struct CallRow {
    int argc;
    Test tests[3];
    PairWrapper wrapper;
};

// The function's dispatcher: at most `most` arguments (more: the count text
// before the prototype list); the rows of the count given, in trial order,
// by their tests alone; the first whose tests all pass is called.
PyObject *dispatch_rows(PyObject *self, PyObject *args, const char *name, int most, const CallRow *rows,
                        std::size_t count, const char *prototypes);

// As convert(), for a parameter the call may write: what containers inside
// the object lent is released first, as for every argument the generated
// wrapper passes as a non-const reference.
void *convert_mutable(PyObject *arg, Type type, const ArgText &text);

// A `float const &` argument, rounded to single precision: TypeError for
// anything but a float or an int, or an int too large for a double;
// OverflowError for a finite value beyond the single-precision range.
bool to_float(PyObject *arg, float &out, const ArgText &text);
// A `float` argument: as to_float(), but a value beyond the single-precision
// range is a TypeError.
bool to_float_value(PyObject *arg, float &out, const ArgText &text);
// A 32-bit int argument: TypeError for anything but an int, OverflowError
// beyond 32 bits.
bool to_int32(PyObject *arg, int &out, const ArgText &text);
// A `size_t` argument: TypeError for anything but an int, OverflowError for
// an int outside 0 ... 2^64 - 1.
bool to_size(PyObject *arg, std::size_t &out, const ArgText &text);

// A new owned proxy of `type` for a heap copy of `value`.
PyObject *new_owned(void *copy, Type type);

// The default value of a by-value result, made before the arguments are
// converted, which the call's answer is then assigned to.
template <class T>
struct Holder {
    T value;
};

inline PyObject *to_python(float v) { return PyFloat_FromDouble(v); }
inline PyObject *to_python(int v) { return PyLong_FromLong(v); }
inline PyObject *to_python(unsigned int v) { return PyLong_FromUnsignedLong(v); }
inline PyObject *to_python(bool v) { return PyBool_FromLong(v); }

// Ends a wrapper of a function without result: None.
template <class Call>
PyObject *finish(Call call) {
    try {
        call();
    } catch (...) {
        zn::rt::set_error_from_current_exception();
        return nullptr;
    }
    Py_RETURN_NONE;
}

// Ends a wrapper of a function with a number or bool result.
template <class Call>
PyObject *finish_value(Call call) {
    try {
        return to_python(call());
    } catch (...) {
        zn::rt::set_error_from_current_exception();
        return nullptr;
    }
}

// Ends a wrapper of a function with a geometry result: the answer goes into
// the holder, then a heap copy of it into a new owned proxy.
template <class T, class Call>
PyObject *finish_object(Holder<T> &out, Type type, Call call) {
    try {
        out.value = call();
        return new_owned(new T(out.value), type);
    } catch (...) {
        zn::rt::set_error_from_current_exception();
        return nullptr;
    }
}

}  // namespace rel
}  // namespace zn
