// The single-edge caliper and the records of the calipers
// (zenv/inspection/caliper.h), over the caliper engine.

#include <algorithm>
#include <cmath>

#include "inspection/caliper/single_impl.h"

namespace zenv {

// Sets the starting values of the caliper result records and runs a caliper that finds single
// edges inside a rotated rectangle. Setters store into the settings held by impl_, and those that
// validate return false and keep the old value. execute() drops the previous output, samples the
// rectangle, applies the mask, analyses the profile and turns the edges found into result records
// and two images. The result getters read what the latest execute() left, until clear_result() or
// another run.
CaliperSingleEdgeResult::CaliperSingleEdgeResult()
    : score(0),
      edge_point(0.0f, 0.0f),
      offset(0),
      contrast(0),
      angle(0.0f),
      sensitivity(0),
      polarity(EdgePolarityType::kDarkToLight) {}

CaliperDualEdgeResult::CaliperDualEdgeResult()
    : score(0),
      center_point(0.0f, 0.0f),
      center_offset(0),
      two_edge_width(0),
      edge1_point(0.0f, 0.0f),
      edge1_point_offset(0),
      edge1_point_contrast(0),
      edge2_point(0.0f, 0.0f),
      edge2_point_offset(0),
      edge2_point_contrast(0) {}

CaliperSingleEdge::CaliperSingleEdge() : impl_(std::make_shared<Impl>()), runs_(0) {}

CaliperSingleEdge::~CaliperSingleEdge() = default;

// Stored without a check; execute() returns false for a polarity it does not know.
void CaliperSingleEdge::set_edge_polarity(EdgePolarityType polarity) { impl_->settings.polarity = polarity; }

EdgePolarityType CaliperSingleEdge::get_edge_polarity() const { return impl_->settings.polarity; }

bool CaliperSingleEdge::set_sensitivity_threshold(double threshold) {
    // Sensitivity is a percentage of the strongest contrast, hence the upper limit of 100, which
    // the contrast threshold below does not have.
    if (!caliper::threshold_ok(threshold) || threshold > 100) return false;
    impl_->settings.sensitivity = threshold;
    return true;
}

double CaliperSingleEdge::get_sensitivity_threshold() const { return impl_->settings.sensitivity; }

bool CaliperSingleEdge::set_contrast_threshold(double threshold) {
    if (!caliper::threshold_ok(threshold)) return false;
    impl_->settings.contrast.set(threshold);
    return true;
}

double CaliperSingleEdge::get_contrast_threshold() const { return impl_->settings.contrast.get(); }

bool CaliperSingleEdge::set_filter_half_size(int half_size) {
    if (!caliper::half_size_ok(half_size)) return false;
    impl_->settings.half = half_size;
    return true;
}

int CaliperSingleEdge::get_filter_half_size() const { return impl_->settings.half; }

bool CaliperSingleEdge::set_max_result_num(int num) {
    // Zero and negative limits are refused, and the limit already set stays in force.
    if (num < 1) return false;
    impl_->settings.max_num = num;
    return true;
}

int CaliperSingleEdge::get_max_result_num() const { return impl_->settings.max_num; }

// Any value is stored; execute() fails unless it is best score, first edge or last edge.
void CaliperSingleEdge::set_edge_order(EdgeOrderType order) { impl_->settings.order = order; }

EdgeOrderType CaliperSingleEdge::get_edge_order() const { return impl_->settings.order; }

// Defines four members for one score: name is pasted into the member names and index picks the
// ramp in the settings. Switching a score goes through its enabled flag alone, so the ramp's
// points and weight are not touched by it.
#define ZN_SINGLE_SCORE_MEMBERS(name, index)                                                                  \
    void CaliperSingleEdge::enable_function_##name(bool enable) {                                            \
        impl_->settings.ramps[caliper::index].enabled = enable;                                             \
    }                                                                                                        \
    bool CaliperSingleEdge::is_function_##name##_enabled() { return impl_->settings.ramps[caliper::index].enabled; } \
    bool CaliperSingleEdge::set_function_##name(double x0, double y0, double x1, double y1, double weight) { \
        return impl_->settings.ramps[caliper::index].set(x0, y0, x1, y1, weight);                           \
    }                                                                                                        \
    void CaliperSingleEdge::get_function_##name(double &x0, double &y0, double &x1, double &y1, double &weight) \
        const {                                                                                              \
        impl_->settings.ramps[caliper::index].get(x0, y0, x1, y1, weight);                                  \
    }
