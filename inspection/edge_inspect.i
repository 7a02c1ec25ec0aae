/* The edge inspections (zenv/inspection/edge_inspect.h): SingleEdgeInspect
   and DualEdgeInspect on a copied profile caliper set. Copies share their
   implementation; Python makes none. get_inspect_result takes a result
   holder (inspection/edge_inspect_results.i, before this file): None gives
   the library an empty one, a line or circle result a temporary base holder
   sharing the caller's result. */
%{
#include "zenv/inspection/edge_inspect.h"
%}

%ignore zenv::SingleEdgeInspect::SingleEdgeInspect(const SingleEdgeInspect &);
%ignore zenv::SingleEdgeInspect::operator=;
%ignore zenv::DualEdgeInspect::DualEdgeInspect(const DualEdgeInspect &);
%ignore zenv::DualEdgeInspect::operator=;

/* The result that get_inspect_result refills is reported to the
   storage-move record first, the whole object with its instance's region
   vectors: views into its lists held across the call become copies. */
%typemap(check, noblock=1) std::shared_ptr< zenv::SingleEdgeInspectResultBase > &result,
                           std::shared_ptr< zenv::DualEdgeInspectResultBase > &result {
  if ($1 && *$1) zn::rt::before_write(zn::rt::written_self($1->get()));
}

%include "zenv/inspection/edge_inspect.h"

%clear std::shared_ptr< zenv::SingleEdgeInspectResultBase > &result;
%clear std::shared_ptr< zenv::DualEdgeInspectResultBase > &result;
