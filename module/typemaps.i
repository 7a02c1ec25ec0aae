/* The catalogue of typemaps and conversions that more than one family uses.
   Each entry says when it applies. A typemap selected by a parameter name is
   %apply'd by the family file that needs it and %clear'ed there before the
   family ends, so it never reaches a later family; a typemap selected by a
   type alone applies to every later declaration of that type and is listed
   here with the file that holds it.

   Entries:
   - zn_AsVal_char (fragment "zn_char"): the conversion of a `char` argument.
     Used by module/utility.i (through `char ZN_CHAR`) and core/vecx.i (the
     `char` elements, which also take `char *` pointer objects).
   - `char ZN_CHAR` (in): applies where a family applies it by name
     (module/utility.i: `char c`, the character of the case conversions).
   - zn_out_reach (fragment "zn_out_reach") and `float &ZN_OUT`,
     `double &ZN_OUT`, `int &ZN_OUT`, `double *ZN_OUT` and `int *ZN_OUT` (an
     optional target, None passing), `bool &ZN_OUT` and
     `zenv::CaliperDirectionType &ZN_OUT` (check): a number out-parameter that
     the library writes through refuses (ValueError) a pointer object whose
     recorded extent holds less than one number. Applied by name by
     imgproc/contours.i, imgproc/local_enhance.i, imgproc/sharpness.i, the
     caliper families (inspection/caliper.i, profile_caliper.i, edge_width.i,
     finders.i, edge_records.i) and calib3d/range_images.i; the fragment also
     checks the radii of imgproc/annulus.i.
   - `long ZN_INT32` (typecheck, in): a `long` of the library's signatures
     is a signed 32-bit integer: a Python int (a bool counts) within that
     range; beyond it OverflowError in a plain entry, a failed type test in a
     dispatcher; anything else a wrong type. Applied by name by
     inspection/template_match.i and inspection/region_search.i (the `long`
     parameters of their families, by name).
   - zn::lend_member (fragment "zn_lend_member") and
     `%zn_record_member_view(T, NAME)` (ret, by member name): the getter of a
     class-typed member NAME returns a view that keeps its record alive and
     is lent by the record (when the record is an element of a container
     whose storage moves, or is overwritten, the view becomes an owned copy of
     the member). Used by geometry/member_views.i and the record families
     (inspection/barcode.i, inspection/code2d.i), which %clear it after their
     class.
   - `T *` results of the geometry value classes (ret): geometry/member_views.i,
     applies to every later getter returning a pointer to Point2f, Point2i,
     Vector2f, Vector2i, Size2f, Size2i or Radian: a member view that keeps
     its object alive and is recorded as lent by it.
   - `const std::string &ZN_TEXT` (typecheck, in, freearg; fragment
     "zn_text"): a text argument. Applies where a family applies it by name
     (imgproc/drawing.i: `text`; geometry/wkt.i: `wkt`; module/exceptions.i
     and module/geometry_exceptions.i: `msg`, `func`, `file` of the
     exception constructors). A str is copied
     whole, NULs included; a `std::string` pointer object is used directly;
     a `char` pointer object is copied up to its first NUL, which must lie
     within its known extent (else ValueError "... holds no NUL within its
     extent"); None passes the overload test and then raises the
     null-reference ValueError; bytes and anything else are no text.
   - `const std::vector< lumenfold::geometry::Point2f > &ZN_POINT_LIST` (in):
     applies where a family applies it by name (geometry/matrix_builders.i:
     the point lists of the affine and perspective builders). A named
     exception to the container family's proxy-only rule: besides a
     `Point2fVec` proxy or a class built on it (`MultiPoint2f`, `Ring2f`,
     `LineString2f`), used in place, it takes any other Python sequence whose
     items are all `Point2f` proxies, copied into a temporary vector that the
     wrapper releases on return. None is a null reference (ValueError); any
     other proxy (a `Point2fList` included) or a bad item is a wrong type.
   - `const char *ZN_RAW` and `char *ZN_RAW_OUT` (typecheck, in), with the
     count checks `(const char *ZN_RAW, size_t ZN_RAW_SIZE)`,
     `(char *ZN_RAW_OUT, size_t ZN_RAW_SIZE)` and
     `(char *ZN_RAW_OUT, size_t ZN_RAW_SKIP, size_t ZN_RAW_SIZE)` (check;
     fragment "zn_raw", module/raw_form.h): the raw form, a character
     pointer with the byte count the call reads (input form) or writes
     (output form) through it. A str (read in place by the input forms,
     copied for the output forms), None (extent 0) or a `char *` pointer
     object (its recorded extent); a count beyond the extent, or None with a
     count, is refused with ValueError before the call. Applied by name:
     io/archive.i (the Buffer and input-archive constructors, append,
     reset_buffer, dump_data).
   Typemaps of the binding runtime, which apply to every family
   (module/runtime.i, included before this file):
   - `SWIGTYPE *self` (in, check): None and freed proxies as self.
   - `SWIGTYPE *`, `SWIGTYPE &`, `SWIGTYPE *const &` (ret): a pointer or
     reference result keeps its object alive; in-place operators hand the
     left operand's ownership over as it was.
   - `SWIGTYPE` (memberin): a class-typed data member refuses None; numbers,
     enumerations and pointers keep the plain assignment.
   Parameter typemaps of the container instances: containers/family.i, by
   type, for every later declaration taking or returning an instance.
*/

