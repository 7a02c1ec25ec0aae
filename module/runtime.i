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

/* After the last conversion, the first check of an argument settles the
   wrapper's ArgScope (zn_scope, which the post-processing declares in every
   wrapper that names it; module/runtime.h): an argument whose object Python
   code run by a later conversion freed or moved refuses the call with its
   TypeError (self found by its input, the others by the pointer their
   conversion gave). The shared %exception settles a wrapper without such
   checks and refuses for the arguments no check named. */
%define %zn_settled_argument(TEXT, LOST)
  if (!zn_scope.settle() && LOST) {
    %argument_fail(SWIG_TypeError, TEXT, $symname, $argnum);
  }
%enddef

/* Self also says whether its raw fields fit its storage (zn::layout::fits)
   and what of it a non-const member may write (zn::rt::written_self); the
   %exception below acts on both, except for data-member accessors. */
%define %zn_self_check(TEXT)
  %zn_settled_argument(TEXT, zn_scope.lost(zn_self_input$argnum))
  if (!$1) {
    zn_null_self = TEXT;
  } else if (!zn::rt::is_destructor_entry("$symname")) {
    /* (a destructor reads nothing of its object: a freed or deferred one is
       not looked at) */
    zn_self_fits = zn::layout::fits($1);
    /* (SWIG declares self without the const of a const member: the type
       the typemap matched says whether the member may write) */
    zn_self_written = zn::rt::written_self(static_cast<$1_type>($1));
  }
  (void)zn_self_fits;
  (void)zn_self_written;
%enddef
%typemap(check, noblock=1) SWIGTYPE *self (const char *zn_null_self = 0, bool zn_self_fits = true,
                                           zn::rt::Written zn_self_written) {
  %zn_self_check("$1_type")
}

/* (A const member's self, which the const-pointer typemap below would
   otherwise take.) */
%typemap(check) const SWIGTYPE *self = SWIGTYPE *self;

/* Every other argument of a class type: a record whose raw fields do not fit
   its storage is refused (ValueError zn::layout::kText) before anything reads
   it, and one the call may write (a non-const reference or pointer) first
   releases what containers inside it lent (storage-move records), so element
   views and iterators held across the call never see moved storage. */
%typemap(check, noblock=1) SWIGTYPE &, SWIGTYPE &&, SWIGTYPE * {
  %zn_settled_argument("$type", zn_scope.lost_at($1))
  if ($1 && !zn::layout::fits($1)) {
    SWIG_exception_fail(SWIG_ValueError, zn::layout::kText);
  }
  zn::rt::before_write(zn::rt::written($1));
}
/* A Python object passed as it is: no converted object to check. */
%typemap(check) PyObject * ""

/* (SWIG declares the local of a const reference without its const.) */
%typemap(check, noblock=1) const SWIGTYPE &, const SWIGTYPE * {
  %zn_settled_argument("$type", zn_scope.lost_at($1))
  if ($1 && !zn::layout::fits($1)) {
    SWIG_exception_fail(SWIG_ValueError, zn::layout::kText);
  }
}

/* Every call into C++: None or a freed object as self raises (setters and
   destructors keep their quiet response); a self whose raw fields do not fit
   raises ValueError, and what a non-const member may write is released,
   except in data-member accessors (which store and read fields as they are)
   and destructors; every C++ exception becomes a Python exception,
   translated from the object its catch clause caught (it is thrown once). */
%exception {
  zn::rt::forget_translated();
  if (!zn_scope.settle()) {
    zn_scope.raise_lost("$symname");
    SWIG_fail;
  }
  (void)zn_self_fits1;
  (void)zn_self_written1;
  if (zn_null_self1 && !zn::rt::quiet_on_null_self("$symname", "$decl")) {
    zn::rt::raise_null_self("$symname", zn_null_self1);
    SWIG_fail;
  }
  if (!zn::rt::is_data_member("$decl") && !zn::rt::is_destructor_entry("$symname")) {
    if (!zn_self_fits1) {
      PyErr_SetString(PyExc_ValueError, zn::layout::kText);
      SWIG_fail;
    }
    zn::rt::before_write(zn_self_written1);
  }
  try {
    $action
  }
  ZN_CATCH_AND_TRANSLATE(SWIG_fail)
}

