/* Shapes in space: the base Geometry3DBase (its kinds as Geometry3DBase_k*
   constants) and the eight shapes, then distance_3d, intersection_3d,
   transform_3d and get_affine_mat_3d. Every getter returns an owned copy;
   outputs are proxies the caller made, written in place. */
%{
#include "zenv/calib3d/geometry3d.h"
#include "zenv/calib3d/spatial.h"
%}

%include "zenv/calib3d/geometry3d.h"
%include "zenv/calib3d/spatial.h"
