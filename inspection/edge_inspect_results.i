/* The results of the edge inspections (zenv/inspection/edge_inspect_results.h):
   the abstract single-edge and dual-edge bases and their line and circle
   instances, held through std::shared_ptr (module/runtime.i, %zn_shared_ptr).
   A line or circle proxy passes where its base is declared through a
   temporary base holder that the call drops; the base's delete given one
   releases only that temporary. Members are views that keep their result
   alive; setters copy. Python makes no copies. */
%{
#include "zenv/inspection/edge_inspect_results.h"

namespace zn {
namespace rt {
/* clear() through a base reaches the instance's region vectors too: what
   they lent is released with the rest of the object. */
inline Written written_self(zenv::SingleEdgeInspectResultBase *p) {
  if (dynamic_cast<zenv::SingleEdgeInspectResult<lumenfold::geometry::Segment2f, lumenfold::geometry::RotateRect2f> *>(p))
    return Written{p, sizeof(zenv::SingleEdgeInspectResult<lumenfold::geometry::Segment2f, lumenfold::geometry::RotateRect2f>)};
  if (dynamic_cast<zenv::SingleEdgeInspectResult<lumenfold::geometry::Arc2f, zenv::CircularAnnulusSection> *>(p))
    return Written{p, sizeof(zenv::SingleEdgeInspectResult<lumenfold::geometry::Arc2f, zenv::CircularAnnulusSection>)};
  return written(p);
}
inline Written written_self(zenv::DualEdgeInspectResultBase *p) {
  if (dynamic_cast<zenv::DualEdgeInspectResult<lumenfold::geometry::Segment2f, lumenfold::geometry::RotateRect2f> *>(p))
    return Written{p, sizeof(zenv::DualEdgeInspectResult<lumenfold::geometry::Segment2f, lumenfold::geometry::RotateRect2f>)};
  if (dynamic_cast<zenv::DualEdgeInspectResult<lumenfold::geometry::Arc2f, zenv::CircularAnnulusSection> *>(p))
    return Written{p, sizeof(zenv::DualEdgeInspectResult<lumenfold::geometry::Arc2f, zenv::CircularAnnulusSection>)};
  return written(p);
}
}  // namespace rt
}  // namespace zn
%}

/* (The circle kinds name the section without its namespace in their
   errors.) */
%zn_shared_ptr(zenv::SingleEdgeInspectResultBase)
%zn_shared_ptr(zenv::SingleEdgeInspectResult< lumenfold::geometry::Segment2f,lumenfold::geometry::RotateRect2f >)
%zn_shared_ptr_named("zenv::SingleEdgeInspectResult< lumenfold::geometry::Arc2f,CircularAnnulusSection > *",
                     zenv::SingleEdgeInspectResult< lumenfold::geometry::Arc2f,zenv::CircularAnnulusSection >)
%zn_shared_ptr(zenv::DualEdgeInspectResultBase)
%zn_shared_ptr(zenv::DualEdgeInspectResult< lumenfold::geometry::Segment2f,lumenfold::geometry::RotateRect2f >)
%zn_shared_ptr_named("zenv::DualEdgeInspectResult< lumenfold::geometry::Arc2f,CircularAnnulusSection > *",
                     zenv::DualEdgeInspectResult< lumenfold::geometry::Arc2f,zenv::CircularAnnulusSection >)

/* Copies have no Python entry; the bases have no constructor entry. */
%ignore zenv::SingleEdgeInspectResultBase::SingleEdgeInspectResultBase;
%ignore zenv::SingleEdgeInspectResultBase::operator=;
%ignore zenv::DualEdgeInspectResultBase::DualEdgeInspectResultBase;

%include "zenv/inspection/edge_inspect_results.h"

namespace zenv {
%template(LineSingleEdgeInspectResult) SingleEdgeInspectResult<lumenfold::geometry::Segment2f, lumenfold::geometry::RotateRect2f>;
%template(CircleSingleEdgeInspectResult) SingleEdgeInspectResult<lumenfold::geometry::Arc2f, CircularAnnulusSection>;
%template(LineDualEdgeInspectResult) DualEdgeInspectResult<lumenfold::geometry::Segment2f, lumenfold::geometry::RotateRect2f>;
%template(CircleDualEdgeInspectResult) DualEdgeInspectResult<lumenfold::geometry::Arc2f, CircularAnnulusSection>;
}
