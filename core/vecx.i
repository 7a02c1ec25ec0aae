/* Pieces shared by the small-matrix and small-vector families (core/matx.i,
   core/vec.i):
   - element references (the results of operator()) that carry how far they
     reach, from the element to the end of their matrix or vector;
   - pointer constructors and the `val` setter, which read a fixed number of
     elements through a pointer object: they refuse a null pointer and a
     pointer object that reaches fewer elements than they read;
   - the `char` element conversion, which never reads a `char *` pointer
     object beyond what it reaches;
   - the release of results that have no proxy class.
   Each family switches the typemaps on for its own instances and off again
   after them (ZN_VECX_TYPEMAPS_ON / ZN_VECX_TYPEMAPS_OFF), so that nothing
   else sees them. */

%{
#include <climits>
#include <cstddef>
#include <cstring>
#include <stdexcept>

#include "zenv/core/matx.h"

namespace zn {
namespace vecx {

// Bytes that a pointer object reaches; the largest size when it records none.
inline std::size_t reach(PyObject *obj) {
    std::size_t bytes = 0;
    return zn::rt::get_extent(obj, &bytes) ? bytes : static_cast<std::size_t>(-1);
}

// Bytes from `element` to the end of the object that `owner` points at.
template <class Owner, class T>
inline std::size_t reach_to_end(const Owner *owner, const T *element) {
    return static_cast<std::size_t>(reinterpret_cast<const char *>(owner + 1) -
                                    reinterpret_cast<const char *>(element));
}

// The element count of the matrix or vector a constructor builds.
template <class C>
constexpr int channels_of(const C *) {
    return C::channels;
}

// ValueError for a pointer object that reaches fewer elements than are read.
inline void raise_short(const char *entry, int argnum, const char *type, std::size_t reach_bytes,
                        std::size_t elem_size, int needed) {
    PyErr_Format(PyExc_ValueError,
                 "in method '%s', argument %d of type '%s': the pointer reaches %zu elements, %d are read",
                 entry, argnum, type, reach_bytes / elem_size, needed);
}

// Frees the owned objects of a type without proxy class (see
// zn::rt::register_deleter); the type is found by the name SWIG gives it.
template <class T>
void destroy(void *p) {
    delete static_cast<T *>(p);
}

// False, with ImportError set, when the module has no such type.
template <class T>
bool release_through_deleter(const char *type_name) {
    swig_type_info *ty = SWIG_TypeQuery(type_name);
    if (!ty) {
        PyErr_Format(PyExc_ImportError, "_pyzenv: no type descriptor for '%s'", type_name);
        return false;
    }
    zn::rt::register_deleter(ty, destroy<T>);
    return true;
}

}  // namespace vecx
}  // namespace zn
%}

/* The `char` element conversion is zn_AsVal_char of module/typemaps.i, which
   here also takes a `char *` pointer object whose text has at most one byte,
   read no further than the object reaches. */
%fragment("zn_vecx_char", "header", fragment="zn_char", fragment="SWIG_pchar_descriptor") {
/* The text of a `char const *` element pointer: a str gives a new buffer of
   its UTF-8 bytes and a terminating zero; a `char *` pointer object its
   address; None the null pointer. *reach receives the bytes available. */
SWIGINTERN int zn_vecx_AsCharPtr(PyObject *obj, char **cptr, int *alloc, std::size_t *reach) {
  if (PyUnicode_Check(obj)) {
    Py_ssize_t len = 0;
    const char *text = PyUnicode_AsUTF8AndSize(obj, &len);
    if (!text) {
      zn::rt::drop_conversion_error();  /* (a lone surrogate, or no memory for the UTF-8 form) */
      return SWIG_TypeError;
    }
    if (cptr) {
      char *copy = new char[static_cast<std::size_t>(len) + 1];
      std::memcpy(copy, text, static_cast<std::size_t>(len) + 1);
      *cptr = copy;
      *alloc = SWIG_NEWOBJ;
      *reach = static_cast<std::size_t>(len) + 1;
    }
    return SWIG_OK;
  }
  swig_type_info *pchar = SWIG_pchar_descriptor();
  void *vptr = 0;
  if (pchar && SWIG_ConvertPtr(obj, &vptr, pchar, 0) == SWIG_OK) {
    if (cptr) {
      *cptr = static_cast<char *>(vptr);
      *alloc = SWIG_OLDOBJ;
      *reach = zn::vecx::reach(obj);
    }
    return SWIG_OK;
  }
  return SWIG_TypeError;
}
}

