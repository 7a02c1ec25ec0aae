/* Photometric stereo: PhotometricStero (the solver and its result getters,
   with the kinds of result PhotometricStero_..._type) and
   PhotometricSteroCalib (lights from the highlights on a sphere). The image
   series and the angle lists travel in their container proxies, by
   reference; the calibration's float out-parameter is checked against its
   pointer object's extent. */
%{
#include "zenv/calib3d/photometric_stero.h"
%}

/* Copying and assignment have no Python entry. */
%ignore zenv::PhotometricStero::PhotometricStero(const PhotometricStero &);
%ignore zenv::PhotometricStero::operator=;
%ignore zenv::PhotometricSteroCalib::PhotometricSteroCalib(const PhotometricSteroCalib &);
%ignore zenv::PhotometricSteroCalib::operator=;

%apply float &ZN_OUT { float &radius };

%include "zenv/calib3d/photometric_stero.h"

%clear float &radius;
