#pragma once

// Feature points of the template matcher. PointFeat is one point: location,
// gradient direction in degrees, gradient magnitude, weight, score, a
// 180-degree flag (the direction counts modulo 180 degrees), the size of the
// pixel grid it was found on and its pyramid level. PointFeatArraySet groups
// points into chains: one inner vector per chain and one ChainInfo record per
// chain. Plain value types: every member public, copies copy every member.

#include <type_traits>
#include <vector>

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

struct ZENV_EXPORTS PointFeatArraySet {
#ifndef SWIG
    // What a chain is, in one byte: kClosed when its last point neighbours
    // its first (an outline), kOnBorder when it touches the border of the
    // trained region (it may continue outside).
    struct ChainInfo {
        enum : unsigned char { kClosed = 1, kOnBorder = 2 };
        unsigned char flags;
    };
#else
    struct ChainInfo;
#endif

    std::vector<std::vector<PointFeat> > point_features;
    std::vector<ChainInfo> chains_info;
};

#ifndef SWIG
static_assert(sizeof(PointFeatArraySet::ChainInfo) == 1, "a chain record is one byte");
static_assert(std::is_trivially_copyable<PointFeatArraySet::ChainInfo>::value,
              "chain records are copied as raw memory");
#endif

}  // namespace zenv
