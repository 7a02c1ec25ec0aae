/* Region search: RegionSearch, RegionSearchResultSet and RegionSearchResult
   (handles: copies share one implementation; Python makes none), with the
   constants RegionSearch_Algorithm... and RegionSearch_Accuracy.... The
   result container ZnRegionMatchResultVec is a row of
   containers/instances.i. */
%{
#include "zenv/inspection/region_search.h"
%}

%ignore zenv::RegionSearchResult::RegionSearchResult(const RegionSearchResult &);
%ignore zenv::RegionSearchResult::operator=;
%ignore zenv::RegionSearchResultSet::RegionSearchResultSet(const RegionSearchResultSet &);
%ignore zenv::RegionSearchResultSet::operator=;
%ignore zenv::RegionSearch::RegionSearch(const RegionSearch &);
%ignore zenv::RegionSearch::operator=;

/* `long` is 32 bits wide. */
%apply long ZN_INT32 { long num, long index };

%include "zenv/inspection/region_search.h"

%clear long num, long index;
