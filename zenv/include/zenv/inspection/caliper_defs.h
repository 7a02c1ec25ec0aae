#pragma once

// Constants of the vision library: calipers.

namespace zenv {

// Caliper edge sort keys
enum CaliperEdgeSortType {
    kCaliperEdgeSortByScore = 0,
    kCaliperEdgeSortByDirection = 1,
};

}  // namespace zenv
