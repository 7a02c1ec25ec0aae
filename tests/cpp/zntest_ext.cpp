// _zntest: a test-only extension, built with the tests and never installed.
// It shares the binding runtime's type table with _pyzenv and makes the
// pointer objects that no entry of the module makes, so that the entries
// taking them can be tested. Later suites add their objects here.
//
//   bool_vector(values)        -> 'std::vector< bool,std::allocator< bool > > *'
//                                 over a new vector holding the truth values;
//   bool_vector_values(ptr)    -> the vector's values as a list of bools;
//   int_vector(values)         -> 'std::vector< int,std::allocator< int > > *'
//                                 over a new vector holding the ints.
//
// The vectors live until the process ends; the pointer objects do not own
// them.

#include <Python.h>

#include <deque>
#include <vector>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wcast-function-type"
#include "swigpyrun.h"
#pragma GCC diagnostic pop

namespace {

std::deque<std::vector<bool>> g_bool_vectors;
std::deque<std::vector<int>> g_int_vectors;

swig_type_info *bool_vector_type() {
    swig_type_info *ty = SWIG_TypeQuery("std::vector< bool,std::allocator< bool > > *");
    if (!ty) PyErr_SetString(PyExc_ImportError, "import _pyzenv first: its type table has no std::vector<bool>");
    return ty;
}

PyObject *bool_vector(PyObject *, PyObject *values) {
    swig_type_info *ty = bool_vector_type();
    if (!ty) return nullptr;
    PyObject *seq = PySequence_Fast(values, "bool_vector takes a sequence");
    if (!seq) return nullptr;
    std::vector<bool> v;
    for (Py_ssize_t k = 0; k < PySequence_Fast_GET_SIZE(seq); ++k) {
        const int b = PyObject_IsTrue(PySequence_Fast_GET_ITEM(seq, k));
        if (b < 0) {
            Py_DECREF(seq);
            return nullptr;
        }
        v.push_back(b != 0);
    }
    Py_DECREF(seq);
    g_bool_vectors.push_back(std::move(v));
    return SWIG_NewPointerObj(&g_bool_vectors.back(), ty, 0);
}

PyObject *bool_vector_values(PyObject *, PyObject *obj) {
    swig_type_info *ty = bool_vector_type();
    if (!ty) return nullptr;
    void *p = nullptr;
    if (!SWIG_IsOK(SWIG_ConvertPtr(obj, &p, ty, 0)) || !p) {
        PyErr_SetString(PyExc_TypeError, "bool_vector_values takes a std::vector<bool> pointer object");
        return nullptr;
    }
    const std::vector<bool> &v = *static_cast<std::vector<bool> *>(p);
    PyObject *out = PyList_New(static_cast<Py_ssize_t>(v.size()));
    if (!out) return nullptr;
    for (size_t k = 0; k < v.size(); ++k) PyList_SET_ITEM(out, static_cast<Py_ssize_t>(k), PyBool_FromLong(v[k]));
    return out;
}

PyObject *int_vector(PyObject *, PyObject *values) {
    swig_type_info *ty = SWIG_TypeQuery("std::vector< int,std::allocator< int > > *");
    if (!ty) {
        PyErr_SetString(PyExc_ImportError, "import _pyzenv first: its type table has no std::vector<int>");
        return nullptr;
    }
    PyObject *seq = PySequence_Fast(values, "int_vector takes a sequence");
    if (!seq) return nullptr;
    std::vector<int> v;
    for (Py_ssize_t k = 0; k < PySequence_Fast_GET_SIZE(seq); ++k) {
        const long x = PyLong_AsLong(PySequence_Fast_GET_ITEM(seq, k));
        if (x == -1 && PyErr_Occurred()) {
            Py_DECREF(seq);
            return nullptr;
        }
        v.push_back(static_cast<int>(x));
    }
    Py_DECREF(seq);
    g_int_vectors.push_back(std::move(v));
    return SWIG_NewPointerObj(&g_int_vectors.back(), ty, 0);
}

PyMethodDef g_methods[] = {
    {"bool_vector", bool_vector, METH_O, "A std::vector<bool> pointer object over the truth values given."},
    {"bool_vector_values", bool_vector_values, METH_O, "The values of a std::vector<bool> pointer object."},
    {"int_vector", int_vector, METH_O, "A std::vector<int> pointer object over the ints given."},
    {nullptr, nullptr, 0, nullptr},
};

PyModuleDef g_module = {PyModuleDef_HEAD_INIT, "_zntest", "Test-only objects for _pyzenv's entries.", -1, g_methods,
                        nullptr, nullptr, nullptr, nullptr};

}  // namespace

PyMODINIT_FUNC PyInit__zntest() { return PyModule_Create(&g_module); }
