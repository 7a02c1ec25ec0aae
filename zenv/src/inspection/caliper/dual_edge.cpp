// The dual-edge caliper (zenv/inspection/caliper.h), over the caliper
// engine's dual-edge rule.

#include <cmath>

#include "inspection/caliper/engine.h"
#include "zenv/inspection/caliper.h"

namespace zenv {

// Finds pairs of edges along one rotated rectangle and reports each pair's score, centre, width
// and end points. The setters store into the shared Impl, and execute reads those settings,
// samples the rectangle, applies the mask, builds the profile and turns the pairs from dual_pairs
// into results in image coordinates. Those steps must run in that order, since each one works on
// the profile left by the one before. The result getters read what the last execute left, and a
// failed execute leaves no results and empty images.
struct CaliperDualEdge::Impl {
    caliper::DualSettings settings;
    CaliperDualEdgeResultSet results;
    Mat project;
    Mat contrast;
};

CaliperDualEdge::CaliperDualEdge() : impl_(std::make_shared<Impl>()) {}

CaliperDualEdge::~CaliperDualEdge() = default;

// Values are stored unchecked; execute refuses to run when either polarity is unknown.
void CaliperDualEdge::set_edge_polarity(EdgePolarityType edge1, EdgePolarityType edge2) {
    impl_->settings.polarity1 = edge1;
    impl_->settings.polarity2 = edge2;
}

EdgePolarityType CaliperDualEdge::get_edge1_polarity() const { return impl_->settings.polarity1; }

EdgePolarityType CaliperDualEdge::get_edge2_polarity() const { return impl_->settings.polarity2; }

bool CaliperDualEdge::set_edge_pair_width(double width) {
    // Rejects NaN, infinity, zero and negative widths, and the earlier width then stays in force.
    if (!(std::isfinite(width) && width > 0)) return false;
    impl_->settings.width = width;
    return true;
}

double CaliperDualEdge::get_edge_pair_width() const { return impl_->settings.width; }

bool CaliperDualEdge::set_contrast_threshold(double threshold) {
    if (!caliper::threshold_ok(threshold)) return false;
    impl_->settings.contrast.set(threshold);
    return true;
}

double CaliperDualEdge::get_contrast_threshold() const { return impl_->settings.contrast.get(); }

bool CaliperDualEdge::set_filter_half_size(int half_size) {
    if (!caliper::half_size_ok(half_size)) return false;
    impl_->settings.half = half_size;
    return true;
}

int CaliperDualEdge::get_filter_half_size() const { return impl_->settings.half; }

bool CaliperDualEdge::set_max_result_num(int num) {
    if (num < 1) return false;
    impl_->settings.max_num = num;
    return true;
}

int CaliperDualEdge::get_max_result_num() const { return impl_->settings.max_num; }

// Expands to four members for one ramp: switch, query, setter and getter. The setter relies on
// Ramp::set, which leaves the ramp as it was when the limits are invalid and does not alter the
// enabled flag.
#define ZN_DUAL_SCORE_MEMBERS(name, index)                                                                    \
    void CaliperDualEdge::enable_function_##name(bool enable) { impl_->settings.ramps[caliper::index].enabled = enable; } \
    bool CaliperDualEdge::is_function_##name##_enabled() { return impl_->settings.ramps[caliper::index].enabled; } \
    bool CaliperDualEdge::set_function_##name(double x0, double y0, double x1, double y1, double weight) {   \
        return impl_->settings.ramps[caliper::index].set(x0, y0, x1, y1, weight);                           \
    }                                                                                                        \
    void CaliperDualEdge::get_function_##name(double &x0, double &y0, double &x1, double &y1, double &weight) \
        const {                                                                                              \
        impl_->settings.ramps[caliper::index].get(x0, y0, x1, y1, weight);                                  \
    }
ZN_CALIPER_DUAL_SCORES(ZN_DUAL_SCORE_MEMBERS)
#undef ZN_DUAL_SCORE_MEMBERS

void CaliperDualEdge::enable_function_width_diff_norm(bool enable) {
    // The switch is held on the Below ramp, and the query reads it back from there; the Above
    // ramp's own flag is not touched here.
    impl_->settings.ramps[caliper::kDualWidthDiffNormBelow].enabled = enable;
}

bool CaliperDualEdge::is_function_width_diff_norm_enabled() {
    return impl_->settings.ramps[caliper::kDualWidthDiffNormBelow].enabled;
}

bool CaliperDualEdge::set_function_width_diff_norm(double x0, double y0, double x1, double y1, double weight,
                                                   double x2, double y2, double x3, double y3, double weight2) {
    // Both ramps are checked before either is written, so a bad second half cannot leave the first
    // half changed. The results of the two set calls can then be ignored, as set repeats the same
    // check.
    if (!caliper::Ramp::valid(x0, y0, x1, y1, weight) || !caliper::Ramp::valid(x2, y2, x3, y3, weight2))
        return false;
    impl_->settings.ramps[caliper::kDualWidthDiffNormBelow].set(x0, y0, x1, y1, weight);
    impl_->settings.ramps[caliper::kDualWidthDiffNormAbove].set(x2, y2, x3, y3, weight2);
    return true;
}

