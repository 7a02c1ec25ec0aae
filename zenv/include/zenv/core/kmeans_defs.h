#pragma once

// Constants of the vision library: k-means clustering flags.

namespace zenv {

// k-means flags
enum KmeansFlags {
    kKmeansRandomCenters = 0,
    kKmeansPPCenters = 2,
    kKmeansUseInitialLabels = 1,
};

}  // namespace zenv
