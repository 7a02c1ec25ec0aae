/* Rigid 3-D poses: the abstract Pose3DBase (no constructor; its kinds of
   representation as Pose3DBase_Pose3DType_* constants) and Pose3DRT. The
   members returning the pose itself give borrowed proxies that keep it
   alive (the runtime's reference results). */
%{
#include "zenv/calib3d/pose3d.h"
%}

%include "zenv/calib3d/pose3d.h"
