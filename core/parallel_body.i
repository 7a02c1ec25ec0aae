/* ParallelLoopBody: the abstract body of the library's parallel loops. No
   entry makes one; a body made elsewhere can be called with a Range. The
   function-object body derived from it has no entries either, but its
   pointers pass wherever a ParallelLoopBody is expected. */
%{
#include "zenv/core/parallel_body.h"
%}

%ignore zenv::ParallelLoopBody::operator=;
%ignore zenv::ParallelLoopBodyLambdaWrapper;

%include "zenv/core/parallel_body.h"
