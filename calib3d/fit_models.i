/* Fit models: the abstract FitModelBase (no constructor) and the line,
   circle, ellipse, plane and sphere models. Index lists are bare
   std::vector<int> pointer objects; the circle, ellipse, plane and sphere
   results and the line's point and direction are borrowed proxies of the
   model's members, which keep the model alive. */
%{
#include "zenv/calib3d/fit_model.h"
%}

%include "zenv/calib3d/fit_model.h"
