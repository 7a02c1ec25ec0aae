/* Matrix expressions: MatExpr (constructors, members, accessors) and the
   operation interface MatOp, whose objects belong to the library. Every
   expression the library makes holds its value in `a`; evaluating one
   without an operation raises ValueError "expression has no operation". */
%{
#include "zenv/core/mat_expr.h"
%}

%rename(__call__) zenv::MatExpr::operator();

%include "zenv/core/mat_expr.h"