/* A member whose Part answers None as self explicitly (get_allocator of
   most container classes, which never reads the container) keeps the rest
   of the shared %exception without the None-as-self test. */
%define %zn_quiet_null_self(DECL)
%exception DECL {
  zn::rt::forget_translated();
  if (!zn_scope.settle()) {
    zn_scope.raise_lost("$symname");
    SWIG_fail;
  }
  (void)zn_null_self1;
  (void)zn_self_fits1;
  (void)zn_self_written1;
  try {
    $action
  }
  ZN_CATCH_AND_TRANSLATE(SWIG_fail)
}
%enddef

/* A pointer or reference result of a method is a view into (or through) its
   object: the view keeps that object alive. In-place operators hand the left
   operand's ownership over exactly as it was (zn::rt::hand_over_inplace). */
%typemap(ret, noblock=1) SWIGTYPE *, SWIGTYPE &, SWIGTYPE *const & {
  if (zn::rt::is_inplace_entry("$symname")) {
    zn::rt::hand_over_inplace($result, zn_self_input1);
  } else {
    zn::rt::keep_alive($result, zn_self_input1);
  }
}

/* SWIG marks in-place operators %delobject and %newobject: self would be
   disowned while it is converted, before the operand, and the result would
   always own the object. A refused operand would cost self its ownership, and
   a borrowed self would give a second owner. Self is converted without being
   disowned instead, the result starts borrowed, and the ret typemap above
   hands ownership over once the call has succeeded. */
%define ZN_INPLACE_OPERATOR(oper)
%feature("del", "0") *::oper;
%feature("new", "0") *::oper;
%enddef
ZN_INPLACE_OPERATOR(operator +=)
ZN_INPLACE_OPERATOR(operator -=)
ZN_INPLACE_OPERATOR(operator *=)
ZN_INPLACE_OPERATOR(operator /=)
ZN_INPLACE_OPERATOR(operator %=)
ZN_INPLACE_OPERATOR(operator &=)
ZN_INPLACE_OPERATOR(operator |=)
ZN_INPLACE_OPERATOR(operator ^=)
ZN_INPLACE_OPERATOR(operator <<=)
ZN_INPLACE_OPERATOR(operator >>=)

/* A class-typed data member refuses None as its new value; None as self
   still converts the value and stores nothing. What containers inside the
   old value lent is released first (runtime.h, lending records). */
%typemap(memberin, noblock=1) SWIGTYPE {
  if (!$input) throw zn::rt::NullReference("$symname", 2, "$type *");
  if (arg1) {
    zn::rt::storage_overwritten(&$1, sizeof($1));
    $1 = *$input;
  }
}

/* Array members: the elements are copied only when self holds an object
   (None as self converts the value and stores nothing). */
%typemap(memberin, noblock=1) SWIGTYPE [ANY] {
  if ($input) {
    if (arg1) {
      size_t ii = 0;
      for (; ii < (size_t)$1_dim0; ++ii) *($1_ltype)&$1[ii] = *(($1_ltype)$input + ii);
    }
  } else {
    %variable_nullref("$type","$name");
  }
}

/* Number, enumeration and pointer members keep SWIG's plain assignment:
   SWIG has no memberin typemap of its own for them and would fall back to the
   one above. */
%typemap(memberin, noblock=1) bool, char, signed char, unsigned char, short, unsigned short, int, unsigned int,
                              long, unsigned long, long long, unsigned long long, float, double, enum SWIGTYPE,
                              SWIGTYPE * {
  if (arg1) $1 = $input;
}

