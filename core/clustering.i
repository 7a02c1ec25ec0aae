/* Clustering and statistics: kmeans, calc_covar_matrix, mahalanobis and
   psnr. */
%{
#include "zenv/core/clustering.h"
%}

%include "zenv/core/clustering.h"
