/* ZnScalar: zenv::Scalar_<double>, four doubles. It derives ZnVec4d (and
   through it the 4 x 1 matrix ZnMatx41d), so a ZnScalar passes wherever
   those are expected; the reverse does not hold. */
%include "core/records.i"

/* Subscripts read and write one element by value, after the index check. */
%rename(__getitem__) zenv::Scalar_::get;
%rename(__setitem__) zenv::Scalar_::set;

%template(ZnScalar) zenv::Scalar_<double>;
