/* The point-pair camera model. get_model lends the model's own matrix; calib
   writes its RMS through a double * pointer object. */
%{
#include "zenv/calib3d/point_pair.h"
%}

%apply double &ZN_OUT { double &rms };

%include "zenv/calib3d/point_pair.h"

%clear double &rms;
