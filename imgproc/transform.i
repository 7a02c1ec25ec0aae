/* Per-element matrix transforms, scaled absolute values and table look-up
   (zenv/core/transform.h). */
%{
#include "zenv/core/transform.h"
%}

%include "zenv/core/transform.h"
