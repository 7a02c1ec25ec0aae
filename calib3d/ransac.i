/* The RANSAC fitters, one class per fit model. get_fitted_model lends the
   fitter's own model (a borrowed proxy that keeps the fitter alive) and
   answers None for None as its object. */
%{
#include "zenv/calib3d/ransac_fit.h"
%}

%exception get_fitted_model {
  zn::rt::forget_translated();
  if (zn_null_self1) {
    Py_INCREF(Py_None);
    return Py_None;
  }
  try {
    $action
  }
  ZN_CATCH_AND_TRANSLATE(SWIG_fail)
}

%include "zenv/calib3d/ransac_fit.h"

%template(RansacFitLine) zenv::RansacFit< zenv::LineFitModel >;
%template(RansacFitCircle) zenv::RansacFit< zenv::CircleFitModel >;
%template(RansacFitEllipse) zenv::RansacFit< zenv::EllipseFitModel >;
%template(RansacFitPlane) zenv::RansacFit< zenv::PlaneFitModel >;
%template(RansacFitSphere) zenv::RansacFit< zenv::SphereFitModel >;

%exception get_fitted_model;
