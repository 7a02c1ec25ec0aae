/* ZnPoint, ZnPoint2f, ZnPoint2d (zenv::Point_) and ZnPoint3, ZnPoint3f,
   ZnPoint3d (zenv::Point3_). */
%include "core/records.i"

%template(ZnPoint) zenv::Point_<int>;
%template(ZnPoint2f) zenv::Point_<float>;
%template(ZnPoint2d) zenv::Point_<double>;
%template(ZnPoint3) zenv::Point3_<int>;
%template(ZnPoint3f) zenv::Point3_<float>;
%template(ZnPoint3d) zenv::Point3_<double>;
