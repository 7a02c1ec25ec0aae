/* The peer of the containers benchmark: the same %templates over stock
   SWIG 4.1.1's container library (no -I containers), in a module of its own
   with its own type table. Built by benchmarks/cases/containers.py when the
   benchmarks run; never installed. */
%module zncstock

%{
#include "zenv/core/types.h"
#include "zenv/inspection/barcode_defs.h"
%}

%include <std_vector.i>
%include <std_map.i>

namespace zenv {
template <typename _Tp> class Point_ {
public:
    Point_();
    Point_(_Tp _x, _Tp _y);
    _Tp x, y;
};
typedef Point_<float> Point2f;
enum BarType { kBarTypeNone = 0 };
}

%template(ZnPoint2f) zenv::Point_<float>;
%template(ZnPoint2fVec) std::vector< zenv::Point2f >;
%template(ZnBarTypeVec) std::vector< zenv::BarType >;
%template(ZnIntDoubleMap) std::map< int,double >;
