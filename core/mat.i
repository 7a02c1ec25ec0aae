/* The matrix header: the proxy class Mat with its constants, construction,
   deletion, data members and the process-wide allocator entries. */
%{
#include "zenv/core/mat.h"
%}

/* Types the members refer to. uchar is the element byte of the pointer
   members; the records and the allocator are reached through pointers, and
   their own families wrap them where they are declared. */
typedef unsigned char uchar;
namespace zenv {
class MatAllocator;
struct MatData;
struct MatSize;
struct MatStep;
}

/* The step member has no setter: its strides are only written through the
   header's own members. */
%immutable zenv::Mat::step;

/* Members whose entries are not wrapped yet. The move forms are never chosen
   over the copy forms (same type tests). */
%ignore zenv::Mat::Mat(Mat&&);
%ignore zenv::Mat::operator=;
%ignore zenv::Mat::from_chars;
%ignore zenv::Mat::create;
%ignore zenv::Mat::release;

/* A header holds one reference to the storage record it names, which its
   release drops. A stored record therefore gains a reference, so that it
   outlives this header as well as its other ones; the record held before keeps
   the reference, so that elements the header may still point into stay valid. */
%typemap(memberin, noblock=1) zenv::MatData *u {
  if (arg1 && $1 != $input) {
    if ($input) __atomic_add_fetch(&$input->refcount, 1, __ATOMIC_RELAXED);
    $1 = $input;
  }
}

/* The data pointer getters give views that keep the header alive and reach no
   further than the end of the storage record the header holds: a pointer
   outside that record (a header whose fields were overwritten, or one without
   a record) reaches nothing. */
%{
#include <cstdint>

namespace zn {
namespace mat {

inline void set_data_extent(PyObject *obj, const zenv::Mat *m, const uchar *p) {
  if (!obj || !m || !p) return;
  std::size_t bytes = 0;
  const zenv::MatData *u = m->u;
  if (u && u->data) {
    const std::uintptr_t begin = reinterpret_cast<std::uintptr_t>(u->data);
    const std::uintptr_t at = reinterpret_cast<std::uintptr_t>(p);
    if (at >= begin && at - begin <= u->size) bytes = u->size - (at - begin);
  }
  zn::rt::set_extent(obj, bytes);
}

}  // namespace mat
}  // namespace zn
%}

%typemap(ret, noblock=1) uchar *data, uchar const *datastart, uchar const *dataend, uchar const *datalimit {
  zn::rt::keep_alive($result, zn_self_input1);
  zn::mat::set_data_extent($result, arg1, result);
}

%include "zenv/core/mat.h"

%clear uchar *data, uchar const *datastart, uchar const *dataend, uchar const *datalimit,
    zenv::MatAllocator *allocator, zenv::MatData *u;
