/* LDA: linear discriminant analysis over sample lists (ZnMatVec) or array
   adapters. */
%{
#include "zenv/core/lda.h"
%}

/* Copying and assignment have no Python entry. */
%ignore zenv::LDA::LDA(const LDA &);
%ignore zenv::LDA::operator=;

/* Among three arguments the list form is tried before the adapter form, among
   two the adapter form first: the adapter of the three-argument form (named
   src_count in the header SWIG reads) tests after the list type, every other
   adapter before it (161: one above SWIG_TYPECHECK_VECTOR, the lists'). */
%typemap(typecheck, precedence=161, noblock=1) zenv::InputArrayOfArrays src_count {
  {
    void *vptr = 0;
    $1 = SWIG_CheckState(SWIG_ConvertPtr($input, &vptr, $descriptor(zenv::_InputArray *), SWIG_POINTER_NO_NULL));
  }
}

%include "zenv/core/lda.h"

%clear zenv::InputArrayOfArrays src_count;
