/* Sub-pixel sampling: rectangle extraction. */
%{
#include "zenv/imgproc/subpix.h"
%}

%include "zenv/imgproc/subpix.h"
