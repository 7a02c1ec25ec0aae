/* RegionLogicOperation: two polygon sets combined by one set operation and
   rasterised on an image. The copy constructor and assignment have no
   Python entry, so new_RegionLogicOperation takes no argument. */
%{
#include "zenv/inspection/region_logic.h"
%}

%ignore zenv::RegionLogicOperation::RegionLogicOperation(const RegionLogicOperation &);
%ignore zenv::RegionLogicOperation::operator=;

%include "zenv/inspection/region_logic.h"
