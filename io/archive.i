/* Binary serialization archives: the byte buffer `Buffer` and the classes
   `BinaryOutputArchive` and `BinaryInputArchive` (zenv/io/archive.h).

   SWIG wraps the constructors, destructors and the members without a typed
   object. The typed entries BinaryOutputArchive_write,
   BinaryOutputArchive___and__, BinaryInputArchive_read and
   BinaryInputArchive___and__ (the byte forms among them) are dispatchers
   generated from io/archive_types.tsv (tools/gen_archive.py): one per entry
   over the types with a record, in the table's trial order, with the
   prototype lists of every type; io/archive_call.h holds their shared
   steps. The proxy classes forward write, read and & to them. */

%{
#include <climits>
#include <cstring>
#include <utility>

#include "zenv/io/archive.h"

extern "C" {
void zn_archive_install(swig_type_info *output_archive, swig_type_info *input_archive, swig_type_info *buffer,
                        swig_type_info *pchar);
PyObject *zn_archive_write(PyObject *, PyObject *);
PyObject *zn_archive_outand(PyObject *, PyObject *);
PyObject *zn_archive_read(PyObject *, PyObject *);
PyObject *zn_archive_inand(PyObject *, PyObject *);
}

/* Buffer_data: the bytes up to the first NUL, never past byte_size(), as a
   str ("surrogateescape"); None for no bytes. A text of 2^31 bytes or more
   comes back as a `char *` pointer object that reaches the buffer's bytes,
   keeps the buffer alive and is cleared when the bytes move. */
static PyObject *zn_buffer_text(PyObject *self, const zenv::serialize::Buffer *buffer, const char *text) {
  if (!text) return SWIG_Py_Void();
  const size_t size = buffer->byte_size();
  const void *nul = std::memchr(text, 0, size);
  const size_t length = nul ? static_cast<size_t>(static_cast<const char *>(nul) - text) : size;
  if (length <= static_cast<size_t>(INT_MAX)) return PyUnicode_DecodeUTF8(text, static_cast<Py_ssize_t>(length), "surrogateescape");
  PyObject *pointer = SWIG_NewPointerObj(const_cast<char *>(text), SWIGTYPE_p_char, 0);
  if (pointer) {
    zn::rt::set_extent(pointer, size);
    zn::rt::keep_alive(pointer, self);
    // A buffer's bytes cannot be copied into a pointer object of their own:
    // when they move, the pointer is cleared.
    zn::rt::lend_element(buffer, pointer, text, size, [](const void *) -> void * { return nullptr; });
  }
  return pointer;
}
%}

%types(char *);

%init %{
  zn_archive_install(SWIGTYPE_p_zenv__serialize__BinaryOutputArchive, SWIGTYPE_p_zenv__serialize__BinaryInputArchive,
                     SWIGTYPE_p_zenv__serialize__Buffer, SWIGTYPE_p_char);
%}

/* The raw forms (module/typemaps.i): input pointers `data`, output
   pointers `dst`, with the counts they read or write. */
%apply const char *ZN_RAW { const char *data };
%apply (const char *ZN_RAW, size_t ZN_RAW_SIZE) { (const char *data, size_t size) };
%apply char *ZN_RAW_OUT { char *dst };
%apply (char *ZN_RAW_OUT, size_t ZN_RAW_SIZE) { (char *dst, size_t size) };
%apply (char *ZN_RAW_OUT, size_t ZN_RAW_SKIP, size_t ZN_RAW_SIZE) { (char *dst, size_t start, size_t size) };

%typemap(out, noblock=1) char *data, const char *data {
  $result = zn_buffer_text(swig_obj[0], arg1, $1);
}

/* A popped buffer moves into its proxy's object. */
%typemap(out, noblock=1) zenv::serialize::Buffer pop_buffer {
  $result = SWIG_NewPointerObj(new zenv::serialize::Buffer(std::move($1)), $descriptor(zenv::serialize::Buffer *), SWIG_POINTER_OWN);
}

/* Appending may move the buffer's bytes: what was lent from them lets go
   first. */
%feature("action") zenv::serialize::Buffer::append(const char *, size_t) {
  if (zn::rt::has_lent(arg1)) zn::rt::storage_moves(arg1);
  (arg1)->append((char const *)arg2, arg3);
}
%feature("action") zenv::serialize::Buffer::append(const Buffer &) {
  if (zn::rt::has_lent(arg1)) zn::rt::storage_moves(arg1);
  (arg1)->append((zenv::serialize::Buffer const &)*arg2);
}

%extend zenv::serialize::BinaryOutputArchive {
%pythoncode %{
    def write(self, *args):
        return _pyzenv.BinaryOutputArchive_write(self, *args)

    def __and__(self, *args):
        return _pyzenv.BinaryOutputArchive___and__(self, *args)
%}
}

%extend zenv::serialize::BinaryInputArchive {
%pythoncode %{
    def read(self, *args):
        return _pyzenv.BinaryInputArchive_read(self, *args)

    def __and__(self, *args):
        return _pyzenv.BinaryInputArchive___and__(self, *args)
%}
}

%include "zenv/io/archive.h"

%native(BinaryOutputArchive_write) PyObject *zn_archive_write(PyObject *self, PyObject *args);
%native(BinaryOutputArchive___and__) PyObject *zn_archive_outand(PyObject *self, PyObject *args);
%native(BinaryInputArchive_read) PyObject *zn_archive_read(PyObject *self, PyObject *args);
%native(BinaryInputArchive___and__) PyObject *zn_archive_inand(PyObject *self, PyObject *args);

%clear const char *data;
%clear (const char *data, size_t size);
%clear char *dst;
%clear (char *dst, size_t size);
%clear (char *dst, size_t start, size_t size);
%typemap(out) char *data;
%typemap(out) const char *data;
%typemap(out) zenv::serialize::Buffer pop_buffer;
