/* Colour conversion and demosaicing. */
%{
#include "zenv/imgproc/color.h"
%}

%include "zenv/imgproc/color.h"
