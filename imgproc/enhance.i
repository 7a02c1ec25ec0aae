/* Contrast, gamma and illumination: point transforms, emphasis and
   illumination correction. SWIG's dispatcher tries illumination_correction's
   image form before its number form (a class before a number). */
%{
#include "zenv/imgproc/enhance.h"
%}

%include "zenv/imgproc/enhance.h"