// Expands the macro for the scores in the list, so the members follow that list and are not
// written out by hand.
ZN_CALIPER_SINGLE_SCORES(ZN_SINGLE_SCORE_MEMBERS)
#undef ZN_SINGLE_SCORE_MEMBERS

void CaliperSingleEdge::set_mask_region(const lumenfold::geometry::MultiPolygon2f &mask) { mask_ = mask; }

const lumenfold::geometry::MultiPolygon2f &CaliperSingleEdge::get_mask_region() const { return mask_; }

bool CaliperSingleEdge::execute(const Mat &image, const lumenfold::geometry::RotateRect2f &rect) {
    // The image may be this caliper's own projection image: its header is
    // copied (sharing the pixels) before the run replaces the images.
    const Mat src = image;
    caliper::Frame frame;
    // Comes before anything is cleared: should it throw, the earlier results, images and run count
    // are still intact.
    const bool framed = caliper::make_frame(rect, frame, "rect", "CaliperSingleEdge::execute");
    // Output is cleared before the checks that return false, so a failed run cannot leave results
    // from an earlier image.
    results_.clear();
    impl_->project = Mat();
    impl_->contrast = Mat();
    // Counts failed runs too, since it precedes the returns below.
    ++runs_;
    if (!framed) return false;
    const caliper::SingleSettings &s = impl_->settings;
    const bool order_known = s.order == EdgeOrderType::kBestScore || s.order == EdgeOrderType::kFirstEdge ||
                             s.order == EdgeOrderType::kLastEdge;
    // Polarity and order are tested here because their setters accept any value.
    if (!caliper::image_ok(src) || !caliper::frame_meets(frame, src) || !caliper::polarity_known(s.polarity) ||
        !order_known)
        return false;
    caliper::Profile p;
    caliper::sample(src, frame, p);
    // The mask has to be applied between sampling and analysis, as analyse() works on the profile
    // with its masked samples.
    caliper::apply_mask(mask_, frame, p);
    // Fails for instance when the mask covers the whole rectangle; results and images then stay
    // empty.
    if (!caliper::analyse(p, s.half)) return false;
    // Finding no edge is not a failure: the loop adds nothing and the run still returns true with
    // zero results.
    for (const caliper::Edge &e : caliper::single_edges(p, frame, s, caliper::depth_units(src))) {
        CaliperSingleEdgeResult r;
        const double offset = frame.offset(e.pos);
        r.score = e.score;
        // The point is taken on the rectangle's axis, at across position 0, and narrowed to float,
        // while the offset keeps double precision.
        r.edge_point.x = static_cast<float>(frame.x_at(offset, 0));
        r.edge_point.y = static_cast<float>(frame.y_at(offset, 0));
        r.offset = offset;
        r.contrast = e.contrast;
        r.angle.radian = static_cast<float>(caliper::gradient_angle(p, frame, e));
        r.sensitivity = e.sensitivity;
        r.polarity = e.polarity;
        results_.push_back(r);
    }
    // Reached only by successful runs, so both images are filled together or not at all.
    caliper::profile_images(p, impl_->project, impl_->contrast);
    return true;
}

int CaliperSingleEdge::get_result_num() const { return static_cast<int>(results_.size()); }

bool CaliperSingleEdge::get_caliper_result(unsigned int index, CaliperSingleEdgeResult &result) const {
    // On a bad index the caller's result is left untouched.
    if (index >= results_.size()) return false;
    result = results_[index];
    return true;
}

// Returns a reference into the caliper, so its content changes with the next execute(); copy the
// Mat to keep hold of this run's image.
const Mat &CaliperSingleEdge::get_project_image() const { return impl_->project; }

const Mat &CaliperSingleEdge::get_contrast_image() const { return impl_->contrast; }

// Clears the records only; the two images, the settings and the run count remain.
void CaliperSingleEdge::clear_result() { results_.clear(); }

}  // namespace zenv
