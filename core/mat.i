/* The matrix header: the proxy class Mat with its constants, construction,
   views, storage and growth, copies, properties, raw data access, deletion,
   data members, the process-wide allocator entries and the typed element
   access of core/mat_at.i. */
%{
#include "zenv/core/mat.h"
#include "core/mat_binding.h"

namespace zn {
namespace mat {

// Makes obj hold one reference to the record u (taken by the caller): an
// owned record pointer object that obj keeps, whose deleter is unpin. False
// (the reference dropped) when that object cannot be made.
inline bool hold_pin(PyObject *obj, zenv::MatData *u) {
  PyObject *pin = SWIG_NewPointerObj(static_cast<void *>(u), SWIGTYPE_p_zenv__MatData, SWIG_POINTER_OWN);
  if (!pin) {
    PyErr_Clear();
    unpin(u);
    return false;
  }
  zn::rt::retain(obj, pin);
  Py_DECREF(pin);
  return true;
}

// The pin of a pointer object into elements (see pin_record).
inline void pin_pointer(PyObject *obj, const zenv::Mat *m, const void *p) {
  zenv::MatData *u = pin_record(obj, m, p);
  if (u && !hold_pin(obj, u)) zn::rt::set_extent(obj, 0);
}

// A record pointer object (the `u` getter) keeps its record alive, so that
// the record it names exists wherever it is stored later.
inline void pin_record_object(PyObject *obj, zenv::MatData *u) {
  if (!obj || !u) return;
  __atomic_add_fetch(&u->refcount, 1, __ATOMIC_RELAXED);
  hold_pin(obj, u);
}

}  // namespace mat
}  // namespace zn
%}

/* Types the members refer to. uchar is the element byte of the pointer
   members; the records and the allocator are reached through pointers. */
typedef unsigned char uchar;
namespace zenv {
class MatAllocator;
struct MatData;
}

/* The step member has no setter: its strides are only written through the
   header's own members. */
%immutable zenv::Mat::step;

%ignore zenv::Mat::operator=;

/* The static diagonal shares its prototype list with the member and is never
   chosen: a single Mat is always the member's self (SWIG warns of the
   shadowing, which the entry requires). */
%warnfilter(509) zenv::Mat::diag;
/* The move constructor tests as the copy constructor does and is never
   chosen; a Mat argument always takes the copy. */
%warnfilter(509) zenv::Mat::Mat;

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

/* size: the header reads its extents through the record it is given, so the
   record must fit (a header's own extents, as zn::mat::note_size_source
   says) and its owner lives as long as the header. */
%typemap(memberin, noblock=1) zenv::MatSize size {
  if (!$input) throw zn::rt::NullReference("$symname", 2, "$type *");
  zn::mat::require_readable_size($input, swig_obj[1]);
  if (arg1) {
    $1 = *$input;
    zn::mat::note_size_source(arg1, $input, swig_obj[1]);
    zn::rt::retain(swig_obj[0], swig_obj[1]);
  }
}

/* Pointers into the elements (the data members, ptr) keep the header alive,
   reach no further than the end of the storage record the header holds, and
   pin that record: its bytes stay while the pointer object lives. */
%typemap(ret, noblock=1) uchar *data, uchar const *datastart, uchar const *dataend, uchar const *datalimit, uchar *ptr {
  zn::rt::keep_alive($result, zn_self_input1);
  zn::mat::pin_pointer($result, arg1, result);
}
%typemap(ret, noblock=1) zenv::MatData *u {
  zn::rt::keep_alive($result, zn_self_input1);
  zn::mat::pin_record_object($result, result);
}

/* A header over a wrapped object's memory: refused when its elements reach
   beyond what the module knows of the object (nothing of an object of a
   class: its bytes hold the object's own invariants, which element writes
   would break); otherwise the storage record keeps the object alive, across
   copies and views. The header is built before the test (building it reads
   no element). */
%typemap(argout, noblock=1) void *data {
  if (result && arg$argnum && result->u) {
    std::size_t zn_reach = 0;
    const bool zn_known = zn::rt::is_class_object(swig_obj[$argnum - 1]) || zn::mat::known_extent(swig_obj[$argnum - 1], &zn_reach);
    if (zn_known && zn::mat::outside_reach(result) > zn_reach) {
      Py_XDECREF(resultobj);
      resultobj = 0;
      SWIG_exception_fail(SWIG_ValueError, "in method '$symname', argument $argnum of type 'void *' reaches fewer bytes than the elements");
    }
    if (swig_obj[$argnum - 1] != Py_None) result->u->owner = zn::rt::owner_handle(swig_obj[$argnum - 1]);
  }
}

