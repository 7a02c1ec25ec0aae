#pragma once

// The raw form: a character pointer parameter (`char const *` or `char *`)
// with a byte count (`size_t`) after it. The pointer argument is a str, None
// or a `char *` pointer object; its extent is the number of bytes the call
// may read or write through it:
//   - a str: its UTF-8 form and the NUL after it (UTF-8 length + 1), read in
//     place by the input forms; the output forms write into a private copy
//     that is dropped when the call returns (the str never changes);
//   - None: a null pointer, extent 0;
//   - a `char *` pointer object: its address, extent as the runtime recorded
//     it (zn::rt::get_extent), 0 when it recorded none.
// A count beyond the extent is refused with ValueError before the library is
// called; None with a count above 0 is the argument's null-reference
// ValueError. bytes, bytearray and every other object are not texts.
// module/typemaps.i applies it to SWIG's wrappers (`const char *ZN_RAW`,
// `char *ZN_RAW_OUT`); the archives' generated dispatchers call it directly.

#include <Python.h>

#include <cstddef>
#include <vector>

struct swig_type_info;

namespace zn {
namespace raw {

struct Text {
    char *ptr = nullptr;        // what the library is handed
    std::size_t extent = 0;     // bytes reachable from ptr
    bool null = false;          // None (or a null pointer object)
};

// The overload test: a str whose UTF-8 form exists, None, a `char *` pointer
// object. Leaves no exception set.
bool is_text(PyObject *obj, swig_type_info *pchar);

// Reads the argument for an input form: false (no exception set) when it is
// no text.
bool read_text(PyObject *obj, swig_type_info *pchar, Text *out);

// Reads the argument for an output form: a str is copied into `copy`, whose
// bytes the library then writes; false when it is no text.
bool read_out_text(PyObject *obj, swig_type_info *pchar, Text *out, std::vector<char> *copy);

// The count test of a call that reads or writes `count` bytes through the
// pointer argument `argnum` of `entry`, declared as `type`. Sets ValueError
// and returns false when the count passes the extent (for None: the
// null-reference text).
bool check_count(const Text &text, std::size_t count, const char *entry, int argnum, const char *type);

}  // namespace raw
}  // namespace zn
