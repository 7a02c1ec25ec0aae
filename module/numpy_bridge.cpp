// The NumPy bridge. This translation unit keeps its own copy of NumPy's
// interface table and imports it afresh on every call.

#include "module/numpy_bridge.h"

#include <numpy/arrayobject.h>

#include <climits>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/utility"
#include "module/runtime.h"
#include "zenv/core/mat.h"

namespace {

// References to arrays whose last Mat went away on a thread that must not touch
// Python objects (a library worker). They are released under the interpreter
// lock: by a pending call that the releasing thread schedules, or at the
// latest by the next bridge call.
std::mutex g_deferred_mutex;
std::vector<PyObject*>* g_deferred = new std::vector<PyObject*>;  // never destroyed

int release_deferred(void*) {
    std::vector<PyObject*> batch;
    {
        std::lock_guard<std::mutex> lock(g_deferred_mutex);
        batch.swap(*g_deferred);
    }
    for (PyObject* array : batch) Py_DECREF(array);
    return 0;
}

// Deleter of the reference that a Mat's storage record holds to its array.
void release_array(void* p) noexcept {
    PyObject* array = static_cast<PyObject*>(p);
    if (!Py_IsInitialized()) return;  // the interpreter has ended, and its objects with it
    if (zenv::get_thread_id() == 0 && PyGILState_Check()) {
        Py_DECREF(array);
        return;
    }
    try {
        std::lock_guard<std::mutex> lock(g_deferred_mutex);
        g_deferred->push_back(array);
    } catch (...) {
        return;  // no memory to remember it: the array stays alive
    }
    Py_AddPendingCall(release_deferred, nullptr);
}

struct PyRef {
    void operator()(PyObject* o) const { Py_XDECREF(o); }
};
using OwnedRef = std::unique_ptr<PyObject, PyRef>;

// NumPy's array interface, imported again on every call, as at initialisation.
bool import_numpy() {
    if (_import_array() < 0) {
        PyErr_Print();
        PyErr_SetString(PyExc_ImportError, "numpy._core.multiarray failed to import");
        return false;
    }
    return true;
}

void set_error(PyObject* type, const std::string& text) { PyErr_SetString(type, text.c_str()); }

std::string shape_text(const npy_intp* shape, int nd) {
    std::string s = "(";
    for (int i = 0; i < nd; ++i) s += (i ? ", " : "") + std::to_string(shape[i]);
    return s + ")";
}

zenv::Mat* convert(PyObject* obj) {
    release_deferred(nullptr);
    if (!import_numpy()) return nullptr;
    if (!obj || !PyArray_Check(obj)) {  // a native caller may pass null
        set_error(PyExc_TypeError, "Expected a numpy.ndarray");
        return nullptr;
    }
    PyArrayObject* arr = reinterpret_cast<PyArrayObject*>(obj);
    const int nd = PyArray_NDIM(arr);
    if (nd != 2 && nd != 3) {
        set_error(PyExc_ValueError, "Only support array to be 2 dims or 3 dims. Current dims = " + std::to_string(nd));
        return nullptr;
    }
    const int type_num = PyArray_TYPE(arr);
    if (type_num < NPY_BYTE || type_num > NPY_ULONGLONG) {
        set_error(PyExc_TypeError, "Only support interger array.");
        return nullptr;
    }
    const npy_intp* shape = PyArray_DIMS(arr);
    int channels = 1;
    if (nd == 3) {
        channels = static_cast<int>(static_cast<unsigned int>(shape[2]));  // the extent as a 32-bit int
        if (channels != 1 && channels != 3) {
            set_error(PyExc_ValueError,
                      "Only support array chanels to be 1 or 3. Current channels = " + std::to_string(channels));
            return nullptr;
        }
    }
    for (int i = 0; i < nd; ++i) {
        if (shape[i] > INT_MAX) {
            set_error(PyExc_ValueError, "Array extents must be below 2^31. Current shape = " + shape_text(shape, nd));
            return nullptr;
        }
    }
    const int rows = static_cast<int>(shape[0]);
    const int cols = static_cast<int>(shape[1]);

    std::unique_ptr<zenv::Mat> m(new zenv::Mat);
    if (rows == 0 || cols == 0) return m.release();

    const bool bytes = type_num == NPY_BYTE || type_num == NPY_UBYTE;
    const bool contiguous = PyArray_IS_C_CONTIGUOUS(arr);
    if (bytes && contiguous && PyArray_ISWRITEABLE(arr)) {
        // Over the array's own memory; the storage record keeps the array.
        Py_INCREF(obj);
        std::shared_ptr<void> keeper(obj, release_array);  // on failure the deleter runs
        m->from_chars(PyArray_BYTES(arr), rows, cols, zenv::DepthTypes::kDepth_U8, channels, false);
        m->u->owner = std::move(keeper);
        return m.release();
    }

    OwnedRef converted;
    const char* src = PyArray_BYTES(arr);
    if (!(bytes && contiguous)) {
        // To consecutive 8-bit values, modulo 256 as an unsafe cast gives them.
        converted.reset(PyArray_FromAny(obj, PyArray_DescrFromType(NPY_UBYTE), 0, 0,
                                        NPY_ARRAY_C_CONTIGUOUS | NPY_ARRAY_ALIGNED | NPY_ARRAY_FORCECAST, nullptr));
        if (!converted) return nullptr;
        src = PyArray_BYTES(reinterpret_cast<PyArrayObject*>(converted.get()));
    }
    m->from_chars(src, rows, cols, zenv::DepthTypes::kDepth_U8, channels, true);
    return m.release();
}

}  // namespace

zenv::Mat* from_numpy(PyObject* obj) {
    try {
        return convert(obj);
    }
    ZN_CATCH_AND_TRANSLATE(return nullptr)
}
