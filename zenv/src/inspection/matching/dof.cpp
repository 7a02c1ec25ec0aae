// TemplateMatchDof: the search ranges of rotation and size.

#include <cmath>

#include "inspection/matching/model_data.h"

namespace zenv {

using matching::DofData;
using matching::Zone;

// Keeps the search ranges of a match for rotation and three size settings, checks them on the way
// in and hands them back. The state sits in one DofData block behind impl_, guarded by its mutex.
// Setters validate first, then lock and write, so a refused call returns false and leaves the
// earlier values in place. The size methods share helpers that pick their zone by a pointer to
// member. Nominal values and zones can be set in either order and are not checked against each
// other.
TemplateMatchDof::TemplateMatchDof() : impl_(std::make_shared<DofData>()) {}
TemplateMatchDof::~TemplateMatchDof() = default;

namespace {

constexpr double kTwoPi = 6.283185307179586;

bool finite(double v) { return std::isfinite(v); }

// A rotation zone: low <= high, both within a turn of the nominal, and a
// period in (0, 2 pi] (the float nearest 2 pi included).
bool rotate_zone_ok(float low, float high, float period) {
    // Low equal to high passes, as a zone of one angle. The period is compared with a float
    // literal because 2 pi rounded to float lies just above the double kTwoPi, which would refuse
    // it.
    return finite(low) && finite(high) && finite(period) && low <= high && low >= -kTwoPi && high <= kTwoPi &&
           period > 0 && period <= 6.2831855f;
}

// A size zone: 0 < low <= high <= 64 and a step ratio in (1, 4].
bool size_zone_ok(double low, double high, double ratio) {
    // Low equal to high is a zone of one size. For example 0.8 to 1.25 with ratio 1.1 passes,
    // while a ratio of exactly 1 is refused.
    return finite(low) && finite(high) && finite(ratio) && low > 0 && low <= high && high <= 64 && ratio > 1 &&
           ratio <= 4;
}

bool nominal_size_ok(double v) { return finite(v) && v > 0 && v <= 64; }

bool set_zone(DofData& d, Zone DofData::*zone, double low, double high, double ratio) {
    if (!size_zone_ok(low, high, ratio)) return false;
    // Low, high and step_limit change under one hold of the lock, so get_zone cannot pair a new
    // low with an old high. The zone's nominal stays as it was.
    std::lock_guard<std::mutex> hold(d.lock);
    (d.*zone).low = low, (d.*zone).high = high, (d.*zone).step_limit = ratio;
    return true;
}

bool set_nominal(DofData& d, Zone DofData::*zone, double v) {
    if (!nominal_size_ok(v)) return false;
    std::lock_guard<std::mutex> hold(d.lock);
    (d.*zone).nominal = v;
    return true;
}

// Copies the three values under one lock, so they belong together; step_limit is not handed out.
// The result is always true.
bool get_zone(const DofData& d, Zone DofData::*zone, double& nominal, double& low, double& high) {
    std::lock_guard<std::mutex> hold(d.lock);
    nominal = (d.*zone).nominal, low = (d.*zone).low, high = (d.*zone).high;
    return true;
}

}  // namespace

bool TemplateMatchDof::set_nominal_rotate(const lumenfold::geometry::Radian& nominal) {
    // The finite test has to stay: fabs(NaN) > kTwoPi is false, so the range test alone would let
    // NaN through.
    if (!finite(nominal.radian) || std::fabs(nominal.radian) > kTwoPi) return false;
    std::lock_guard<std::mutex> hold(impl_->lock);
    impl_->rotate_nominal = nominal.radian;
    return true;
}

bool TemplateMatchDof::set_zone_rotate(const lumenfold::geometry::Radian& low, const lumenfold::geometry::Radian& high,
                                       const lumenfold::geometry::Radian& period) {
    if (!rotate_zone_ok(low.radian, high.radian, period.radian)) return false;
    std::lock_guard<std::mutex> hold(impl_->lock);
    impl_->rotate_low = low.radian, impl_->rotate_high = high.radian, impl_->rotate_period = period.radian;
    return true;
}

bool TemplateMatchDof::set_nominal_size(double v) { return set_nominal(*impl_, &DofData::size, v); }
bool TemplateMatchDof::set_nominal_size_x(double v) { return set_nominal(*impl_, &DofData::size_x, v); }
bool TemplateMatchDof::set_nominal_size_y(double v) { return set_nominal(*impl_, &DofData::size_y, v); }
bool TemplateMatchDof::set_zone_size(double low, double high, double ratio) {
    return set_zone(*impl_, &DofData::size, low, high, ratio);
}
bool TemplateMatchDof::set_zone_size_x(double low, double high, double ratio) {
    return set_zone(*impl_, &DofData::size_x, low, high, ratio);
}
bool TemplateMatchDof::set_zone_size_y(double low, double high, double ratio) {
    return set_zone(*impl_, &DofData::size_y, low, high, ratio);
}

bool TemplateMatchDof::get_rotate(lumenfold::geometry::Radian& nominal, lumenfold::geometry::Radian& low,
                                  lumenfold::geometry::Radian& high) const {
    std::lock_guard<std::mutex> hold(impl_->lock);
    nominal.radian = impl_->rotate_nominal;
    low.radian = impl_->rotate_low;
    high.radian = impl_->rotate_high;
    return true;
}

bool TemplateMatchDof::get_size(double& nominal, double& low, double& high) const {
    return get_zone(*impl_, &DofData::size, nominal, low, high);
}
bool TemplateMatchDof::get_size_x(double& nominal, double& low, double& high) const {
    return get_zone(*impl_, &DofData::size_x, nominal, low, high);
}
bool TemplateMatchDof::get_size_y(double& nominal, double& low, double& high) const {
    return get_zone(*impl_, &DofData::size_y, nominal, low, high);
}

}  // namespace zenv
