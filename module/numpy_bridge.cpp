// The NumPy bridge. This translation unit keeps its own copy of NumPy's
// interface table and imports it afresh on every call.

#include "module/numpy_bridge.h"

#include <numpy/arrayobject.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "core/utility"
#include "module/runtime.h"
#include "zenv/core/mat.h"
#include "zenv/src/core/parallel/parallel.h"

namespace {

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

// The array's elements as the bridge walks them: rows, columns, channels
// (one channel for a 2-D array), with NumPy's byte strides.
struct Source {
    const char* base;
    npy_intp row_stride, col_stride, channel_stride;
    int rows, cols, channels, itemsize;
    bool swapped;  // stored in the other byte order
};

// The element at p as 8 bits: its value modulo 256, i.e. its low byte.
template <class T>
inline std::uint8_t low_byte(const char* p) {
    T v;
    std::memcpy(&v, p, sizeof v);  // the array need not be aligned
    return static_cast<std::uint8_t>(v);
}

// One row of consecutive elements; the loop the compiler vectorises.
template <class T>
void narrow_dense(const char* __restrict src, std::uint8_t* __restrict out, int n) {
    for (int i = 0; i < n; ++i) out[i] = low_byte<T>(src + npy_intp(i) * npy_intp(sizeof(T)));
}

template <class T>
void narrow_rows(const Source& src, std::uint8_t* dst, std::size_t dst_step, std::int64_t lo, std::int64_t hi) {
    const int n = src.cols * src.channels;
    const bool dense = src.channel_stride == npy_intp(sizeof(T)) &&
                       src.col_stride == npy_intp(sizeof(T)) * src.channels;
    for (std::int64_t r = lo; r < hi; ++r) {
        const char* row = src.base + r * src.row_stride;
        std::uint8_t* out = dst + r * dst_step;
        if (dense) {
            narrow_dense<T>(row, out, n);
        } else {
            for (int c = 0; c < src.cols; ++c)
                for (int k = 0; k < src.channels; ++k)
                    out[c * src.channels + k] = low_byte<T>(row + c * src.col_stride + k * src.channel_stride);
        }
    }
}

// Elements stored in the other byte order: their low byte is their last.
void narrow_swapped_rows(const Source& src, std::uint8_t* dst, std::size_t dst_step, std::int64_t lo,
                         std::int64_t hi) {
    const int last = src.itemsize - 1;
    for (std::int64_t r = lo; r < hi; ++r) {
        const char* row = src.base + r * src.row_stride;
        std::uint8_t* out = dst + r * dst_step;
        for (int c = 0; c < src.cols; ++c)
            for (int k = 0; k < src.channels; ++k)
                out[c * src.channels + k] =
                    static_cast<std::uint8_t>(row[c * src.col_stride + k * src.channel_stride + last]);
    }
}

// Converts the array into the Mat's own new 8-bit storage in one pass (values
// modulo 256, as NumPy's astype(uint8)); rows in stripes on the library's
// pool, each row written by one stripe.
void narrow_into(const Source& src, zenv::Mat& m) {
    m.create(src.rows, src.cols, ZN_MAKETYPE(ZN_8U, src.channels));
    std::uint8_t* dst = m.data;
    const std::size_t dst_step = m.step.p[0];
    void (*rows)(const Source&, std::uint8_t*, std::size_t, std::int64_t, std::int64_t) = narrow_swapped_rows;
    if (!src.swapped || src.itemsize == 1) {
        switch (src.itemsize) {
        case 1: rows = narrow_rows<std::uint8_t>; break;
        case 2: rows = narrow_rows<std::uint16_t>; break;
        case 4: rows = narrow_rows<std::uint32_t>; break;
        default: rows = narrow_rows<std::uint64_t>; break;
        }
    }
    // The input's bytes and one byte out per value; small arrays stay on
    // this thread.
    const double values = static_cast<double>(src.rows) * src.cols * src.channels;
    zenv::detail::parallel_run(0, src.rows, zenv::detail::Work::bytes(values * (src.itemsize + 1)),
                               [&](std::int64_t lo, std::int64_t hi) {
        rows(src, dst, dst_step, lo, hi);
    });
}

zenv::Mat* convert(PyObject* obj) {
    zn::rt::release_deferred_owners();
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
        // Over the array's own memory; the storage record keeps the array
        // through the runtime's owner handle, which lets go of it under the
        // interpreter lock only.
        std::shared_ptr<void> keeper = zn::rt::owner_handle(obj);
        m->from_chars(PyArray_BYTES(arr), rows, cols, zenv::DepthTypes::kDepth_U8, channels, false);
        m->u->owner = std::move(keeper);
        return m.release();
    }

    if (bytes && contiguous) {  // read-only: copied
        m->from_chars(PyArray_BYTES(arr), rows, cols, zenv::DepthTypes::kDepth_U8, channels, true);
        return m.release();
    }
    // Wider integers and other layouts: converted straight into the Mat's own
    // storage.
    const npy_intp* strides = PyArray_STRIDES(arr);
    const int itemsize = static_cast<int>(PyArray_ITEMSIZE(arr));
    const Source src{PyArray_BYTES(arr), strides[0], strides[1], nd == 3 ? strides[2] : npy_intp(itemsize),
                     rows, cols, channels, itemsize, !PyArray_ISNOTSWAPPED(arr)};
    narrow_into(src, *m);
    return m.release();
}

}  // namespace

zenv::Mat* from_numpy(PyObject* obj) {
    try {
        return convert(obj);
    }
    ZN_CATCH_AND_TRANSLATE(return nullptr)
}
