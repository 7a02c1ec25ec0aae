/* Histograms: the Histogram record (22 accessors over its seven numbers and
   four int vectors), histogram, histogram_equalization and
   histogram_specification. std::vector<int> has no container class: its
   getters hand out borrowed pointer objects that keep the record alive, and
   its setters copy the vector a pointer object points to (None: the
   null-reference ValueError of the member typemap). SWIG's own dispatchers
   give the required trial orders: histogram tries its single-image form
   first with five arguments (a Mat before a ZnMatVec), and
   histogram_specification its record form first with three arguments and
   its image form first with four. */
%{
#include "zenv/imgproc/histogram.h"
%}

/* Copying and assignment have no Python entry. */
%ignore zenv::Histogram::Histogram(const Histogram &);
%ignore zenv::Histogram::operator=;

%include "zenv/imgproc/histogram.h"
