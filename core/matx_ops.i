/* The operation tags Matx_AddOp, Matx_SubOp, Matx_ScaleOp, Matx_MulOp,
   Matx_DivOp, Matx_MatMulOp and Matx_TOp, each with its default and copy
   constructors. The header also declares the Matx and Vec templates; their
   instances come with core/matx.i and core/vec.i. */

%{
#include "zenv/core/matx.h"
%}

/* Assigning a tag means nothing from Python. */
%define ZN_MATX_TAG_NO_ASSIGN(Name)
%ignore zenv::Name::operator=;
%enddef
ZN_MATX_TAG_NO_ASSIGN(Matx_AddOp)
ZN_MATX_TAG_NO_ASSIGN(Matx_SubOp)
ZN_MATX_TAG_NO_ASSIGN(Matx_ScaleOp)
ZN_MATX_TAG_NO_ASSIGN(Matx_MulOp)
ZN_MATX_TAG_NO_ASSIGN(Matx_DivOp)
ZN_MATX_TAG_NO_ASSIGN(Matx_MatMulOp)
ZN_MATX_TAG_NO_ASSIGN(Matx_TOp)

/* Vec::operator[] and the assignment of vectors serve the library's own
   code; the subscripts of the vector classes are get and set (core/vec.i). */
%ignore zenv::Vec::operator[];
%ignore zenv::Vec::operator=;

%include "zenv/core/interface.h"
%include "zenv/core/matx.h"
