/* EdgePolarityType: the scoped enumeration of edge polarities (constants
   EdgePolarityType_k...). */
%{
#include "zenv/inspection/edge_polarity.h"
%}
%include "zenv/inspection/edge_polarity.h"
