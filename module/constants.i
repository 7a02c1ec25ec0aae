/* The vision library's constants that no class scopes, in declaration order.
   Constants scoped by a class arrive with their class. */
%{
#include "zenv/core/defs.h"
#include "zenv/io/defs.h"
#include "zenv/imgproc/defs.h"
#include "zenv/calib3d/defs.h"
#include "zenv/inspection/defs.h"
%}
%include "zenv/core/defs.h"
%include "zenv/io/defs.h"
%include "zenv/imgproc/defs.h"
%include "zenv/calib3d/defs.h"
%include "zenv/inspection/defs.h"