/* A `char` argument: a str whose UTF-8 form has at most one byte (that byte,
   0 for the empty str), None (0), or an int from -128 to 127; a larger int is
   an overflow, anything else a wrong type. With `pointer_reach`, a `char *`
   pointer object whose text has at most one byte (that byte, 0 for an empty
   text) is taken too, read no further than pointer_reach(obj) bytes; without
   it such an object is a wrong type (its text would be read without a known
   end). `val` may be null (an overload trial). */
%fragment("zn_char", "header", fragment="SWIG_pchar_descriptor", fragment=SWIG_AsVal_frag(long)) {
SWIGINTERN int zn_AsVal_char(PyObject *obj, char *val, std::size_t (*pointer_reach)(PyObject *)) {
  if (obj == Py_None) {
    if (val) *val = 0;
    return SWIG_OK;
  }
  if (PyUnicode_Check(obj)) {
    Py_ssize_t len = 0;
    const char *text = PyUnicode_AsUTF8AndSize(obj, &len);
    if (!text) {
      zn::rt::drop_conversion_error();  /* a lone surrogate has no UTF-8 form */
      return SWIG_TypeError;
    }
    if (len > 1) return SWIG_TypeError;
    if (val) *val = len ? text[0] : 0;
    return SWIG_OK;
  }
  if (pointer_reach) {
    swig_type_info *pchar = SWIG_pchar_descriptor();
    void *vptr = 0;
    if (pchar && SWIG_ConvertPtr(obj, &vptr, pchar, 0) == SWIG_OK) {
      const char *text = static_cast<const char *>(vptr);
      const std::size_t reach = text ? pointer_reach(obj) : 0;
      if (!text || (reach >= 1 && text[0] == 0)) {
        if (val) *val = 0;
        return SWIG_OK;
      }
      if (reach >= 2 && text[1] == 0) {
        if (val) *val = text[0];
        return SWIG_OK;
      }
    }
  }
  long v = 0;
  const int res = SWIG_AsVal_long(obj, &v);
  if (!SWIG_IsOK(res)) return res;
  if (v < CHAR_MIN || v > CHAR_MAX) return SWIG_OverflowError;
  if (val) *val = static_cast<char>(v);
  return SWIG_OK;
}
}

%typemap(in, noblock=1, fragment="zn_char") char ZN_CHAR (int ecode = 0) {
  ecode = zn_AsVal_char($input, &$1, 0);
  if (!SWIG_IsOK(ecode)) {
    %argument_fail(ecode, "$type", $symname, $argnum);
  }
}

/* Text arguments: see the catalogue above. */
%fragment("zn_text", "header") {
#include <cstring>
#include <string>

namespace zn {
namespace text {

/* The overload test: a str whose UTF-8 encoding succeeds, None (the wrapper
   then raises the null-reference error), or a char or std::string pointer
   object. */
inline int is_text(PyObject *obj, swig_type_info *pchar, swig_type_info *pstring) {
  if (obj == Py_None) return 1;
  if (PyUnicode_Check(obj)) {
    Py_ssize_t n = 0;
    if (PyUnicode_AsUTF8AndSize(obj, &n)) return 1;
    zn::rt::drop_conversion_error();  /* (a lone surrogate, or no memory for the UTF-8 form) */
    return 0;
  }
  void *p = 0;
  return SWIG_IsOK(SWIG_ConvertPtr(obj, &p, pchar, 0)) || SWIG_IsOK(SWIG_ConvertPtr(obj, &p, pstring, 0));
}

/* The text of `obj` into *text: 1 read, 0 no object (None or a null
   pointer), -1 not a text, -2 a char pointer whose known extent holds no
   terminating NUL (never read past it). A std::string pointer object's
   string is used in place; other texts are copied into *own. */
inline int read_text(PyObject *obj, swig_type_info *pchar, swig_type_info *pstring, std::string *own,
                     std::string **text) {
  if (obj == Py_None) return 0;
  if (PyUnicode_Check(obj)) {
    Py_ssize_t n = 0;
    const char *s = PyUnicode_AsUTF8AndSize(obj, &n);
    if (!s) {
      zn::rt::drop_conversion_error();
      return -1;
    }
    own->assign(s, static_cast<std::size_t>(n));
    *text = own;
    return 1;
  }
  void *p = 0;
  if (SWIG_IsOK(SWIG_ConvertPtr(obj, &p, pstring, 0))) {
    if (!p) return 0;
    *text = static_cast<std::string *>(p);
    return 1;
  }
  if (!SWIG_IsOK(SWIG_ConvertPtr(obj, &p, pchar, 0))) return -1;
  if (!p) return 0;
  std::size_t length = 0;
  if (!zn::rt::text_length(obj, p, &length)) return -2;
  own->assign(static_cast<const char *>(p), length);
  *text = own;
  return 1;
}

}  // namespace text
}  // namespace zn
}

