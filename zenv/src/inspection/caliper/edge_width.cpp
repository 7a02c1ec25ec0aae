// Edge widths along the calipers of a profile caliper set
// (zenv/inspection/edge_width.h).

#include <cmath>
#include <limits>

#include "inspection/caliper/choose.h"
#include "inspection/caliper/set_access.h"
#include "zenv/inspection/edge_width.h"

namespace zenv {

// Measures the distance between two edges for the calipers of a set and notes the largest and
// smallest width. Setters store into Impl; execute finds the edges of the whole row, chooses two
// by one of two routes, and appends to the point and width lists in step. The diameter types join
// edges on opposite calipers of a circle arc, while the other types pair two edges of the same
// caliper. An entry may be empty, and the two ids count widths rather than entries, with -1 for
// none. This reset precedes each measurement, so get_measure_result reflects the last run.
void EdgeWidthMeasureResult::clear() {
    edges_points.clear();
    edges_width.clear();
    max_width_id = -1;
    min_width_id = -1;
}

struct EdgeWidthMeasure::Impl {
    std::shared_ptr<ProfileCaliperSet> set;
    DualEdgeType type = kDualEdgeMaxScore;
    FindDirectionType direction = kFindDirectionLeftToRight;
    EdgePolarityType polarity1 = EdgePolarityType::kDarkToLight;
    EdgePolarityType polarity2 = EdgePolarityType::kLightToDark;
    caliper::GreyLevel contrast{5};
    double sensitivity = 0;
    int half = 4;
    // The strongest pair by default.
    DualEdgeScoreParams score{SingleEdgeScoreParams(false, true, 20)};
    double min_width = 0;
    // Infinity means no upper limit, as every finite width compares below it.
    double max_width = std::numeric_limits<double>::infinity();
    EdgeWidthMeasureResult result;
};

EdgeWidthMeasure::EdgeWidthMeasure(const ProfileCaliperSet &caliper_set) : impl_(std::make_shared<Impl>()) {
    impl_->set = caliper::SetAccess::copy(caliper_set);
    // Puts both ids at -1, so a result read before the first execute reports no width.
    impl_->result.clear();
}

// Stored unchecked; execute returns false for a type it does not know.
void EdgeWidthMeasure::set_dual_edge_type(DualEdgeType type) { impl_->type = type; }

DualEdgeType EdgeWidthMeasure::get_dual_edge_type() const { return impl_->type; }

bool EdgeWidthMeasure::set_profile_caliperset(const ProfileCaliperSet &caliper_set) {
    impl_->set = caliper::SetAccess::copy(caliper_set);
    return true;
}

bool EdgeWidthMeasure::get_profile_caliperset(ProfileCaliperSet &caliper_set) const {
    return caliper::SetAccess::assign(caliper_set, *impl_->set);
}

bool EdgeWidthMeasure::set_find_direction(FindDirectionType direction) {
    if (!caliper::find_direction_known(direction)) return false;
    impl_->direction = direction;
    return true;
}

FindDirectionType EdgeWidthMeasure::get_find_direction() const { return impl_->direction; }

void EdgeWidthMeasure::set_edge_polarity(EdgePolarityType edge1, EdgePolarityType edge2) {
    impl_->polarity1 = edge1;
    impl_->polarity2 = edge2;
}

EdgePolarityType EdgeWidthMeasure::get_edge1_polarity() const { return impl_->polarity1; }

EdgePolarityType EdgeWidthMeasure::get_edge2_polarity() const { return impl_->polarity2; }

bool EdgeWidthMeasure::set_contrast_threshold(double threshold) {
    if (!caliper::threshold_ok(threshold)) return false;
    impl_->contrast.set(threshold);
    return true;
}

double EdgeWidthMeasure::get_contrast_threshold() const { return impl_->contrast.get(); }

bool EdgeWidthMeasure::set_sensitivity_threshold(double threshold) {
    // The range is a percentage of the strongest derivative in the profile, as find_edges computes
    // it. NaN fails the comparison and is refused.
    if (!(threshold >= 0 && threshold <= 100)) return false;
    impl_->sensitivity = threshold;
    return true;
}

double EdgeWidthMeasure::get_sensitivity_threshold() const { return impl_->sensitivity; }

bool EdgeWidthMeasure::set_filter_half_size(int half_size) {
    if (!caliper::half_size_ok(half_size)) return false;
    impl_->half = half_size;
    return true;
}

int EdgeWidthMeasure::get_filter_half_size() const { return impl_->half; }

bool EdgeWidthMeasure::set_edge_score_param(const DualEdgeScoreParams &params) {
    impl_->score = params;
    return true;
}

DualEdgeScoreParams EdgeWidthMeasure::get_edge_score_param() const { return impl_->score; }

bool EdgeWidthMeasure::set_edge_width_range(double min_width, double max_width) {
    // An infinite maximum is allowed and an infinite minimum is not. Equal limits pass, and NaN in
    // either argument fails.
    if (!(min_width >= 0) || !(max_width >= min_width) || !std::isfinite(min_width)) return false;
    impl_->min_width = min_width;
    impl_->max_width = max_width;
    return true;
}

void EdgeWidthMeasure::get_edge_width_range(double &min_width, double &max_width) const {
    min_width = impl_->min_width;
    max_width = impl_->max_width;
}

namespace {

EdgeWidth width_of(const caliper::RowEdge &a, const caliper::RowEdge &b) {
    EdgeWidth w;
    w.width_seg.first = lumenfold::geometry::Point2f(static_cast<float>(a.x), static_cast<float>(a.y));
    w.width_seg.second = lumenfold::geometry::Point2f(static_cast<float>(b.x), static_cast<float>(b.y));
    // Taken from the double coordinates, so it can differ slightly from the distance between the
    // stored float points.
    w.width = std::hypot(b.x - a.x, b.y - a.y);
    return w;
}

lumenfold::geometry::MultiPoint2f points_of(const caliper::RowEdge &a, const caliper::RowEdge &b) {
    lumenfold::geometry::MultiPoint2f pts;
    pts.push_back(lumenfold::geometry::Point2f(static_cast<float>(a.x), static_cast<float>(a.y)));
    pts.push_back(lumenfold::geometry::Point2f(static_cast<float>(b.x), static_cast<float>(b.y)));
    return pts;
}

// The caliper of a circle set opposite caliper k (its angle half a turn on),
// or -1: the caliper whose angle lies within half a pitch of it.
int opposite(const caliper::Row &row, int k) {
    // The row keeps four values per caliper, and the last two serve here as its direction.
    const double *a = &row.axis[static_cast<size_t>(4 * k)];
    int best = -1;
    // Starting from 0 admits only calipers more than a quarter turn away, so a short arc can yield
    // -1.
    double best_dot = 0;
    for (int j = 0; j < row.count; ++j) {
        if (j == k) continue;
        const double *b = &row.axis[static_cast<size_t>(4 * j)];
        // The more nearly opposite the directions, the more negative the product. With four
        // calipers at 0, 90, 180 and 270 degrees, caliper 0 sees about 0, -1 and 0 and gets
        // caliper 2.
        const double dot = a[2] * b[2] + a[3] * b[3];
        if (dot < best_dot) {
            best_dot = dot;
            best = j;
        }
    }
    return best;
}

}  // namespace

bool EdgeWidthMeasure::execute(const Mat &image) {
    Impl &s = *impl_;
    const Mat src = image;
    const caliper::Row row = caliper::SetAccess::row(*s.set, "caliper set", "EdgeWidthMeasure::execute");
    // Reset before the checks, so a failed run leaves an empty result rather than the previous
    // one.
    s.result.clear();
    const bool diameter = s.type == kDualEdgeOuterDiameter || s.type == kDualEdgeInnerDiameter;
    const bool known = s.type == kDualEdgeMaxScore || s.type == kDualEdgeOuter || s.type == kDualEdgeInner || diameter;
    if (!known || !caliper::polarity_known(s.polarity1) || !caliper::polarity_known(s.polarity2) ||
        !caliper::find_direction_known(s.direction) || row.count == 0 || !caliper::image_ok(src))
        return false;
    // Opposite calipers are looked for only on a circle arc, where the calipers lie along its
    // radii.
    if (diameter && s.set->get_type() != ProfileCaliperSet::kCircleArc) return false;
    caliper::RowEdges found;
    if (!caliper::row_edges(src, row, lumenfold::geometry::MultiPolygon2f(), s.half, s.contrast, found)) return false;
    EdgeWidthMeasureResult &out = s.result;
    const SingleEdgeScoreParams single = s.score.get_single_edge_score_param();
    if (diameter) {
        // Along each caliper outward: the outermost (innermost) counting edge
        // of polarity 1 on a caliper, of polarity 2 on the one opposite.
        const bool outer = s.type == kDualEdgeOuterDiameter;
        // The walk direction is fixed here, so the find direction setting has no effect on
        // diameters. Of the score parameters only the threshold is used; the strongest and first
        // flags play no part.
        auto pick = [&](int k, EdgePolarityType want, caliper::RowEdge &e) {
            const std::vector<caliper::WalkEdge> edges = caliper::counting(
                caliper::walk(found.edges[static_cast<size_t>(k)], kFindDirectionLeftToRight), want, s.sensitivity,
                single.get_score_threshold());
            if (edges.empty()) return false;
            // In the outward walk the last edge is the outermost and the first the innermost.
            e = outer ? edges.back().edge : edges.front().edge;
            return true;
        };
        for (int k = 0; k < row.count; ++k) {
            const int j = opposite(row, k);
            // Skips calipers without an opposite as well as pairs already met from the other side.
            // With eight calipers evenly spread over a full circle, 0 to 3 pair with 4 to 7, and 4
            // to 7 are skipped, which leaves four entries.
            if (j <= k) continue;
            caliper::RowEdge a, b;
            EdgeWidthSet set;
            lumenfold::geometry::MultiPoint2f pts;
            // Polarity 1 applies to the lower-numbered caliper. If either side has no counting
            // edge, the entry stays empty.
            if (pick(k, s.polarity1, a) && pick(j, s.polarity2, b)) {
                const EdgeWidth w = width_of(a, b);
                // The width range is applied here because counting knows nothing of widths; on the
                // other route edge_pairs applies it.
                if (w.width >= s.min_width && w.width <= s.max_width) {
                    set.push_back(w);
                    pts = points_of(a, b);
                }
            }
            // Pushed even when empty, so that the same index means the same caliper pair in both
            // lists.
            out.edges_points.push_back(pts);
            out.edges_width.push_back(set);
        }
    } else {
        // For the outer and inner types the strongest and first flags are not consulted, and score
        // decides only between equal widths. The remaining type follows the flags.
        const caliper::PairRule rule = s.type == kDualEdgeOuter   ? caliper::PairRule::kWidest
                                       : s.type == kDualEdgeInner ? caliper::PairRule::kNarrowest
                                                                  : caliper::PairRule::kParams;
        for (int k = 0; k < row.count; ++k) {
            // The walk direction decides which edge of a pair comes first, and so which one must
            // have polarity 1.
            const std::vector<caliper::PairPick> pairs =
                caliper::edge_pairs(caliper::walk(found.edges[static_cast<size_t>(k)], s.direction), s.polarity1,
                                    s.polarity2, s.sensitivity, s.score, s.min_width, s.max_width);
            caliper::PairPick p;
            EdgeWidthSet set;
            lumenfold::geometry::MultiPoint2f pts;
            // p is read only when a pair was chosen, since choose_pair leaves it untouched
            // otherwise.
            if (caliper::choose_pair(pairs, rule, single, p)) {
                set.push_back(width_of(p.first.edge, p.second.edge));
                pts = points_of(p.first.edge, p.second.edge);
            }
            // One entry per caliper, empty if no pair qualified, keeps the list index equal to the
            // caliper number.
            out.edges_points.push_back(pts);
            out.edges_width.push_back(set);
        }
    }
    // Counts widths across all entries. Entries holding 1, 0 and 1 widths give ids 0 and 1, so the
    // third entry's width has id 1.
    int id = 0;
    double hi = -1, lo = 0;
    for (const EdgeWidthSet &set : out.edges_width)
        for (const EdgeWidth &w : set) {
            // A negative id means no width yet, so the starting values of hi and lo are never
            // compared. The strict comparison gives equal widths the lowest id.
            if (out.max_width_id < 0 || w.width > hi) {
                hi = w.width;
                out.max_width_id = id;
            }
            if (out.min_width_id < 0 || w.width < lo) {
                lo = w.width;
                out.min_width_id = id;
            }
            ++id;
        }
    // Succeeds even when no caliper gave a width; both ids are then still -1.
    return true;
}

bool EdgeWidthMeasure::get_measure_result(EdgeWidthMeasureResult &result) const {
    result = impl_->result;
    return true;
}

}  // namespace zenv
