#pragma once

// What the tools built on profile caliper sets read of a set: its sizes, its
// profile, the row of its calipers, and copies of the same kind.

#include <memory>

#include "inspection/caliper/row.h"
#include "zenv/inspection/profile_caliper.h"

namespace zenv {
namespace caliper {

struct SetAccess {
    static int height(const ProfileCaliperSet &s) { return s.caliper_height_; }
    static int width(const ProfileCaliperSet &s) { return s.caliper_width_; }
    static int space(const ProfileCaliperSet &s) { return s.caliper_space_; }
    static const lumenfold::geometry::Segment2f &segment(const LineProfileCaliperSet &s) { return s.lineseg_; }
    static const lumenfold::geometry::Arc2f &arc(const CircleProfileCaliperSet &s) { return s.arc_; }

    // The row of the set's calipers (none for a degenerate profile); raises
    // ArgumentsError naming `what` beyond the cap.
    static Row row(const ProfileCaliperSet &s, const char *what, const char *func);
    // The swept angle of a circle set's arc (at most a whole turn).
    static double sweep(const CircleProfileCaliperSet &s);
    // A copy of the set, of its own kind.
    static std::shared_ptr<ProfileCaliperSet> copy(const ProfileCaliperSet &s);
    // Assigns `from` to `to` when both are of one kind; false otherwise.
    static bool assign(ProfileCaliperSet &to, const ProfileCaliperSet &from);
};

}  // namespace caliper
}  // namespace zenv
