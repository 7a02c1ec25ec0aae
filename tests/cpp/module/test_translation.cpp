// The translation of C++ exceptions into Python exceptions that every
// wrapper's catch path uses.
#include <Python.h>

#include <new>
#include <stdexcept>
#include <string>

#include "lumenfold/geometry/exception.h"
#include "module/runtime.h"
#include "zenv/core/exceptions.h"

#include "expect.h"

namespace {

// Throws each kind of C++ exception, lets the runtime turn it into a Python one, and inspects the
// result. check() sends every row down two roads, and both end in expect_raised(), which takes the
// pending exception and compares its type, text and attributes. Attributes are compared as
// strings, with a marker for a missing one, so that absence can be expected like any other value.
// The interpreter must be running throughout, as the expected types are its own objects.
std::string attr_str(PyObject *o, const char *name) {
    PyObject *v = PyObject_GetAttrString(o, name);
    if (!v) {
        PyErr_Clear();
        return "<none>";
    }
    PyObject *s = PyObject_Str(v);
    std::string out = PyUnicode_AsUTF8(s);
    Py_DECREF(s);
    Py_DECREF(v);
    return out;
}

// The one argument of an exception, or "<not one argument>".
std::string only_arg(PyObject *exc) {
    PyObject *args = PyObject_GetAttrString(exc, "args");
    std::string out = "<not one argument>";
    if (args && PyTuple_Check(args) && PyTuple_GET_SIZE(args) == 1 && PyUnicode_Check(PyTuple_GET_ITEM(args, 0)))
        out = PyUnicode_AsUTF8(PyTuple_GET_ITEM(args, 0));
    Py_XDECREF(args);
    return out;
}

void expect_raised(const std::string &label, PyObject *type, const char *text, const char *code, const char *func) {
    // Hands over the reference and clears the error indicator, so the attribute lookups below run
    // with no exception pending and the next row starts clean.
    PyObject *exc = PyErr_GetRaisedException();
    // The type must match exactly: a subclass of the expected exception fails the row.
    bool ok = exc && Py_TYPE(exc) == reinterpret_cast<PyTypeObject *>(type) && only_arg(exc) == text;
    if (ok && code) ok = attr_str(exc, "code") == code && attr_str(exc, "func") == func &&
                         attr_str(exc, "file") == "f.cpp" && attr_str(exc, "line") == "12";
    if (ok && !code) ok = attr_str(exc, "code") == "<none>";
    // the operator wrappers recognise the exception the translation set
    ok = ok && exc == zn::rt::last_translated;
    // The reference is dropped only after the identity comparison, because this may destroy the
    // object.
    Py_XDECREF(exc);
    zn::rt::forget_translated();
    zn_test::expect(ok, label);
}

// Each row through both roads: the catch clauses of the wrappers (the caught
// object itself, thrown once) and the translation of the active exception.
template <class Thrower>
void check(const char *label, Thrower thrower, PyObject *type, const char *text, const char *code = nullptr,
           const char *func = nullptr) {
    // The thrower runs once per road, so it must be able to throw the same exception again.
    try {
        thrower();
    }
    // The macro supplies the catch clauses of the try block above and so has to follow it
    // directly.
    ZN_CATCH_AND_TRANSLATE((void)0)
    expect_raised(std::string(label) + " (caught by type)", type, text, code, func);
    try {
        thrower();
    } catch (...) {
        // Has to be called inside the handler, since the active exception exists only while it is
        // being handled.
        zn::rt::set_error_from_current_exception();
    }
    expect_raised(std::string(label) + " (active exception)", type, text, code, func);
}

}  // namespace

int main() {
    Py_Initialize();
    using namespace zenv::exceptions;
    check("memory", [] { throw MemoryError("m", "fn", "f.cpp", 12); }, PyExc_MemoryError, "m", "-20001", "fn");
    check("io", [] { throw IOError("m", "fn", "f.cpp", 12); }, PyExc_OSError, "m", "-20002", "fn");
    check("args", [] { throw ArgumentsError("m", "fn", "f.cpp", 12); }, PyExc_ValueError, "m", "-20003", "fn");
    check("unimpl", [] { throw UnimplementedERROR("m", "fn", "f.cpp", 12); }, PyExc_NotImplementedError, "m",
          "-20006", "fn");
    check("assert", [] { throw GeneralZenvAssertException("CHECK x FAIL", "fn", "f.cpp", 12); },
          PyExc_RuntimeError, "CHECK x FAIL", "-20007", "fn");
    check("logic", [] { throw LogicError("m", "fn", "f.cpp", 12); }, PyExc_RuntimeError, "m", "-20004", "fn");
    check("wkt", [] { throw lumenfold::geometry::WktReadError("w", "g", "f.cpp", 12); }, PyExc_ValueError, "w",
          "-20000", "g");
    // The same code as the "memory" row but another Python type: the code alone does not determine
    // the translation.
    check("hardware", [] { throw lumenfold::geometry::HardwareError("h", "g", "f.cpp", 12); }, PyExc_RuntimeError,
          "h", "-20001", "g");
    check("zero", [] { throw zenv::ZeroDivisionError(); }, PyExc_ZeroDivisionError, "integer division by zero");
    check("geo zero", [] { throw lumenfold::geometry::ZeroDivisionError(); }, PyExc_ZeroDivisionError,
          "integer division by zero");
    check("bad_alloc", [] { throw std::bad_alloc(); }, PyExc_MemoryError, "std::bad_alloc");
    // std::length_error derives from std::logic_error, as do the next three types, yet they map to
    // three different Python types. A handler for the base class placed ahead of theirs would
    // swallow them.
    check("length", [] { throw std::length_error("len"); }, PyExc_MemoryError, "len");
    check("range", [] { throw std::out_of_range("idx"); }, PyExc_IndexError, "idx");
    check("invalid", [] { throw std::invalid_argument("inv"); }, PyExc_ValueError, "inv");
    check("domain", [] { throw std::domain_error("dom"); }, PyExc_ValueError, "dom");
    check("runtime", [] { throw std::runtime_error("rt"); }, PyExc_RuntimeError, "rt");
    // An int has no what(), so the text has to be a fixed one.
    check("unknown", [] { throw 42; }, PyExc_RuntimeError, "unknown C++ exception");
    check("null reference", [] { throw zn::rt::NullReference("f", 2, "T *"); }, PyExc_ValueError,
          "invalid null reference in method 'f', argument 2 of type 'T *'");
    Py_Finalize();
    return zn_test::report();
}
