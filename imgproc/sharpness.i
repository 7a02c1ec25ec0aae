/* EvaluateImageSharpness: the sharpness evaluator and its measures
   (constants EvaluateImageSharpness_k...). Copies share one implementation;
   Python makes none. */
%{
#include "zenv/imgproc/sharpness.h"
%}

%ignore zenv::EvaluateImageSharpness::EvaluateImageSharpness(const EvaluateImageSharpness &);
%ignore zenv::EvaluateImageSharpness::operator=;

/* The getters' outputs, written through int * and double * pointer objects. */
%apply int &ZN_OUT { int &step_x, int &step_y };
%apply double &ZN_OUT { double &sigma_x, double &sigma_y, double &sigma_low, double &sigma_high };

%include "zenv/imgproc/sharpness.h"

%clear int &step_x, int &step_y;
%clear double &sigma_x, double &sigma_y, double &sigma_low, double &sigma_high;
