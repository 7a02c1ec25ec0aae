/* The border-index function shared by every kernel that reads beyond an
   array's edge. */
%{
#include "zenv/core/border.h"
%}

%include "zenv/core/border.h"
