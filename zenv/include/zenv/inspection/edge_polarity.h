#pragma once

// The polarity of an edge along a caliper's direction, and the order in
// which a caliper reports the edges it keeps.

namespace zenv {

enum class EdgePolarityType {
    kDarkToLight = 0,
    kLightToDark = 1,
    kBoth = 2,
};

// kBestScore: highest score first; kFirstEdge: along the search direction;
// kLastEdge: against it.
enum class EdgeOrderType {
    kBestScore = 0,
    kFirstEdge = 1,
    kLastEdge = 2,
};

}  // namespace zenv
