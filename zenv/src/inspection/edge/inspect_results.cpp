// The results of the edge inspections (zenv/inspection/edge_inspect_results.h):
// the dual-edge base's members and the four instances.

#include "zenv/inspection/edge_inspect_results.h"

namespace zenv {

DualEdgeInspectResultBase::DualEdgeInspectResultBase() : edges(), defects_edge1(), defects_edge2(), gaps() {}

DualEdgeInspectResultBase::~DualEdgeInspectResultBase() = default;

template class SingleEdgeInspectResult<lumenfold::geometry::Segment2f, lumenfold::geometry::RotateRect2f>;
template class SingleEdgeInspectResult<lumenfold::geometry::Arc2f, CircularAnnulusSection>;
template class DualEdgeInspectResult<lumenfold::geometry::Segment2f, lumenfold::geometry::RotateRect2f>;
template class DualEdgeInspectResult<lumenfold::geometry::Arc2f, CircularAnnulusSection>;

}  // namespace zenv
