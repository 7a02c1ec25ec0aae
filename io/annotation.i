/* Annotation records (zenv/io/annotation.h): KeyPoint, LabelRegion, Label
   and the image set ZnImage. The class-typed members' getters are views
   that keep their record alive (the runtime's rule); their setters copy.
   The `ext_info` maps have no Python class: their getters hand out a bare
   pointer object that only the `ext_info` setters take. */

%{
#include <climits>

#include "zenv/io/annotation.h"

/* A text result: a str ("surrogateescape"); one of 2^31 bytes or more
   cannot be one and raises OverflowError (no object may refer to the copy
   that is released with the call). */
static PyObject *zn_text_result(const std::string &s) {
  if (s.size() > static_cast<size_t>(INT_MAX)) {
    PyErr_Format(PyExc_OverflowError, "a text of %zu bytes is too long for a str", s.size());
    return 0;
  }
  return PyUnicode_DecodeUTF8(s.data(), static_cast<Py_ssize_t>(s.size()), "surrogateescape");
}
%}

/* None as the record: KeyPoint_point_feat_get and LabelRegion_polygon_get
   answer None (their setters store nothing, as every setter). */
%define ZN_NONE_RECORD_GIVES_NONE(member)
%exception member %{
  zn::rt::forget_translated();
  if (zn_null_self1) return SWIG_Py_Void();
  try {
    $action
  }
  ZN_CATCH_AND_TRANSLATE(SWIG_fail)
%}
%enddef
ZN_NONE_RECORD_GIVES_NONE(zenv::extend::KeyPoint::point_feat)
ZN_NONE_RECORD_GIVES_NONE(zenv::extend::LabelRegion::polygon)

%typemap(out, noblock=1) const std::string &name, const std::string &origin_result {
  $result = zn_text_result(*$1);
  if (!$result) SWIG_fail;
}
%typemap(out, noblock=1) std::string serialize_to_string {
  $result = zn_text_result($1);
  if (!$result) SWIG_fail;
}

%apply const std::string &ZN_TEXT { const std::string &filename, const std::string &data };
%apply const char *ZN_RAW { const char *data };
%apply (const char *ZN_RAW, size_t ZN_RAW_SIZE) { (const char *data, size_t size) };

%include "zenv/io/annotation.h"

%clear const std::string &name, const std::string &origin_result;
%clear std::string serialize_to_string;
%clear const std::string &filename, const std::string &data;
%clear const char *data;
%clear (const char *data, size_t size);
