#pragma once

// Blob extraction. The class's operations come with the blob-analysis
// family; its morphology steps are declared here.

#include "zenv/core/exports.h"

namespace zenv {

class ZENV_EXPORTS ExtractBlobs {
public:
    // Morphology steps applied to the binary image before labelling.
    enum MorphOpType {
        kDilate3x1 = 0,
        kDilate1x3 = 1,
        kDilate3x3 = 2,
        kErode3x1 = 3,
        kErode1x3 = 4,
        kErode3x3 = 5,
        kOpen3x1 = 6,
        kOpen1x3 = 7,
        kOpen3x3 = 8,
        kClose3x1 = 9,
        kClose1x3 = 10,
        kClose3x3 = 11,
        kDilate = 12,
        kErode = 13,
        kOpen = 14,
        kClose = 15,
    };
};

}  // namespace zenv
