/* Multi-camera calibration. The per-view numbers go through double *
   pointer objects; the maps and the list of view features are lent from the
   calibrator. */
%{
#include "zenv/calib3d/multi_calib.h"
%}

%apply double &ZN_OUT { double &rms, double &max_err };

%include "zenv/calib3d/multi_calib.h"

%clear double &rms, double &max_err;
