/* Regions: the Region class on the region engine (construction from images,
   shapes and run lists; set logic, morphology, connected parts, measures,
   selection, sorting, contours). SWIG's dispatchers follow the header's
   declaration order and defaults; the copy constructor is declared before
   the move constructor, so a Region argument takes the copy form.
   std::vector<short>, <uchar>, <double>, <Circle2f>, <Ellipse2f> and
   <MultiPolygon2i> have no container class: results of those types are owned
   pointer objects, freed by their descriptor's deleter, and parameters of
   those types take only such objects. Region::SelectFeature has no Python
   class: the container ZnRegionSelectFeatureVec holds it. */
%{
#include "zenv/inspection/region.h"
%}

%ignore zenv::Region::SelectFeature;
/* The move constructor stands in the prototype list but is never chosen:
   the copy constructor takes the same argument first. */
%warnfilter(509) zenv::Region::Region;
%ignore zenv::Region::operator=;

%include "zenv/inspection/region.h"

%init %{
  zn::rt::register_deleter(SWIGTYPE_p_std__vectorT_double_std__allocatorT_double_t_t,
                           &zn::containers::destroy< std::vector<double> >);
  zn::rt::register_deleter(SWIGTYPE_p_std__vectorT_lumenfold__geometry__Circle2f_std__allocatorT_lumenfold__geometry__Circle2f_t_t,
                           &zn::containers::destroy< std::vector<lumenfold::geometry::Circle2f> >);
  zn::rt::register_deleter(SWIGTYPE_p_std__vectorT_lumenfold__geometry__Ellipse2f_std__allocatorT_lumenfold__geometry__Ellipse2f_t_t,
                           &zn::containers::destroy< std::vector<lumenfold::geometry::Ellipse2f> >);
  zn::rt::register_deleter(SWIGTYPE_p_std__vectorT_lumenfold__geometry__MultiPolygon2i_std__allocatorT_lumenfold__geometry__MultiPolygon2i_t_t,
                           &zn::containers::destroy< std::vector<lumenfold::geometry::MultiPolygon2i> >);
%}