/* The outer strides are read from a size_t pointer object: one per outer
   dimension. */
%typemap(check, noblock=1) size_t const *steps {
  {
    std::size_t zn_reach = 0;
    const std::size_t zn_need = arg1->empty() ? 0 : (arg1->size() - 1) * sizeof(size_t);
    if ($1 && zn::mat::known_extent(swig_obj[$argnum - 1], &zn_reach) && zn_reach < zn_need) {
      SWIG_exception_fail(SWIG_ValueError, "in method '$symname', argument $argnum of type 'size_t const *' holds fewer strides than the dimensions need");
    }
  }
}

/* Extent arrays of int: as many ints as the count before them (create's
   ndims, argument 2; reshape's newndims, argument 3); None there is
   refused. */
%define ZN_MAT_INT_ARRAY(NAME, COUNT, OBJ)
%typemap(check, noblock=1) const int *NAME {
  if (!$1) {
    SWIG_exception_fail(SWIG_ValueError, "invalid null reference in method '$symname', argument $argnum of type 'int const *'");
  }
  {
    std::size_t zn_reach = 0;
    if (COUNT > 0 && zn::mat::known_extent(OBJ, &zn_reach) && zn_reach < static_cast<std::size_t>(COUNT) * sizeof(int)) {
      SWIG_exception_fail(SWIG_ValueError, "in method '$symname', argument $argnum of type 'int const *' holds fewer ints than its count");
    }
  }
}
%enddef
ZN_MAT_INT_ARRAY(sizes, arg2, swig_obj[2])
ZN_MAT_INT_ARRAY(newsz, arg3, swig_obj[3])
ZN_MAT_INT_ARRAY(ext, arg1, swig_obj[1])

/* ptr(idx) reads one index per dimension. */
%typemap(check, noblock=1) const int *idx {
  if (!$1) {
    SWIG_exception_fail(SWIG_ValueError, "invalid null reference in method '$symname', argument $argnum of type 'int const *'");
  }
  {
    std::size_t zn_reach = 0;
    if (arg1 && arg1->dims > 0 && zn::mat::known_extent(swig_obj[$argnum - 1], &zn_reach) &&
        zn_reach < static_cast<std::size_t>(arg1->dims) * sizeof(int)) {
      SWIG_exception_fail(SWIG_ValueError, "in method '$symname', argument $argnum of type 'int const *' holds fewer indices than the dimensions");
    }
  }
}

/* push_back_ copies one row from the element: None, and an object the module
   cannot bound or that holds less (an object of a class holds no raw bytes),
   is refused. */
%typemap(check, noblock=1) const void *elem {
  if (!$1) {
    SWIG_exception_fail(SWIG_ValueError, "invalid null reference in method '$symname', argument $argnum of type 'void const *'");
  }
  if (arg1) {
    std::size_t zn_reach = 0;
    if (!zn::rt::raw_extent(swig_obj[$argnum - 1], &zn_reach)) {
      SWIG_exception_fail(SWIG_ValueError, "in method '$symname', argument $argnum of type 'void const *' has no known size");
    }
    const int zn_n = arg1->own_dims();
    std::size_t zn_row = zn_n >= 2 ? zenv::get_elem_size(arg1->type()) : 0;
    for (int k = 1; k < zn_n; ++k) zn_row *= static_cast<std::size_t>(arg1->own_sizes()[k] > 0 ? arg1->own_sizes()[k] : 0);
    if (zn_reach < zn_row) {
      SWIG_exception_fail(SWIG_ValueError, "in method '$symname', argument $argnum of type 'void const *' holds less than one row");
    }
  }
}

/* Text in (from_chars): a str is always copied, into a buffer that the
   storage record keeps when the header refers to the bytes; a char pointer
   object passes its address, and the record then keeps the object alive.
   Either way the header may not describe more bytes than the text holds. */
