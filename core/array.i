/* The array adapters _InputArray, _OutputArray and _InputOutputArray: the
   classes, their casts (an output or input-output adapter stands in for an
   input one, an input-output adapter for an output one) and their constants.
   Their constructors are not wrapped yet. */
%{
#include "zenv/core/array.h"
%}

%ignore zenv::_InputArray::_InputArray;
%ignore zenv::_OutputArray::_OutputArray;
%ignore zenv::_InputOutputArray::_InputOutputArray;

%include "zenv/core/array.h"