/* A class held through std::shared_ptr: proxies wrap a holder of their own
   class (SWIG's %shared_ptr; a derived holder reaches a base parameter
   through a temporary base holder released after the call). Self follows
   the rules above: None or a freed proxy as self is refused by the shared
   %exception, and delete_<Class> goes through zn::rt::convert_for_delete,
   which clears a proxy of exactly that class and hands its holder over to
   be released once; a derived proxy given to a base's delete releases only
   its temporary base holder and stays as it was. Use after %include
   <std_shared_ptr.i> (module/pyzenv.i), before the class is declared.
   %zn_shared_ptr_named gives the text that names self in its errors. */
%define %zn_shared_ptr(TYPE...)
%zn_shared_ptr_holder("$type", TYPE)
%enddef
%define %zn_shared_ptr_named(TEXT, TYPE...)
%zn_shared_ptr_holder(TEXT, TYPE)
%typemap(check, noblock=1) TYPE *self (const char *zn_null_self = 0, bool zn_self_fits = true,
                                       zn::rt::Written zn_self_written) {
  %zn_self_check(TEXT)
}
%enddef
%define %zn_shared_ptr_holder(TEXT, TYPE...)
%shared_ptr(TYPE)
%typemap(in, noblock=1) TYPE *self (void *argp = 0, int res = 0, int zn_newmem = 0, std::shared_ptr< TYPE > tempshared,
                                    std::shared_ptr< TYPE > *smartarg = 0, PyObject *zn_self_input = 0),
                        const TYPE *self (void *argp = 0, int res = 0, int zn_newmem = 0, std::shared_ptr< TYPE > tempshared,
                                          std::shared_ptr< TYPE > *smartarg = 0, PyObject *zn_self_input = 0) {
  zn_self_input = $input; (void)zn_self_input;
  if (zn::rt::is_destructor_entry("$symname")) {
    res = zn::rt::convert_for_delete($input, &argp, $descriptor(std::shared_ptr< TYPE > *), &zn_newmem);
  } else {
    res = SWIG_ConvertPtrAndOwn($input, &argp, $descriptor(std::shared_ptr< TYPE > *), %convertptr_flags, &zn_newmem);
  }
  if (!SWIG_IsOK(res)) {
    %argument_fail(res, TEXT, $symname, $argnum);
  }
  if (zn_newmem & SWIG_CAST_NEW_MEMORY) {
    tempshared = *%reinterpret_cast(argp, std::shared_ptr< TYPE > *);
    delete %reinterpret_cast(argp, std::shared_ptr< TYPE > *);
    $1 = %const_cast(tempshared.get(), $1_ltype);
  } else {
    smartarg = %reinterpret_cast(argp, std::shared_ptr< TYPE > *);
    $1 = %const_cast((smartarg ? smartarg->get() : 0), $1_ltype);
  }
}
%enddef

/* The wrapper's own runtime functions, for module code outside the wrapper
   and other extensions (module/runtime_api.h): one proxy-object type. */
%init %{
  {
    static const zn::rt::Api zn_api = {
      SwigPyObject_type(),
      [](void *ptr, swig_type_info *ty, int flags) -> PyObject * { return SWIG_NewPointerObj(ptr, ty, flags); },
      [](PyObject *obj, void **ptr, swig_type_info *ty, int flags) -> int {
        return SWIG_ConvertPtr(obj, ptr, ty, flags);
      },
      [](const char *name) -> swig_type_info * { return SWIG_TypeQuery(name); },
      [](PyObject *obj) -> PyObject * {
        return obj && obj != Py_None ? reinterpret_cast<PyObject *>(SWIG_Python_GetSwigThis(obj)) : nullptr;
      },
      [](const char *text) { SWIG_Python_RaiseOrModifyTypeError(text); },
    };
    zn::rt::install(&zn_api);
  }
%}
