/* The vision library's exception family, its switch and its hook. */
%{
#include "zenv/core/exceptions.h"
%}
%include "zenv/core/exceptions.h"
