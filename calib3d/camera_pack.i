/* The camera model pack and the grid calibration (CameraCalib) that hands it
   out; the calibration kinds (CameraCalibType) are module constants of
   zenv/calib3d/transform_defs.h. The parameter getters write through int *
   and double * pointer objects. */
%{
#include "zenv/calib3d/camera_pack.h"
%}

%apply int &ZN_OUT { int &width, int &height };
%apply double &ZN_OUT { double &fx, double &fy, double &cx, double &cy, double &k1, double &k2, double &p1,
                        double &p2, double &k3 };

%include "zenv/calib3d/camera_pack.h"

%clear int &width, int &height;
%clear double &fx, double &fy, double &cx, double &cy, double &k1, double &k2, double &p1, double &p2, double &k3;
