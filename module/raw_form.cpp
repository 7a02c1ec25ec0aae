#include "module/raw_form.h"

#include "module/swig_layouts.h"

#include "module/runtime.h"

namespace zn {
namespace raw {

namespace {

// The pointer of a `char *` pointer object (or of a proxy whose `this` is
// one); false for anything else.
bool char_pointer(PyObject *obj, swig_type_info *pchar, void **ptr) {
    if (!pchar) return false;
    return SWIG_IsOK(zn::rt::convert(obj, ptr, pchar, 0));
}

}  // namespace

bool is_text(PyObject *obj, swig_type_info *pchar) {
    if (obj == Py_None) return true;
    if (PyUnicode_Check(obj)) {
        if (PyUnicode_AsUTF8AndSize(obj, nullptr)) return true;
        rt::drop_conversion_error();  // (a lone surrogate, or no memory for the UTF-8 form)
        return false;
    }
    void *p = nullptr;
    return char_pointer(obj, pchar, &p);
}

bool read_text(PyObject *obj, swig_type_info *pchar, Text *out) {
    *out = Text();
    if (obj == Py_None) {
        out->null = true;
        return true;
    }
    if (PyUnicode_Check(obj)) {
        Py_ssize_t n = 0;
        const char *s = PyUnicode_AsUTF8AndSize(obj, &n);
        if (!s) {
            rt::drop_conversion_error();
            return false;
        }
        // The UTF-8 form the str keeps, with its NUL; input forms only read it.
        out->ptr = const_cast<char *>(s);
        out->extent = static_cast<std::size_t>(n) + 1;
        return true;
    }
    void *p = nullptr;
    if (!char_pointer(obj, pchar, &p)) return false;
    out->ptr = static_cast<char *>(p);
    out->null = p == nullptr;
    std::size_t reach = 0;
    out->extent = p && rt::get_extent(obj, &reach) ? reach : 0;
    return true;
}

bool read_out_text(PyObject *obj, swig_type_info *pchar, Text *out, std::vector<char> *copy) {
    if (!read_text(obj, pchar, out)) return false;
    if (PyUnicode_Check(obj)) {
        copy->assign(out->ptr, out->ptr + out->extent);
        out->ptr = copy->data();
    }
    return true;
}

bool check_count(const Text &text, std::size_t count, const char *entry, int argnum, const char *type) {
    if (count == 0 || count <= text.extent) return true;
    if (text.null) {
        PyErr_Format(PyExc_ValueError, "invalid null reference in method '%s', argument %d of type '%s'", entry,
                     argnum, type);
    } else {
        PyErr_Format(PyExc_ValueError, "in method '%s', argument %d of type '%s': the pointer reaches %zu bytes, the call needs %zu",
                     entry, argnum, type, text.extent, count);
    }
    return false;
}

}  // namespace raw
}  // namespace zn
