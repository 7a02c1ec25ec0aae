/* Drawing into images: draw (geometry shapes, markers at points, contour
   lists, text), draw_ellipse, draw_marker, draw_utf8 and the text extent
   queries. SWIG's dispatchers test the overloads of one count, which differ
   in the class of argument 2 (3 for the texts), so at most one passes. */
%{
#include <cstring>
#include <string>

#include "zenv/imgproc/drawing.h"

namespace zn_draw {

/* The texts' test: a str whose UTF-8 encoding succeeds, None (the wrapper
   then raises the null-reference error), or a char or std::string pointer
   object. */
inline int is_text(PyObject *obj, swig_type_info *pchar, swig_type_info *pstring) {
  if (obj == Py_None) return 1;
  if (PyUnicode_Check(obj)) {
    Py_ssize_t n = 0;
    if (PyUnicode_AsUTF8AndSize(obj, &n)) return 1;
    PyErr_Clear();
    return 0;
  }
  void *p = 0;
  return SWIG_IsOK(SWIG_ConvertPtr(obj, &p, pchar, 0)) || SWIG_IsOK(SWIG_ConvertPtr(obj, &p, pstring, 0));
}

/* The text's bytes, whole (NULs kept): 1 read, 0 no object, -1 not a text,
   -2 a char pointer whose known extent holds no terminating NUL (never read
   past it). */
inline int read_text(PyObject *obj, swig_type_info *pchar, swig_type_info *pstring, std::string *out) {
  if (obj == Py_None) return 0;
  if (PyUnicode_Check(obj)) {
    Py_ssize_t n = 0;
    const char *s = PyUnicode_AsUTF8AndSize(obj, &n);
    if (!s) {
      PyErr_Clear();
      return -1;
    }
    out->assign(s, static_cast<std::size_t>(n));
    return 1;
  }
  void *p = 0;
  if (SWIG_IsOK(SWIG_ConvertPtr(obj, &p, pstring, 0))) {
    if (!p) return 0;
    *out = *static_cast<std::string *>(p);
    return 1;
  }
  if (!SWIG_IsOK(SWIG_ConvertPtr(obj, &p, pchar, 0))) return -1;
  if (!p) return 0;
  std::size_t reach = 0;
  if (zn::rt::get_extent(obj, &reach)) {
    const void *end = std::memchr(p, 0, reach);
    if (!end) return -2;
    out->assign(static_cast<const char *>(p), static_cast<std::size_t>(static_cast<const char *>(end) - static_cast<const char *>(p)));
    return 1;
  }
  out->assign(static_cast<const char *>(p));
  return 1;
}

}  // namespace zn_draw
%}

%typemap(typecheck, precedence=SWIG_TYPECHECK_STRING, noblock=1) const std::string &text {
  $1 = zn_draw::is_text($input, $descriptor(char *), $descriptor(std::string *));
}
%typemap(in, noblock=1) const std::string &text (std::string zn_text, int zn_read = 0) {
  zn_read = zn_draw::read_text($input, $descriptor(char *), $descriptor(std::string *), &zn_text);
  if (zn_read == 0) {
    %argument_nullref("$type", $symname, $argnum);
  } else if (zn_read == -2) {
    SWIG_exception_fail(SWIG_ValueError, "in method '$symname', argument $argnum of type '$type' holds no NUL within its extent");
  } else if (zn_read != 1) {
    %argument_fail(SWIG_TypeError, "$type", $symname, $argnum);
  }
  $1 = &zn_text;
}
%typemap(freearg) const std::string &text ""

%include "zenv/imgproc/drawing.h"

%clear const std::string &text;
