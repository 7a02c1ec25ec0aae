/* In-place operators (__iadd__ and the like) hand the left operand's
   ownership over exactly as it was.

   SWIG marks them %delobject and %newobject: self would be disowned while it
   is converted, before the operand, and the result would always own the
   object. A refused operand would then cost self its ownership, and a
   borrowed self (a member view, a container element) would give a second
   owner of an object that something else owns. Here self is converted
   without being disowned and the result starts borrowed; once the call has
   succeeded, an owning self passes its ownership to the result proxy and
   stays behind as a view that keeps the new owner alive, while a borrowed
   self gives a borrowed result that keeps self (and so its owner) alive.

   Included by the geometry interface before its classes; it applies to every
   declaration after it. */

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

%{
namespace zn {
namespace inplace {

// Python names of the in-place operator entries: <Class>___i<op>__.
constexpr bool is_inplace_entry(const char *entry) {
    const char *const suffixes[] = {"___iadd__", "___isub__", "___imul__", "___itruediv__", "___idiv__",
                                    "___imod__", "___iand__", "___ior__",  "___ixor__",     "___ilshift__",
                                    "___irshift__"};
    for (const char *suffix : suffixes)
        if (zn::rt::ends_with(entry, suffix)) return true;
    return false;
}

// `result` is the borrowed proxy of the object that the operator returned;
// `self_input` the left operand as given.
inline void hand_over(PyObject *result, PyObject *self_input) {
    SwigPyObject *r = (result && result != Py_None) ? SWIG_Python_GetSwigThis(result) : 0;
    SwigPyObject *s = (self_input && self_input != Py_None) ? SWIG_Python_GetSwigThis(self_input) : 0;
    if (r && s && s->ptr == r->ptr && (s->own & SWIG_POINTER_OWN)) {
        s->own = 0;
        r->own = SWIG_POINTER_OWN;
        zn::rt::keep_alive(self_input, result);
    } else {
        zn::rt::keep_alive(result, self_input);
    }
}

}  // namespace inplace
}  // namespace zn
%}

/* As module/runtime.i's rule for pointer and reference results, with the
   hand-over above for in-place operators. */
%typemap(ret, noblock=1) SWIGTYPE *, SWIGTYPE &, SWIGTYPE *const & {
  if (zn::inplace::is_inplace_entry("$symname")) {
    zn::inplace::hand_over($result, zn_self_input1);
  } else {
    zn::rt::keep_alive($result, zn_self_input1);
  }
}
