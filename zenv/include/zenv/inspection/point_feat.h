#pragma once

// One feature point of the template matcher: location, direction, strength,
// weight, score, a 180-degree flag, a size and its pyramid level. A plain
// value type: every member public, copies and moves copy every member.

#include "lumenfold/geometry/point.h"
#include "zenv/core/exports.h"
#include "zenv/core/types.h"

namespace zenv {

struct ZENV_EXPORTS PointFeat {
    lumenfold::geometry::Point2f pt;
    double angle = 0.0;
    double magnitude = -1.0;
    double weight = 1.0;
    double score = 1.0;
    bool is_mod_180 = false;
    Size2d size;
    int pyr_level = 0;
};

}  // namespace zenv
