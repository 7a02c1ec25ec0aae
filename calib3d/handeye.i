/* Hand-eye calibration and its result record. The result, its poses and the
   map of view poses are lent from their owner; get_camera_model gives a
   copy. */
%{
#include "zenv/calib3d/handeye.h"
%}

%include "zenv/calib3d/handeye.h"
