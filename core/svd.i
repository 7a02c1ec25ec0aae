/* SVD: the singular value decomposition, with svd_decomp and
   svd_back_subst. */
%{
#include "zenv/core/svd.h"
%}

/* Copying and assignment have no Python entry. */
%ignore zenv::SVD::SVD(const SVD &);
%ignore zenv::SVD::operator=;

%include "zenv/core/svd.h"
