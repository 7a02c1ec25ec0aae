/* Regions of interest given as geometry shapes. */
%{
#include "zenv/imgproc/crop.h"
%}

%include "zenv/imgproc/crop.h"
