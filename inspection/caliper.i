/* Calipers: the single-edge, dual-edge and annular calipers and their result
   records (zenv/inspection/caliper.h). Copies of a caliper share its
   settings; Python makes none, and the records' copy members have no entry. */
%{
#include "zenv/inspection/caliper.h"
%}

%ignore zenv::CaliperSingleEdgeResult::CaliperSingleEdgeResult(const CaliperSingleEdgeResult &);
%ignore zenv::CaliperSingleEdgeResult::CaliperSingleEdgeResult(CaliperSingleEdgeResult &&);
%ignore zenv::CaliperSingleEdgeResult::operator=;
%ignore zenv::CaliperDualEdgeResult::CaliperDualEdgeResult(const CaliperDualEdgeResult &);
%ignore zenv::CaliperDualEdgeResult::CaliperDualEdgeResult(CaliperDualEdgeResult &&);
%ignore zenv::CaliperDualEdgeResult::operator=;
%ignore zenv::CaliperSingleEdge::CaliperSingleEdge(const CaliperSingleEdge &);
%ignore zenv::CaliperSingleEdge::operator=;
%ignore zenv::CaliperDualEdge::CaliperDualEdge(const CaliperDualEdge &);
%ignore zenv::CaliperDualEdge::operator=;
%ignore zenv::AnnularCaliper::AnnularCaliper(const AnnularCaliper &);
%ignore zenv::AnnularCaliper::operator=;

/* The scoring functions' parameters, written through double * pointer
   objects. */
%apply double &ZN_OUT { double &x0, double &y0, double &x1, double &y1, double &weight, double &x2, double &y2,
                        double &x3, double &y3, double &weight2 };

/* The mask region that set_mask_region replaces is reported to the
   storage-move record first: views into its polygons held across the call
   become copies. */
%typemap(check, noblock=1) const lumenfold::geometry::MultiPolygon2f &mask {
  if (arg1) {
    const lumenfold::geometry::MultiPolygon2f &zn_old = arg1->get_mask_region();
    zn::rt::storage_overwritten(&zn_old, sizeof(zn_old));
  }
}

%include "zenv/inspection/caliper.h"

%clear double &x0, double &y0, double &x1, double &y1, double &weight, double &x2, double &y2, double &x3,
       double &y3, double &weight2;
%clear const lumenfold::geometry::MultiPolygon2f &mask;
