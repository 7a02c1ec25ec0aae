/* ZnRect, ZnRect2f, ZnRect2d: zenv::Rect_ with int, float and double
   members. Corners enter and leave as ZnPoint. */
%include "core/records.i"

%template(ZnRect) zenv::Rect_<int>;
%template(ZnRect2f) zenv::Rect_<float>;
%template(ZnRect2d) zenv::Rect_<double>;
