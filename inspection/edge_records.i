/* The records of the edge inspections (zenv/inspection/edge_records.h): the
   flaw record, the annulus section, the caliper edge sets and the fit,
   position-defect and gap parameters. Value classes copied member by
   member; the constructors' shorter forms come from the declarations'
   defaults. Class-typed members are views that keep their record alive;
   their setters copy. Python makes no copies. */
%{
#include "zenv/inspection/edge_records.h"
%}

%ignore zenv::CaliperEdgeSet::CaliperEdgeSet(const CaliperEdgeSet &);
%ignore zenv::CaliperEdgeSet::operator=;
%ignore zenv::CaliperDualEdgeSet::CaliperDualEdgeSet(const CaliperDualEdgeSet &);
%ignore zenv::CaliperDualEdgeSet::operator=;
%ignore zenv::EdgeFitParams::EdgeFitParams(const EdgeFitParams &);
%ignore zenv::EdgeFitParams::operator=;
%ignore zenv::EdgePositionDefectParams::EdgePositionDefectParams(const EdgePositionDefectParams &);
%ignore zenv::EdgePositionDefectParams::operator=;
%ignore zenv::EdgeGapParams::EdgeGapParams(const EdgeGapParams &);
%ignore zenv::EdgeGapParams::operator=;

/* A flaw's position and a section's arc inside their containers: lent by the
   record, so that a view held while the vector's storage moves becomes a
   copy. */
%zn_record_member_view(lumenfold::geometry::Point2f, pos)
%zn_record_member_view(lumenfold::geometry::Arc2f, arc)

/* The pairs and switches the getters write, through double * and bool *
   pointer objects. */
%apply double &ZN_OUT { double &min_distance, double &max_distance, double &min_size, double &max_size,
                        double &min_area, double &max_area };
%apply bool &ZN_OUT { bool &left, bool &right };

%include "zenv/inspection/edge_records.h"

%clear lumenfold::geometry::Point2f *pos;
%clear lumenfold::geometry::Arc2f *arc;
%clear double &min_distance, double &max_distance, double &min_size, double &max_size, double &min_area,
       double &max_area;
%clear bool &left, bool &right;
