/* Calibration boards and the features of one view: CameraViewFeatures (its
   index lists are bare std::vector<int> pointer objects) and CalibBoardModel
   with its board kinds and backgrounds. */
%{
#include "zenv/calib3d/calib_board.h"
%}

%include "zenv/calib3d/calib_board.h"
