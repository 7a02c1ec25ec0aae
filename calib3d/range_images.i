/* Range images and their measuring tools: RangeImage, the stateless
   RangeImageProcessor (two static functions), HeightCalculator,
   Plane3DEstimator and VolumeCalculator. Number out-parameters are checked
   against their pointer objects' extent; the estimator's fitted points are
   lent (a borrowed ZnPoint3dVec that keeps the estimator alive) and are
   reported to the storage-move record before execute refills them, so
   element views held across the call become copies. */
%{
#include "zenv/calib3d/range_image.h"
%}

%apply double &ZN_OUT { double &x, double &y, double &z, double &low, double &high, double &min, double &max,
                        double &volume };
%apply int *ZN_OUT { int *count };

%typemap(check, noblock=1) zenv::Plane3D &estimate {
  if (arg1 && zn::rt::has_lent(&arg1->fitted_points_)) zn::rt::storage_moves(&arg1->fitted_points_);
}

%include "zenv/calib3d/range_image.h"

%clear zenv::Plane3D &estimate;
%clear double &x, double &y, double &z, double &low, double &high, double &min, double &max, double &volume;
%clear int *count;
