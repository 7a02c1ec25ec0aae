#include "module/utility_blocks.h"

#include <cstdint>
#include <new>
#include <unordered_map>
#include <vector>

#include "core/utility"
#include "module/runtime.h"

namespace zn {
namespace util {

namespace {

struct LiveBlock {
    std::size_t size;
    PyObject* obj;  // strong reference: its extent must be cut when the block goes
};

std::unordered_map<void*, LiveBlock>& live_blocks() {
    static auto* blocks = new std::unordered_map<void*, LiveBlock>;
    return *blocks;
}

struct Scratch {
    std::uint64_t generation = 0;
    std::vector<PyObject*> objs;  // strong references to pointer objects into the current buffer
};

Scratch& scratch() {
    static auto* s = new Scratch;
    return *s;
}

void cut(PyObject* obj) {
    zn::rt::set_extent(obj, 0);
    Py_DECREF(obj);
}

}  // namespace

void track_fast_block(PyObject* obj, void* block, std::size_t size) noexcept {
    if (!obj) return;
    zn::rt::set_extent(obj, size);
    try {
        Py_INCREF(obj);
        live_blocks()[block] = LiveBlock{size, obj};
    } catch (const std::bad_alloc&) {
        Py_DECREF(obj);  // untracked: fast_free will refuse the block, which then stays allocated
    }
}

bool forget_fast_block(void* block, PyObject* passed) noexcept {
    auto& blocks = live_blocks();
    auto it = blocks.find(block);
    // Only the block's own pointer object frees it: a stale object of a block
    // freed earlier may hold the address that a later block was given.
    if (it == blocks.end() || it->second.obj != passed) return false;
    PyObject* obj = it->second.obj;
    blocks.erase(it);
    cut(obj);
    return true;
}

void track_scratch_pointer(PyObject* obj) noexcept {
    if (!obj) return;
    Scratch& s = scratch();
    const std::uint64_t generation = zenv::detail::singleton_buffer_generation();
    if (generation != s.generation) {
        for (PyObject* old : s.objs) cut(old);
        s.objs.clear();
        s.generation = generation;
    }
    zn::rt::set_extent(obj, zenv::detail::singleton_buffer_capacity());
    // Pointer objects that only this list still holds are gone for Python.
    std::size_t kept = 0;
    for (PyObject* o : s.objs) {
        if (Py_REFCNT(o) == 1) Py_DECREF(o);
        else s.objs[kept++] = o;
    }
    s.objs.resize(kept);
    try {
        s.objs.push_back(obj);
        Py_INCREF(obj);
    } catch (const std::bad_alloc&) {
        zn::rt::set_extent(obj, 0);  // untracked: it could not be cut later, so it reaches nothing now
    }
}

}  // namespace util
}  // namespace zn
