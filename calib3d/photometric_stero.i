/* PhotometricStero: for now the kinds of result (PhotometricStero_..._type),
   which the container of result kinds holds; the operations come with the
   3-D family. */
%{
#include "zenv/calib3d/photometric_stero.h"
%}
%nodefaultctor zenv::PhotometricStero;
%nodefaultdtor zenv::PhotometricStero;
%include "zenv/calib3d/photometric_stero.h"
