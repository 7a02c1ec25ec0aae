#pragma once

// The engine of the edge inspections (zenv/inspection/edge_inspect.h): the
// layout of a caliper set, the edges (or pairs) chosen on its calipers, the
// reference they are measured against, and the position defects and gaps
// found as runs of calipers. Rules in docs/architecture/edge-inspection.md.
//
// The data model comes first; the operations follow: references and base
// models (reference.cpp), runs and their regions (flaws.cpp), the runs of
// the inspections (inspect.cpp).

#include <memory>
#include <vector>

#include "inspection/caliper/row.h"
#include "lumenfold/geometry/igeometry.h"
#include "lumenfold/geometry/rotate_rect.h"
#include "lumenfold/geometry/segment.h"
#include "zenv/core/mat.h"
#include "zenv/inspection/edge_records.h"
#include "zenv/inspection/edge_score.h"
#include "zenv/inspection/profile_caliper.h"

namespace zenv {
namespace edge {

// ---- data model ---------------------------------------------------------------------

// The calipers of a set: their row (axis point c_k and search direction u_k
// per caliper), the pitch between neighbours along the profile and the
// profile itself (a line set's segment, a circle set's arc).
struct Layout {
    ProfileCaliperSet::ProfileType kind = ProfileCaliperSet::kLineSeg;
    caliper::Row row;
    double pitch = 0;   // caliper width + space, px along the profile
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;  // line sets: the segment
    double cx = 0, cy = 0, radius = 0;      // circle sets: the arc
    float a1 = 0, a2 = 0;                   // circle sets: its angles as given

    int count() const { return row.count; }
    const double *axis(int k) const { return &row.axis[static_cast<size_t>(4 * k)]; }
    // The direction along the profile at caliper k (a line set's segment
    // direction, a circle set's direction of increasing angle).
    void along(int k, double &tx, double &ty) const;
};

// What an edge is measured against: a line through (px, py) along the unit
// direction (dx, dy), oriented as the profile runs, or a circle.
struct Reference {
    enum Kind { kNone, kLine, kCircle } kind = kNone;
    double px = 0, py = 0, dx = 1, dy = 0;
    double cx = 0, cy = 0, r = 0;

    // The offset along the search line c + s u (axis: c x, y, u x, y) at
    // which it meets the reference (for a circle: the crossing nearest c);
    // false when it does not meet it.
    bool crossing(const double *axis, double &s) const;
};

// A base model as an inspector holds it: the shape's type and its values
// (segment: x0 y0 x1 y1; line: a b c; arc: cx cy r start end; circle: cx cy r).
struct BaseModel {
    bool present = false;
    lumenfold::geometry::IGeometry::GeometryType type = lumenfold::geometry::IGeometry::kSegment2f;
    double v[5] = {0, 0, 0, 0, 0};
};

// The edge chosen on one caliper: its offset along the caliper's search
// direction and its point.
struct Hit {
    bool found = false;
    double offset = 0, x = 0, y = 0;
};

// A run of calipers: a position defect (its side's type, the largest |distance|
// of its edges as extent) or a gap. Size in px along the profile, area in px²;
// centre the run's middle on the reference; a0, a1 the angles (about the
// reference circle's centre) its section spans.
struct Flaw {
    EdgeFlawType type = kEdgeFlawNormal;
    int first = 0, last = 0;
    double size = 0, area = 0, extent = 0;
    double x = 0, y = 0;
    double a0 = 0, a1 = 0;
};

// One edge along the calipers: the chosen edge of each caliper, the
// reference, where the reference crosses each caliper and the defects.
struct Track {
    std::vector<Hit> hits;
    Reference ref;
    std::vector<double> ref_offset;
    std::vector<unsigned char> crosses;
    std::vector<Flaw> defects;
};

// The settings both inspections share.
struct Settings {
    FindDirectionType direction = kFindDirectionLeftToRight;
    caliper::GreyLevel contrast{5};
    int half = 4;
    bool fit = true;
    EdgeFitParams fit_params;
    EdgePositionDefectParams defect_params;
    EdgeGapParams gap_params;
};

// The outcome of a run: one track (single edge) or two (edge 1, edge 2) and
// the gaps.
struct Outcome {
    Layout layout;
    std::vector<Track> tracks;
    std::vector<Flaw> gaps;
};

// ---- operations -------------------------------------------------------------------------

// The layout of a set's calipers (ArgumentsError naming the caliper set
// beyond the cap).
Layout layout_of(const ProfileCaliperSet &set, const char *func);

// Base models: a Segment2f or Line2f for a line set, an Arc2f or Circle2f for
// a circle set, with finite values and a positive length or radius.
bool base_model_of(const lumenfold::geometry::IGeometry &shape, BaseModel &out);
// Writes the model into a shape of its own type; false otherwise.
bool write_base_model(const BaseModel &model, lumenfold::geometry::IGeometry &shape);
// The reference of a base model for a layout; false for the other kind.
bool reference_of(const BaseModel &model, const Layout &layout, Reference &ref);

// The fit of the found edges (a line for a line set, a circle for a circle
// set) under the fit parameters; false with too few edges or no model.
bool fit_reference(const Layout &layout, const std::vector<Hit> &hits, const EdgeFitParams &params, Reference &ref);
// Where the reference crosses each caliper.
void cross(const Layout &layout, Track &track);

// The reference as a result's fit: the line clipped to the set's region, or
// the circle with the set's angles; false when the line misses the region.
bool fit_segment(const Layout &layout, const Reference &ref, lumenfold::geometry::Segment2f &seg);
lumenfold::geometry::Arc2f fit_arc(const Layout &layout, const Reference &ref);

// Position defects of a track and gaps of the calipers without an accepted
// edge (found: per caliper), filtered, sorted and capped by the parameters.
std::vector<Flaw> defects(const Layout &layout, const Track &track, const EdgePositionDefectParams &params);
std::vector<Flaw> gaps(const Layout &layout, const Track &track, const std::vector<unsigned char> &found,
                       const EdgeGapParams &params);

// The result records of a flaw.
EdgeFlaw flaw_record(const Flaw &flaw);
lumenfold::geometry::RotateRect2f flaw_rect(const Layout &layout, const Track &track, const Flaw &flaw);
CircularAnnulusSection flaw_section(const Layout &layout, const Track &track, const Flaw &flaw);

// The runs. Each returns false (the outcome emptied) for an image the
// engine cannot read, a set without calipers, settings naming no
// enumerator, a base model of the other kind and a failed fit.
bool inspect_single(const Mat &image, const ProfileCaliperSet &set, const Settings &settings,
                    EdgePolarityType polarity, const SingleEdgeScoreParams &score, const BaseModel &model,
                    const char *func, Outcome &out);
bool inspect_dual(const Mat &image, const ProfileCaliperSet &set, const Settings &settings, EdgePolarityType polarity1,
                  EdgePolarityType polarity2, const DualEdgeScoreParams &score, const BaseModel &model1,
                  const BaseModel &model2, const char *func, Outcome &out);

}  // namespace edge
}  // namespace zenv
