/* Distortion grids and the grid-based distortion of images, points,
   polygons and regions: free functions whose default arguments become the
   shorter forms of their dispatchers. */
%{
#include "zenv/calib3d/distortion.h"
%}

%include "zenv/calib3d/distortion.h"