%typemap(in, noblock=1) char const *const data (std::shared_ptr<char> zn_copy, std::size_t zn_reach = 0, bool zn_bounded = false) {
  if (PyUnicode_Check($input)) {
    Py_ssize_t zn_len = 0;
    const char *zn_utf8 = PyUnicode_AsUTF8AndSize($input, &zn_len);
    if (!zn_utf8) {
      zn::rt::drop_conversion_error();  /* (a lone surrogate, or no memory for the UTF-8 form) */
      SWIG_exception_fail(SWIG_TypeError, "in method '$symname', argument $argnum of type '$type'");
    }
    zn_copy.reset(new char[static_cast<std::size_t>(zn_len) + 1], std::default_delete<char[]>());
    std::memcpy(zn_copy.get(), zn_utf8, static_cast<std::size_t>(zn_len) + 1);
    zn_reach = static_cast<std::size_t>(zn_len) + 1;
    zn_bounded = true;
    $1 = zn_copy.get();
  } else {
    void *zn_p = 0;
    int zn_res = SWIG_ConvertPtr($input, &zn_p, $descriptor(char *), 0);
    if (!SWIG_IsOK(zn_res)) {
      SWIG_exception_fail(SWIG_ArgError(zn_res), "in method '$symname', argument $argnum of type '$type'");
    }
    zn_bounded = zn::mat::known_extent($input, &zn_reach);
    $1 = static_cast<char *>(zn_p);
  }
}
%typemap(typecheck, precedence=SWIG_TYPECHECK_STRING, noblock=1) char const *const data {
  $1 = SWIG_CheckState(SWIG_AsCharPtrAndSize($input, 0, NULL, 0));
}
%typemap(check, noblock=1) char const *const data {
  if ($1 && zn_bounded$argnum) {
    const int zn_depth = static_cast<int>(arg5);
    if (arg3 > 0 && arg4 > 0 && zn_depth >= 0 && zn_depth <= 6 && arg6 >= 1 && arg6 <= ZN_CN_MAX) {
      const std::size_t zn_need = static_cast<std::size_t>(arg3) * static_cast<std::size_t>(arg4) *
                                  zenv::get_elem_size(zn_depth | ((arg6 - 1) << ZN_CN_SHIFT));
      if (zn_need > zn_reach$argnum) {
        SWIG_exception_fail(SWIG_ValueError, "in method '$symname', argument $argnum of type 'char const *const' holds fewer bytes than the elements");
      }
    }
  }
}
%typemap(argout, noblock=1) char const *const data {
  if (result && arg1 && arg1->u && (arg1->u->flags & zenv::MatData::kBorrowed) && arg1->u->data == reinterpret_cast<uchar *>(const_cast<char *>($1)) && !arg1->u->owner) {
    if (zn_copy$argnum) arg1->u->owner = zn_copy$argnum;
    else arg1->u->owner = zn::rt::owner_handle(swig_obj[$argnum - 1]);
  }
}
%typemap(freearg) char const *const data ""

/* Text out (to_chars): the library may write `size` bytes, which the buffer
   must hold; what it writes into the copy of a str is discarded. */
%typemap(in, noblock=1) char *buf (std::unique_ptr<char[]> zn_copy, std::size_t zn_reach = 0, bool zn_bounded = false) {
  if (PyUnicode_Check($input)) {
    Py_ssize_t zn_len = 0;
    const char *zn_utf8 = PyUnicode_AsUTF8AndSize($input, &zn_len);
    if (!zn_utf8) {
      zn::rt::drop_conversion_error();  /* (a lone surrogate, or no memory for the UTF-8 form) */
      SWIG_exception_fail(SWIG_TypeError, "in method '$symname', argument $argnum of type '$type'");
    }
    zn_copy.reset(new char[static_cast<std::size_t>(zn_len) + 1]);
    std::memcpy(zn_copy.get(), zn_utf8, static_cast<std::size_t>(zn_len) + 1);
    zn_reach = static_cast<std::size_t>(zn_len) + 1;
    zn_bounded = true;
    $1 = zn_copy.get();
  } else {
    void *zn_p = 0;
    int zn_res = SWIG_ConvertPtr($input, &zn_p, $descriptor(char *), 0);
    if (!SWIG_IsOK(zn_res)) {
      SWIG_exception_fail(SWIG_ArgError(zn_res), "in method '$symname', argument $argnum of type '$type'");
    }
    zn_bounded = zn::mat::known_extent($input, &zn_reach);
    $1 = static_cast<char *>(zn_p);
  }
}
%typemap(check, noblock=1) size_t size {
  if (zn_bounded2 && $1 > zn_reach2) {
    SWIG_exception_fail(SWIG_ValueError, "in method '$symname', argument 2 of type 'char *' holds fewer bytes than the size");
  }
}
%typemap(freearg) char *buf ""

%init %{
  zn::rt::register_deleter(SWIGTYPE_p_zenv__MatData, zn::mat::unpin);
%}

/* Typed element access (Mat_at_vec1c ... Mat_at_vec4d): its typemaps stand
   before the class, its instances after it. */
%include "core/mat_at.i"

%include "zenv/core/mat.h"

ZN_MAT_AT_INSTANCES

%clear uchar *data, uchar const *datastart, uchar const *dataend, uchar const *datalimit, uchar *ptr,
    zenv::MatData *u, zenv::MatSize size, void *data, size_t const *steps, const int *sizes, const int *newsz,
    const int *idx, const void *elem, char const *const data, char *buf, size_t size;
