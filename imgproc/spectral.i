/* Spectral transforms (dft, idft, dct, idct, mul_spectrums), the transform
   size query and the scalar functions cube_root and fast_atan2. The double
   cube_root is the header's inline cbrt, compiled into the module. */
%{
#include "zenv/core/dft.h"
%}

%include "zenv/core/dft.h"
