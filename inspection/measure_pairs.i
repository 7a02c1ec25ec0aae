/* Caliper measure pairs: the measurer and its result record
   (zenv/inspection/measure_pairs.h); constants
   CaliperMeasurePairs_SelectType_k.... Copies of a measurer share its
   settings; Python makes none. */
%{
#include "zenv/inspection/measure_pairs.h"
%}

%ignore zenv::CaliperMeasurePairs::CaliperMeasurePairs(const CaliperMeasurePairs &);
%ignore zenv::CaliperMeasurePairs::operator=;

/* The mask region that set_mask_region replaces, and the record that
   execute refills, are reported to the storage-move record first: views
   into them held across the call become copies. */
%typemap(check, noblock=1) const lumenfold::geometry::MultiPolygon2f &mask {
  if (arg1) {
    const lumenfold::geometry::MultiPolygon2f &zn_old = arg1->get_mask_region();
    zn::rt::storage_overwritten(&zn_old, sizeof(zn_old));
  }
}
%typemap(check, noblock=1) zenv::CaliperMeasurePairsResults &results {
  zn::rt::storage_overwritten($1, sizeof(*$1));
}

%include "zenv/inspection/measure_pairs.h"

%clear const lumenfold::geometry::MultiPolygon2f &mask;
%clear zenv::CaliperMeasurePairsResults &results;