%typemap(typecheck, precedence=SWIG_TYPECHECK_STRING, noblock=1, fragment="zn_text") const std::string &ZN_TEXT {
  $1 = zn::text::is_text($input, $descriptor(char *), $descriptor(std::string *));
}
%typemap(in, noblock=1, fragment="zn_text") const std::string &ZN_TEXT (std::string zn_own, int zn_read = 0) {
  zn_read = zn::text::read_text($input, $descriptor(char *), $descriptor(std::string *), &zn_own, &$1);
  if (zn_read == 0) {
    %argument_nullref("$type", $symname, $argnum);
  } else if (zn_read == -2) {
    SWIG_exception_fail(SWIG_ValueError, "in method '$symname', argument $argnum of type '$type' holds no NUL within its extent");
  } else if (zn_read != 1) {
    %argument_fail(SWIG_TypeError, "$type", $symname, $argnum);
  }
}
%typemap(freearg) const std::string &ZN_TEXT ""
/* A number written through a pointer object must fit what the object
   reaches: refuses (ValueError) one whose recorded extent is shorter. The
   pointer object itself keeps the object it points into alive. */
%fragment("zn_out_reach", "header") {
SWIGINTERN bool zn_out_reach(PyObject *obj, std::size_t bytes, const char *entry, int argnum, const char *type) {
  std::size_t reach = 0;
  if (!zn::rt::get_extent(obj, &reach) || reach >= bytes) return true;
  PyErr_Format(PyExc_ValueError, "in method '%s', argument %d of type '%s': the pointer reaches %zu bytes, the call needs %zu",
               entry, argnum, type, reach, bytes);
  return false;
}
}

%typemap(check, noblock=1, fragment="zn_out_reach") float &ZN_OUT, double &ZN_OUT, int &ZN_OUT, double *ZN_OUT,
                                                         int *ZN_OUT, bool &ZN_OUT, zenv::CaliperDirectionType &ZN_OUT {
  if (!zn_out_reach(swig_obj[$argnum - 1], sizeof($*1_ltype), "$symname", $argnum, "$1_type")) SWIG_fail;
}

/* A point list: a Point2f vector proxy (or a class built on it) in place, or
   a Python sequence of Point2f proxies copied into `temp` (read once, as a
   list). Returns SWIG_OK with *out set (null for None or a freed proxy) or
   SWIG_TypeError (also for a sequence whose length or items cannot be
   read). */
%fragment("zn_point_list", "header") {
SWIGINTERN int zn_point_list(PyObject *obj, std::vector< lumenfold::geometry::Point2f > **out,
                             std::vector< lumenfold::geometry::Point2f > &temp) {
  *out = 0;
  if (obj == Py_None) return SWIG_OK;
  void *vp = 0;
  if (SWIG_IsOK(SWIG_ConvertPtr(obj, &vp, $descriptor(std::vector< lumenfold::geometry::Point2f > *), 0))) {
    *out = static_cast< std::vector< lumenfold::geometry::Point2f > * >(vp);
    return SWIG_OK;
  }
  if (SWIG_Python_GetSwigThis(obj) || !PySequence_Check(obj)) return SWIG_TypeError;
  PyObject *fast = PySequence_Fast(obj, "");
  if (!fast) {
    /* a sequence that cannot be read is refused like a wrong one (an
       interrupt its code raised is held for the call) */
    zn::rt::drop_conversion_error();
    return SWIG_TypeError;
  }
  const Py_ssize_t n = PySequence_Fast_GET_SIZE(fast);
  PyObject **items = PySequence_Fast_ITEMS(fast);
  temp.clear();
  temp.reserve(static_cast<std::size_t>(n));
  {
    /* (each item is copied at once: the call holds none of them) */
    zn::rt::ArgMark copied;
    for (Py_ssize_t i = 0; i < n; ++i) {
      void *pp = 0;
      if (!SWIG_IsOK(SWIG_ConvertPtr(items[i], &pp, $descriptor(lumenfold::geometry::Point2f *), 0)) || !pp) {
        Py_DECREF(fast);
        return SWIG_TypeError;
      }
      temp.push_back(*static_cast< const lumenfold::geometry::Point2f * >(pp));
    }
  }
  Py_DECREF(fast);
  *out = &temp;
  return SWIG_OK;
}
}

