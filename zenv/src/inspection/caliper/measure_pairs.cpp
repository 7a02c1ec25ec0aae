// Caliper measure pairs (zenv/inspection/measure_pairs.h): consecutive edge
// pairs along one caliper, over the caliper engine.

#include "zenv/inspection/measure_pairs.h"

#include "inspection/caliper/engine.h"

namespace zenv {

// Measures the width of edge pairs along one rotated rectangle and the gaps between successive
// pairs. The setters only store into this struct; execute reads it, takes the image through the
// engine (sample, mask, analyse, find edges), then walks the edges in grid order and joins direct
// neighbours whose polarities match the two settings. No pair is scored or ranked, so the result
// depends on edge order and the contrast threshold alone.
struct CaliperMeasurePairs::Impl {
    EdgePolarityType polarity1 = EdgePolarityType::kDarkToLight;
    EdgePolarityType polarity2 = EdgePolarityType::kLightToDark;
    caliper::GreyLevel contrast{5};
    int half = 4;
    SelectType select = SelectType::kAll;
    lumenfold::geometry::MultiPolygon2f mask;
};

CaliperMeasurePairs::CaliperMeasurePairs() : impl_(std::make_shared<Impl>()) {}

CaliperMeasurePairs::~CaliperMeasurePairs() = default;

// Stored as given; an unknown polarity shows up only when execute returns false.
void CaliperMeasurePairs::set_edge_polarity(EdgePolarityType edge1, EdgePolarityType edge2) {
    impl_->polarity1 = edge1;
    impl_->polarity2 = edge2;
}

EdgePolarityType CaliperMeasurePairs::get_edge1_polarity() const { return impl_->polarity1; }

EdgePolarityType CaliperMeasurePairs::get_edge2_polarity() const { return impl_->polarity2; }

void CaliperMeasurePairs::set_contrast_threshold(double threshold) {
    // A refused threshold becomes 0 rather than keeping the old one. Either way the level now
    // counts as set in the image's own values, so it no longer scales with depth; the untouched
    // default of 5 would read as 1285 on a 16U image.
    impl_->contrast.set(caliper::threshold_ok(threshold) ? threshold : 0.0);
}

double CaliperMeasurePairs::get_contrast_threshold() const { return impl_->contrast.get(); }

bool CaliperMeasurePairs::set_filter_half_size(int half_size) {
    if (!caliper::half_size_ok(half_size)) return false;
    impl_->half = half_size;
    return true;
}

int CaliperMeasurePairs::get_filter_half_size() const { return impl_->half; }

void CaliperMeasurePairs::set_select_type(SelectType type) { impl_->select = type; }

CaliperMeasurePairs::SelectType CaliperMeasurePairs::get_select_type() const { return impl_->select; }

void CaliperMeasurePairs::set_mask_region(const lumenfold::geometry::MultiPolygon2f &mask) { impl_->mask = mask; }

const lumenfold::geometry::MultiPolygon2f &CaliperMeasurePairs::get_mask_region() const { return impl_->mask; }

bool CaliperMeasurePairs::execute(const Mat &image, const lumenfold::geometry::RotateRect2f &rect,
                                  CaliperMeasurePairsResults &results) {
    const Mat src = image;
    caliper::Frame frame;
    // Runs before the results are cleared: when it raises for an oversized rectangle, the caller's
    // results stay as they were, while a plain false leaves them empty.
    const bool framed = caliper::make_frame(rect, frame, "rect", "CaliperMeasurePairs::execute");
    results = CaliperMeasurePairsResults();
    const Impl &s = *impl_;
    const bool select_known =
        s.select == SelectType::kAll || s.select == SelectType::kFirstOnly || s.select == SelectType::kLastOnly;
    // The order matters: frame_meets is reached only with a frame that was filled in and an image
    // of a supported kind.
    if (!framed || !caliper::image_ok(src) || !caliper::frame_meets(frame, src) ||
        !caliper::polarity_known(s.polarity1) || !caliper::polarity_known(s.polarity2) || !select_known)
        return false;
    caliper::Profile p;
    caliper::sample(src, frame, p);
    caliper::apply_mask(s.mask, frame, p);
    if (!caliper::analyse(p, s.half)) return false;
    const std::vector<caliper::Edge> edges = caliper::find_edges(p, s.contrast.in(caliper::depth_units(src)));
    std::vector<std::pair<size_t, size_t>> pairs;
    // Writing the bound as i + 1 < size keeps an empty edge list from underflowing. A match
    // consumes both edges, so no edge serves two pairs; a miss moves on by one. With dark-to-light
    // then light-to-dark wanted and edges LD, DL, LD, DL, index 0 fails, 1 and 2 pair up, and the
    // walk ends at 3.
    for (size_t i = 0; i + 1 < edges.size();) {
        if (caliper::polarity_matches(s.polarity1, edges[i].polarity) &&
            caliper::polarity_matches(s.polarity2, edges[i + 1].polarity)) {
            pairs.emplace_back(i, i + 1);
            i += 2;
        } else {
            ++i;
        }
    }
    if (!pairs.empty() && s.select == SelectType::kFirstOnly) pairs.resize(1);
    // The empty check is needed because end() - 1 does not exist for an empty list.
    if (!pairs.empty() && s.select == SelectType::kLastOnly) pairs.erase(pairs.begin(), pairs.end() - 1);
    double last_end = 0;
    for (size_t k = 0; k < pairs.size(); ++k) {
        const caliper::Edge &a = edges[pairs[k].first], &b = edges[pairs[k].second];
        const double o1 = frame.offset(a.pos), o2 = frame.offset(b.pos);
        // Points lie on the rectangle's long centre line (t = 0), turned back into image
        // coordinates.
        results.edge1_pts.emplace_back(static_cast<float>(frame.x_at(o1, 0)), static_cast<float>(frame.y_at(o1, 0)));
        results.edge1_contrasts.push_back(a.contrast);
        results.edge1_polarities.push_back(a.polarity);
        results.edge2_pts.emplace_back(static_cast<float>(frame.x_at(o2, 0)), static_cast<float>(frame.y_at(o2, 0)));
        results.edge2_contrasts.push_back(b.contrast);
        results.edge2_polarities.push_back(b.polarity);
        results.intral_distances.push_back(o2 - o1);
        // The gap runs from the previous pair's second edge, so there is one gap fewer than pairs.
        // Pairs at offsets (-20, -12) and (3, 10) give widths 8 and 7 and one gap of 15.
        if (k > 0) results.inter_distances.push_back(o1 - last_end);
        last_end = o2;
    }
    // Finding no pair is still a success, with empty results.
    return true;
}

}  // namespace zenv
