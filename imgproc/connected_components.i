/* Connected-component labelling (the labels, and the statistics and
   centroids through output adapters). */
%{
#include "zenv/imgproc/connected_components.h"
%}

%include "zenv/imgproc/connected_components.h"