%typemap(in, noblock=1, fragment="zn_point_list") const std::vector< lumenfold::geometry::Point2f > &ZN_POINT_LIST
    (std::vector< lumenfold::geometry::Point2f > temp, int res = 0) {
  res = zn_point_list($input, &$1, temp);
  if (res == SWIG_ERROR) SWIG_fail;
  if (!SWIG_IsOK(res)) { %argument_fail(res, "$type", $symname, $argnum); }
  if (!$1) { %argument_nullref("$type", $symname, $argnum); }
}
%typemap(freearg) const std::vector< lumenfold::geometry::Point2f > &ZN_POINT_LIST "";

/* A 32-bit `long`: see the catalogue above. */
%fragment("zn_int32", "header", fragment=SWIG_AsVal_frag(long)) {
SWIGINTERN int zn_AsVal_int32(PyObject *obj, long *val) {
  long v = 0;
  const int res = SWIG_AsVal_long(obj, &v);
  if (!SWIG_IsOK(res)) return res;
  if (v < INT32_MIN || v > INT32_MAX) return SWIG_OverflowError;
  if (val) *val = v;
  return SWIG_OK;
}
}
%typemap(typecheck, precedence=SWIG_TYPECHECK_INT32, noblock=1, fragment="zn_int32") long ZN_INT32 {
  $1 = SWIG_IsOK(zn_AsVal_int32($input, 0)) ? 1 : 0;
}
%typemap(in, noblock=1, fragment="zn_int32") long ZN_INT32 (int ecode = 0) {
  ecode = zn_AsVal_int32($input, &$1);
  if (!SWIG_IsOK(ecode)) {
    %argument_fail(ecode, "$type", $symname, $argnum);
  }
}

/* The raw form: see the catalogue above and module/raw_form.h. */
%fragment("zn_raw", "header") %{
#include "module/raw_form.h"
%}

%typemap(typecheck, precedence=SWIG_TYPECHECK_STRING, noblock=1, fragment="zn_raw") const char *ZN_RAW, char *ZN_RAW_OUT {
  $1 = zn::raw::is_text($input, $descriptor(char *));
}
%typemap(in, noblock=1, fragment="zn_raw") const char *ZN_RAW (zn::raw::Text zn_raw) {
  if (!zn::raw::read_text($input, $descriptor(char *), &zn_raw)) {
    %argument_fail(SWIG_TypeError, "$type", $symname, $argnum);
  }
  $1 = zn_raw.ptr;
}
%typemap(in, noblock=1, fragment="zn_raw") char *ZN_RAW_OUT (zn::raw::Text zn_raw, std::vector<char> zn_copy) {
  if (!zn::raw::read_out_text($input, $descriptor(char *), &zn_raw, &zn_copy)) {
    %argument_fail(SWIG_TypeError, "$type", $symname, $argnum);
  }
  $1 = zn_raw.ptr;
}
%typemap(freearg) const char *ZN_RAW, char *ZN_RAW_OUT ""
%typemap(check, noblock=1) (const char *ZN_RAW, size_t ZN_RAW_SIZE), (char *ZN_RAW_OUT, size_t ZN_RAW_SIZE) {
  if (!zn::raw::check_count(zn_raw$argnum, $2, "$symname", $argnum, "$1_type")) SWIG_fail;
}
%typemap(check, noblock=1) (char *ZN_RAW_OUT, size_t ZN_RAW_SKIP, size_t ZN_RAW_SIZE) {
  if (!zn::raw::check_count(zn_raw$argnum, $3, "$symname", $argnum, "$1_type")) SWIG_fail;
}
/* Member views lent by their object (see the catalogue above). */
%fragment("zn_lend_member", "header") {
namespace zn {

template <class T>
void *clone_member(const void *member) {
  return new T(*static_cast<const T *>(member));
}

template <class O, class T>
inline void lend_member(const O *owner, PyObject *view, T *member) {
  if (member) zn::rt::lend_element(owner, view, member, sizeof(T), &clone_member<T>, sizeof(O));
}

}  // namespace zn
}

%define %zn_record_member_view(T, NAME)
%typemap(ret, noblock=1, fragment="zn_lend_member") T *NAME {
  zn::rt::keep_alive($result, zn_self_input1);
  zn::lend_member(arg1, $result, $1);
}
%enddef
