// The edge inspectors (zenv/inspection/edge_inspect.h): their settings, the
// run on the engine (inspect.h) and the results they fill.

#include "zenv/inspection/edge_inspect.h"

#include "inspection/caliper/engine.h"
#include "inspection/caliper/set_access.h"
#include "inspection/edge/inspect.h"
#include "zenv/inspection/edge_inspect_results.h"

namespace zenv {

namespace {

using lumenfold::geometry::Arc2f;
using lumenfold::geometry::RotateRect2f;
using lumenfold::geometry::Segment2f;

// What both inspectors hold: the copied set, the shared settings and the
// outcome of the last successful run.
struct Held {
    // Both the constructor and set_profile_caliperset assign this through SetAccess::copy. execute
    // and get_profile_caliperset dereference it without a test, so it must hold a set before
    // either is called.
    std::shared_ptr<ProfileCaliperSet> set;
    edge::Settings settings;
    // Gates get_inspect_result: the outcome is read only while this is true. Setters don't clear
    // it, so a result fetched after a setting has changed still describes the last run.
    bool ran = false;
    edge::Outcome outcome;

    // Like the other checked setters here, it tests before it stores, so a false return means the
    // previous value is still in force.
    bool set_direction(FindDirectionType d) {
        if (!caliper::find_direction_known(d)) return false;
        settings.direction = d;
        return true;
    }
    bool set_contrast(double t) {
        if (!caliper::threshold_ok(t)) return false;
        settings.contrast.set(t);
        return true;
    }
    bool set_half(int h) {
        if (!caliper::half_size_ok(h)) return false;
        settings.half = h;
        return true;
    }
    // is_valid is not a const member, so it has to be asked of a copy. The check is needed because
    // the parameter constructor takes its arguments as they come; a distance range of 5 to 2 can
    // be built but is refused here, and the earlier parameters stay.
    bool set_defects(const EdgePositionDefectParams &p) {
        EdgePositionDefectParams copy(p);
        if (!copy.is_valid()) return false;
        settings.defect_params = copy;
        return true;
    }
    // Works as set_defects does: the whole record is taken or none of it, so one bad field, such
    // as a negative maximum count, also keeps out the good ones.
    bool set_gaps(const EdgeGapParams &p) {
        EdgeGapParams copy(p);
        if (!copy.is_valid()) return false;
        settings.gap_params = copy;
        return true;
    }
};

// What a result holds of one edge: per caliper its edge and the point where
// the reference crosses it, the flaws with their regions (RotateRect2f for
// line sets, CircularAnnulusSection for circle sets) and the fit.
lumenfold::geometry::Point2f point(double x, double y) {
    // The arithmetic runs in double and is narrowed to float only here, at the last step, because
    // the geometry types of the results hold floats.
    return lumenfold::geometry::Point2f(static_cast<float>(x), static_cast<float>(y));
}

// The edge of a caliper as a short segment across it (the caliper's width).
Segment2f across(const edge::Layout &layout, int k, const edge::Hit &h) {
    double tx, ty;
    // A line set gives the same direction for every k, while a circle set gives the tangent at
    // caliper k, so the index matters.
    layout.along(k, tx, ty);
    // Half the width goes to each side of the hit. With a width of 10, a hit at (50, 20) and the
    // direction (1, 0), the segment runs from (45, 20) to (55, 20).
    const double w = layout.row.width / 2;
    return Segment2f(point(h.x - w * tx, h.y - w * ty), point(h.x + w * tx, h.y + w * ty));
}

// The point where the reference crosses caliper k (none where it does not).
lumenfold::geometry::MultiPoint2f fit_point(const edge::Layout &layout, const edge::Track &t, int k) {
    // A list rather than a point, so that an empty entry can stand for a caliper without a
    // crossing while the caller still adds one entry per caliper.
    lumenfold::geometry::MultiPoint2f pts;
    // The flag has to be tested first: edge::cross leaves the offset at 0 where nothing crosses,
    // and that alone would look like a crossing at the axis origin.
    if (t.crosses[static_cast<size_t>(k)]) {
        // The axis holds an origin followed by a direction. For the axis (10, 20, 0, 1) and an
        // offset of 3 the point is (10, 23).
        const double *a = layout.axis(k);
        const double s = t.ref_offset[static_cast<size_t>(k)];
        pts.push_back(point(a[0] + s * a[2], a[1] + s * a[3]));
    }
    return pts;
}

// The last parameter is never read. It only lets the region type choose the overload, as functions
// cannot be overloaded on their return type alone.
RotateRect2f region(const edge::Layout &l, const edge::Track &t, const edge::Flaw &f, const RotateRect2f *) {
    return edge::flaw_rect(l, t, f);
}
CircularAnnulusSection region(const edge::Layout &l, const edge::Track &t, const edge::Flaw &f,
                              const CircularAnnulusSection *) {
    return edge::flaw_section(l, t, f);
}

// The two overloads give the fill templates one call for both shapes. The line form can fail, when
// the reference is no line or cannot be cut to the area of the set; the arc form always returns
// true.
bool fit(const edge::Layout &l, const edge::Track &t, Segment2f &out) { return edge::fit_segment(l, t.ref, out); }
bool fit(const edge::Layout &l, const edge::Track &t, Arc2f &out) {
    out = edge::fit_arc(l, t.ref);
    return true;
}

// Entry i of records and entry i of regions describe the same flaw, so both must be filled in one
// pass and in the same order. Clearing them first keeps flaws of an earlier run out of a result
// object that is used again.
template <class Region>
void flaws(const edge::Layout &l, const edge::Track &t, const std::vector<edge::Flaw> &from,
           std::vector<EdgeFlaw> &records, std::vector<Region> &regions) {
    records.clear();
    regions.clear();
    for (const edge::Flaw &f : from) {
        records.push_back(edge::flaw_record(f));
        // The typed null pointer picks the region overload that matches Region and carries no
        // data.
        regions.push_back(region(l, t, f, static_cast<const Region *>(nullptr)));
    }
}

// Everything that can return false comes before the first write to the result: the cast, then the
// fit. A caller who passes a result object and gets false back therefore finds its fields as they
// were.
template <class Fit, class Region>
bool fill_single(const edge::Outcome &o, SingleEdgeInspectResultBase &base) {
    // Yields null when the caller's object is of the other kind, for example an arc result handed
    // in after a run on a line set.
    auto *r = dynamic_cast<SingleEdgeInspectResult<Fit, Region> *>(&base);
    if (!r) return false;
    const edge::Layout &l = o.layout;
    const edge::Track &t = o.tracks[0];
    Fit fitted;
    if (!fit(l, t, fitted)) return false;
    // Filled as a fresh local and assigned at the end, so the entries of an earlier run in a
    // reused result are replaced and not added to.
    CaliperEdgeSet edges;
    // Each caliper adds one entry to all three lists, found or not, so index k means caliper k
    // everywhere. With three calipers and a miss in the middle, the entries of caplier_results
    // hold 1, 0 and 1 segments.
    for (int k = 0; k < l.count(); ++k) {
        const edge::Hit &h = t.hits[static_cast<size_t>(k)];
        lumenfold::geometry::MultiSegment2f segs;
        lumenfold::geometry::MultiPoint2f pts;
        if (h.found) {
            segs.push_back(across(l, k, h));
            pts.push_back(point(h.x, h.y));
        }
        edges.caplier_results.push_back(segs);
        edges.estimate_pts.push_back(pts);
        // Does not depend on the hit: a caliper without an edge still gets its fit point if the
        // reference crosses it.
        edges.fit_pts.push_back(fit_point(l, t, k));
    }
    r->edges = edges;
    flaws(l, t, t.defects, r->defects, r->defect_regions);
    // Gaps belong to the outcome and not to the track, but their regions are still placed along
    // this track.
    flaws(l, t, o.gaps, r->gaps, r->gap_regions);
    r->fit_result = fitted;
    return true;
}

// The counterpart of fill_single for two tracks. Both fits must succeed before the result is
// touched, so it never holds the fit of one edge from this run beside the other from an earlier
// one.
template <class Fit, class Region>
bool fill_dual(const edge::Outcome &o, DualEdgeInspectResultBase &base) {
    auto *r = dynamic_cast<DualEdgeInspectResult<Fit, Region> *>(&base);
    if (!r) return false;
    const edge::Layout &l = o.layout;
    const edge::Track &one = o.tracks[0], &two = o.tracks[1];
    Fit fit1, fit2;
    if (!fit(l, one, fit1) || !fit(l, two, fit2)) return false;
    CaliperDualEdgeSet edges;
    for (int k = 0; k < l.count(); ++k) {
        const edge::Hit &h1 = one.hits[static_cast<size_t>(k)], &h2 = two.hits[static_cast<size_t>(k)];
        lumenfold::geometry::MultiSegment2f segs;
        lumenfold::geometry::MultiPoint2f pts;
        // An entry holds either both edges or none. If only one of the two was found the lists for
        // this caliper stay empty, so a reader can take item 0 as edge 1 and item 1 as edge 2.
        if (h1.found && h2.found) {
            segs.push_back(across(l, k, h1));
            segs.push_back(across(l, k, h2));
            pts.push_back(point(h1.x, h1.y));
            pts.push_back(point(h2.x, h2.y));
        }
        edges.caliper_edges.push_back(segs);
        edges.estimate_pts.push_back(pts);
        // The fit points are kept apart for each edge and do not need the pair to be complete,
        // unlike the two lists above.
        edges.fit_pts_edge1.push_back(fit_point(l, one, k));
        edges.fit_pts_edge2.push_back(fit_point(l, two, k));
    }
    r->edges = edges;
    flaws(l, one, one.defects, r->defects_edge1, r->defect_regions_edge1);
    flaws(l, two, two.defects, r->defects_edge2, r->defect_regions_edge2);
    // There is one gap list for the pair, and its regions are placed along the first edge's track.
    flaws(l, one, o.gaps, r->gaps, r->gap_regions);
    r->fit_result_edge1 = fit1;
    r->fit_result_edge2 = fit2;
    return true;
}

}  // namespace

// The members both inspectors share, forwarded to their Held part.
#define ZN_INSPECT_SETTINGS(Inspect)                                                                          \
    Inspect::Inspect(const ProfileCaliperSet &caliper_set) : impl_(std::make_shared<Impl>()) {                \
        impl_->set = caliper::SetAccess::copy(caliper_set);                                                   \
    }                                                                                                         \
    Inspect::~Inspect() = default;                                                                            \
    bool Inspect::set_profile_caliperset(const ProfileCaliperSet &caliper_set) {                              \
        impl_->set = caliper::SetAccess::copy(caliper_set);                                                   \
        return true;                                                                                          \
    }                                                                                                         \
    bool Inspect::get_profile_caliperset(ProfileCaliperSet &caliper_set) const {                              \
        return caliper::SetAccess::assign(caliper_set, *impl_->set);                                          \
    }                                                                                                         \
    bool Inspect::set_find_direction(FindDirectionType direction) { return impl_->set_direction(direction); } \
    FindDirectionType Inspect::get_find_direction() const { return impl_->settings.direction; }              \
    bool Inspect::set_contrast_threshold(double threshold) { return impl_->set_contrast(threshold); }         \
    double Inspect::get_contrast_threshold() const { return impl_->settings.contrast.get(); }                 \
    bool Inspect::set_filter_half_size(int half_size) { return impl_->set_half(half_size); }                  \
    int Inspect::get_filter_half_size() const { return impl_->settings.half; }                                \
    void Inspect::enable_edge_fit(bool enable) { impl_->settings.fit = enable; }                              \
    bool Inspect::get_edge_fit_enabled() const { return impl_->settings.fit; }                                \
    bool Inspect::set_edge_fit_param(const EdgeFitParams &params) {                                           \
        impl_->settings.fit_params = params;                                                                  \
        return true;                                                                                          \
    }                                                                                                         \
    EdgeFitParams Inspect::get_edge_fit_param() const { return impl_->settings.fit_params; }                  \
    bool Inspect::set_defect_params(const EdgePositionDefectParams &params) {                                 \
        return impl_->set_defects(params);                                                                    \
    }                                                                                                         \
    EdgePositionDefectParams Inspect::get_defect_params() const { return impl_->settings.defect_params; }     \
    bool Inspect::set_gap_params(const EdgeGapParams &params) { return impl_->set_gaps(params); }             \
    EdgeGapParams Inspect::get_gap_params() const { return impl_->settings.gap_params; }

// ---- SingleEdgeInspect ---------------------------------------------------------------

struct SingleEdgeInspect::Impl : Held {
    // Until set_edge_polarity is called, edges of either polarity are asked for.
    EdgePolarityType polarity = EdgePolarityType::kBoth;
    SingleEdgeScoreParams score;
    edge::BaseModel model;
};

// Expands to the constructor, the destructor and the shared settings. It has to come after the
// Impl definition, since make_shared<Impl> needs the complete type.
ZN_INSPECT_SETTINGS(SingleEdgeInspect)

void SingleEdgeInspect::set_edge_polarity(EdgePolarityType polarity) { impl_->polarity = polarity; }
EdgePolarityType SingleEdgeInspect::get_edge_polarity() const { return impl_->polarity; }

// Taken without a check, so this returns true for any parameters.
bool SingleEdgeInspect::set_edge_score_param(const SingleEdgeScoreParams &params) {
    impl_->score = params;
    return true;
}

SingleEdgeScoreParams SingleEdgeInspect::get_edge_score_param() { return impl_->score; }

// base_model_of writes its output only on success, so a shape that is refused leaves the earlier
// model in place.
bool SingleEdgeInspect::set_edge_base_model(const lumenfold::geometry::IGeometry &model) {
    return edge::base_model_of(model, impl_->model);
}

// The caller must pass a shape of the stored type. With a segment stored, a Line2f is refused and
// left as it was.
bool SingleEdgeInspect::get_edge_base_model(lumenfold::geometry::IGeometry &model) {
    return edge::write_base_model(impl_->model, model);
}

bool SingleEdgeInspect::execute(const Mat &image) {
    Impl &s = *impl_;
    const Mat src = image;
    s.ran = false;  // a run that raises leaves no result behind
    // Settings, polarity, scores and model are read at this moment, so changes made later take
    // effect at the next execute. A false return also closes get_inspect_result.
    s.ran = edge::inspect_single(src, *s.set, s.settings, s.polarity, s.score, s.model, "SingleEdgeInspect::execute",
                                 s.outcome);
    return s.ran;
}

// Needs a successful execute first. A null pointer receives a new object of the matching kind,
// while an existing object is filled in place if its type fits. An object created here stays in
// the pointer even if the fill then fails, so the return value is what tells whether it holds a
// result.
bool SingleEdgeInspect::get_inspect_result(std::shared_ptr<SingleEdgeInspectResultBase> &result) const {
    const Impl &s = *impl_;
    if (!s.ran) return false;
    // Taken from the outcome and not from the held set, which may have been exchanged for one of
    // the other kind since the run.
    const bool line = s.outcome.layout.kind == ProfileCaliperSet::kLineSeg;
    if (!result) {
        if (line)
            result = std::make_shared<SingleEdgeInspectResult<Segment2f, RotateRect2f>>();
        else
            result = std::make_shared<SingleEdgeInspectResult<Arc2f, CircularAnnulusSection>>();
    }
    // The template arguments must be the same as in the creation above, or the cast inside
    // fill_single fails even for an object made here.
    return line ? fill_single<Segment2f, RotateRect2f>(s.outcome, *result)
                : fill_single<Arc2f, CircularAnnulusSection>(s.outcome, *result);
}

// ---- DualEdgeInspect ---------------------------------------------------------------

struct DualEdgeInspect::Impl : Held {
    // With these defaults the first edge rises from dark to light and the second falls back, so
    // the pair bounds a bright stripe on a darker ground.
    EdgePolarityType polarity1 = EdgePolarityType::kDarkToLight;
    EdgePolarityType polarity2 = EdgePolarityType::kLightToDark;
    DualEdgeScoreParams score;
    edge::BaseModel model1, model2;
};

ZN_INSPECT_SETTINGS(DualEdgeInspect)

void DualEdgeInspect::set_edge_polarity(EdgePolarityType edge1, EdgePolarityType edge2) {
    impl_->polarity1 = edge1;
    impl_->polarity2 = edge2;
}

EdgePolarityType DualEdgeInspect::get_edge1_polarity() const { return impl_->polarity1; }
EdgePolarityType DualEdgeInspect::get_edge2_polarity() const { return impl_->polarity2; }

// As in the single-edge inspector, the scores are stored without a check.
bool DualEdgeInspect::set_edge_score_param(const DualEdgeScoreParams &params) {
    impl_->score = params;
    return true;
}

DualEdgeScoreParams DualEdgeInspect::get_edge_score_param() { return impl_->score; }

// Both shapes are converted into locals before either member is written. A good segment followed
// by an arc of radius 0 returns false and leaves both stored models unchanged.
bool DualEdgeInspect::set_edge_base_model(const lumenfold::geometry::IGeometry &edge1,
                                          const lumenfold::geometry::IGeometry &edge2) {
    edge::BaseModel m1, m2;
    if (!edge::base_model_of(edge1, m1) || !edge::base_model_of(edge2, m2)) return false;
    impl_->model1 = m1;
    impl_->model2 = m2;
    return true;
}

bool DualEdgeInspect::get_edge_base_model(lumenfold::geometry::IGeometry &edge1, lumenfold::geometry::IGeometry &edge2) {
    // Both shapes are checked before either is written.
    const Impl &s = *impl_;
    // write_base_model tests the type as well, but relying on that alone would let edge1 be
    // overwritten before edge2 is refused.
    if (!s.model1.present || !s.model2.present || edge1.type() != s.model1.type || edge2.type() != s.model2.type)
        return false;
    return edge::write_base_model(s.model1, edge1) && edge::write_base_model(s.model2, edge2);
}

bool DualEdgeInspect::execute(const Mat &image) {
    Impl &s = *impl_;
    const Mat src = image;
    // Cleared before the call because an exception skips the assignment below; without this the
    // flag of an earlier run would still vouch for the outcome.
    s.ran = false;
    // Polarities and models are passed in edge order, and that order must agree with tracks 0 and
    // 1, which fill_dual reads as edge 1 and edge 2.
    s.ran = edge::inspect_dual(src, *s.set, s.settings, s.polarity1, s.polarity2, s.score, s.model1, s.model2,
                               "DualEdgeInspect::execute", s.outcome);
    return s.ran;
}

// Follows the same contract as the single-edge getter: run first, then pass either null or an
// object of the kind that matches the set of that run.
bool DualEdgeInspect::get_inspect_result(std::shared_ptr<DualEdgeInspectResultBase> &result) const {
    const Impl &s = *impl_;
    if (!s.ran) return false;
    const bool line = s.outcome.layout.kind == ProfileCaliperSet::kLineSeg;
    if (!result) {
        if (line)
            result = std::make_shared<DualEdgeInspectResult<Segment2f, RotateRect2f>>();
        else
            result = std::make_shared<DualEdgeInspectResult<Arc2f, CircularAnnulusSection>>();
    }
    // fill_dual casts to exactly this type, so these arguments and those of the creation above
    // have to be changed together.
    return line ? fill_dual<Segment2f, RotateRect2f>(s.outcome, *result)
                : fill_dual<Arc2f, CircularAnnulusSection>(s.outcome, *result);
}

#undef ZN_INSPECT_SETTINGS

}  // namespace zenv
