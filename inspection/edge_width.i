/* Edge widths (zenv/inspection/edge_width.h): EdgeWidth, the measure along a
   profile caliper set with its result record, and the annular measure with
   its record. The records' class-typed members are views that keep their
   record alive; their setters copy. Python makes no copies. */
%{
#include "zenv/inspection/edge_width.h"
%}

%ignore zenv::EdgeWidth::EdgeWidth(const EdgeWidth &);
%ignore zenv::EdgeWidth::operator=;
%ignore zenv::EdgeWidthMeasureResult::EdgeWidthMeasureResult(const EdgeWidthMeasureResult &);
%ignore zenv::EdgeWidthMeasureResult::EdgeWidthMeasureResult(EdgeWidthMeasureResult &&);
%ignore zenv::EdgeWidthMeasureResult::operator=;
%ignore zenv::EdgeWidthMeasure::EdgeWidthMeasure(const EdgeWidthMeasure &);
%ignore zenv::EdgeWidthMeasure::operator=;
%ignore zenv::AnnularEdgeWidthMeasureResult::AnnularEdgeWidthMeasureResult(const AnnularEdgeWidthMeasureResult &);
%ignore zenv::AnnularEdgeWidthMeasureResult::AnnularEdgeWidthMeasureResult(AnnularEdgeWidthMeasureResult &&);
%ignore zenv::AnnularEdgeWidthMeasureResult::operator=;
%ignore zenv::AnnularEdgeWidthMeasure::AnnularEdgeWidthMeasure(const AnnularEdgeWidthMeasure &);
%ignore zenv::AnnularEdgeWidthMeasure::operator=;

/* A width's segment inside a ZnEdgeWidthVec: lent by the record, so that a
   view held while the vector's storage moves becomes a copy. */
%zn_record_member_view(lumenfold::geometry::Segment2f, width_seg)

/* The bounds of the width range, written through double * pointer objects. */
%apply double &ZN_OUT { double &min_width, double &max_width };

/* The record that get_measure_result refills is reported to the
   storage-move record first: views into its lists held across the call
   become copies. */
%typemap(check, noblock=1) zenv::EdgeWidthMeasureResult &result {
  zn::rt::storage_overwritten($1, sizeof(*$1));
}

%include "zenv/inspection/edge_width.h"

%clear lumenfold::geometry::Segment2f *width_seg;
%clear double &min_width, double &max_width;
%clear zenv::EdgeWidthMeasureResult &result;
