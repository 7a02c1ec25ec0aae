/* Circle2f, Circle2i and Ellipse2f. Ellipse2f_correct returns a view of the
   ellipse it corrected, which keeps the ellipse alive. */
%{
#include "lumenfold/geometry/circle.h"
#include "lumenfold/geometry/ellipse.h"
#include "lumenfold/geometry/rect.h"
#include "lumenfold/geometry/segment.h"
%}
%include "lumenfold/geometry/circle.h"
%include "lumenfold/geometry/ellipse.h"
