/* The module operator functions on matrices, expressions, Scalars, numbers
   and the adapter flag enumerations: one module function per operator
   symbol, its candidates in the declaration order of
   zenv/core/mat_operators.h. The binary operators give NotImplemented for
   arguments that fit no candidate; __invert__ and the in-place operators
   raise their prototype lists. */
%{
#include <ostream>
#include "zenv/core/mat_operators.h"
%}

%rename(__add__) zenv::operator+;
%rename(__sub__) zenv::operator-;
%rename(__mul__) zenv::operator*;
%rename(__truediv__) zenv::operator/;
%rename(__eq__) zenv::operator==;
%rename(__ne__) zenv::operator!=;
%rename(__lt__) zenv::operator<;
%rename(__gt__) zenv::operator>;
%rename(__le__) zenv::operator<=;
%rename(__ge__) zenv::operator>=;
%rename(__and__) zenv::operator&;
%rename(__or__) zenv::operator|;
%rename(__xor__) zenv::operator^;
%rename(__invert__) zenv::operator~;
%rename(__lshift__) zenv::operator<<;
%rename(__iadd__) zenv::operator+=;
%rename(__isub__) zenv::operator-=;
%rename(__imul__) zenv::operator*=;
%rename(__itruediv__) zenv::operator/=;
%rename(__iand__) zenv::operator&=;
%rename(__ior__) zenv::operator|=;
%rename(__ixor__) zenv::operator^=;

/* The bit helper is internal. (The extremes and absolute values of arrays
   are the array operations' entries, imgproc/arithm.i.) */
%ignore zenv::detail::flag_bits;

/* The forms on a const left matrix take the same Python arguments as the
   mutable forms declared before them: the dispatchers never select them, but
   they stand in the prototype lists. */
%warnfilter(509) zenv::operator+=;
/* The flag forms of one operator all take two ints (or one): the first of
   them serves, the others stand in the prototype lists. */
%warnfilter(509) zenv::operator==;
%warnfilter(509) zenv::operator!=;
%warnfilter(509) zenv::operator&;
%warnfilter(509) zenv::operator|;
%warnfilter(509) zenv::operator^;
%warnfilter(509) zenv::operator~;
%warnfilter(509) zenv::operator-=;
%warnfilter(509) zenv::operator*=;
%warnfilter(509) zenv::operator/=;
%warnfilter(509) zenv::operator&=;
%warnfilter(509) zenv::operator|=;
%warnfilter(509) zenv::operator^=;

/* In-place results: a new proxy (or pointer object) over argument 1's
   object, which takes over argument 1's ownership exactly as it was. */
%typemap(ret, noblock=1) zenv::Mat &, zenv::Mat const &, zenv::AccessFlag &, zenv::_InputArray::KindFlag & {
  zn::rt::hand_over_inplace($result, swig_obj[0]);
}
/* The stream that __lshift__ returns is the caller's: a borrowed pointer
   object. */
%typemap(ret, noblock=1) std::ostream & "";

/* Moved copies of an iterator keep the iterator they come from. */
%typemap(argout, noblock=1) zenv::MatConstIterator const &it {
  if (resultobj) zn::rt::retain(resultobj, $input);
}

%include "zenv/core/mat_operators.h"

%clear zenv::MatConstIterator const &it;

%typemap(ret) zenv::Mat &, zenv::Mat const &, zenv::AccessFlag &, zenv::_InputArray::KindFlag &;

/* A flag pointer that took ownership over frees nothing when released. */
%init %{
  zn::rt::notice_leaks_of(SWIGTYPE_p_zenv__AccessFlag);
  zn::rt::notice_leaks_of(SWIGTYPE_p_zenv___InputArray__KindFlag);
%}
%typemap(ret) std::ostream &;

/* The operator methods of the proxy classes are these functions: the
   reflected forms swap the operands, the in-place forms rebind the name to
   the result, which takes the left operand's ownership over. */
%pythoncode %{
def _zn_bind_operators():
    def forward(fn):
        return lambda self, other: fn(self, other)

    def reflected(fn):
        return lambda self, other: fn(other, self)

    binary = ("add", "sub", "mul", "truediv", "and", "or", "xor")
    for cls, names, rnames, inplace in (
            (Mat, binary + ("eq", "ne", "lt", "gt", "le", "ge"), binary, binary),
            (MatExpr, ("add", "sub", "mul", "truediv"), ("add", "sub", "mul", "truediv"), ()),
            (MatConstIterator, ("add", "sub", "eq", "ne", "lt", "gt", "le", "ge"), ("add",), ())):
        for n in names:
            setattr(cls, "__%s__" % n, forward(getattr(_pyzenv, "__%s__" % n)))
        for n in rnames:
            setattr(cls, "__r%s__" % n, reflected(getattr(_pyzenv, "__%s__" % n)))
        for n in inplace:
            setattr(cls, "__i%s__" % n, forward(getattr(_pyzenv, "__i%s__" % n)))
    Mat.__neg__ = MatExpr.__neg__ = lambda self: _pyzenv.__sub__(self)
    Mat.__invert__ = lambda self: _pyzenv.__invert__(self)


_zn_bind_operators()
del _zn_bind_operators
%}
