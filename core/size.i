/* ZnSize, ZnSize2f, ZnSize2d: zenv::Size_ with int, float and double
   members. */
%include "core/records.i"

%template(ZnSize) zenv::Size_<int>;
%template(ZnSize2f) zenv::Size_<float>;
%template(ZnSize2d) zenv::Size_<double>;
