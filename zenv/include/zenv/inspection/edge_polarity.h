#pragma once

// The polarity of an edge along a caliper's direction.

namespace zenv {

enum class EdgePolarityType {
    kDarkToLight = 0,
    kLightToDark = 1,
    kBoth = 2,
};

}  // namespace zenv
