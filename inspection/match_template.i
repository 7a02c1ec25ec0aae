/* Free template matching: match_template and its modes (the constants
   kTM... of zenv/imgproc/defs.h). */
%{
#include "zenv/inspection/match_template.h"
%}
%include "zenv/inspection/match_template.h"
