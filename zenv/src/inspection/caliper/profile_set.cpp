// Profile caliper sets (zenv/inspection/profile_caliper.h): sizes, profiles
// and the layout of their calipers (row.h).

#include <cmath>

#include "inspection/caliper/set_access.h"
#include "zenv/core/detail/polygon_raster.h"
#include "zenv/inspection/profile_caliper.h"

namespace zenv {

namespace {

// Holds the geometry of a row of calipers along a line segment or an arc and turns it into
// rectangles. Each shape can be set directly or through a region, which also overwrites the
// caliper height. Setters check their whole input before storing, so a refused call changes
// nothing. The rectangles are not cached: SetAccess::row lays them out from the current fields on
// each request. SetAccess also copies and assigns sets through their base type, choosing the
// concrete class by get_type.
bool finite_point(const lumenfold::geometry::Point2f &p) { return std::isfinite(p.x) && std::isfinite(p.y); }

}  // namespace

// Height is measured across the path; width and space are measured along it.
ProfileCaliperSet::ProfileCaliperSet() : caliper_height_(20), caliper_width_(10), caliper_space_(5) {}

bool ProfileCaliperSet::set_caliper_height(int height) {
    if (height < 1) return false;
    caliper_height_ = height;
    return true;
}

int ProfileCaliperSet::get_caliper_height() { return caliper_height_; }

bool ProfileCaliperSet::set_caliper_width(int width) {
    if (width < 1) return false;
    caliper_width_ = width;
    return true;
}

int ProfileCaliperSet::get_caliper_width() const { return caliper_width_; }

bool ProfileCaliperSet::set_caliper_space(int space) {
    // A space of zero is accepted, unlike a zero height or width.
    if (space < 0) return false;
    caliper_space_ = space;
    return true;
}

int ProfileCaliperSet::get_caliper_space() const { return caliper_space_; }

// ---- line sets ------------------------------------------------------------------

LineProfileCaliperSet::LineProfileCaliperSet() {}

// Coincident end points are accepted, giving a segment of length zero.
bool LineProfileCaliperSet::set_lineseg(const lumenfold::geometry::Segment2f &seg) {
    if (!finite_point(seg.first) || !finite_point(seg.second)) return false;
    lineseg_.first = seg.first;
    lineseg_.second = seg.second;
    return true;
}

lumenfold::geometry::Segment2f LineProfileCaliperSet::get_lineseg() const {
    return lumenfold::geometry::Segment2f(lineseg_.first, lineseg_.second);
}

// Reads the rectangle's width as the segment and its height as the caliper height; caliper width
// and space stay as they are.
bool LineProfileCaliperSet::set_roi(const lumenfold::geometry::RotateRect2f &roi) {
    const double w = roi.size.w, h = roi.size.h, a = roi.radian.radian;
    // The upper bound on h keeps the rounded height within an int.
    if (!finite_point(roi.center) || !std::isfinite(w) || !std::isfinite(h) || !std::isfinite(a) || w < 1 || h < 1 ||
        h >= 2147483647.0)
        return false;
    double c = 1, s = 0;
    raster::turn_of(roi.radian.radian, &c, &s);
    // Half the width along the rectangle's direction, taken both ways from the centre: width 100
    // at angle 0 about (50, 20) gives (0, 20) to (100, 20).
    const double hx = w / 2 * c, hy = w / 2 * s;
    lineseg_.first = lumenfold::geometry::Point2f(static_cast<float>(roi.center.x - hx), static_cast<float>(roi.center.y - hy));
    lineseg_.second = lumenfold::geometry::Point2f(static_cast<float>(roi.center.x + hx), static_cast<float>(roi.center.y + hy));
    // Rounds half up, so 20.4 is stored as 20 and 20.5 as 21.
    caliper_height_ = static_cast<int>(std::floor(h + 0.5));
    return true;
}

// Rebuilds the rectangle from the segment, so it may differ from the one given to set_roi: the
// height comes back rounded and the angle within -π to π, 3π/2 returning as -π/2. A segment of
// length zero gives width 0, which set_roi would refuse.
void LineProfileCaliperSet::get_roi(lumenfold::geometry::RotateRect2f &roi) const {
    const double x0 = lineseg_.first.x, y0 = lineseg_.first.y, x1 = lineseg_.second.x, y1 = lineseg_.second.y;
    roi.center.x = static_cast<float>((x0 + x1) / 2);
    roi.center.y = static_cast<float>((y0 + y1) / 2);
    roi.size.w = static_cast<float>(std::hypot(x1 - x0, y1 - y0));
    roi.size.h = static_cast<float>(caliper_height_);
    roi.radian.radian = static_cast<float>(std::atan2(y1 - y0, x1 - x0));
}

std::vector<lumenfold::geometry::RotateRect2f> LineProfileCaliperSet::get_caliper_rects() const {
    return caliper::SetAccess::row(*this, "caliper set", "LineProfileCaliperSet::get_caliper_rects").boxes();
}

// ---- circle sets ------------------------------------------------------------------

CircleProfileCaliperSet::CircleProfileCaliperSet() {}

// The angles need only be finite; their sweep is limited later, when the row is laid out.
bool CircleProfileCaliperSet::set_arc(const lumenfold::geometry::Arc2f &arc) {
    if (!finite_point(arc.center) || !std::isfinite(arc.radius) || !(arc.radius > 0) ||
        !std::isfinite(arc.start_angle.radian) || !std::isfinite(arc.end_angle.radian))
        return false;
    arc_.center = arc.center;
    arc_.radius = arc.radius;
    arc_.start_angle.radian = arc.start_angle.radian;
    arc_.end_angle.radian = arc.end_angle.radian;
    return true;
}

lumenfold::geometry::Arc2f CircleProfileCaliperSet::get_arc() const {
    lumenfold::geometry::Arc2f out;
    out.center = arc_.center;
    out.radius = arc_.radius;
    out.start_angle.radian = arc_.start_angle.radian;
    out.end_angle.radian = arc_.end_angle.radian;
    return out;
}

bool CircleProfileCaliperSet::set_roi(const lumenfold::geometry::Point2f &center, double r1, double r2,
                                      const lumenfold::geometry::Radian &a1, const lumenfold::geometry::Radian &a2) {
    // The ring must be at least one pixel thick. The bound on r2 keeps the mean radius within
    // float range, and the one on the difference keeps the height within an int.
    if (!finite_point(center) || !std::isfinite(r1) || !std::isfinite(r2) || !std::isfinite(a1.radian) ||
        !std::isfinite(a2.radian) || r1 < 0 || !(r2 - r1 >= 1) || r2 - r1 >= 2147483647.0 || r2 > 3.0e38)
        return false;
    arc_.center = center;
    // The arc runs midway between the radii and the calipers span the ring: 40 and 60 give radius
    // 50 and height 20.
    arc_.radius = static_cast<float>((r1 + r2) / 2);
    arc_.start_angle.radian = a1.radian;
    arc_.end_angle.radian = a2.radian;
    caliper_height_ = static_cast<int>(std::floor(r2 - r1 + 0.5));
    return true;
}

void CircleProfileCaliperSet::get_roi(lumenfold::geometry::Point2f &center, double &r1, double &r2,
                                      lumenfold::geometry::Radian &a1, lumenfold::geometry::Radian &a2) const {
    center.x = arc_.center.x;
    center.y = arc_.center.y;
    // Dividing by 2.0 keeps the half of an odd height. Radii 40 and 60.4 come back as about 40.2
    // and 60.2 because the height was rounded, and r1 turns negative when the height exceeds twice
    // the radius.
    r1 = arc_.radius - caliper_height_ / 2.0;
    r2 = arc_.radius + caliper_height_ / 2.0;
    a1.radian = arc_.start_angle.radian;
    a2.radian = arc_.end_angle.radian;
}

std::vector<lumenfold::geometry::RotateRect2f> CircleProfileCaliperSet::get_caliper_rects() const {
    return caliper::SetAccess::row(*this, "caliper set", "CircleProfileCaliperSet::get_caliper_rects").boxes();
}

// ---- what the tools read -----------------------------------------------------------

namespace caliper {

double SetAccess::sweep(const CircleProfileCaliperSet &s) {
    // Capped at one full turn so that the row does not go round the circle again.
    return std::min(raster::sweep_of(s.arc_.start_angle.radian, s.arc_.end_angle.radian), 2 * M_PI);
}

// Anything that is not a line set is cast to a circle set, here and in copy, so a further kind of
// set would need its own branch in each, and in assign.
Row SetAccess::row(const ProfileCaliperSet &s, const char *what, const char *func) {
    if (s.get_type() == ProfileCaliperSet::kLineSeg) {
        const auto &l = static_cast<const LineProfileCaliperSet &>(s);
        const lumenfold::geometry::Segment2f &seg = l.lineseg_;
        // Widened before subtracting, so the difference is taken in double rather than float.
        const double len = std::hypot(static_cast<double>(seg.second.x) - seg.first.x,
                                      static_cast<double>(seg.second.y) - seg.first.y);
        const Spacing sp = spacing(len, s.caliper_width_, s.caliper_space_, false, what, func);
        return line_row(seg.first.x, seg.first.y, seg.second.x, seg.second.y, s.caliper_height_, sp, what, func);
    }
    const auto &c = static_cast<const CircleProfileCaliperSet &>(s);
    const double sw = sweep(c), r = c.arc_.radius;
    // Calipers are spaced by arc length at the arc's own radius: radius 50 over a quarter turn
    // gives about 78.5.
    const Spacing sp = spacing(r * sw, s.caliper_width_, s.caliper_space_, false, what, func);
    return arc_row(c.arc_.center.x, c.arc_.center.y, r, c.arc_.start_angle.radian, sw, s.caliper_height_, sp, what,
                   func);
}

// Builds the concrete class, so the shape's own fields are kept and later changes to the source's
// settings do not reach the copy.
std::shared_ptr<ProfileCaliperSet> SetAccess::copy(const ProfileCaliperSet &s) {
    if (s.get_type() == ProfileCaliperSet::kLineSeg)
        return std::make_shared<LineProfileCaliperSet>(static_cast<const LineProfileCaliperSet &>(s));
    return std::make_shared<CircleProfileCaliperSet>(static_cast<const CircleProfileCaliperSet &>(s));
}

// Sets of different kinds are refused and the target stays unchanged. The casts make the
// assignment cover the segment or arc as well as the shared sizes, which assigning through the
// base type would miss.
bool SetAccess::assign(ProfileCaliperSet &to, const ProfileCaliperSet &from) {
    if (to.get_type() != from.get_type()) return false;
    if (from.get_type() == ProfileCaliperSet::kLineSeg)
        static_cast<LineProfileCaliperSet &>(to) = static_cast<const LineProfileCaliperSet &>(from);
    else
        static_cast<CircleProfileCaliperSet &>(to) = static_cast<const CircleProfileCaliperSet &>(from);
    return true;
}

}  // namespace caliper
}  // namespace zenv
