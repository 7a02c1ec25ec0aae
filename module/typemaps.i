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
   - `T *` results of the geometry value classes (ret): geometry/member_views.i,
     applies to every later getter returning a pointer to Point2f, Point2i,
     Vector2f, Vector2i, Size2f, Size2i or Radian: a member view that keeps
     its object alive and is recorded as lent by it.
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
      PyErr_Clear();  /* a lone surrogate has no UTF-8 form */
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
