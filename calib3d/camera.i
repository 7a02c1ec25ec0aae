/* Cameras: the intrinsics record (CameraIntrinParamNoneLinear) and the
   camera model (CameraModel). The numbers the getters write go through int
   * and double * pointer objects; the name is a text. The getters of the
   intrinsics and the pose give borrowed proxies that keep the model alive
   (the runtime's reference results). */
%{
#include "zenv/calib3d/camera.h"
#include "zenv/calib3d/calib_board.h"
%}

%apply int &ZN_OUT { int &width, int &height };
%apply double &ZN_OUT { double &fx, double &fy, double &cx, double &cy, double &k1, double &k2, double &p1,
                        double &p2, double &k3 };
%apply const std::string &ZN_TEXT { const std::string &name };

%include "zenv/calib3d/camera.h"

%clear int &width, int &height;
%clear double &fx, double &fy, double &cx, double &cy, double &k1, double &k2, double &p1, double &p2, double &k3;
%clear const std::string &name;
