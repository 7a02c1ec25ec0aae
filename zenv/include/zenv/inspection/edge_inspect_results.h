#pragma once

// What one run of an edge inspection found (docs/architecture/edge-inspection.md):
// the caliper measurements, the flaws along the edge, the fitted edge and the
// regions of the flaws. A line result pairs a segment fit with rotated
// rectangles as regions; a circle result an arc fit with annulus sections.
// clear() empties the measurements, flaws and regions and keeps the fit.
//
// The results are held in Python through std::shared_ptr. The single-edge
// base's copy members and virtual table are inline and exported entry points
// of every binary that compiles them; the dual-edge base's are the library's.
// The four instances are the library's too.

#include <vector>

#include "lumenfold/geometry/arc.h"
#include "lumenfold/geometry/rotate_rect.h"
#include "lumenfold/geometry/segment.h"
#include "zenv/core/exports.h"
#include "zenv/inspection/edge_records.h"

namespace zenv {

// ---- single edge ------------------------------------------------------------------

class ZENV_EXPORTS SingleEdgeInspectResultBase {
public:
    SingleEdgeInspectResultBase();
    SingleEdgeInspectResultBase(const SingleEdgeInspectResultBase &other);
    SingleEdgeInspectResultBase &operator=(const SingleEdgeInspectResultBase &other);
    virtual ~SingleEdgeInspectResultBase();

    virtual void clear() = 0;

    // Per caliper its edges, the estimated edge points and the fit points.
    CaliperEdgeSet edges;
    std::vector<EdgeFlaw> defects;
    std::vector<EdgeFlaw> gaps;
};

// Fit: the fitted edge (Segment2f or Arc2f); Region: the region of one
// flaw (RotateRect2f or CircularAnnulusSection), defect_regions[i] the
// region of defects[i] and gap_regions[i] that of gaps[i].
template <typename Fit, typename Region>
class SingleEdgeInspectResult : public SingleEdgeInspectResultBase {
public:
    ~SingleEdgeInspectResult() override {}

    void clear() override {
        edges.clear();
        defects.clear();
        gaps.clear();
        defect_regions.clear();
        gap_regions.clear();
    }

    Fit fit_result;
    std::vector<Region> defect_regions;
    std::vector<Region> gap_regions;
};

#ifndef SWIG
typedef SingleEdgeInspectResult<lumenfold::geometry::Segment2f, lumenfold::geometry::RotateRect2f>
    LineSingleEdgeInspectResult;
typedef SingleEdgeInspectResult<lumenfold::geometry::Arc2f, CircularAnnulusSection> CircleSingleEdgeInspectResult;
#endif

// ---- edge pair --------------------------------------------------------------------

class ZENV_EXPORTS DualEdgeInspectResultBase {
public:
    DualEdgeInspectResultBase();
    virtual ~DualEdgeInspectResultBase();

    virtual void clear() = 0;

    // Per caliper its edge pairs, the estimated points and the fit points of
    // each edge.
    CaliperDualEdgeSet edges;
    std::vector<EdgeFlaw> defects_edge1;
    std::vector<EdgeFlaw> defects_edge2;
    // The gaps of the pair: calipers without an accepted pair.
    std::vector<EdgeFlaw> gaps;
};

template <typename Fit, typename Region>
class DualEdgeInspectResult : public DualEdgeInspectResultBase {
public:
    ~DualEdgeInspectResult() override {}

    void clear() override {
        edges.clear();
        defects_edge1.clear();
        defects_edge2.clear();
        gaps.clear();
        defect_regions_edge1.clear();
        defect_regions_edge2.clear();
        gap_regions.clear();
    }

    Fit fit_result_edge1;
    Fit fit_result_edge2;
    std::vector<Region> defect_regions_edge1;
    std::vector<Region> defect_regions_edge2;
    std::vector<Region> gap_regions;
};

#ifndef SWIG
typedef DualEdgeInspectResult<lumenfold::geometry::Segment2f, lumenfold::geometry::RotateRect2f>
    LineDualEdgeInspectResult;
typedef DualEdgeInspectResult<lumenfold::geometry::Arc2f, CircularAnnulusSection> CircleDualEdgeInspectResult;
#endif

#ifndef SWIG

extern template class ZENV_EXPORTS
    SingleEdgeInspectResult<lumenfold::geometry::Segment2f, lumenfold::geometry::RotateRect2f>;
extern template class ZENV_EXPORTS SingleEdgeInspectResult<lumenfold::geometry::Arc2f, CircularAnnulusSection>;
extern template class ZENV_EXPORTS
    DualEdgeInspectResult<lumenfold::geometry::Segment2f, lumenfold::geometry::RotateRect2f>;
extern template class ZENV_EXPORTS DualEdgeInspectResult<lumenfold::geometry::Arc2f, CircularAnnulusSection>;

// ---- inline members ----------------------------------------------------------

__attribute__((used)) inline SingleEdgeInspectResultBase::SingleEdgeInspectResultBase() : edges(), defects(), gaps() {}

__attribute__((used)) inline SingleEdgeInspectResultBase::SingleEdgeInspectResultBase(
    const SingleEdgeInspectResultBase &other)
    : edges(other.edges), defects(other.defects), gaps(other.gaps) {}

__attribute__((used)) inline SingleEdgeInspectResultBase &SingleEdgeInspectResultBase::operator=(
    const SingleEdgeInspectResultBase &other) {
    edges = other.edges;
    defects = other.defects;
    gaps = other.gaps;
    return *this;
}

__attribute__((used)) inline SingleEdgeInspectResultBase::~SingleEdgeInspectResultBase() {}

#endif  // SWIG

}  // namespace zenv
