/* Geometric image transforms: warps and their matrices, remapping, resizing,
   translation, rotation and shear. The point lists are the geometry
   library's point vectors (Point2fVec, and the shapes built on them). */
%{
#include "zenv/imgproc/warp.h"
%}

%include "zenv/imgproc/warp.h"
