#pragma once

// The binding runtime shared by every wrapper: exception translation, the
// None-as-self rule, ownership on delete, keep-alive of owners by borrowed
// views and pointer objects, pointer extents and deleters for owned objects
// that have no proxy class. Implemented once in runtime.cpp.

#include <Python.h>

#include <cstddef>
#include <exception>
#include <list>
#include <map>
#include <memory>
#include <stdexcept>
#include <type_traits>
#include <vector>

#include "lumenfold/geometry/exception.h"
#include "module/arg_scope.h"
#include "module/runtime_api.h"
#include "zenv/core/exceptions.h"

struct swig_type_info;

namespace zn {
namespace rt {

// Sets the Python exception for a caught C++ exception, from the caught object
// itself: the exception is thrown once and never rethrown to find its type.
// Vision codes -20001 MemoryError, -20002 OSError, -20003 ValueError, -20006
// NotImplementedError, others RuntimeError; WktReadError ValueError, other
// geometry exceptions RuntimeError; library exceptions carry `code`, `func`,
// `file` and `line`. Both ZeroDivisionError classes ZeroDivisionError;
// bad_alloc and length_error MemoryError; out_of_range IndexError;
// invalid_argument and domain_error ValueError; any other std::exception
// RuntimeError with its what(); anything else RuntimeError "unknown C++
// exception".
void set_error(const zenv::exceptions::Exception &e);
void set_error(const lumenfold::geometry::Exception &e);
void set_error(const std::exception &e);
void set_unknown_error();

// The catch clauses that follow every `try` around a call into C++: each
// class family is caught by type where it is thrown to, then translated.
#define ZN_CATCH_AND_TRANSLATE(on_error)                                                                         \
    catch (const zenv::exceptions::Exception &zn_caught) {                                                     \
        zn::rt::set_error(zn_caught);                                                                          \
        on_error;                                                                                              \
    }                                                                                                          \
    catch (const lumenfold::geometry::Exception &zn_caught) {                                                  \
        zn::rt::set_error(zn_caught);                                                                          \
        on_error;                                                                                              \
    }                                                                                                          \
    catch (const std::exception &zn_caught) {                                                                  \
        zn::rt::set_error(zn_caught);                                                                          \
        on_error;                                                                                              \
    }                                                                                                          \
    catch (...) {                                                                                              \
        zn::rt::set_unknown_error();                                                                           \
        on_error;                                                                                              \
    }

// Inside a catch block of code that caught everything: sets the Python
// exception for the active C++ exception (rethrows it once to find its type).
void set_error_from_current_exception();

// The catch clause around the rest of a wrapper's code (tools/patch_wrapper.py
// puts it there): converting the arguments, making the result's proxy (a
// by-value result is copied into it), anchoring views. What throws there (an
// allocation that fails) becomes the same Python exception as a library
// call's, never the end of the process; it is rare, so it is found by one
// rethrow.
#define ZN_CATCH_REST(on_error)                                                                                  \
    catch (...) {                                                                                              \
        zn::rt::set_error_from_current_exception();                                                            \
        on_error;                                                                                              \
    }

// True when the pending Python exception is the one the last translation set.
// The NotImplemented fallback of the operator wrappers asks this, so that a
// library error raised inside an operator reaches the caller instead of being
// swallowed; argument errors still give NotImplemented.
bool pending_is_translated();

// The pending Python exception counts as a translated one (a wrapper that
// raised it itself, for example with an exception object as its value).
void mark_translated();

// The last translated exception, held so that pending_is_translated() can
// recognise it; every call into the module lets go of it first, so that it
// (and what its traceback holds) does not outlive the call that raised it.
extern PyObject *last_translated;
inline void forget_translated() {
    if (last_translated) Py_CLEAR(last_translated);
}

// ValueError "invalid null reference in method '<entry>', argument <n> of
// type '<type>'", thrown from inside an action.
class NullReference : public std::invalid_argument {
public:
    NullReference(const char *entry, int argnum, const char *type);
};

// TypeError "in method '<entry>', argument 1 of type '<type>'".
void raise_null_self(const char *entry, const char *type);

constexpr bool ends_with(const char *s, const char *suffix) {
    std::size_t n = 0, m = 0;
    while (s[n]) ++n;
    while (suffix[m]) ++m;
    if (m > n) return false;
    for (std::size_t i = 0; i < m; ++i)
        if (s[n - m + i] != suffix[i]) return false;
    return true;
}

constexpr bool contains(const char *s, const char *part) {
    for (std::size_t i = 0; s[i]; ++i) {
        std::size_t j = 0;
        while (part[j] && s[i + j] == part[j]) ++j;
        if (!part[j]) return true;
    }
    return false;
}

constexpr bool starts_with(const char *s, const char *prefix) {
    for (std::size_t i = 0; prefix[i]; ++i)
        if (s[i] != prefix[i]) return false;
    return true;
}

// Entries that keep their quiet response to None as self: data-member setters
// (a declaration without a parameter list) and destructors. (Members whose
// Part answers None explicitly get an %exception of their own:
// %zn_quiet_null_self in module/runtime.i.)
constexpr bool quiet_on_null_self(const char *entry, const char *decl) {
    return (ends_with(entry, "_set") && !contains(decl, "(")) || contains(decl, "::~");
}

constexpr bool is_destructor_entry(const char *entry) { return starts_with(entry, "delete_"); }

// Converts the self argument of delete_<Class>. Clears the proxy's pointer
// (but see the holder cast below). Returns through *ptr the object to free: only an object the
// proxy owns and no live view still refers to; otherwise null (a borrowed
// proxy frees nothing; an object with live views is freed with its last view).
// For a class held through std::shared_ptr, `ty` is the holder's descriptor
// and *ptr the holder to release. A holder of a derived class given to its
// base's delete is cast to a temporary base holder: then *ptr is that
// temporary, *newmem SWIG_CAST_NEW_MEMORY (the caller releases it) and the
// proxy stays as it was. (Only such holder casts make new memory: the deletes
// of shared-pointer classes pass `newmem`.)
int convert_for_delete(PyObject *obj, void **ptr, swig_type_info *ty, int *newmem = nullptr);

// Makes `owner` live at least as long as `view` (a borrowed proxy or pointer
// object). Does nothing when either is not a wrapped object or `view` owns its
// object.
void keep_alive(PyObject *view, PyObject *owner);

// The object `view` is anchored to (keep_alive, hold), borrowed; null when it
// has none.
PyObject *owner_of(PyObject *view);

// The object of `obj` (a proxy of type `ty`) that its delete_<Class> left
// to its last view to free: alive while its views are, so they may still
// read it. Null when there is none.
void *deleted_under_views(PyObject *obj, swig_type_info *ty);

// Makes `owner` live at least as long as `holder`, also when `holder` owns its
// object (an adapter that refers to a matrix). Does nothing when either is not
// a wrapped object.
void hold(PyObject *holder, PyObject *owner);

// Python names of the in-place operator entries: the members
// <Class>___i<op>__ and the module functions __i<op>__ (argument 1 is the
// left operand).
constexpr bool is_inplace_entry(const char *entry) {
    const char *const suffixes[] = {"__iadd__", "__isub__", "__imul__", "__itruediv__", "__idiv__",  "__imod__",
                                    "__iand__", "__ior__",  "__ixor__", "__ilshift__",  "__irshift__"};
    for (const char *suffix : suffixes)
        if (ends_with(entry, suffix) && (entry[0] == '_' || contains(entry, "___"))) return true;
    return false;
}

// The result of an in-place operator (a borrowed proxy of the object the
// operator returned) takes over the left operand's ownership exactly as it
// was: an owning operand passes ownership to the result and stays behind as a
// view of it; a borrowed operand gives a borrowed result that keeps the
// operand (and so its owner) alive.
void hand_over_inplace(PyObject *result, PyObject *self_input);

// Makes `holder` keep `held` (any object) alive until `holder` is gone, in
// addition to the one owner that keep_alive or hold anchors it to: a pointer
// object keeps its header and pins the storage record, an owning header keeps
// the owner of an extent record it reads through. A borrowed `holder` whose
// object another proxy owns passes the hold on to that owner, so that `held`
// lives as long as the object. Does nothing when `holder` is not a wrapped
// object.
void retain(PyObject *holder, PyObject *held);

// A reference to obj as a shared handle for library records (a storage
// record's owner). The handle's last copy lets go of obj under the
// interpreter lock: a release on a thread that may not touch Python objects
// is deferred to a pending call, or at the latest to the next
// release_deferred_owners().
std::shared_ptr<void> owner_handle(PyObject *obj);
void release_deferred_owners();

// The types that have a proxy class, handed over once by the module's
// initialisation (whether or not Python ever imports the proxy classes).
void register_class_types(swig_type_info *const *types, std::size_t count);
// True when obj is (or leads to) an object of a class: of a proxy class, of
// a class without one whose owned objects a registered deleter frees (an
// allocator handle, a row of a matrix, a vector of numbers), or of any other
// type that is not a plain number (a borrowed allocator, a map of strings,
// an exception's record, an array of addresses). Its bytes are an object
// with invariants of its own, no buffer. Known from the type alone, never
// from what Python has imported.
bool is_class_object(PyObject *obj);

// Pointer extents: the number of bytes a pointer object may reach from where
// it points. Objects without a recorded extent report false.
void set_extent(PyObject *obj, std::size_t bytes);
bool get_extent(PyObject *obj, std::size_t *bytes);
// The bytes a raw read or write (through a `void *`) may reach from where obj
// points: its recorded extent; false, as for an object without one, for an
// object of a class (is_class_object), whatever run of elements its extent
// counts for typed reads.
bool raw_extent(PyObject *obj, std::size_t *bytes);
// The length of the text a `char *` pointer object points at (`p`, where it
// points), up to its first NUL: looked for only within the object's recorded
// extent, false when none lies there. The module records an extent for every
// such object it makes; one without (made by another extension) is read up
// to its NUL, as its maker vouches for it.
bool text_length(PyObject *obj, const void *p, std::size_t *length);

// Deleter for owned objects of a type that has no proxy class.
void register_deleter(swig_type_info *ty, void (*deleter)(void *));
// Owned objects of `ty`, a type without destructor or deleter, free nothing
// when released and print SWIG's leak notice to standard output.
void notice_leaks_of(swig_type_info *ty);

// ---- Lending records: storage moves ---------------------------------------
// A container (keyed by its address, however it was reached: its own proxy, a
// cast proxy, a member view) records the element proxies and iterators it
// lends. Before a wrapper moves, destroys or overwrites elements, it reports
// the change; what was lent from the changed part then stops referring to
// it: element proxies become owned copies of their element (what was lent
// from inside such an element is released first, recursively), iterators go
// stale and raise on use.

// Heap copy of an element; the detached proxy owns it afterwards.
using CloneFn = void *(*)(const void *elem);

// Records that `view` (a borrowed proxy or pointer object) points at `elem`,
// an element of `container` of `elem_size` bytes. Forgotten when the view
// is released or detached. `container_size`, the bytes of the lending object
// when known, tells an object from its first member, which starts at the
// same address (storage_overwritten).
void lend_element(const void *container, PyObject *view, const void *elem, std::size_t elem_size, CloneFn clone,
                  std::size_t container_size = 0);

// An iterator (or any position) lent from a container.
class LentPosition {
public:
    virtual ~LentPosition() = default;
    // True when the position, or a bound of it, lies in [lo, hi).
    virtual bool lent_within(const void *lo, const void *hi) const = 0;
    // The change reached it: every later use must be refused.
    virtual void lent_stale() = 0;
};
void lend_position(const void *container, LentPosition *pos);
void unlend_position(const void *container, LentPosition *pos);

// Elements of `container` at addresses in [lo, hi) move, are destroyed or
// are overwritten; a null bound is open (both null: the whole storage, as on
// reallocation, swap, clear, assign, destruction). Positions are judged by
// the same range.
void storage_moves(const void *container, const void *lo = nullptr, const void *hi = nullptr);

// The object at [obj, obj + size) is overwritten or destroyed in place (an
// element replaced, a member set, an output argument): whatever every
// container lying inside it lent is released as by storage_moves (an
// object of known size that reaches beyond it is not inside it).
void storage_overwritten(const void *obj, std::size_t size);

// An element view that becomes an owned copy of its element (its storage
// moved) takes the proxies that depend on it along: views into the element
// (anchored to the view, transitively) then point at the same place in the
// copy. An object of another type that refers to the element (an array
// adapter, an iterator) has a rebase function, registered by descriptor,
// that moves the reference it keeps from [lo, lo + size) to the same place
// in `base` (null: to nothing).
typedef void (*RebaseFn)(void *obj, const void *lo, std::size_t size, void *base);
void register_rebase(swig_type_info *ty, RebaseFn fn);

// True when something is lent from `container` (cheap test before work).
bool has_lent(const void *container);
// True when anything at all is lent (cheaper still).
bool has_any_lent();

// ---- Arguments library code may write ----------------------------------------
// An object given to library code as a non-const reference or pointer (self
// of a non-const member included) may have its storage moved by the call:
// what containers lying inside it lent is released first, as by
// storage_overwritten. The argument typemaps of module/runtime.i call these
// for every such parameter, from the declarations.

template <class T, class = void>
struct is_complete : std::false_type {};
template <class T>
struct is_complete<T, decltype(void(sizeof(T)))> : std::true_type {};

// The bytes of an argument the call may write; none for a const one or an
// incomplete type.
struct Written {
    const void *p = nullptr;
    std::size_t size = 0;
};
template <class T>
inline Written written(T *p) {
    if constexpr (!std::is_const<T>::value && !std::is_void<T>::value && !std::is_function<T>::value &&
                  is_complete<T>::value) {
        return Written{p, sizeof(T)};
    } else {
        return Written{nullptr, 0};
    }
}
// Containers of the container family report their own moves exactly, member
// by member: as self they release nothing up front.
template <class T, class A>
inline Written written_self(std::vector<T, A> *) { return Written{nullptr, 0}; }
template <class T, class A>
inline Written written_self(std::list<T, A> *) { return Written{nullptr, 0}; }
template <class K, class V, class C, class A>
inline Written written_self(std::map<K, V, C, A> *) { return Written{nullptr, 0}; }
template <class T>
inline Written written_self(T *p) { return written(p); }

inline void before_write(const Written &w) {
    if (w.p && has_any_lent()) storage_overwritten(w.p, w.size);
}

// Entries of data members (a declaration without a parameter list): their
// accessors store and read fields as they are.
constexpr bool is_data_member(const char *decl) {
    for (std::size_t i = 0; decl[i]; ++i)
        if (decl[i] == '(') return false;
    return true;
}

// Called once at module initialisation with the wrapper's own runtime
// functions (module/runtime_api.h), which it also publishes as the capsule
// kApiCapsule for other extensions. Besides the deallocation hook of the
// wrapper's proxy-object type it puts `own` and `acquire` of that type
// behind a test: a view (a borrowed proxy anchored to its owner) whose
// object its proxy would free refuses to take ownership of it with
// ValueError and stays borrowed.
void install(const Api *api);

// The wrapper's runtime for module code outside the generated wrapper: one
// proxy-object type per process, so pointer objects are made, converted and
// found only through these (module/swig_layouts.h poisons the external
// runtime header's own functions).
PyTypeObject *object_type();
PyObject *new_object(void *ptr, swig_type_info *ty, int flags);
int convert(PyObject *obj, void **ptr, swig_type_info *ty, int flags);
swig_type_info *type_query(const char *name);
PyObject *object_of(PyObject *obj);
void raise_or_modify_type_error(const char *text);

// What `this` names on an object that is not itself a proxy object, or null
// when it has none. Borrowed, as SWIG's runtime has it: the object that holds
// it keeps it alive. Never leaves an exception set (an interrupt raised by a
// `this` property is held for the call: drop_conversion_error), and
// creates none for the common cases: built-in numbers, strings, None and the
// built-in containers are refused before any attribute lookup; other objects
// (proxy instances, their subclasses, objects whose `this` is a property) go
// through an attribute lookup that reports absence without an exception
// where the type's attribute access allows it.
PyObject *lookup_this(PyObject *obj);

// Called by each proxy class's registration with the module and the class.
// A class whose `__init__` is SWIG's plain form (`<Class>_swiginit(self,
// new_<Class>(*args))`) gets in its place a built-in callable that makes the
// same two calls, with the same arguments and texts, without a Python frame.
// Any other `__init__` (abstract classes, named parameters) stays. Returns
// false with an exception set on failure.
bool install_proxy_init(PyObject *module, PyObject *cls);

// Raises with a module-wide translation of C++ exceptions; the fixed types of
// the vision library's error codes.
PyObject *exception_type_for_code(int code);

}  // namespace rt
}  // namespace zn

// Stand-ins for the per-wrapper locals that the self typemaps declare; a
// wrapper without a self sees these instead.
static const char *const zn_null_self1 = nullptr;
static PyObject *const zn_self_input1 = nullptr;
static const bool zn_self_fits1 = true;
static const zn::rt::Written zn_self_written1 = {nullptr, 0};

// ---- Records with raw pointer and extent fields ------------------------------
// A record whose fields Python may set raw (a Mat's extents, strides and data
// pointers; the like in later records) is checked against its storage before
// any entry other than its own field accessors reads or writes it: an
// overload `bool fits(const T *)` in this namespace, declared with the
// record's binding, says whether its fields fit. The argument typemaps of
// module/runtime.i call it for every argument and self of a class type; a
// record that does not fit is refused with ValueError kText. Types without an
// overload of their own take the one below.
namespace zn {
namespace layout {
constexpr const char *kText = "the header's fields do not fit its storage";
inline bool fits(const void *) { return true; }
}  // namespace layout
}  // namespace zn
