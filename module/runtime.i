/* The binding runtime every wrapper shares (see module/runtime.h). Included
   once, first, by module/pyzenv.i; every later class family gets these rules
   without naming them. */

%{
#include "module/runtime.h"
%}

/* Exception rules apply to data-member accessors too. */
%allowexception;

/* Self: remember the argument object (borrowed results anchor to it) and
   whether it held no object. delete_<Class> converts its self through the
   runtime so that it frees only what its proxy owns. */
%typemap(in, noblock=1) SWIGTYPE *self (void *argp = 0, int res = 0, PyObject *zn_self_input = 0) {
  zn_self_input = $input; (void)zn_self_input;
  if (zn::rt::is_destructor_entry("$symname")) {
    res = zn::rt::convert_for_delete($input, &argp, $descriptor);
  } else {
    res = SWIG_ConvertPtr($input, &argp, $descriptor, $disown | %convertptr_flags);
  }
  if (!SWIG_IsOK(res)) {
    %argument_fail(res, "$type", $symname, $argnum);
  }
  $1 = %reinterpret_cast(argp, $ltype);
}

%typemap(check, noblock=1) SWIGTYPE *self (const char *zn_null_self = 0) {
  if (!$1) zn_null_self = "$1_type";
}

/* Every call into C++: None or a freed object as self raises (setters and
   destructors keep their quiet response), and every C++ exception becomes a
   Python exception. */
%exception {
  if (zn_null_self1 && !zn::rt::quiet_on_null_self("$symname", "$decl")) {
    zn::rt::raise_null_self("$symname", zn_null_self1);
    SWIG_fail;
  }
  try {
    $action
  } catch (...) {
    zn::rt::set_error_from_current_exception();
    SWIG_fail;
  }
}

/* A pointer or reference result of a method is a view into (or through) its
   object: the view keeps that object alive. */
%typemap(ret, noblock=1) SWIGTYPE *, SWIGTYPE &, SWIGTYPE *const & {
  zn::rt::keep_alive($result, zn_self_input1);
}

/* A class-typed data member refuses None as its new value; None as self
   still converts the value and stores nothing. */
%typemap(memberin, noblock=1) SWIGTYPE {
  if (!$input) throw zn::rt::NullReference("$symname", 2, "$type *");
  if (arg1) $1 = *$input;
}

%init %{
  zn::rt::install(SwigPyObject_type());
%}