/* Element reference of a `T &` result: the pointer object of the element,
   owning nothing, reaching to the end of its matrix or vector (arg1). The
   runtime's ret typemap makes it keep its owner alive. */
%define ZN_VECX_REFERENCE(T)
%typemap(out, noblock=1) T & {
  $result = SWIG_NewPointerObj(%as_voidptr($1), $descriptor, 0);
  zn::rt::set_extent($result, zn::vecx::reach_to_end(arg1, $1));
}
%enddef

/* A pointer constructor reads as many elements as the matrix or vector it
   builds (`result`) holds. */
%define ZN_VECX_ELEMENTS_CHECK(PATTERN)
%typemap(check, noblock=1) PATTERN {
  if (!$1) {
    %argument_nullref("$type", $symname, $argnum);
  }
  if (zn_reach$argnum / sizeof(*$1) < static_cast<std::size_t>(zn::vecx::channels_of(result))) {
    zn::vecx::raise_short("$symname", $argnum, "$type", zn_reach$argnum, sizeof(*$1), zn::vecx::channels_of(result));
    SWIG_fail;
  }
}
%enddef

%define ZN_VECX_ELEMENTS(T)
%typemap(in, noblock=1) const T *values (void *argp = 0, int res = 0, std::size_t zn_reach = 0),
                        const T *vals (void *argp = 0, int res = 0, std::size_t zn_reach = 0) {
  res = SWIG_ConvertPtr($input, &argp, $descriptor, 0);
  if (!SWIG_IsOK(res)) {
    %argument_fail(res, "$type", $symname, $argnum);
  }
  $1 = %reinterpret_cast(argp, $ltype);
  zn_reach = zn::vecx::reach($input);
}
ZN_VECX_ELEMENTS_CHECK(const T *values)
ZN_VECX_ELEMENTS_CHECK(const T *vals)
%enddef

/* The `val` member: the getter hands out the pointer object of element 0,
   reaching the whole array (the runtime's ret typemap makes it keep the
   matrix alive); the setter copies the whole array, as stored bits, from a
   pointer object that reaches that far. */
%define ZN_VECX_VAL(T)
%typemap(out, noblock=1) T val[ANY] {
  $result = SWIG_NewPointerObj(%as_voidptr($1), $descriptor(T *), 0);
  zn::rt::set_extent($result, sizeof(T) * ($1_dim0));
}
%typemap(in, noblock=1) T val[ANY] (void *argp = 0, int res = 0, std::size_t zn_reach = 0) {
  res = SWIG_ConvertPtr($input, &argp, $descriptor(T *), 0);
  if (!SWIG_IsOK(res)) {
    %argument_fail(res, "$type", $symname, $argnum);
  }
  $1 = %reinterpret_cast(argp, $ltype);
  zn_reach = zn::vecx::reach($input);
}
%typemap(check, noblock=1) T val[ANY] {
  if ($1 && zn_reach$argnum / sizeof(T) < static_cast<std::size_t>($1_dim0)) {
    zn::vecx::raise_short("$symname", $argnum, "$type", zn_reach$argnum, sizeof(T), $1_dim0);
    SWIG_fail;
  }
}
%typemap(memberin, noblock=1) T val[ANY] {
  if (!$input) throw std::invalid_argument("invalid null reference in variable '$name' of type '$type'");
  if (arg1) std::memmove($1, $input, sizeof(T) * ($1_dim0));
}
%enddef

