/* PCA: principal component analysis, with pca_compute, pca_project and
   pca_back_project. */
%{
#include "zenv/core/pca.h"
%}

/* Copying and assignment have no Python entry. */
%ignore zenv::PCA::PCA(const PCA &);
%ignore zenv::PCA::operator=;

%include "zenv/core/pca.h"