void CaliperDualEdge::get_function_width_diff_norm(double &x0, double &y0, double &x1, double &y1, double &weight,
                                                   double &x2, double &y2, double &x3, double &y3,
                                                   double &weight2) const {
    impl_->settings.ramps[caliper::kDualWidthDiffNormBelow].get(x0, y0, x1, y1, weight);
    impl_->settings.ramps[caliper::kDualWidthDiffNormAbove].get(x2, y2, x3, y3, weight2);
}

void CaliperDualEdge::enable_function_straddle(bool enable) { impl_->settings.straddle = enable; }

bool CaliperDualEdge::is_function_straddle_enabled() { return impl_->settings.straddle; }

// The mask is in image coordinates, as apply_mask converts it to the grid of each rectangle. It
// stays in force for later runs until replaced.
void CaliperDualEdge::set_mask_region(const lumenfold::geometry::MultiPolygon2f &mask) { mask_ = mask; }

const lumenfold::geometry::MultiPolygon2f &CaliperDualEdge::get_mask_region() const { return mask_; }

bool CaliperDualEdge::execute(const Mat &image, const lumenfold::geometry::RotateRect2f &rect) {
    // The caller may pass the Mat that get_project_image returns, which is reset below, so src is
    // taken first.
    const Mat src = image;
    caliper::Frame frame;
    const bool framed = caliper::make_frame(rect, frame, "rect", "CaliperDualEdge::execute");
    // Clearing before the remaining checks keeps a failed run from showing the results of an
    // earlier one.
    impl_->results.clear();
    impl_->project = Mat();
    impl_->contrast = Mat();
    if (!framed) return false;
    const caliper::DualSettings &s = impl_->settings;
    // The polarities are tested here because set_edge_polarity takes any value.
    if (!caliper::image_ok(src) || !caliper::frame_meets(frame, src) || !caliper::polarity_known(s.polarity1) ||
        !caliper::polarity_known(s.polarity2))
        return false;
    caliper::Profile p;
    caliper::sample(src, frame, p);
    caliper::apply_mask(mask_, frame, p);
    // Fails when the mask covers every sample, since no profile can be formed.
    if (!caliper::analyse(p, s.half)) return false;
    // Finding no pair is not a failure: the loop adds nothing, and execute still returns true.
    for (const caliper::Pair &q : caliper::dual_pairs(p, frame, s, caliper::depth_units(src))) {
        CaliperDualEdgeResult r;
        // Positions count samples along the grid, while offsets are measured from the rectangle's
        // centre. Offsets -4 and 6 give a centre offset of 1 and a width of 10.
        const double o1 = frame.offset(q.first.pos), o2 = frame.offset(q.second.pos), oc = (o1 + o2) / 2;
        r.score = q.score;
        // The 0 for the cross direction puts the reported points on the rectangle's centre line.
        r.center_point.x = static_cast<float>(frame.x_at(oc, 0));
        r.center_point.y = static_cast<float>(frame.y_at(oc, 0));
        r.center_offset = oc;
        r.two_edge_width = o2 - o1;
        r.edge1_point.x = static_cast<float>(frame.x_at(o1, 0));
        r.edge1_point.y = static_cast<float>(frame.y_at(o1, 0));
        r.edge1_point_offset = o1;
        r.edge1_point_contrast = q.first.contrast;
        r.edge2_point.x = static_cast<float>(frame.x_at(o2, 0));
        r.edge2_point.y = static_cast<float>(frame.y_at(o2, 0));
        r.edge2_point_offset = o2;
        r.edge2_point_contrast = q.second.contrast;
        impl_->results.push_back(r);
    }
    // Both images are filled even when no pair was found, so the profile can still be inspected.
    caliper::profile_images(p, impl_->project, impl_->contrast);
    return true;
}

int CaliperDualEdge::get_result_num() const { return static_cast<int>(impl_->results.size()); }

bool CaliperDualEdge::get_caliper_result(unsigned int index, CaliperDualEdgeResult &result) const {
    // The index is unsigned, so a negative number passed by a caller turns into a large one and is
    // refused here.
    if (index >= impl_->results.size()) return false;
    result = impl_->results[index];
    return true;
}

const Mat &CaliperDualEdge::get_project_image() const { return impl_->project; }

const Mat &CaliperDualEdge::get_contrast_image() const { return impl_->contrast; }

// Drops the results only; the projection and contrast images remain until the next execute.
void CaliperDualEdge::clear_result() { impl_->results.clear(); }

}  // namespace zenv
