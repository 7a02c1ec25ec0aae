/* The edge score parameters (zenv/inspection/edge_score.h): value classes
   copied member by member; their constructors' shorter forms come from the
   declarations' defaults. Python makes no copies. */
%{
#include "zenv/inspection/edge_score.h"
%}

%ignore zenv::SingleEdgeScoreParams::SingleEdgeScoreParams(const SingleEdgeScoreParams &);
%ignore zenv::SingleEdgeScoreParams::operator=;
%ignore zenv::DualEdgeScoreParams::DualEdgeScoreParams(const DualEdgeScoreParams &);
%ignore zenv::DualEdgeScoreParams::operator=;

%include "zenv/inspection/edge_score.h"
