// TemplateMatchResult and TemplateMatchResultSet: what a search found.

#include <cmath>
#include <stdexcept>

#include "inspection/matching/model_data.h"
#include "inspection/matching/pyramid.h"
#include "zenv/core/base_defs.h"

namespace zenv {

using matching::MatchData;
using matching::ResultSetData;

namespace matching {

// Fills m as a row-major 2x3 affine matrix from model to image coordinates: scale along each model
// axis, then rotate by angle in radians, then shift by (x, y). With angle 0, scale 2, scale_x 1,
// scale_y 1.5 and shift (10, 20), model point (1, 1) lands on (12, 23).
void MatchData::transform(double m[6]) const {
    const double c = std::cos(angle), s = std::sin(angle);
    const double ax = scale * scale_x, ay = scale * scale_y;
    m[0] = c * ax, m[1] = -s * ay, m[2] = x;
    m[3] = s * ax, m[4] = c * ay, m[5] = y;
}

}  // namespace matching

// Allocates a MatchData at once because the getters dereference impl_ without checking it.
TemplateMatchResult::TemplateMatchResult() : impl_(std::make_shared<MatchData>()) {}
TemplateMatchResult::~TemplateMatchResult() = default;

double TemplateMatchResult::get_size_x() const { return impl_->scale * impl_->scale_x; }
double TemplateMatchResult::get_size_y() const { return impl_->scale * impl_->scale_y; }
// Narrows the stored radians to float; get_transform() works from the double and keeps the full
// precision.
lumenfold::geometry::Radian TemplateMatchResult::get_rotation() const {
    return lumenfold::geometry::Radian(static_cast<float>(impl_->angle));
}
// The common scale cancels out, so only the per-axis factors matter: scale_x 2 and scale_y 3 give
// 1.5.
double TemplateMatchResult::get_aspect() const { return impl_->scale_y / impl_->scale_x; }
// Constant because transform() combines only rotation, axis scaling and translation.
double TemplateMatchResult::get_shear_angle() const { return 0.0; }
double TemplateMatchResult::get_score() const { return impl_->score; }
double TemplateMatchResult::get_contrast() const { return impl_->contrast; }
double TemplateMatchResult::get_weighted_score() const { return impl_->weighted_score; }
double TemplateMatchResult::get_eval() const { return impl_->eval; }
double TemplateMatchResult::get_clutter() const { return impl_->clutter; }
double TemplateMatchResult::get_coverage() const { return impl_->coverage; }
double TemplateMatchResult::get_fit_error() const { return impl_->fit_error; }
bool TemplateMatchResult::accepted() const { return impl_->accepted; }
bool TemplateMatchResult::is_fine_stage() const { return impl_->fine_stage; }
int TemplateMatchResult::get_model_index() const { return impl_->model_index; }
int TemplateMatchResult::get_dof_index() const { return impl_->dof_index; }

// Returns the upright box around the transformed model rectangle, so it grows and shrinks with
// rotation. A rect of (0, 0) to (4, 2) turned a quarter turn at unit scale and zero shift gives
// origin (-2, 0), width 2, height 4.
lumenfold::geometry::Rect2f TemplateMatchResult::match_rect() const {
    double m[6];
    impl_->transform(m);
    const double* r = impl_->rect;
    // Starting inverted lets the first corner replace both bounds. fmin and fmax also skip a NaN
    // operand.
    double x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
    for (int i = 0; i < 4; ++i) {
        // Bit 0 of i picks the left or right edge and bit 1 the top or bottom, so rect holds two
        // opposite corners, not a corner and a size.
        const double u = r[(i & 1) ? 2 : 0], v = r[(i & 2) ? 3 : 1];
        const double x = m[0] * u + m[1] * v + m[2], y = m[3] * u + m[4] * v + m[5];
        x0 = std::fmin(x0, x), x1 = std::fmax(x1, x), y0 = std::fmin(y0, y), y1 = std::fmax(y1, y);
    }
    // Bounds still inverted here mean no corner gave a usable x, as with a NaN pose; the result is
    // then an empty rectangle at the origin.
    if (!(x1 >= x0)) x0 = x1 = y0 = y1 = 0;
    return lumenfold::geometry::Rect2f(lumenfold::geometry::Point2f(static_cast<float>(x0), static_cast<float>(y0)),
                                       static_cast<float>(x1 - x0), static_cast<float>(y1 - y0));
}

Mat TemplateMatchResult::match_region() const { return impl_->region_mask; }

Mat TemplateMatchResult::get_transform() const {
    double t[6];
    impl_->transform(t);
    Mat m(2, 3, ZN_64FC1);
    // i / 3 is the row and i % 3 the column, so t[5], the y shift, goes to row 1, column 2.
    for (int i = 0; i < 6; ++i) matching::row<double>(m, i / 3)[i % 3] = t[i];
    return m;
}

// Model point (0, 0) maps to exactly the translation, so no matrix is needed.
lumenfold::geometry::Point2f TemplateMatchResult::get_auxiliary_model_origin1() const {
    return lumenfold::geometry::Point2f(static_cast<float>(impl_->x), static_cast<float>(impl_->y));
}

// Maps the centre of the model rectangle. An affine map keeps midpoints, so this is also the
// centre of match_rect(), up to rounding.
lumenfold::geometry::Point2f TemplateMatchResult::get_auxiliary_model_origin2() const {
    double m[6];
    impl_->transform(m);
    const double u = 0.5 * (impl_->rect[0] + impl_->rect[2]), v = 0.5 * (impl_->rect[1] + impl_->rect[3]);
    return lumenfold::geometry::Point2f(static_cast<float>(m[0] * u + m[1] * v + m[2]),
                                        static_cast<float>(m[3] * u + m[4] * v + m[5]));
}

// Moves model features onto the match: positions go through the full transform, while angles take
// only the rotation and ignore unequal axis scales.
PointFeatArraySet TemplateMatchResult::get_feature(const PointFeatArraySet& features) const {
    PointFeatArraySet out = features;
    double m[6];
    impl_->transform(m);
    // Feature angles are in degrees but the match angle is in radians.
    const double turn = impl_->angle * 180.0 / 3.14159265358979323846;
    for (auto& chain : out.point_features)
        for (PointFeat& p : chain) {
            // Both old coordinates are saved first, since the new y still needs the old x after
            // p.pt.x is overwritten.
            const double x = p.pt.x, y = p.pt.y;
            p.pt.x = static_cast<float>(m[0] * x + m[1] * y + m[2]);
            p.pt.y = static_cast<float>(m[3] * x + m[4] * y + m[5]);
            // fmod keeps the sign of its first argument, hence the correction below: 350 + 20
            // wraps to 10, while 10 - 30 gives -20 and becomes 340.
            double a = std::fmod(p.angle + turn, 360.0);
            if (a < 0) a += 360.0;
            p.angle = a;
        }
    return out;
}

TemplateMatchResultSet::TemplateMatchResultSet() : impl_(std::make_shared<ResultSetData>()) {}
TemplateMatchResultSet::~TemplateMatchResultSet() = default;

// Takes the same mutex as the readers, so none of them sees a half-cleared list.
void TemplateMatchResultSet::reset() {
    std::lock_guard<std::mutex> hold(impl_->lock);
    impl_->results.clear();
}

// The count is only a snapshot: a reset() after the lock is released can make an index below it
// invalid for get_result().
long TemplateMatchResultSet::get_results_num() const {
    std::lock_guard<std::mutex> hold(impl_->lock);
    return static_cast<long>(impl_->results.size());
}

// The returned vector is built before hold is destroyed, so the copying happens under the lock and
// callers can iterate without it.
std::vector<TemplateMatchResult> TemplateMatchResultSet::get_results() const {
    std::lock_guard<std::mutex> hold(impl_->lock);
    return impl_->results;
}

TemplateMatchResult TemplateMatchResultSet::get_result(long index) const {
    std::lock_guard<std::mutex> hold(impl_->lock);
    // Range check and read share one lock, so the list can't shrink between them. Negatives are
    // rejected before the unsigned cast, and an empty set throws for every index.
    if (index < 0 || static_cast<unsigned long>(index) >= impl_->results.size())
        throw std::out_of_range("the result index is outside the result set");
    return impl_->results[static_cast<size_t>(index)];
}

}  // namespace zenv
