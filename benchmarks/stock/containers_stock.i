/* The peer of the containers benchmark: the same %templates over stock
   SWIG 4.1.1's container library (no -I containers), in a module of its own
   with its own type table. Built by benchmarks/cases/containers.py when the
   benchmarks run; never installed. */
%module zncstock

%{
#include "lumenfold/geometry/shapes.h"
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

/* A polygon (its outer ring only) built from x, y pairs, with two reads of
   its outer ring for the benchmark's equality gate. */
namespace lumenfold {
namespace geometry {
struct Polygon2f {
    Polygon2f();
};
}
}
%extend lumenfold::geometry::Polygon2f {
    Polygon2f(const std::vector<float> &xy) {
        auto *p = new lumenfold::geometry::Polygon2f();
        for (size_t i = 0; i + 1 < xy.size(); i += 2) p->outer.push_back(lumenfold::geometry::Point2f(xy[i], xy[i + 1]));
        return p;
    }
    size_t outer_size() const { return $self->outer.size(); }
    float outer_x(size_t i) const { return $self->outer.at(i).x; }
}

%template(ZnFloatVec) std::vector< float >;
%template(ZnPoint2f) zenv::Point_<float>;
%template(ZnPoint2fVec) std::vector< zenv::Point2f >;
%template(ZnBarTypeVec) std::vector< zenv::BarType >;
%template(Polygon2fVec) std::vector< lumenfold::geometry::Polygon2f >;
%template(ZnIntDoubleMap) std::map< int,double >;
