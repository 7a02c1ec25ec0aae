#include "module/runtime.h"

#include <atomic>
#include <cstdint>
#include <cstring>
#include <map>
#include <mutex>
#include <new>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <cstdio>
#include <unordered_set>
#include <vector>

#include "module/swig_layouts.h"

#include "core/utility"
#include "lumenfold/geometry/exception.h"
#include "zenv/core/exceptions.h"

namespace zn {
namespace rt {

namespace {


// Side tables of the runtime, all keyed by the SwigPyObject that carries the
// pointer. They are touched only under the interpreter lock.
struct Anchor {
    PyObject *owner;  // strong reference
};
std::unordered_map<PyObject *, Anchor> g_anchor;          // view -> owner
std::unordered_map<PyObject *, std::vector<PyObject *>> g_views_of;  // owner -> its live views
std::unordered_map<PyObject *, void *> g_deferred;        // deleted owner -> object freed with its last view
std::unordered_map<PyObject *, std::size_t> g_extent;     // pointer object -> bytes reachable
std::unordered_map<swig_type_info *, void (*)(void *)> g_deleters;
std::unordered_set<swig_type_info *> g_leak_notices;  // owned objects freed by nobody, said so
std::unordered_set<swig_type_info *> g_class_types;   // types with a proxy class, known from the module's start
// holder -> objects it keeps alive, each with its proxy object at the time
// (counted in g_retained while held)
struct Held {
    PyObject *obj;  // strong reference
    PyObject *key;  // its proxy object, or null
};
std::unordered_multimap<PyObject *, Held> g_held;
std::unordered_map<PyObject *, unsigned> g_retained;  // proxy object -> holders keeping it

destructor g_swig_dealloc = nullptr;
PyTypeObject *g_swig_type = nullptr;
const Api *g_api = nullptr;
PyObject *g_this_name = nullptr;  // interned "this"

// The module's proxy object type, or one of the same name from another
// module of the runtime (a static type: a proxy class is a heap type and
// never needs the name compared).
bool is_swig_object(PyObject *obj) {
    PyTypeObject *tp = Py_TYPE(obj);
    return tp == g_swig_type || (!(tp->tp_flags & Py_TPFLAGS_HEAPTYPE) && std::strcmp(tp->tp_name, "SwigPyObject") == 0);
}

// SWIG's pointer conversion without flags, for the proxy object already
// found: the object's pointer as `ty` (through the type's cast list, along
// the chain of objects a proxy may hold), or SWIG_ERROR.
int convert_object(SwigPyObject *s, swig_type_info *ty, void **ptr, int *newmemory) {
    *newmemory = 0;
    for (; s; s = reinterpret_cast<SwigPyObject *>(s->next)) {
        if (!ty || s->ty == ty) {
            *ptr = s->ptr;
            return SWIG_OK;
        }
        if (swig_cast_info *tc = SWIG_TypeCheck(s->ty->name, ty)) {
            // A holder of a derived class cast to its base's holder is a new
            // holder (SWIG_CAST_NEW_MEMORY) that shares the object.
            *ptr = s->ptr ? SWIG_TypeCast(tc, s->ptr, newmemory) : nullptr;
            return SWIG_OK;
        }
    }
    return SWIG_ERROR;
}

// Lending records (see runtime.h): per container address, the element
// proxies and positions lent from it.
struct LentView {
    PyObject *view;  // the SwigPyObject; borrowed (its release forgets it)
    const void *elem;
    std::size_t size;
    CloneFn clone;
};
struct LendRecord {
    std::vector<LentView> views;
    std::vector<LentPosition *> positions;
    std::size_t size = 0;  // bytes of the lending object, when known
};
std::map<const void *, LendRecord> g_records;                 // container -> record
std::unordered_map<PyObject *, const void *> g_lent_view;     // view -> container

// The casts from each type to its wrapped bases (SWIG lists on a base the
// types that cast to it), read from the shared type table at installation. A
// holder's cast makes a new holder and is left out: nothing is lent under a
// holder's address.
std::unordered_map<swig_type_info *, std::vector<swig_converter_func>> g_base_casts;

void collect_base_casts() {
    swig_module_info *first = SWIG_Python_GetModule(nullptr);
    for (swig_module_info *m = first; m;) {
        for (std::size_t i = 0; i < m->size; ++i) {
            for (swig_cast_info *c = m->types[i]->cast; c; c = c->next) {
                if (!c->converter || !c->type || c->type == m->types[i] ||
                    std::strncmp(c->type->name, "_p_std__shared_ptr", 18) == 0)
                    continue;
                std::vector<swig_converter_func> &casts = g_base_casts[c->type];
                bool known = false;
                for (swig_converter_func f : casts) known = known || f == c->converter;
                if (!known) casts.push_back(c->converter);
            }
        }
        m = m->next;
        if (m == first) break;
    }
}

// An owned object of type `ty` at `p` is about to be freed: what it lent
// becomes copies or goes stale, whether it was lent under the object's own
// address or under that of a base part at an offset (the vector base of a
// shape set lies behind its polymorphic base).
void release_lent_by(void *p, swig_type_info *ty) {
    if (g_records.empty() || !p) return;
    std::vector<const void *> lenders;
    if (g_records.count(p)) lenders.push_back(p);
    auto casts = ty ? g_base_casts.find(ty) : g_base_casts.end();
    if (casts != g_base_casts.end()) {
        for (swig_converter_func cast : casts->second) {
            int newmemory = 0;
            const void *base = cast(p, &newmemory);
            if (base != p && g_records.count(base)) lenders.push_back(base);
        }
    }
    for (const void *c : lenders) storage_moves(c);
}

void forget_lent_view(PyObject *view);
void release_inside(const void *obj, std::size_t size);

SwigPyObject *swig_this(PyObject *obj) {
    if (!obj || obj == Py_None) return nullptr;
    for (int depth = 0; obj && depth < 8; ++depth) {
        if (is_swig_object(obj)) return reinterpret_cast<SwigPyObject *>(obj);
        obj = lookup_this(obj);
    }
    return nullptr;
}

// Takes `view` off the list of `owner`'s views.
void unlist_view(PyObject *owner, PyObject *view) {
    auto c = g_views_of.find(owner);
    if (c == g_views_of.end()) return;
    std::vector<PyObject *> &views = c->second;
    for (std::size_t i = 0; i < views.size(); ++i) {
        if (views[i] == view) {
            views[i] = views.back();
            views.pop_back();
            break;
        }
    }
    if (views.empty()) g_views_of.erase(c);
}

void drop_anchor(PyObject *view, PyObject **release) {
    auto it = g_anchor.find(view);
    if (it == g_anchor.end()) return;
    PyObject *owner = it->second.owner;
    g_anchor.erase(it);
    unlist_view(owner, view);
    *release = owner;
}

bool has_views(PyObject *owner) { return g_views_of.count(owner) != 0; }

// Functions that move what an object of a type refers to (by descriptor).
std::unordered_map<swig_type_info *, RebaseFn> g_rebase;

// True when a proxy has views anchored to it, or is kept by an object of a
// type with a rebase function (an iterator over its matrix).
bool has_dependents(PyObject *view) {
    if (has_views(view)) return true;
    if (g_rebase.empty()) return false;
    for (const auto &h : g_held)
        if (swig_this(h.second.obj) == reinterpret_cast<SwigPyObject *>(view)) return true;
    return false;
}

// The object of `view` was copied from [lo, lo + size) to `base` (null: it
// could not be copied): the proxies that depend on it (anchored to it,
// transitively) and point inside the old bytes now point inside the copy
// (or hold nothing); others of a type with a rebase function have what they
// refer to moved by it.
void rebase_dependents(PyObject *view, const void *lo, std::size_t size, void *base) {
    const auto a = reinterpret_cast<std::uintptr_t>(lo);
    std::vector<PyObject *> work{view};
    std::unordered_set<PyObject *> seen{view};
    while (!work.empty()) {
        PyObject *owner = work.back();
        work.pop_back();
        auto found = g_views_of.find(owner);
        if (found == g_views_of.end()) continue;
        const std::vector<PyObject *> dependents = found->second;
        for (PyObject *d : dependents) {
            if (!seen.insert(d).second) continue;
            SwigPyObject *s = reinterpret_cast<SwigPyObject *>(d);
            const auto p = reinterpret_cast<std::uintptr_t>(s->ptr);
            if (s->ptr && p >= a && p - a < size) {
                s->ptr = base ? static_cast<char *>(base) + (p - a) : nullptr;
                work.push_back(d);
                continue;
            }
            // A deleted proxy keeps its views anchored, and an object it
            // owned until they are gone: both are followed as well.
            void *obj = s->ptr;
            if (!obj) {
                work.push_back(d);
                auto deferred = g_deferred.find(d);
                if (deferred != g_deferred.end()) obj = deferred->second;
            }
            if (obj && s->ty) {
                auto fn = g_rebase.find(s->ty);
                if (fn != g_rebase.end()) fn->second(obj, lo, size, base);
            }
        }
    }
    // Objects that keep the view (retain: an iterator over its matrix).
    if (g_rebase.empty() || g_held.empty()) return;
    for (const auto &h : g_held) {
        if (swig_this(h.second.obj) != reinterpret_cast<SwigPyObject *>(view)) continue;
        SwigPyObject *s = reinterpret_cast<SwigPyObject *>(h.first);
        if (!s->ptr || !s->ty) continue;
        auto fn = g_rebase.find(s->ty);
        if (fn != g_rebase.end()) fn->second(s->ptr, lo, size, base);
    }
}

void dealloc_hook(PyObject *v) {
    SwigPyObject *s = reinterpret_cast<SwigPyObject *>(v);
    PyObject *owner = nullptr;
    if (arg_globals.logged) forget_converted(v);
    if ((s->own & SWIG_POINTER_OWN) && s->ptr) note_change();
    if (!g_lent_view.empty()) forget_lent_view(v);
    if (!g_records.empty() && (s->own & SWIG_POINTER_OWN) && s->ptr) release_lent_by(s->ptr, s->ty);
    drop_anchor(v, &owner);
    g_extent.erase(v);
    std::vector<PyObject *> held;
    for (auto range = g_held.equal_range(v); range.first != range.second; ++range.first) {
        held.push_back(range.first->second.obj);
        auto count = range.first->second.key ? g_retained.find(range.first->second.key) : g_retained.end();
        if (count != g_retained.end() && --count->second == 0) g_retained.erase(count);
    }
    g_held.erase(v);

    auto d = g_deferred.find(v);
    if (d != g_deferred.end()) {
        // delete_<Class> was called while views were alive: free now.
        s->ptr = d->second;
        g_deferred.erase(d);
        note_change();
    }
    if ((s->own & SWIG_POINTER_OWN) && s->ptr) {
        SwigPyClientData *data = s->ty ? static_cast<SwigPyClientData *>(s->ty->clientdata) : nullptr;
        if (!(data && data->destroy)) {
            auto del = g_deleters.find(s->ty);
            if (del != g_deleters.end()) {
                del->second(s->ptr);
                s->own = 0;
                s->ptr = nullptr;
            } else if (g_leak_notices.count(s->ty)) {
                // Nothing is freed; the notice says so.
                const char *name = SWIG_TypePrettyName(s->ty);
                std::printf("swig/python detected a memory leak of type '%s', no destructor found.\n",
                            name ? name : "unknown");
                std::fflush(stdout);
                s->own = 0;
                s->ptr = nullptr;
            }
        }
    }
    g_swig_dealloc(v);
    Py_XDECREF(owner);
    for (PyObject *h : held) Py_DECREF(h);
}

// References whose last handle went away on a thread that must not touch
// Python objects; released under the interpreter lock.
std::mutex g_deferred_owner_mutex;
std::vector<PyObject *> *g_deferred_owners = new std::vector<PyObject *>;  // never destroyed

int release_deferred_call(void *) {
    release_deferred_owners();
    return 0;
}

void release_owner(void *p) noexcept {
    PyObject *obj = static_cast<PyObject *>(p);
    if (!Py_IsInitialized()) return;  // the interpreter has ended, and its objects with it
    if (zenv::get_thread_id() == 0 && PyGILState_Check()) {
        Py_DECREF(obj);
        return;
    }
    try {
        std::lock_guard<std::mutex> lock(g_deferred_owner_mutex);
        g_deferred_owners->push_back(obj);
    } catch (...) {
        return;  // no memory to remember it: the object stays alive
    }
    Py_AddPendingCall(release_deferred_call, nullptr);
}

PyObject *make_exception(PyObject *type, const char *what) {
    PyObject *exc = PyObject_CallFunction(type, "s", what ? what : "");
    if (!exc) {
        PyErr_Clear();
        PyErr_SetString(type, what ? what : "");
        return nullptr;
    }
    return exc;
}

// The attributes a translated library exception carries; their names are
// interned once (translation allocates nothing of C++'s: it also reports
// what failed to allocate).
enum Attr { kCode, kFunc, kFile, kLine, kAttrs };

// Stores `value` (a new reference, may be null) as the attribute `attr` of a
// translated exception.
void set_attr(PyObject *exc, Attr attr, PyObject *value) {
    static const char *const texts[kAttrs] = {"code", "func", "file", "line"};
    static PyObject *names[kAttrs] = {};
    PyObject *&key = names[attr];
    if (!key) key = PyUnicode_InternFromString(texts[attr]);
    if (key && value) PyObject_SetAttr(exc, key, value);
    Py_XDECREF(value);
}

void set_attr_int(PyObject *exc, Attr attr, long v) { set_attr(exc, attr, PyLong_FromLong(v)); }

void set_attr_str(PyObject *exc, Attr attr, const std::string &v) {
    set_attr(exc, attr, PyUnicode_DecodeUTF8(v.data(), static_cast<Py_ssize_t>(v.size()), "surrogateescape"));
}

template <class E>
void raise_library(PyObject *type, const E &e) {
    const auto &info = e.get_info();
    PyObject *exc = make_exception(type, e.what());
    if (exc) {
        set_attr_int(exc, kCode, e.err_code());
        set_attr_str(exc, kFunc, info.func);
        set_attr_str(exc, kFile, info.file);
        set_attr_int(exc, kLine, info.line);
        PyErr_SetObject(type, exc);
        Py_DECREF(exc);
    }
    mark_translated();
}

void raise_plain(PyObject *type, const char *what) {
    PyErr_SetString(type, what);
    mark_translated();
}

}  // namespace

PyObject *last_translated = nullptr;  // strong reference

PyObject *exception_type_for_code(int code) {
    switch (code) {
    case -20001: return PyExc_MemoryError;
    case -20002: return PyExc_OSError;
    case -20003: return PyExc_ValueError;
    case -20006: return PyExc_NotImplementedError;
    default: return PyExc_RuntimeError;
    }
}

void set_error(const zenv::exceptions::Exception &e) { raise_library(exception_type_for_code(e.err_code()), e); }

void set_error(const lumenfold::geometry::Exception &e) {
    raise_library(dynamic_cast<const lumenfold::geometry::WktReadError *>(&e) ? PyExc_ValueError : PyExc_RuntimeError,
                  e);
}

void set_error(const std::exception &e) {
    PyObject *type = PyExc_RuntimeError;
    if (dynamic_cast<const zenv::ZeroDivisionError *>(&e) ||
        dynamic_cast<const lumenfold::geometry::ZeroDivisionError *>(&e)) {
        type = PyExc_ZeroDivisionError;
    } else if (dynamic_cast<const std::bad_alloc *>(&e) || dynamic_cast<const std::length_error *>(&e)) {
        type = PyExc_MemoryError;
    } else if (dynamic_cast<const std::out_of_range *>(&e)) {
        type = PyExc_IndexError;
    } else if (dynamic_cast<const std::invalid_argument *>(&e) || dynamic_cast<const std::domain_error *>(&e)) {
        type = PyExc_ValueError;
    }
    raise_plain(type, e.what());
}

void set_unknown_error() { raise_plain(PyExc_RuntimeError, "unknown C++ exception"); }

void set_error_from_current_exception() {
    try {
        throw;
    }
    ZN_CATCH_AND_TRANSLATE(return)
}

NullReference::NullReference(const char *entry, int argnum, const char *type)
    : std::invalid_argument(std::string("invalid null reference in method '") + entry + "', argument " +
                            std::to_string(argnum) + " of type '" + type + "'") {}

void mark_translated() {
    PyObject *exc = PyErr_GetRaisedException();
    Py_XSETREF(last_translated, Py_XNewRef(exc));
    PyErr_SetRaisedException(exc);
}

bool pending_is_translated() {
    PyObject *exc = PyErr_GetRaisedException();
    if (!exc) return false;
    const bool ours = exc == last_translated;
    PyErr_SetRaisedException(exc);
    return ours;
}

void raise_null_self(const char *entry, const char *type) {
    PyErr_Format(PyExc_TypeError, "in method '%s', argument 1 of type '%s'", entry, type);
}

int convert_for_delete(PyObject *obj, void **ptr, swig_type_info *ty, int *newmem) {
    *ptr = nullptr;
    if (newmem) *newmem = 0;
    if (obj == Py_None) return SWIG_OK;
    void *p = nullptr;
    int newmemory = 0;
    SwigPyObject *s = swig_this(obj);
    const int res = convert_object(s, ty, &p, &newmemory);
    if (!SWIG_IsOK(res)) return res;
    if (newmemory & SWIG_CAST_NEW_MEMORY) {
        // A shared-pointer holder of a derived class given to its base's
        // delete: the temporary base holder goes back to the caller, which
        // releases it; the proxy and its own holder stay as they were.
        if (newmem) {
            *newmem = newmemory;
            *ptr = p;
        }
        return SWIG_OK;
    }
    // A base part inside a larger object (a ring given to a point-vector
    // delete, a segment to a pair delete): nothing of it is freed, and the
    // proxy stays as it was.
    if (p != s->ptr) return SWIG_OK;
    PyObject *key = reinterpret_cast<PyObject *>(s);
    if (g_deferred.count(key)) return SWIG_OK;  // already deleted, waiting for its views
    PyObject *owner = nullptr;
    if (s->ptr) note_change();
    if ((s->own & SWIG_POINTER_OWN) && !g_records.empty()) {
        // Proxies lent from the object become copies, its positions stale:
        // nothing then waits for the object, which is freed now.
        release_lent_by(p, s->ty);
    }
    if (s->own & SWIG_POINTER_OWN) {
        if (has_views(key) || g_retained.count(key)) {
            // Freed when the last view, or the last object that keeps it (an
            // iterator over it), is gone (see dealloc_hook).
            g_deferred[key] = s->ptr;
            s->ptr = nullptr;
            return SWIG_OK;
        }
        s->own = 0;
        s->ptr = nullptr;
        *ptr = p;
        drop_anchor(key, &owner);  // what it held (an adapter's source) may go
    } else {
        s->ptr = nullptr;
        // A borrowed proxy that later results still borrow through (a pose a
        // move returned, then moved again), or that an object keeps (an
        // iterator over a member matrix), keeps its owner anchored until
        // they are gone.
        if (!has_views(key) && !g_retained.count(key)) drop_anchor(key, &owner);
    }
    Py_XDECREF(owner);
    return SWIG_OK;
}

namespace {
// Anchors `v` to `o` (instead of the owner it had). The room in both tables
// is made first: when it cannot be had (std::bad_alloc), nothing changed.
void anchor(SwigPyObject *v, SwigPyObject *o) {
    PyObject *vk = reinterpret_cast<PyObject *>(v);
    PyObject *ok = reinterpret_cast<PyObject *>(o);
    auto slot = g_anchor.find(vk);
    if (slot != g_anchor.end() && slot->second.owner == ok) return;
    const bool fresh = slot == g_anchor.end();
    if (fresh) slot = g_anchor.emplace(vk, Anchor{nullptr}).first;
    auto list = g_views_of.end();
    try {
        list = g_views_of.try_emplace(ok).first;
        list->second.reserve(list->second.size() + 1);
    } catch (...) {
        if (list != g_views_of.end() && list->second.empty()) g_views_of.erase(list);
        if (fresh) g_anchor.erase(slot);
        throw;
    }
    PyObject *old = slot->second.owner;
    if (old) unlist_view(old, vk);
    Py_INCREF(ok);
    slot->second.owner = ok;
    list->second.push_back(vk);
    Py_XDECREF(old);
}
}  // namespace

void keep_alive(PyObject *view, PyObject *owner) {
    SwigPyObject *v = swig_this(view);
    SwigPyObject *o = swig_this(owner);
    if (!v || !o || v == o || (v->own & SWIG_POINTER_OWN)) return;
    anchor(v, o);
}

PyObject *owner_of(PyObject *view) {
    SwigPyObject *v = swig_this(view);
    if (!v) return nullptr;
    auto it = g_anchor.find(reinterpret_cast<PyObject *>(v));
    return it == g_anchor.end() ? nullptr : it->second.owner;
}

void *deleted_under_views(PyObject *obj, swig_type_info *ty) {
    SwigPyObject *s = swig_this(obj);
    if (!s || s->ptr || s->ty != ty) return nullptr;
    auto it = g_deferred.find(reinterpret_cast<PyObject *>(s));
    return it == g_deferred.end() ? nullptr : it->second;
}

void hold(PyObject *holder, PyObject *owner) {
    SwigPyObject *v = swig_this(holder);
    SwigPyObject *o = swig_this(owner);
    if (!v || !o || v == o) return;
    anchor(v, o);
}

void hand_over_inplace(PyObject *result, PyObject *self_input) {
    SwigPyObject *r = swig_this(result);
    SwigPyObject *s = swig_this(self_input);
    if (r && s && r != s && s->ptr == r->ptr && (s->own & SWIG_POINTER_OWN)) {
        // What the owner kept alive (an iterator's matrix) the new owner keeps.
        auto held = g_held.equal_range(reinterpret_cast<PyObject *>(s));
        std::vector<PyObject *> objs;
        for (auto it = held.first; it != held.second; ++it) objs.push_back(it->second.obj);
        // (anchored before the ownership moves: when the anchor cannot be
        // made, the operand still owns and the result goes as a view)
        anchor(s, r);
        for (PyObject *obj : objs) retain(result, obj);
        s->own = 0;
        r->own = SWIG_POINTER_OWN;
    } else {
        keep_alive(result, self_input);
    }
}

void register_class_types(swig_type_info *const *types, std::size_t count) {
    g_class_types.insert(types, types + count);
}

namespace {

// Pointer types whose objects point at plain numbers (elements of a known
// size with no invariants of their own): the only ones whose bytes raw
// reads and writes may reach. Everything else is an object of a class,
// with or without a proxy class (an allocator, a map of strings, an
// exception's record), or an array of addresses something else follows.
bool is_element_type(const swig_type_info *ty) {
    static const char *const kElementTypes[] = {
        "_p_bool",  "_p_char",         "_p_signed_char", "_p_unsigned_char",   "_p_short",
        "_p_unsigned_short", "_p_int", "_p_unsigned_int", "_p_long_long", "_p_unsigned_long_long",
        "_p_float", "_p_double",       "_p_void",        "_p_wchar_t",
    };
    if (!ty->name) return false;
    for (const char *name : kElementTypes)
        if (std::strcmp(ty->name, name) == 0) return true;
    return false;
}

}  // namespace

bool is_class_object(PyObject *obj) {
    SwigPyObject *s = swig_this(obj);
    if (!s || !s->ty) return false;
    return g_class_types.count(s->ty) || g_deleters.count(s->ty) || !is_element_type(s->ty);
}

void set_extent(PyObject *obj, std::size_t bytes) {
    if (SwigPyObject *s = swig_this(obj)) g_extent[reinterpret_cast<PyObject *>(s)] = bytes;
}

bool get_extent(PyObject *obj, std::size_t *bytes) {
    const std::uint64_t late = arg_globals.late;
    SwigPyObject *s = swig_this(obj);
    // Python code run by the lookup of `this` freed or moved wrapped objects:
    // what the caller weighs the extent against (another argument) may be
    // gone, so none is known; the call's scope refuses the call when it
    // settles again.
    if (!s || arg_globals.late != late) return false;
    auto it = g_extent.find(reinterpret_cast<PyObject *>(s));
    if (it == g_extent.end()) return false;
    *bytes = it->second;
    return true;
}

bool raw_extent(PyObject *obj, std::size_t *bytes) {
    return !is_class_object(obj) && get_extent(obj, bytes);
}

bool text_length(PyObject *obj, const void *p, std::size_t *length) {
    std::size_t reach = 0;
    if (!get_extent(obj, &reach)) {
        *length = std::strlen(static_cast<const char *>(p));
        return true;
    }
    const void *nul = std::memchr(p, 0, reach);
    if (!nul) return false;
    *length = static_cast<std::size_t>(static_cast<const char *>(nul) - static_cast<const char *>(p));
    return true;
}


// ---- Lending records ---------------------------------------------------------

namespace {

void forget_lent_view(PyObject *view) {
    auto it = g_lent_view.find(view);
    if (it == g_lent_view.end()) return;
    auto rec = g_records.find(it->second);
    g_lent_view.erase(it);
    if (rec == g_records.end()) return;
    auto &views = rec->second.views;
    for (std::size_t i = 0; i < views.size(); ++i) {
        if (views[i].view == view) {
            views[i] = views.back();
            views.pop_back();
            break;
        }
    }
    if (views.empty() && rec->second.positions.empty()) g_records.erase(rec);
}

bool in_range(const void *p, const void *lo, const void *hi) {
    const auto a = reinterpret_cast<std::uintptr_t>(p);
    return (!lo || a >= reinterpret_cast<std::uintptr_t>(lo)) && (!hi || a < reinterpret_cast<std::uintptr_t>(hi));
}

// Makes a lent proxy an owned copy of its element (cleared when the copy
// cannot be made); returns through *release the owner it no longer anchors.
void detach_view(const LentView &v, PyObject **release) {
    // What was lent from inside the element goes first.
    release_inside(v.elem, v.size);
    SwigPyObject *s = reinterpret_cast<SwigPyObject *>(v.view);
    drop_anchor(v.view, release);
    if (s->own & SWIG_POINTER_OWN) return;
    // A proxy deleted while views into the element were alive: they move
    // into a copy that the deleted proxy frees with its last view (as the
    // delete of an owned object with live views does).
    const bool deleted = !s->ptr && has_dependents(v.view);
    if (s->ptr != v.elem && !deleted) return;
    void *copy = nullptr;
    try {
        copy = v.clone(v.elem);
    } catch (...) {
        copy = nullptr;
    }
    if (deleted) {
        if (copy) g_deferred[v.view] = copy;
    } else {
        s->ptr = copy;
    }
    rebase_dependents(v.view, v.elem, v.size, copy);
    if (copy) {
        // An object that owns holds a reference to the runtime's module
        // capsule (released when it is freed); a borrowed one never took it.
        static PyObject *const capsule = [] {
            PyObject *module = PyImport_AddModule("swig_runtime_data" SWIG_RUNTIME_VERSION);
            PyObject *c = module ? PyObject_GetAttrString(module, "type_pointer_capsule" SWIG_TYPE_TABLE_NAME) : nullptr;
            if (!c) PyErr_Clear();
            return c;
        }();
        Py_XINCREF(capsule);
        s->own = SWIG_POINTER_OWN;
    }
    g_extent[v.view] = copy ? v.size : 0;
}

}  // namespace

void lend_element(const void *container, PyObject *view, const void *elem, std::size_t elem_size, CloneFn clone,
                  std::size_t container_size) {
    SwigPyObject *s = swig_this(view);
    if (!s || (s->own & SWIG_POINTER_OWN) || !container) return;
    PyObject *key = reinterpret_cast<PyObject *>(s);
    forget_lent_view(key);
    // (the view is known by both tables, or by neither when the room for it
    // cannot be had)
    auto lent = g_lent_view.emplace(key, container).first;
    try {
        LendRecord &rec = g_records[container];
        rec.views.push_back(LentView{key, elem, elem_size, clone});
        if (container_size > rec.size) rec.size = container_size;
    } catch (...) {
        g_lent_view.erase(lent);
        auto rec = g_records.find(container);
        if (rec != g_records.end() && rec->second.views.empty() && rec->second.positions.empty()) g_records.erase(rec);
        throw;
    }
}

void lend_position(const void *container, LentPosition *pos) {
    if (container && pos) g_records[container].positions.push_back(pos);
}

void unlend_position(const void *container, LentPosition *pos) {
    auto rec = g_records.find(container);
    if (rec == g_records.end()) return;
    auto &ps = rec->second.positions;
    for (std::size_t i = 0; i < ps.size(); ++i) {
        if (ps[i] == pos) {
            ps[i] = ps.back();
            ps.pop_back();
            break;
        }
    }
    if (ps.empty() && rec->second.views.empty()) g_records.erase(rec);
}

bool has_lent(const void *container) { return !g_records.empty() && g_records.count(container) != 0; }

namespace {

// What `container` lent from [lo, hi) (a null bound is open) stops referring
// to it; with `keep` set, a view whose element lies in [keep, keep + keep_size)
// stays (a member inside the lending object's own bytes).
void release_lent(const void *container, const void *lo, const void *hi, const void *keep = nullptr,
                  std::size_t keep_size = 0) {
    auto rec = g_records.find(container);
    if (rec == g_records.end()) return;
    const auto k = reinterpret_cast<std::uintptr_t>(keep);
    auto kept = [&](const void *elem) {
        return keep && reinterpret_cast<std::uintptr_t>(elem) - k < keep_size;
    };
    std::vector<LentView> hit;
    std::vector<LentPosition *> stale;
    std::vector<PyObject *> release;
    auto &views = rec->second.views;
    auto &ps = rec->second.positions;
    // (room first: what the record lends leaves it only when it can be
    // released, so a failed allocation leaves the record whole)
    hit.reserve(views.size());
    stale.reserve(ps.size());
    release.reserve(views.size());
    for (std::size_t i = 0; i < views.size();) {
        if (in_range(views[i].elem, lo, hi) && !kept(views[i].elem)) {
            hit.push_back(views[i]);
            g_lent_view.erase(views[i].view);
            views[i] = views.back();
            views.pop_back();
        } else {
            ++i;
        }
    }
    for (std::size_t i = 0; i < ps.size();) {
        if (ps[i]->lent_within(lo, hi)) {
            stale.push_back(ps[i]);
            ps[i] = ps.back();
            ps.pop_back();
        } else {
            ++i;
        }
    }
    if (views.empty() && ps.empty()) g_records.erase(rec);
    if (!hit.empty() || !stale.empty()) note_change();
    for (LentPosition *p : stale) p->lent_stale();
    // The views stay alive until all are detached: releasing what one of them
    // anchored may free another (an element view of a view).
    for (const LentView &v : hit) Py_INCREF(v.view);
    for (const LentView &v : hit) {
        PyObject *owner = nullptr;
        detach_view(v, &owner);
        if (owner) release.push_back(owner);
    }
    for (PyObject *owner : release) Py_DECREF(owner);
    for (const LentView &v : hit) Py_DECREF(v.view);
}

// The records of the containers lying inside [obj, obj + size) (an object of
// known size that only starts there, a record whose first member this is,
// lies outside it).
std::vector<const void *> lenders_inside(const void *obj, std::size_t size) {
    std::vector<const void *> inside;
    const char *lo = static_cast<const char *>(obj);
    for (auto it = g_records.lower_bound(lo); it != g_records.end() && static_cast<const char *>(it->first) < lo + size;
         ++it) {
        const std::size_t rest = static_cast<std::size_t>(lo + size - static_cast<const char *>(it->first));
        if (it->second.size > rest) continue;
        inside.push_back(it->first);
    }
    return inside;
}

// The object at [obj, obj + size) moves or is destroyed: everything lent from
// inside it is released, its members' views included.
void release_inside(const void *obj, std::size_t size) {
    if (g_records.empty() || !obj) return;
    for (const void *c : lenders_inside(obj, size)) release_lent(c, nullptr, nullptr);
}

}  // namespace

void storage_moves(const void *container, const void *lo, const void *hi) { release_lent(container, lo, hi); }

void storage_overwritten(const void *obj, std::size_t size) {
    if (g_records.empty() || !obj) return;
    // Overwritten in place, each object inside keeps its address: the views
    // of its members (elements lying in its own bytes) stay where they are,
    // while what lies in storage it owns elsewhere (a vector's elements) may
    // move.
    for (const void *c : lenders_inside(obj, size)) {
        auto rec = g_records.find(c);
        if (rec != g_records.end()) release_lent(c, nullptr, nullptr, c, rec->second.size);
    }
}

bool has_any_lent() { return !g_records.empty(); }

// ---- Arguments converted while Python code may run ---------------------------

ArgGlobals arg_globals;
thread_local ArgLog *arg_log_tls __attribute__((tls_model("initial-exec"))) = nullptr;

namespace {

// Every log ever made, in the order made. Logs are made and read only
// under the interpreter lock and never freed; a thread that ends hands its
// log back (its count is 0 then: no wrapper of its runs), for the next new
// thread to take.
struct LogSlot {
    ArgLog log;
    std::atomic<bool> taken{false};
    LogSlot *next = nullptr;
};
LogSlot *g_logs = nullptr;

struct LogRelease {
    LogSlot *slot = nullptr;
    ~LogRelease() {
        if (slot) slot->taken.store(false, std::memory_order_release);
    }
};
thread_local LogRelease t_log_release;

bool entry_lost(const ArgLog::Entry &e) {
    return !e.object || reinterpret_cast<SwigPyObject *>(e.object)->ptr != e.ptr;
}

}  // namespace

ArgLog &arg_log_slow() {
    LogSlot *slot = nullptr;
    for (LogSlot *s = g_logs; s && !slot; s = s->next) {
        bool expected = false;
        if (s->taken.compare_exchange_strong(expected, true, std::memory_order_acquire)) slot = s;
    }
    if (!slot) {
        slot = new (std::nothrow) LogSlot;
        if (!slot) {
            static ArgLog no_log = [] {
                ArgLog log;
                log.no_memory = true;
                return log;
            }();
            return no_log;
        }
        slot->taken.store(true, std::memory_order_relaxed);
        slot->next = g_logs;
        g_logs = slot;
    }
    slot->log.count = 0;
    slot->log.scopes = 0;
    slot->log.holder = nullptr;
    slot->log.interrupt_for = nullptr;
    Py_CLEAR(slot->log.interrupt);
    t_log_release.slot = slot;
    arg_log_tls = &slot->log;
    return slot->log;
}

void forget_converted(PyObject *object) {
    for (LogSlot *s = g_logs; s; s = s->next) {
        ArgLog &log = s->log;
        const unsigned n = log.count < ArgLog::kEntries ? log.count : ArgLog::kEntries;
        for (unsigned i = 0; i < n; ++i)
            if (log.entries[i].object == object) log.entries[i].object = nullptr;
    }
}

void ArgScope::find_lost() {
    const unsigned end = log_.count;
    past_log_ = end > ArgLog::kEntries;
    const unsigned kept = past_log_ ? ArgLog::kEntries : end;
    for (unsigned i = mark_; i < kept; ++i)
        if (entry_lost(log_.entries[i])) lost_ |= std::uint64_t(1) << (i - mark_);
    lost_any_ = past_log_ || lost_ != 0;
}

bool ArgScope::lost_from(PyObject *input, const void *result) const {
    if (past_log_) return true;
    for (std::uint64_t bits = lost_; bits; bits &= bits - 1) {
        const ArgLog::Entry &e = log_.entries[mark_ + static_cast<unsigned>(__builtin_ctzll(bits))];
        if (input ? e.input == input : e.result == result) return true;
    }
    return false;
}

void ArgScope::raise_lost(const char *entry) const {
    if (raise_held_interrupt()) return;
    if (log_.no_memory) {
        PyErr_NoMemory();
        return;
    }
    PyErr_Format(PyExc_TypeError, "in method '%s', an argument was freed or moved while the arguments were converted",
                 entry);
}

namespace {

// Ctrl-C, sys.exit() and the like (no Exception), and running out of memory.
bool is_interrupt(PyObject *exc) {
    return !PyObject_TypeCheck(exc, reinterpret_cast<PyTypeObject *>(PyExc_Exception)) ||
           PyObject_TypeCheck(exc, reinterpret_cast<PyTypeObject *>(PyExc_MemoryError));
}

}  // namespace

void drop_conversion_error() {
    PyObject *exc = PyErr_GetRaisedException();
    if (!exc) return;
    ArgLog *log = arg_log_tls;
    if (log && log->holder && !log->interrupt && is_interrupt(exc)) {
        log->interrupt = exc;
        log->interrupt_for = log->holder;
        ++arg_globals.late;  // a scope that has settled looks again
        return;
    }
    Py_DECREF(exc);
}

bool raise_held_interrupt() {
    ArgLog *log = arg_log_tls;
    if (!log || !log->interrupt) return false;
    PyObject *exc = log->interrupt;
    log->interrupt = nullptr;
    log->interrupt_for = nullptr;
    PyErr_SetRaisedException(exc);
    return true;
}

bool pending_is_interrupt() {
    PyObject *exc = PyErr_GetRaisedException();
    if (!exc) return false;
    const bool interrupt = is_interrupt(exc);
    PyErr_SetRaisedException(exc);
    return interrupt;
}

void ArgHolder::pass_interrupt() {
    if (PyErr_Occurred()) {
        raise_held_interrupt();
    } else if (outer_) {
        log_.interrupt_for = outer_;
    } else {
        // (an entry that returns a result: the interrupt came after its
        // conversions, as it used the result)
        Py_CLEAR(log_.interrupt);
        log_.interrupt_for = nullptr;
    }
}

void register_rebase(swig_type_info *ty, RebaseFn fn) { g_rebase[ty] = fn; }

void register_deleter(swig_type_info *ty, void (*deleter)(void *)) { g_deleters[ty] = deleter; }

PyObject *lookup_this(PyObject *obj) {
    PyTypeObject *tp = Py_TYPE(obj);
    // Numbers, strings, None and the built-in containers carry no `this`.
    constexpr unsigned long builtin_families = Py_TPFLAGS_LONG_SUBCLASS | Py_TPFLAGS_LIST_SUBCLASS |
                                               Py_TPFLAGS_TUPLE_SUBCLASS | Py_TPFLAGS_BYTES_SUBCLASS |
                                               Py_TPFLAGS_UNICODE_SUBCLASS | Py_TPFLAGS_DICT_SUBCLASS;
    if (obj == Py_None || tp == &PyFloat_Type || tp == &PyComplex_Type ||
        ((tp->tp_flags & builtin_families) && !(tp->tp_flags & Py_TPFLAGS_HEAPTYPE))) {
        return nullptr;
    }
    if (!g_this_name) {
        g_this_name = PyUnicode_InternFromString("this");
        if (!g_this_name) {
            PyErr_Clear();
            return nullptr;
        }
    }
    // Reads the instance dictionary, or whatever the type's attribute access
    // gives (a property); absence creates no exception under the generic
    // attribute access, and anything raised is dropped as before, but for an
    // interrupt, which the call holds (drop_conversion_error).
    // Python code run by the lookup that frees or moves wrapped objects is
    // counted (ArgLog::late), so a scope already settled looks again.
    PyObject *found = nullptr;
    const std::uint64_t generation = arg_globals.generation;
    const int looked = _PyObject_LookupAttr(obj, g_this_name, &found);
    if (arg_globals.generation != generation) ++arg_globals.late;
    if (looked < 0) {
        drop_conversion_error();
        return nullptr;
    }
    if (found) Py_DECREF(found);  // borrowed: the object holds it
    return found;
}

void notice_leaks_of(swig_type_info *ty) { g_leak_notices.insert(ty); }

namespace {

// The runtime's own `own` and `acquire` methods, called once the test below
// has passed.
PyCFunction g_swig_own = nullptr;
PyCFunction g_swig_acquire = nullptr;

// A view whose object its proxy would free: of a class with a destructor,
// or of a type with a registered deleter. (Taking ownership of a bare
// pointer that nothing can free changes nothing and stays allowed.)
bool is_freeable_view(PyObject *v) {
    if (!g_anchor.count(v)) return false;
    swig_type_info *ty = reinterpret_cast<SwigPyObject *>(v)->ty;
    if (!ty) return false;
    SwigPyClientData *data = static_cast<SwigPyClientData *>(ty->clientdata);
    return (data && data->destroy) || g_deleters.count(ty);
}

PyObject *refuse_view_ownership() {
    PyErr_SetString(PyExc_ValueError, "a view into another object cannot take ownership of its object");
    return nullptr;
}

// own([flag]) and acquire(): a view (a borrowed proxy anchored to its owner)
// never becomes the owner of an object it would free, which would free memory
// inside the owner or free it twice; it stays borrowed. Giving ownership up,
// and taking back what one gave up, work as before.
PyObject *checked_own(PyObject *self, PyObject *args) {
    if (PyTuple_Check(args) && PyTuple_GET_SIZE(args) == 1 && is_freeable_view(self)) {
        const int take = PyObject_IsTrue(PyTuple_GET_ITEM(args, 0));
        if (take < 0) return nullptr;
        if (take) return refuse_view_ownership();
    }
    return g_swig_own(self, args);
}

PyObject *checked_acquire(PyObject *self, PyObject *args) {
    if (is_freeable_view(self)) return refuse_view_ownership();
    return g_swig_acquire(self, args);
}

// Puts `def` in front of the type's method of the same name; returns that
// method's function, or null when the type has no such method.
PyCFunction replace_method(PyTypeObject *type, PyMethodDef *def) {
    PyObject *old = PyDict_GetItemString(type->tp_dict, def->ml_name);
    if (!old || !Py_IS_TYPE(old, &PyMethodDescr_Type)) return nullptr;
    PyMethodDef *old_def = reinterpret_cast<PyMethodDescrObject *>(old)->d_method;
    if (old_def->ml_flags != def->ml_flags) return nullptr;
    PyCFunction impl = old_def->ml_meth;
    PyObject *descr = PyDescr_NewMethod(type, def);
    if (!descr || PyDict_SetItemString(type->tp_dict, def->ml_name, descr) < 0) {
        Py_XDECREF(descr);
        PyErr_Clear();
        return nullptr;
    }
    Py_DECREF(descr);
    PyType_Modified(type);
    return impl;
}

PyMethodDef g_own_def = {"own", checked_own, METH_VARARGS, "returns/sets ownership of the pointer"};
PyMethodDef g_acquire_def = {"acquire", checked_acquire, METH_NOARGS, "acquires ownership of the pointer"};

}  // namespace

void retain(PyObject *holder, PyObject *held) {
    SwigPyObject *h = swig_this(holder);
    if (!h || !held) return;
    // A borrowed proxy of an object another proxy owns (an in-place result,
    // the operand it leaves behind) may go before the object does: the one
    // that owns it holds instead, found along the anchors of proxies of the
    // same object.
    for (int depth = 0; depth < 64 && !(h->own & SWIG_POINTER_OWN); ++depth) {
        auto it = g_anchor.find(reinterpret_cast<PyObject *>(h));
        if (it == g_anchor.end()) break;
        SwigPyObject *o = swig_this(it->second.owner);
        if (!o || o->ptr != h->ptr) break;
        h = o;
    }
    PyObject *key = reinterpret_cast<PyObject *>(swig_this(held));
    auto entry = g_held.emplace(reinterpret_cast<PyObject *>(h), Held{held, key});
    if (key) {
        try {
            ++g_retained[key];
        } catch (...) {
            g_held.erase(entry);
            throw;
        }
    }
    Py_INCREF(held);
}

std::shared_ptr<void> owner_handle(PyObject *obj) {
    Py_INCREF(obj);
    return std::shared_ptr<void>(obj, release_owner);  // on failure the deleter runs
}

void release_deferred_owners() {
    std::vector<PyObject *> batch;
    {
        std::lock_guard<std::mutex> lock(g_deferred_owner_mutex);
        batch.swap(*g_deferred_owners);
    }
    for (PyObject *obj : batch) Py_DECREF(obj);
}

namespace {

// The interned name `__init__` (made on first use; null only when that fails).
PyObject *g_init_name() {
    static PyObject *name = PyUnicode_InternFromString("__init__");
    return name;
}

// A proxy class's `__init__(self, *args)` as a built-in: calls new_<Class>
// with the arguments after self, then attaches the result to self as
// <Class>_swiginit does. It is a method descriptor, so the interpreter calls
// it unbound with self first, like a Python function, and binds it for
// `super().__init__` and the like. The class itself is constructed through
// its tp_init (proxy_tp_init), which hands its argument tuple to new_<Class>
// as it is.
struct ProxyInit {
    PyObject_HEAD
    vectorcallfunc vectorcall;
    PyObject *cls;       // the class it was installed on
    PyObject *make;      // new_<Class>
    PyObject *init;      // <Class>_swiginit
    PyObject *qualname;  // <Class>.__init__
};

PyTypeObject *proxy_init_type();

PyObject *refuse_keywords(ProxyInit *pi, PyObject *name) {
    PyErr_Format(PyExc_TypeError, "%U() got an unexpected keyword argument '%U'", pi->qualname, name);
    return nullptr;
}

// <Class>_swiginit(self, made): a fresh instance of the class gets `made` as
// its `this` in its instance dictionary, as SWIG's runtime stores it; anything
// else (an instance that already has a `this`, another object) goes through
// <Class>_swiginit itself.
PyObject *attach(ProxyInit *pi, PyObject *self, PyObject *made) {
    if (PyObject_TypeCheck(self, reinterpret_cast<PyTypeObject *>(pi->cls)) && !lookup_this(self) && g_this_name) {
        PyObject **dictptr = _PyObject_GetDictPtr(self);
        int rc;
        if (dictptr) {
            if (!*dictptr && !(*dictptr = PyDict_New())) return nullptr;
            rc = PyDict_SetItem(*dictptr, g_this_name, made);
        } else {
            rc = PyObject_SetAttr(self, g_this_name, made);
        }
        if (rc < 0) return nullptr;
        Py_RETURN_NONE;
    }
    PyObject *pair[2] = {self, made};
    return PyObject_Vectorcall(pi->init, pair, 2, nullptr);
}

PyObject *proxy_init_call(PyObject *callable, PyObject *const *args, size_t nargsf, PyObject *kwnames) {
    ProxyInit *pi = reinterpret_cast<ProxyInit *>(callable);
    const Py_ssize_t nargs = PyVectorcall_NARGS(nargsf);
    if (kwnames && PyTuple_GET_SIZE(kwnames) > 0) return refuse_keywords(pi, PyTuple_GET_ITEM(kwnames, 0));
    if (nargs < 1) {
        PyErr_Format(PyExc_TypeError, "%U() missing 1 required positional argument: 'self'", pi->qualname);
        return nullptr;
    }
    PyObject *made = PyObject_Vectorcall(pi->make, args + 1, static_cast<size_t>(nargs - 1), nullptr);
    if (!made) return nullptr;
    PyObject *res = attach(pi, args[0], made);
    Py_DECREF(made);
    return res;
}

PyObject *init_result(PyObject *res) {
    if (!res) return nullptr;
    if (res != Py_None) {
        PyErr_Format(PyExc_TypeError, "__init__() should return None, not '%.200s'", Py_TYPE(res)->tp_name);
        Py_DECREF(res);
        return nullptr;
    }
    return res;
}

// The class's own tp_init (its subclasses keep the interpreter's, which
// finds the descriptor above).
int proxy_tp_init(PyObject *self, PyObject *args, PyObject *kwds) {
    PyObject *found = _PyType_Lookup(Py_TYPE(self), g_init_name());  // borrowed
    if (!found || !Py_IS_TYPE(found, proxy_init_type())) {
        // Not reached while the class keeps the descriptor (assigning another
        // __init__ gives the class the interpreter's tp_init again).
        PyErr_SetString(PyExc_TypeError, "the proxy's __init__ has been replaced");
        return -1;
    }
    ProxyInit *pi = reinterpret_cast<ProxyInit *>(found);
    if (kwds && PyDict_GET_SIZE(kwds) > 0) {
        Py_ssize_t pos = 0;
        PyObject *key, *value;
        PyDict_Next(kwds, &pos, &key, &value);
        refuse_keywords(pi, key);
        return -1;
    }
    PyObject *made;
    if (PyCFunction_Check(pi->make) &&
        (PyCFunction_GET_FLAGS(pi->make) & (METH_VARARGS | METH_KEYWORDS | METH_FASTCALL | METH_METHOD | METH_O |
                                             METH_NOARGS)) == METH_VARARGS) {
        made = PyCFunction_GET_FUNCTION(pi->make)(PyCFunction_GET_SELF(pi->make), args);
    } else {
        made = PyObject_Call(pi->make, args, nullptr);
    }
    if (!made) return -1;
    PyObject *res = init_result(attach(pi, self, made));
    Py_DECREF(made);
    if (!res) return -1;
    Py_DECREF(res);
    return 0;
}

int proxy_init_traverse(PyObject *self, visitproc visit, void *arg) {
    ProxyInit *pi = reinterpret_cast<ProxyInit *>(self);
    Py_VISIT(pi->cls);
    Py_VISIT(pi->make);
    Py_VISIT(pi->init);
    return 0;
}

int proxy_init_clear(PyObject *self) {
    ProxyInit *pi = reinterpret_cast<ProxyInit *>(self);
    Py_CLEAR(pi->cls);
    Py_CLEAR(pi->make);
    Py_CLEAR(pi->init);
    return 0;
}

void proxy_init_dealloc(PyObject *self) {
    PyObject_GC_UnTrack(self);
    proxy_init_clear(self);
    Py_CLEAR(reinterpret_cast<ProxyInit *>(self)->qualname);
    PyObject_GC_Del(self);
}

PyObject *proxy_init_get(PyObject *self, PyObject *obj, PyObject *) {
    if (!obj || obj == Py_None) return Py_NewRef(self);
    return PyMethod_New(self, obj);
}

PyObject *proxy_init_name(PyObject *, void *) { return PyUnicode_FromString("__init__"); }

PyObject *proxy_init_qualname(PyObject *self, void *) {
    return Py_NewRef(reinterpret_cast<ProxyInit *>(self)->qualname);
}

PyObject *proxy_init_repr(PyObject *self) {
    return PyUnicode_FromFormat("<built-in method %U>", reinterpret_cast<ProxyInit *>(self)->qualname);
}

PyGetSetDef g_proxy_init_getset[] = {
    {"__name__", proxy_init_name, nullptr, nullptr, nullptr},
    {"__qualname__", proxy_init_qualname, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

PyTypeObject *proxy_init_type() {
    static PyTypeObject type = [] {
        PyTypeObject t{};
        Py_SET_REFCNT(reinterpret_cast<PyObject *>(&t), 1);
        t.tp_name = "_pyzenv.proxy_init";
        t.tp_basicsize = sizeof(ProxyInit);
        t.tp_dealloc = proxy_init_dealloc;
        t.tp_vectorcall_offset = offsetof(ProxyInit, vectorcall);
        t.tp_repr = proxy_init_repr;
        t.tp_call = PyVectorcall_Call;
        t.tp_flags = Py_TPFLAGS_DEFAULT | Py_TPFLAGS_HAVE_GC | Py_TPFLAGS_HAVE_VECTORCALL | Py_TPFLAGS_METHOD_DESCRIPTOR;
        t.tp_traverse = proxy_init_traverse;
        t.tp_clear = proxy_init_clear;
        t.tp_getset = g_proxy_init_getset;
        t.tp_descr_get = proxy_init_get;
        return t;
    }();
    static bool ready = false;
    if (!ready) {
        if (PyType_Ready(&type) < 0) return nullptr;
        ready = true;
    }
    return &type;
}

// The names `<Class>_swiginit` and `new_<Class>` when `fn` is SWIG's plain
// `__init__(self, *args)`; false otherwise.
bool plain_init_names(PyObject *fn, PyObject **init_name, PyObject **make_name) {
    if (!PyFunction_Check(fn)) return false;
    PyCodeObject *code = reinterpret_cast<PyCodeObject *>(PyFunction_GET_CODE(fn));
    if (code->co_argcount != 1 || code->co_kwonlyargcount != 0 || code->co_posonlyargcount != 0 ||
        (code->co_flags & (CO_VARARGS | CO_VARKEYWORDS)) != CO_VARARGS || PyFunction_GET_DEFAULTS(fn) ||
        PyFunction_GET_CLOSURE(fn)) {
        return false;
    }
    PyObject *names = code->co_names;
    if (!PyTuple_Check(names) || PyTuple_GET_SIZE(names) != 3) return false;
    PyObject *mod = PyTuple_GET_ITEM(names, 0), *init = PyTuple_GET_ITEM(names, 1), *make = PyTuple_GET_ITEM(names, 2);
    if (!PyUnicode_Check(mod) || !PyUnicode_Check(init) || !PyUnicode_Check(make)) return false;
    if (PyUnicode_CompareWithASCIIString(mod, "_pyzenv") != 0) return false;
    const char *i = PyUnicode_AsUTF8(init), *m = PyUnicode_AsUTF8(make);
    if (!i || !m) {
        PyErr_Clear();
        return false;
    }
    const std::string cls_init(i), cls_make(m);
    const std::string suffix = "_swiginit";
    if (cls_init.size() <= suffix.size() || cls_init.compare(cls_init.size() - suffix.size(), suffix.size(), suffix) != 0 ||
        cls_make != "new_" + cls_init.substr(0, cls_init.size() - suffix.size())) {
        return false;
    }
    *init_name = init;
    *make_name = make;
    return true;
}

// Installs the built-in `__init__` (install_proxy_init).
bool install_plain_init(PyObject *module, PyObject *cls);

}  // namespace

bool install_proxy_init(PyObject *module, PyObject *cls) {
    try {
        return install_plain_init(module, cls);
    } catch (...) {
        set_error_from_current_exception();
        return false;
    }
}

namespace {

bool install_plain_init(PyObject *module, PyObject *cls) {
    if (!PyType_Check(cls)) return true;
    if (!g_init_name()) return false;
    PyObject *fn = PyDict_GetItemWithError(reinterpret_cast<PyTypeObject *>(cls)->tp_dict, g_init_name());
    if (!fn) return !PyErr_Occurred();
    PyObject *init_name = nullptr, *make_name = nullptr;
    if (!plain_init_names(fn, &init_name, &make_name)) return true;
    PyObject *qualname = PyObject_GetAttrString(fn, "__qualname__");
    if (!qualname) return false;
    PyObject *make = PyObject_GetAttr(module, make_name);
    PyObject *init = make ? PyObject_GetAttr(module, init_name) : nullptr;
    PyTypeObject *type = init ? proxy_init_type() : nullptr;
    ProxyInit *pi = type ? PyObject_GC_New(ProxyInit, type) : nullptr;
    if (!pi) {
        Py_DECREF(qualname);
        Py_XDECREF(make);
        Py_XDECREF(init);
        return false;
    }
    pi->vectorcall = proxy_init_call;
    pi->cls = Py_NewRef(cls);
    pi->make = make;
    pi->init = init;
    pi->qualname = qualname;
    PyObject_GC_Track(pi);
    const int rc = PyObject_SetAttr(cls, g_init_name(), reinterpret_cast<PyObject *>(pi));
    Py_DECREF(pi);
    if (rc < 0) return false;
    reinterpret_cast<PyTypeObject *>(cls)->tp_init = proxy_tp_init;
    return true;
}

}  // namespace

void install(const Api *api) {
    if (g_swig_dealloc) return;
    g_api = api;
    PyTypeObject *swig_object_type = api->object_type;
    g_swig_type = swig_object_type;
    g_swig_dealloc = swig_object_type->tp_dealloc;
    swig_object_type->tp_dealloc = dealloc_hook;
    g_swig_own = replace_method(swig_object_type, &g_own_def);
    g_swig_acquire = replace_method(swig_object_type, &g_acquire_def);
    collect_base_casts();
    // The capsule for other extensions, beside the shared type table.
    PyObject *shared = PyImport_AddModule(kApiModule);  // borrowed
    PyObject *capsule = shared ? PyCapsule_New(const_cast<Api *>(api), kApiCapsule, nullptr) : nullptr;
    if (!capsule || PyModule_AddObject(shared, kApiAttribute, capsule) < 0) {
        Py_XDECREF(capsule);
        PyErr_Clear();
    }
}

PyTypeObject *object_type() { return g_api->object_type; }

PyObject *new_object(void *ptr, swig_type_info *ty, int flags) { return g_api->new_object(ptr, ty, flags); }

int convert(PyObject *obj, void **ptr, swig_type_info *ty, int flags) {
    return g_api->convert(obj, ptr, ty, flags);
}

swig_type_info *type_query(const char *name) { return g_api->type_query(name); }

PyObject *object_of(PyObject *obj) { return g_api->object_of(obj); }

void raise_or_modify_type_error(const char *text) { g_api->raise_or_modify_type_error(text); }

}  // namespace rt
}  // namespace zn
