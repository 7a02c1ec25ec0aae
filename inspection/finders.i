/* Shape finders (zenv/inspection/finders.h): the line, circle, ellipse and
   edge-pair finders, and CaliperDirectionType (constants
   CaliperDirectionType_k..., then FindEllipse_k...). Copies share their
   implementation; Python makes none. */
%{
#include "zenv/inspection/finders.h"
%}

%ignore zenv::FindLine::FindLine(const FindLine &);
%ignore zenv::FindLine::operator=;
%ignore zenv::FindCircle::FindCircle(const FindCircle &);
%ignore zenv::FindCircle::operator=;
%ignore zenv::FindEllipse::FindEllipse(const FindEllipse &);
%ignore zenv::FindEllipse::operator=;
%ignore zenv::FindEdgePair::FindEdgePair(const FindEdgePair &);
%ignore zenv::FindEdgePair::operator=;

/* Numbers written through pointer objects: the RMS distance, the search
   length, the radii and the caliper direction. */
%apply double *ZN_OUT { double *rms };
%apply double &ZN_OUT { double &search_length, double &r1, double &r2 };
%apply zenv::CaliperDirectionType &ZN_OUT { zenv::CaliperDirectionType &direction };

/* The mask region that set_mask_region replaces, and the point set that
   get_edge_points refills, are reported to the storage-move record first:
   views into them held across the call become copies. */
%typemap(check, noblock=1) const lumenfold::geometry::MultiPolygon2f &mask {
  if (arg1) {
    const lumenfold::geometry::MultiPolygon2f &zn_old = arg1->get_mask_region();
    zn::rt::storage_overwritten(&zn_old, sizeof(zn_old));
  }
}
%typemap(check, noblock=1) lumenfold::geometry::MultiPoint2f &points {
  zn::rt::storage_overwritten($1, sizeof(*$1));
}

%include "zenv/inspection/finders.h"

%clear double *rms, double &search_length, double &r1, double &r2;
%clear zenv::CaliperDirectionType &direction;
%clear const lumenfold::geometry::MultiPolygon2f &mask;
%clear lumenfold::geometry::MultiPoint2f &points;
