/* 2-D poses of the vision library: composition, inversion and moves of a
   pose held in a Mat, in the world or in the pose's own frame. Each entry
   returns the library's bool; the result Mat is written in place. */
%{
#include "zenv/imgproc/pose2d.h"
%}

%include "zenv/imgproc/pose2d.h"