%define ZN_VECX_VAL_OFF(T)
%typemap(out) T val[ANY];
%typemap(in) T val[ANY];
%typemap(check) T val[ANY];
%typemap(memberin) T val[ANY];
%enddef

/* The `char` elements: values by the conversion above, the text constructor
   by its buffer or pointer object. */
%typemap(in, noblock=1, fragment="zn_vecx_char") char ZN_VECX_CHAR (char val, int ecode = 0) {
  ecode = zn_AsVal_char($input, &val, zn::vecx::reach);
  if (!SWIG_IsOK(ecode)) {
    %argument_fail(ecode, "$type", $symname, $argnum);
  }
  $1 = val;
}
%typemap(typecheck, noblock=1, precedence=SWIG_TYPECHECK_CHAR, fragment="zn_vecx_char") char ZN_VECX_CHAR {
  $1 = SWIG_CheckState(zn_AsVal_char($input, 0, zn::vecx::reach));
}
%typemap(in, noblock=1, fragment="zn_vecx_char") const char *ZN_VECX_TEXT (char *buf = 0, int alloc = 0, std::size_t zn_reach = 0) {
  {
    int res = zn_vecx_AsCharPtr($input, &buf, &alloc, &zn_reach);
    if (!SWIG_IsOK(res)) {
      %argument_fail(res, "$type", $symname, $argnum);
    }
  }
  $1 = buf;
}
%typemap(freearg, noblock=1, match="in") const char *ZN_VECX_TEXT {
  if (alloc$argnum == SWIG_NEWOBJ) delete[] buf$argnum;
}
%typemap(typecheck, noblock=1, precedence=SWIG_TYPECHECK_STRING, fragment="zn_vecx_char") const char *ZN_VECX_TEXT {
  $1 = SWIG_CheckState(zn_vecx_AsCharPtr($input, 0, 0, 0));
}
ZN_VECX_ELEMENTS_CHECK(const char *ZN_VECX_TEXT)

%define ZN_VECX_CHAR_PARAMS
char v0, char v1, char v2, char v3, char v4, char v5, char v6, char v7, char v8, char v9, char v10,
char v11, char v12, char v13, char alpha, char v
%enddef

%define ZN_VECX_TYPEMAPS_ON
ZN_VECX_REFERENCE(unsigned char)
ZN_VECX_REFERENCE(char)
ZN_VECX_REFERENCE(short)
ZN_VECX_REFERENCE(unsigned short)
ZN_VECX_REFERENCE(int)
ZN_VECX_REFERENCE(float)
ZN_VECX_REFERENCE(double)
ZN_VECX_ELEMENTS(unsigned char)
ZN_VECX_ELEMENTS(short)
ZN_VECX_ELEMENTS(unsigned short)
ZN_VECX_ELEMENTS(int)
ZN_VECX_ELEMENTS(float)
ZN_VECX_ELEMENTS(double)
ZN_VECX_VAL(float)
ZN_VECX_VAL(double)
%apply char ZN_VECX_CHAR { ZN_VECX_CHAR_PARAMS };
%apply const char *ZN_VECX_TEXT { const char *values };
%enddef

%define ZN_VECX_TYPEMAPS_OFF
%typemap(out) unsigned char &, char &, short &, unsigned short &, int &, float &, double &;
%clear const unsigned char *values, const short *values, const unsigned short *values, const int *values,
       const float *values, const double *values, const char *values;
%clear const unsigned char *vals, const short *vals, const unsigned short *vals, const int *vals,
       const float *vals, const double *vals;
ZN_VECX_VAL_OFF(float)
ZN_VECX_VAL_OFF(double)
%clear ZN_VECX_CHAR_PARAMS;
%enddef
