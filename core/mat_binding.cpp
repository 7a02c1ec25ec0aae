// Module-side helpers of the Mat family; see core/mat_binding.h.

#include "core/mat_binding.h"

#include <cstdint>
#include <stdexcept>
#include <string>
#include <unordered_map>

#include "module/runtime.h"


namespace zn {
namespace mat {

namespace {

// Free-standing MatSize records made from bounded pointer objects, by address,
// with the p they were made with (a record at a reused address with another p
// is not this one). Touched only under the interpreter lock.
std::unordered_map<const zenv::MatSize *, const int *> g_free_sizes;

}  // namespace

zenv::MatData *pin_record(PyObject *obj, const zenv::Mat *m, const void *p) {
    if (!obj || obj == Py_None || !m || !p) return nullptr;
    std::size_t bytes = 0;
    zenv::MatData *u = m->u;
    if (u && u->data) {
        const std::uintptr_t begin = reinterpret_cast<std::uintptr_t>(u->data);
        const std::uintptr_t at = reinterpret_cast<std::uintptr_t>(p);
        if (at >= begin && at - begin <= u->size) bytes = u->size - (at - begin);
    }
    zn::rt::set_extent(obj, bytes);
    if (!bytes) return nullptr;
    __atomic_add_fetch(&u->refcount, 1, __ATOMIC_RELAXED);
    return u;
}

void unpin(void *record) {
    zenv::MatData *u = static_cast<zenv::MatData *>(record);
    if (u && __atomic_sub_fetch(&u->refcount, 1, __ATOMIC_ACQ_REL) == 0)
        (u->allocator ? u->allocator : zenv::Mat::get_std_allocator())->deallocate(u);
}

bool known_extent(PyObject *obj, std::size_t *bytes) {
    if (!obj || obj == Py_None) return false;
    return zn::rt::get_extent(obj, bytes);
}

void require_extent(const char *entry, int argnum, std::size_t have, std::size_t need) {
    if (need > have)
        throw std::invalid_argument("in method '" + std::string(entry) + "', argument " + std::to_string(argnum) +
                                    " reaches " + std::to_string(have) + " bytes, fewer than the " +
                                    std::to_string(need) + " needed");
}

void note_free_size(const zenv::MatSize *s, bool bounded) {
    if (bounded) g_free_sizes[s] = s->p;
    else g_free_sizes.erase(s);
}

void forget_free_size(const zenv::MatSize *s) { g_free_sizes.erase(s); }

void require_readable_size(const zenv::MatSize *s, const char *entry, int argnum) {
    if (!s) return;
    auto it = g_free_sizes.find(s);
    const bool bounded = it != g_free_sizes.end() && it->second == s->p;
    if (!s->p || bounded)
        throw std::invalid_argument("in method '" + std::string(entry) + "', argument " + std::to_string(argnum) +
                                    ": the extent record " + (s->p ? "reaches no dimension count" : "points nowhere"));
}

std::size_t outside_reach(const zenv::Mat *m) { return m && m->u ? m->u->size : 0; }

}  // namespace mat
}  // namespace zn
