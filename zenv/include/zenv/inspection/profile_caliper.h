#pragma once

// Profile caliper sets: a row of calipers laid along a line segment or a
// circular arc. The layout is documented in docs/architecture/edge-finders.md:
// a caliper searches across the profile over the caliper height and projects
// along it over the caliper width; neighbouring calipers stand caliper width
// plus caliper space apart, the row centred on the profile.
//
// A line set's calipers are centred on its segment and search at +90° to it
// (the direction from first to second turned toward +y); a circle set's are
// radial and search outward, spaced along the arc at its radius. Sizes below
// 1 (a space below 0) are refused. get_caliper_rects raises ArgumentsError
// (ValueError) for a layout of more than 2^26 calipers.
//
// The sets are held in Python through std::shared_ptr; their copy members
// are inline and exported entry points of every binary that compiles them.

#include <vector>

#include "lumenfold/geometry/arc.h"
#include "lumenfold/geometry/point.h"
#include "lumenfold/geometry/radian.h"
#include "lumenfold/geometry/rotate_rect.h"
#include "lumenfold/geometry/segment.h"
#include "zenv/core/exports.h"

namespace zenv {

namespace caliper {
struct SetAccess;
}

class ZENV_EXPORTS ProfileCaliperSet {
public:
    enum ProfileType {
        kLineSeg = 0,
        kCircleArc = 1,
    };

    ProfileCaliperSet();
    ProfileCaliperSet(const ProfileCaliperSet &other);
    ProfileCaliperSet &operator=(const ProfileCaliperSet &other);

    // The search length of every caliper (px, at least 1).
    bool set_caliper_height(int height);
    int get_caliper_height();
    // The projection width of every caliper (px, at least 1).
    bool set_caliper_width(int width);
    int get_caliper_width() const;
    // The gap between neighbouring calipers (px, at least 0).
    bool set_caliper_space(int space);
    int get_caliper_space() const;

    virtual std::vector<lumenfold::geometry::RotateRect2f> get_caliper_rects() const = 0;
    virtual ProfileType get_type() const = 0;
    virtual ~ProfileCaliperSet();

protected:
    int caliper_height_;
    int caliper_width_;
    int caliper_space_;

#ifndef SWIG
    friend struct caliper::SetAccess;
#endif
};

class ZENV_EXPORTS LineProfileCaliperSet : public ProfileCaliperSet {
public:
    LineProfileCaliperSet();
    LineProfileCaliperSet(const LineProfileCaliperSet &other);
    LineProfileCaliperSet &operator=(const LineProfileCaliperSet &other);

    // Any segment with finite ends.
    bool set_lineseg(const lumenfold::geometry::Segment2f &seg);
    lumenfold::geometry::Segment2f get_lineseg() const;
    // The rectangle's centre line along its w side becomes the segment (in
    // the direction of its angle) and its h side the caliper height.
    bool set_roi(const lumenfold::geometry::RotateRect2f &roi);
    void get_roi(lumenfold::geometry::RotateRect2f &roi) const;

    std::vector<lumenfold::geometry::RotateRect2f> get_caliper_rects() const override;
    ProfileType get_type() const override;

private:
    lumenfold::geometry::Segment2f lineseg_;

#ifndef SWIG
    friend struct caliper::SetAccess;
#endif
};

class ZENV_EXPORTS CircleProfileCaliperSet : public ProfileCaliperSet {
public:
    CircleProfileCaliperSet();
    CircleProfileCaliperSet(const CircleProfileCaliperSet &other);
    CircleProfileCaliperSet &operator=(const CircleProfileCaliperSet &other);

    // An arc of positive radius with finite values; it runs from its start
    // angle turning +x toward +y to its end angle (equal angles: no arc; an
    // end a whole turn on: the whole circle).
    bool set_arc(const lumenfold::geometry::Arc2f &arc);
    lumenfold::geometry::Arc2f get_arc() const;
    // The annulus of radii r1 < r2 about the centre from angle a1 to a2:
    // the arc at (r1 + r2) / 2, the caliper height r2 - r1.
    bool set_roi(const lumenfold::geometry::Point2f &center, double r1, double r2,
                 const lumenfold::geometry::Radian &a1, const lumenfold::geometry::Radian &a2);
    void get_roi(lumenfold::geometry::Point2f &center, double &r1, double &r2, lumenfold::geometry::Radian &a1,
                 lumenfold::geometry::Radian &a2) const;

    std::vector<lumenfold::geometry::RotateRect2f> get_caliper_rects() const override;
    ProfileType get_type() const override;

private:
    lumenfold::geometry::Arc2f arc_;

#ifndef SWIG
    friend struct caliper::SetAccess;
#endif
};

#ifndef SWIG

// ---- inline members ----------------------------------------------------------

__attribute__((used)) inline ProfileCaliperSet::ProfileCaliperSet(const ProfileCaliperSet &other)
    : caliper_height_(other.caliper_height_),
      caliper_width_(other.caliper_width_),
      caliper_space_(other.caliper_space_) {}

__attribute__((used)) inline ProfileCaliperSet &ProfileCaliperSet::operator=(const ProfileCaliperSet &other) {
    caliper_height_ = other.caliper_height_;
    caliper_width_ = other.caliper_width_;
    caliper_space_ = other.caliper_space_;
    return *this;
}

__attribute__((used)) inline ProfileCaliperSet::~ProfileCaliperSet() {}

__attribute__((used)) inline LineProfileCaliperSet::LineProfileCaliperSet(const LineProfileCaliperSet &other)
    : ProfileCaliperSet(other), lineseg_(other.lineseg_.first, other.lineseg_.second) {}

__attribute__((used)) inline LineProfileCaliperSet &LineProfileCaliperSet::operator=(
    const LineProfileCaliperSet &other) {
    ProfileCaliperSet::operator=(other);
    lineseg_.first.x = other.lineseg_.first.x;
    lineseg_.first.y = other.lineseg_.first.y;
    lineseg_.second.x = other.lineseg_.second.x;
    lineseg_.second.y = other.lineseg_.second.y;
    return *this;
}

__attribute__((used)) inline ProfileCaliperSet::ProfileType LineProfileCaliperSet::get_type() const {
    return kLineSeg;
}

__attribute__((used)) inline CircleProfileCaliperSet::CircleProfileCaliperSet(const CircleProfileCaliperSet &other)
    : ProfileCaliperSet(other) {
    arc_.center.x = other.arc_.center.x;
    arc_.center.y = other.arc_.center.y;
    arc_.radius = other.arc_.radius;
    arc_.start_angle.radian = other.arc_.start_angle.radian;
    arc_.end_angle.radian = other.arc_.end_angle.radian;
}

__attribute__((used)) inline CircleProfileCaliperSet &CircleProfileCaliperSet::operator=(
    const CircleProfileCaliperSet &other) {
    ProfileCaliperSet::operator=(other);
    arc_.center.x = other.arc_.center.x;
    arc_.center.y = other.arc_.center.y;
    arc_.radius = other.arc_.radius;
    arc_.start_angle.radian = other.arc_.start_angle.radian;
    arc_.end_angle.radian = other.arc_.end_angle.radian;
    return *this;
}

__attribute__((used)) inline ProfileCaliperSet::ProfileType CircleProfileCaliperSet::get_type() const {
    return kCircleArc;
}

#endif  // SWIG

}  // namespace zenv
