// Angles between edges along an arc (zenv/inspection/edge_width.h): every
// edge of the held annular caliper, in the arc's direction.

#include <climits>
#include <cmath>

#include "inspection/caliper/engine.h"
#include "zenv/inspection/edge_width.h"

namespace zenv {

// Direction order is what lets get_width treat the first and last results as the outermost edges
// and adjacent ones as neighbours. The INT_MAX limit keeps the caliper from dropping edges, which
// would turn a distant pair into false neighbours.
AnnularEdgeWidthMeasure::AnnularEdgeWidthMeasure() {
    caliper_.set_max_result_num(INT_MAX);
    caliper_.set_edge_sort_type(kCaliperEdgeSortByDirection);
}

AnnularEdgeWidthMeasure::~AnnularEdgeWidthMeasure() = default;

void AnnularEdgeWidthMeasure::set_edge_polarity(EdgePolarityType polarity) { caliper_.set_edge_polarity(polarity); }

EdgePolarityType AnnularEdgeWidthMeasure::get_edge_polarity() const { return caliper_.get_edge_polarity(); }

void AnnularEdgeWidthMeasure::set_contrast_threshold(double threshold) { caliper_.set_contrast_threshold(threshold); }

double AnnularEdgeWidthMeasure::get_contrast_threshold() const { return caliper_.get_contrast_threshold(); }

bool AnnularEdgeWidthMeasure::set_sensitivity_threshold(double threshold) {
    return caliper_.set_sensitivity_threshold(threshold);
}

double AnnularEdgeWidthMeasure::get_sensitivity_threshold() const { return caliper_.get_sensitivity_threshold(); }

bool AnnularEdgeWidthMeasure::set_filter_half_size(int half_size) { return caliper_.set_filter_half_size(half_size); }

int AnnularEdgeWidthMeasure::get_filter_half_size() const { return caliper_.get_filter_half_size(); }

bool AnnularEdgeWidthMeasure::execute(const Mat &image, const lumenfold::geometry::Arc2f &arc, float width) {
    const lumenfold::geometry::Arc2f a = arc;
    // Cleared before the search, so after a failed run both width getters return false instead of
    // measuring old edges against the new arc. Success does not promise a width: the caliper may
    // return true with fewer than two edges.
    results_.clear();
    const bool ok = caliper_.execute(image, a, width);
    arc_ = a;
    if (ok) results_ = caliper_.get_caliper_results();
    return ok;
}

int AnnularEdgeWidthMeasure::get_edges_num() const { return static_cast<int>(results_.size()); }

namespace {

// The angle swept from edge i to edge j along the arc (their arc lengths over
// the radius), and their polar angles.
void fill(const std::vector<CaliperSingleEdgeResult> &edges, double radius, size_t i, size_t j,
          AnnularEdgeWidthMeasureResult &result) {
    // Offsets are in pixels of arc, so dividing by the radius gives radians: offsets -30 and 20 at
    // radius 100 give 0.5. Subtracting the polar angles would fail where normalized angles wrap
    // past a full turn, as from 6.2 to 0.1.
    const double sweep = radius > 0 ? std::fabs(edges[j].offset - edges[i].offset) / radius : 0.0;
    result.width.radian = static_cast<float>(sweep);
    result.edge_angles.first.radian = edges[i].angle.radian;
    result.edge_angles.second.radian = edges[j].angle.radian;
}

}  // namespace

bool AnnularEdgeWidthMeasure::get_width(DualEdgeType type, AnnularEdgeWidthMeasureResult &result) const {
    const size_t n = results_.size();
    if (n < 2) return false;
    size_t i = 0, j = n - 1;
    switch (type) {
        case kDualEdgeMaxScore: {
            // The two best scores (equal scores by contrast, then the earlier),
            // in arc order.
            auto before = [this](size_t a, size_t b) {
                return caliper::ranks_before(results_[a].score, results_[a].contrast, results_[b].score,
                                             results_[b].contrast);
            };
            size_t b1 = 0, b2 = 1;
            // Seeds the running best pair. With scores 0.5, 0.9, 0.7 this swap gives b1 = 1, b2 =
            // 0; then k = 2 loses to b1 but beats b2, leaving edges 1 and 2.
            if (before(1, 0)) std::swap(b1, b2);
            for (size_t k = 2; k < n; ++k) {
                if (before(k, b1)) {
                    b2 = b1;
                    b1 = k;
                } else if (before(k, b2)) {
                    b2 = k;
                }
            }
            i = std::min(b1, b2);
            j = std::max(b1, b2);
            break;
        }
        // Keeps the initial i = 0 and j = n - 1.
        case kDualEdgeOuter:
            break;
        case kDualEdgeInner: {
            j = 1;
            // Starts from pair (0, 1) and moves only to a strictly smaller gap, so the earliest of
            // equal gaps wins. Offsets 0, 10, 14, 18 give edges 1 and 2.
            for (size_t k = 1; k + 1 < n; ++k)
                if (results_[k + 1].offset - results_[k].offset < results_[j].offset - results_[i].offset) {
                    i = k;
                    j = k + 1;
                }
            break;
        }
        default:
            return false;
    }
    fill(results_, arc_.radius, i, j, result);
    return true;
}

bool AnnularEdgeWidthMeasure::get_specifies_edges_width(int first, int second,
                                                        AnnularEdgeWidthMeasureResult &result) const {
    const long long n = static_cast<long long>(results_.size());
    // Indices follow arc order. Either order is accepted: the width stays positive while the two
    // reported angles follow the arguments, and equal indices give zero width.
    if (first < 0 || second < 0 || first >= n || second >= n) return false;
    fill(results_, arc_.radius, static_cast<size_t>(first), static_cast<size_t>(second), result);
    return true;
}

}  // namespace zenv
