/* Vision-system calibration: the calibrator and its result record, whose
   point, angle and scalar members are lent by their getters and copied by
   their setters. */
%{
#include "zenv/calib3d/vision_system.h"
%}

%include "zenv/calib3d/vision_system.h"
