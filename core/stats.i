/* Clustering and statistics: kmeans, calc_covar_matrix, mahalanobis and
   psnr. */
%{
#include "zenv/core/stats.h"
%}

%include "zenv/core/stats.h"
