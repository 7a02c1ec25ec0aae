/* Mapping an annulus onto a rectangle and back. */
%{
#include "zenv/imgproc/annulus.h"
%}

%include "zenv/imgproc/annulus.h"
