/* Single-camera calibration. The per-view numbers go through double *
   pointer objects; the model getter lends the calibrator's own model. */
%{
#include "zenv/calib3d/single_calib.h"
%}

%apply double &ZN_OUT { double &rms, double &max_err };

%include "zenv/calib3d/single_calib.h"

%clear double &rms, double &max_err;
