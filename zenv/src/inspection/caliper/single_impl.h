#pragma once

// The implementation object of the single-edge caliper, which the annular
// caliper reads for the settings of the caliper it holds.

#include "inspection/caliper/engine.h"
#include "zenv/inspection/caliper.h"

namespace zenv {

struct CaliperSingleEdge::Impl {
    caliper::SingleSettings settings;
    Mat project;
    Mat contrast;
};

}  // namespace zenv
