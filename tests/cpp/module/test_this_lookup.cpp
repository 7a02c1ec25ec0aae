// Finding the object behind a proxy makes no exception for the common cases:
// a new proxy instance that has no `this` yet, and numbers that an overload
// trial tries as a pointer. Python cannot see an exception that is made and
// dropped inside the module, so this program counts the AttributeError
// objects that die while the module runs each case.
//
// usage: test_this_lookup MODULE_DIR SITE_PACKAGES
#include <Python.h>

#include <string>

#include "expect.h"

namespace {

long g_attribute_errors = 0;
destructor g_attribute_error_dealloc = nullptr;

void counting_dealloc(PyObject *o) {
    ++g_attribute_errors;
    g_attribute_error_dealloc(o);
}

const char *const kCases = R"(
import pyzenv, _pyzenv

class Sub(pyzenv.Point2f):
    pass

p = pyzenv.Point2f(1, 2)
cases = {
    "new proxy instance": lambda: pyzenv.Point2f(1, 2),
    "proxy of a subclass": lambda: Sub(3, 4),
    "numbers tried as pointers by overloads": lambda: _pyzenv.new_ZnVec3f(1, 2, 3),
    "a number refused as self": lambda: _pyzenv.Point2f_x_get(7),
    "a str refused as argument": lambda: p == "text",
    "None refused as self": lambda: _pyzenv.Point2f_x_get(None),
    "a proxy argument": lambda: p == p,
    "a raw pointer object": lambda: _pyzenv.Point2f_x_get(p.this),
}

def run(case):
    try:
        case()
    except TypeError:
        pass
)";

}  // namespace

int main(int argc, char **argv) {
    if (argc != 3) {
        std::printf("usage: test_this_lookup MODULE_DIR SITE_PACKAGES\n");
        return 2;
    }
    Py_Initialize();
    PyObject *path = PySys_GetObject("path");
    PyObject *module_dir = PyUnicode_FromString(argv[1]);
    PyObject *site = PyUnicode_FromString(argv[2]);
    PyList_Insert(path, 0, site);
    PyList_Insert(path, 0, module_dir);
    Py_DECREF(module_dir);
    Py_DECREF(site);

    PyObject *globals = PyDict_New();
    PyDict_SetItemString(globals, "__builtins__", PyEval_GetBuiltins());
    PyObject *done = PyRun_String(kCases, Py_file_input, globals, globals);
    if (!done) {
        PyErr_Print();
        return 2;
    }
    Py_DECREF(done);
    PyObject *cases = PyDict_GetItemString(globals, "cases");
    PyObject *run = PyDict_GetItemString(globals, "run");

    PyTypeObject *attribute_error = reinterpret_cast<PyTypeObject *>(PyExc_AttributeError);
    g_attribute_error_dealloc = attribute_error->tp_dealloc;
    attribute_error->tp_dealloc = counting_dealloc;

    Py_ssize_t pos = 0;
    PyObject *name, *fn;
    while (PyDict_Next(cases, &pos, &name, &fn)) {
        for (int warm = 0; warm < 2; ++warm) {
            g_attribute_errors = 0;
            for (int i = 0; i < 10; ++i) {
                PyObject *r = PyObject_CallOneArg(run, fn);
                if (!r) {
                    PyErr_Print();
                    return 2;
                }
                Py_DECREF(r);
            }
        }
        zn_test::expect(g_attribute_errors == 0, std::string(PyUnicode_AsUTF8(name)) + ": " +
                                                     std::to_string(g_attribute_errors) + " AttributeError objects");
    }
    attribute_error->tp_dealloc = g_attribute_error_dealloc;
    Py_DECREF(globals);
    const int rc = zn_test::report();
    Py_Finalize();
    return rc;
}
