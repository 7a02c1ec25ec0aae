#pragma once

// Bookkeeping of the pointer objects that the allocation entries hand out:
// blocks from fast_malloc that are still live, and pointer objects into the
// library's scratch buffer. Each pointer object carries its extent (the bytes
// it may reach); once its block is freed or its buffer replaced it reaches
// none. Touched only under the interpreter lock.

#include <Python.h>

#include <cstddef>

namespace zn {
namespace util {

// Records `block` (size bytes, just returned by fast_malloc) as live and `obj`
// as its pointer object.
void track_fast_block(PyObject* obj, void* block, std::size_t size) noexcept;

// Forgets the live block `block` before it is freed; its pointer object reaches
// nothing afterwards. `passed` is the pointer object the caller was given (the
// object itself, not a proxy around it). False, changing nothing, unless
// `block` is a live block from fast_malloc and `passed` is the pointer object
// that fast_malloc returned for it: a pointer object of a block freed before
// is refused even when a later block was given the same address.
bool forget_fast_block(void* block, PyObject* passed) noexcept;

// Records `obj`, just returned by a scratch-buffer entry, with the buffer's
// capacity as its extent. Pointer objects into an earlier buffer that the
// library has since replaced reach nothing afterwards.
void track_scratch_pointer(PyObject* obj) noexcept;

}  // namespace util
}  // namespace zn
