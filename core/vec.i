/* ZnVec1b ... ZnVec4d: the vectors zenv::Vec<T,n>, n = 1 to 4, of unsigned
   char (b), char (c), short (s), unsigned short (w), int (i), float (f) and
   double (d) elements. A vector passes wherever its column matrix
   zenv::Matx<T,n,1> is expected; the float and double columns are the ZnMatx
   classes of core/matx.i, the others have no class of their own. */

%include "core/vecx.i"

/* Subscripts read and write one element by value. */
%rename(__getitem__) zenv::Vec::get;
%rename(__setitem__) zenv::Vec::set;

/* See core/matx.i: the initializer-list constructor stays listed but is
   never chosen. */
%warnfilter(SWIGWARN_TYPEMAP_INITIALIZER_LIST) zenv::Vec::Vec;

/* The classes, in the order of the method table. The integer and 8/16-bit
   columns that a vector derives have no class: SWIG warns that it knows
   nothing of the base, and still lets the vector pass where the base is
   expected, which is all the base is for. */
%define ZN_VEC_CLASSES(L, T)
%template(ZnVec1 ## L) zenv::Vec<T, 1>;
%template(ZnVec2 ## L) zenv::Vec<T, 2>;
%template(ZnVec3 ## L) zenv::Vec<T, 3>;
%template(ZnVec4 ## L) zenv::Vec<T, 4>;
%enddef
%define ZN_VEC_CLASSES_OF_UNWRAPPED_BASE(L, T)
%warnfilter(SWIGWARN_TYPE_UNDEFINED_CLASS) zenv::Vec<T, 1>;
%warnfilter(SWIGWARN_TYPE_UNDEFINED_CLASS) zenv::Vec<T, 2>;
%warnfilter(SWIGWARN_TYPE_UNDEFINED_CLASS) zenv::Vec<T, 3>;
%warnfilter(SWIGWARN_TYPE_UNDEFINED_CLASS) zenv::Vec<T, 4>;
ZN_VEC_CLASSES(L, T)
%enddef

ZN_VECX_TYPEMAPS_ON
ZN_VEC_CLASSES_OF_UNWRAPPED_BASE(b, uchar)
ZN_VEC_CLASSES_OF_UNWRAPPED_BASE(c, char)
ZN_VEC_CLASSES_OF_UNWRAPPED_BASE(s, short)
ZN_VEC_CLASSES_OF_UNWRAPPED_BASE(w, ushort)
ZN_VEC_CLASSES_OF_UNWRAPPED_BASE(i, int)
ZN_VEC_CLASSES(f, float)
ZN_VEC_CLASSES(d, double)
ZN_VECX_TYPEMAPS_OFF
