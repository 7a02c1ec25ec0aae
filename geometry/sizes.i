/* Size2f and Size2i. */
%{
#include "lumenfold/geometry/size.h"
%}
%include "lumenfold/geometry/size.h"
