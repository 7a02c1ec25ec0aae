/*
 * Carries out Python calls that write to or read from a binary archive. dispatch counts the
 * arguments, tests their types and hands the call to a buffer form, a raw byte form or the wrapper
 * of a typed row. install has to run before it, since the type tests and conversions use the type
 * records stored there; the next dispatch then looks up the types of the rows. The byte forms
 * convert their arguments, settle the scope, run the library call and return a new view of the
 * same archive. A call that fits no form ends in a type error, or in NotImplemented for an
 * operator entry.
 */
#include "io/archive_call.h"

// SWIG's runtime structures; pointer objects are made, converted and found
// through the wrapper's own runtime (module/runtime.h).
#include "module/swig_layouts.h"

#include <cstdint>
#include <vector>

#include "module/raw_form.h"

namespace zn {
namespace archive {

namespace {

swig_type_info *g_output = nullptr;
swig_type_info *g_input = nullptr;
swig_type_info *g_buffer = nullptr;
swig_type_info *g_pchar = nullptr;
const char *const *g_queries = nullptr;
int g_rows = 0;
std::vector<swig_type_info *> g_types;  // by slot; null: no record or no class
bool g_resolved = false;

// Fills g_types once per install. Slots count from 1, so the table has one element more than there
// are rows and element 0 stays null. A slot left null is not looked up again until install clears
// the flag.
void resolve() {
    if (g_resolved) return;
    g_resolved = true;
    g_types.assign(static_cast<std::size_t>(g_rows) + 1, nullptr);
    for (int slot = 1; slot <= g_rows; ++slot)
        if (g_queries[slot]) g_types[static_cast<std::size_t>(slot)] = zn::rt::type_query(g_queries[slot]);
}

// The proxy object behind an argument (itself, or through `this`); null for
// None and for objects with none.
SwigPyObject *proxy_of(PyObject *arg) {
    if (arg == Py_None) return nullptr;
    return reinterpret_cast<SwigPyObject *>(zn::rt::object_of(arg));
}

// The type test: a proxy object of `ty`, or of a type in ty's cast list.
bool passes(SwigPyObject *s, swig_type_info *ty) {
    // A slot without a type record matches nothing, so its row is passed over.
    if (!ty) return false;
    // A SWIG object can carry further pointers in its next chain; one that fits is enough.
    for (; s; s = reinterpret_cast<SwigPyObject *>(s->next)) {
        if (s->ty == ty) return true;
        if (s->ty && SWIG_TypeCheckStruct(s->ty, ty)) return true;
    }
    return false;
}

// None is let through here, so that output_archive or input_archive refuses it with the entry's
// own text for argument 1.
bool archive_passes(PyObject *arg, const Entry &e) {
    return arg == Py_None || passes(proxy_of(arg), e.output ? g_output : g_input);
}

// The size test and conversion: a Python int of 0 ... 2^64 - 1.
int size_of(PyObject *arg, std::size_t *out) {
    // A bool is a Python int too, so True counts as size 1.
    if (!PyLong_Check(arg)) return SWIG_TypeError;
    const unsigned long long v = PyLong_AsUnsignedLongLong(arg);
    // 2^64 - 1 is a valid size and also the error return, so only a pending exception tells them
    // apart. It is cleared because dispatch uses this function as a plain test; size_arg raises
    // its own error from the result code.
    if (v == static_cast<unsigned long long>(-1) && PyErr_Occurred()) {
        PyErr_Clear();
        return SWIG_OverflowError;
    }
    *out = static_cast<std::size_t>(v);
    return SWIG_OK;
}

// Turns the result code into a Python exception that names the argument: 1.5 gives a TypeError, -1
// or 2^64 an OverflowError.
bool size_arg(PyObject *arg, std::size_t *out, const char *entry, int argnum) {
    const int res = size_of(arg, out);
    if (res == SWIG_OK) return true;
    PyErr_Format(res == SWIG_OverflowError ? PyExc_OverflowError : PyExc_TypeError,
                 "in method '%s', argument %d of type 'size_t'", entry, argnum);
    return false;
}

// A null return comes with an exception set: ValueError with null_text for None or a proxy that
// holds a null pointer, TypeError with type_text for a failed conversion.
void *convert(PyObject *arg, swig_type_info *ty, const char *type_text, const char *null_text) {
    void *p = nullptr;
    if (arg == Py_None || !SWIG_IsOK(zn::rt::convert(arg, &p, ty, 0))) {
        if (arg == Py_None) PyErr_SetString(PyExc_ValueError, null_text);
        else PyErr_SetString(PyExc_TypeError, type_text);
        return nullptr;
    }
    if (!p) PyErr_SetString(PyExc_ValueError, null_text);
    return p;
}

// ---- The byte forms ---------------------------------------------------------

const char kWriteName[] = "BinaryOutputArchive_write";
const char kReadName[] = "BinaryInputArchive_read";

// The scope is opened before the first conversion and settled after the last, so the archive is
// touched only once the arguments have been accepted together. The other byte forms keep the same
// order.
PyObject *write_buffer(const Entry &e, PyObject *const *argv) {
    zn::rt::ArgScope scope;
    zs::BinaryOutputArchive *ar = output_archive(argv[0], e);
    if (!ar) return nullptr;
    const zs::Buffer *buffer = static_cast<const zs::Buffer *>(
        convert(argv[1], g_buffer, "in method 'BinaryOutputArchive_write', argument 2 of type 'zenv::serialize::Buffer const &'",
                "invalid null reference in method 'BinaryOutputArchive_write', argument 2 of type 'zenv::serialize::Buffer const &'"));
    if (!buffer) return nullptr;
    if (!settled(scope, argv, e, "in method 'BinaryOutputArchive_write', argument 2 of type 'zenv::serialize::Buffer const &'"))
        return nullptr;
    if (!run([&] { ar->write(*buffer); })) return nullptr;
    return archive_view(argv[0], ar, true);
}

PyObject *write_raw(const Entry &e, PyObject *const *argv) {
    zn::rt::ArgScope scope;
    zs::BinaryOutputArchive *ar = output_archive(argv[0], e);
    if (!ar) return nullptr;
    raw::Text text;
    if (!raw::read_text(argv[1], g_pchar, &text)) {
        PyErr_SetString(PyExc_TypeError, "in method 'BinaryOutputArchive_write', argument 2 of type 'char const *'");
        return nullptr;
    }
    std::size_t size = 0;
    if (!size_arg(argv[2], &size, kWriteName, 3)) return nullptr;
    if (!settled(scope, argv, e, "in method 'BinaryOutputArchive_write', argument 2 of type 'char const *'")) return nullptr;
    // The write takes size bytes from text.ptr, so a count that check_count refuses must end the
    // call before it.
    if (!raw::check_count(text, size, kWriteName, 2, "char const *")) return nullptr;
    if (!run([&] { ar->write(text.ptr, size); })) return nullptr;
    return archive_view(argv[0], ar, true);
}

PyObject *read_buffer(const Entry &e, PyObject *const *argv) {
    zn::rt::ArgScope scope;
    zs::BinaryInputArchive *ar = input_archive(argv[0], e);
    if (!ar) return nullptr;
    zs::Buffer *buffer = static_cast<zs::Buffer *>(
        convert(argv[1], g_buffer, "in method 'BinaryInputArchive_read', argument 2 of type 'zenv::serialize::Buffer &'",
                "invalid null reference in method 'BinaryInputArchive_read', argument 2 of type 'zenv::serialize::Buffer &'"));
    if (!buffer) return nullptr;
    std::size_t size = 0;
    if (!size_arg(argv[2], &size, kReadName, 3)) return nullptr;
    if (!settled(scope, argv, e, "in method 'BinaryInputArchive_read', argument 2 of type 'zenv::serialize::Buffer &'"))
        return nullptr;
    // Its bytes are replaced: what was lent from them lets go first.
    if (zn::rt::has_lent(buffer)) zn::rt::storage_moves(buffer);
    if (!run([&] { ar->read(*buffer, size); })) return nullptr;
    return archive_view(argv[0], ar, false);
}

PyObject *read_raw(const Entry &e, PyObject *const *argv) {
    zn::rt::ArgScope scope;
    zs::BinaryInputArchive *ar = input_archive(argv[0], e);
    if (!ar) return nullptr;
    raw::Text text;
    // Declared at function level so that bytes placed in it stay alive until the archive has
    // finished reading into text.ptr.
    std::vector<char> copy;
    if (!raw::read_out_text(argv[1], g_pchar, &text, &copy)) {
        PyErr_SetString(PyExc_TypeError, "in method 'BinaryInputArchive_read', argument 2 of type 'char *'");
        return nullptr;
    }
    std::size_t size = 0;
    if (!size_arg(argv[2], &size, kReadName, 3)) return nullptr;
    if (!settled(scope, argv, e, "in method 'BinaryInputArchive_read', argument 2 of type 'char *'")) return nullptr;
    if (!raw::check_count(text, size, kReadName, 2, "char *")) return nullptr;
    if (!run([&] { ar->read(text.ptr, size); })) return nullptr;
    return archive_view(argv[0], ar, false);
}

// The first row that passes wins, so the order of e.rows decides when an object fits several. It
// reads g_types, so resolve must have run.
const Candidate *trial(const Entry &e, SwigPyObject *s) {
    for (std::size_t i = 0; i < e.count; ++i)
        if (passes(s, g_types[static_cast<std::size_t>(e.rows[i].slot)])) return &e.rows[i];
    return nullptr;
}

// What the trial chose for a proxy object of one type, per entry. Valid
// while the cast lists stay as they were: they grow only when another
// module joins the runtime's list of modules (linked in after its head),
// and then every answer is forgotten.
struct Memo {
    const Entry *entry;
    const swig_type_info *type;
    const Candidate *row;
};
constexpr std::size_t kMemos = 256;
Memo g_memo[kMemos] = {};
swig_module_info *g_head = nullptr;
swig_module_info *g_link = nullptr;

// Tells whether g_memo may be used. Without a module list there is nothing to watch for changes,
// so the caller runs the trial each time.
bool casts_settled() {
    if (!g_head) {
        g_head = SWIG_GetModule(nullptr);
        if (!g_head) return false;
        g_link = g_head->next;
    }
    if (g_head->next != g_link) {
        for (Memo &m : g_memo) m = Memo{nullptr, nullptr, nullptr};
        g_link = g_head->next;
    }
    return true;
}

// The first typed row whose test the object passes, or null.
const Candidate *typed_row(const Entry &e, PyObject *arg) {
    SwigPyObject *s = proxy_of(arg);
    if (!s) return nullptr;
    // The memo key holds only the first type of an object. One with a next chain may pass through
    // a later type, so its answer is not stored.
    if (s->next || !casts_settled()) return trial(e, s);
    // The shifts drop low address bits, which alignment tends to leave equal. A type at 0x1230 and
    // an entry at 0x400 give 0x123 ^ 0x80 = 0x1A3, which is slot 163 of 256.
    const std::size_t slot =
        ((reinterpret_cast<std::uintptr_t>(s->ty) >> 4) ^ (reinterpret_cast<std::uintptr_t>(&e) >> 3)) % kMemos;
    Memo &m = g_memo[slot];
    // Different pairs can share a slot, so the full key is compared and a newer pair replaces the
    // older one. A null row is remembered as well: no row takes this type.
    if (m.entry != &e || m.type != s->ty) m = Memo{&e, s->ty, trial(e, s)};
    return m.row;
}

}  // namespace

// Only the pointers are stored, so row_queries must stay valid until resolve reads its elements 1
// to rows at the next dispatch.
void install(swig_type_info *output_archive, swig_type_info *input_archive, swig_type_info *buffer,
             swig_type_info *pchar, const char *const *row_queries, int rows) {
    g_output = output_archive;
    g_input = input_archive;
    g_buffer = buffer;
    g_pchar = pchar;
    g_queries = row_queries;
    g_rows = rows;
    g_resolved = false;
}

PyObject *dispatch(const Entry &e, PyObject *args) {
    zn::rt::forget_translated();
    zn::rt::ArgTrials trials;  // (holds an interrupt a type test meets)
    resolve();
    const Py_ssize_t n = PyTuple_GET_SIZE(args);
    PyObject *const *argv = &PyTuple_GET_ITEM(args, 0);
    // An operator has the archive and one value; a method may have a size as third argument.
    const int most = e.op ? 2 : 3;
    if (n > most) {
        if (e.op) Py_RETURN_NOTIMPLEMENTED;
        // This error stays pending while control falls through to raise_or_modify_type_error at
        // the end.
        PyErr_Format(PyExc_TypeError, "%s expected %s%d arguments, got %d", e.name, "at most ", most, (int)n);
    } else if (n >= 2 && archive_passes(argv[0], e)) {
        if (n == 2) {
            // Tested ahead of the typed rows, so a Buffer takes this form even if a row would
            // accept it. Reading into a Buffer needs a size and is chosen among the three-argument
            // forms.
            if (e.output && !e.op && passes(proxy_of(argv[1]), g_buffer)) return write_buffer(e, argv);
            if (const Candidate *row = typed_row(e, argv[1])) return row->wrapper(argv);
        } else if (!e.op) {
            std::size_t size = 0;
            // A third argument that is no valid size matches no form, so -1 ends in the prototypes
            // error below and not in size_arg's OverflowError.
            const bool sized = size_of(argv[2], &size) == SWIG_OK;
            if (sized && !e.output && passes(proxy_of(argv[1]), g_buffer)) return read_buffer(e, argv);
            if (sized && raw::is_text(argv[1], g_pchar)) return e.output ? write_raw(e, argv) : read_raw(e, argv);
        }
    }
    // NotImplemented lets Python try the other operand. A held interrupt is raised first, or it
    // would be lost, and other errors are cleared because a result must not be returned with an
    // exception set.
    if (e.op) {
        if (zn::rt::raise_held_interrupt()) return nullptr;
        PyErr_Clear();
        Py_RETURN_NOTIMPLEMENTED;
    }
    zn::rt::raise_or_modify_type_error(e.prototypes);
    return nullptr;
}

// Unlike convert, this reports a null pointer as a TypeError too, with the same text as a wrong
// type.
zs::BinaryOutputArchive *output_archive(PyObject *arg, const Entry &e) {
    void *p = nullptr;
    if (arg == Py_None || !SWIG_IsOK(zn::rt::convert(arg, &p, g_output, 0)) || !p) {
        PyErr_SetString(PyExc_TypeError, e.arg1);
        return nullptr;
    }
    return static_cast<zs::BinaryOutputArchive *>(p);
}

zs::BinaryInputArchive *input_archive(PyObject *arg, const Entry &e) {
    void *p = nullptr;
    if (arg == Py_None || !SWIG_IsOK(zn::rt::convert(arg, &p, g_input, 0)) || !p) {
        PyErr_SetString(PyExc_TypeError, e.arg1);
        return nullptr;
    }
    return static_cast<zs::BinaryInputArchive *>(p);
}

// Uses the types that resolve looked up, so it needs a dispatch since the last install; slot must
// lie within 0 to g_rows.
void *object(PyObject *arg, int slot, const ArgText &text) {
    return convert(arg, g_types[static_cast<std::size_t>(slot)], text.type, text.null);
}

bool settled(zn::rt::ArgScope &scope, PyObject *const *argv, const Entry &e, const char *arg2) {
    if (scope.settle()) return true;
    // Argument 2 is blamed only when it alone was lost; if both or neither were, the text for
    // argument 1 is used.
    PyErr_SetString(PyExc_TypeError, scope.lost(argv[0]) || !scope.lost(argv[1]) ? e.arg1 : arg2);
    return false;
}

// The view points at the archive that arg1 stands for and does not own it, so arg1 is kept alive
// as long as the view.
PyObject *archive_view(PyObject *arg1, void *archive, bool output) {
    PyObject *view = zn::rt::new_object(archive, output ? g_output : g_input, 0);
    if (view) zn::rt::keep_alive(view, arg1);
    return view;
}

// Null passes on the pending exception, as for a method or an interrupt. For an operator another
// error is dropped, and Python may try the other operand.
PyObject *refuse(const Entry &entry) {
    if (!entry.op || zn::rt::pending_is_interrupt() || zn::rt::raise_held_interrupt()) return nullptr;
    PyErr_Clear();
    Py_RETURN_NOTIMPLEMENTED;
}

void overwriting(const void *target, std::size_t size) { zn::rt::storage_overwritten(target, size); }

}  // namespace archive
}  // namespace zn
