/* Profile caliper sets (zenv/inspection/profile_caliper.h): the abstract
   ProfileCaliperSet and its line and circle kinds, held through
   std::shared_ptr (module/runtime.i, %zn_shared_ptr): a line or circle proxy
   passes where the base is declared through a temporary base holder, and
   the base's delete given one releases only that temporary. Constants
   ProfileCaliperSet_k.... Python makes no copies. */
%{
#include "zenv/inspection/profile_caliper.h"
%}

%zn_shared_ptr(zenv::ProfileCaliperSet)
%zn_shared_ptr(zenv::LineProfileCaliperSet)
%zn_shared_ptr(zenv::CircleProfileCaliperSet)

%ignore zenv::ProfileCaliperSet::ProfileCaliperSet;
%ignore zenv::ProfileCaliperSet::operator=;
%ignore zenv::LineProfileCaliperSet::LineProfileCaliperSet(const LineProfileCaliperSet &);
%ignore zenv::LineProfileCaliperSet::operator=;
%ignore zenv::CircleProfileCaliperSet::CircleProfileCaliperSet(const CircleProfileCaliperSet &);
%ignore zenv::CircleProfileCaliperSet::operator=;

/* The radii of get_roi, written through double * pointer objects. */
%apply double &ZN_OUT { double &r1, double &r2 };

%include "zenv/inspection/profile_caliper.h"

%clear double &r1, double &r2;
