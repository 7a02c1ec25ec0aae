#pragma once

// The NumPy bridge: turns a NumPy array of small integers (a grey or
// three-channel image as NumPy holds it) into a vision-library Mat.

#include <Python.h>

namespace zenv {
class Mat;
}

// Returns a new heap Mat that the caller owns and deletes, or null with a
// Python exception set. Call with the interpreter lock held.
//  - A C-contiguous, writeable array of 8-bit integers gives a Mat over the
//    array's own memory; the Mat's storage record holds a reference to the
//    array until the last header that shares it is gone.
//  - A read-only 8-bit array is copied into storage of the Mat's own.
//  - Any other layout, and wider integer types, are converted to 8 bits first
//    (values modulo 256) into storage of the Mat's own.
//  - A zero extent gives an empty Mat; extents of 2^31 or more raise
//    ValueError.
__attribute__((visibility("default"))) zenv::Mat* from_numpy(PyObject* obj);
