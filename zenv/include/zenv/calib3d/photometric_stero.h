#pragma once

// Photometric stereo. The class's operations come with the 3-D family; the
// kinds of result it computes are declared here.

#include "zenv/core/exports.h"

namespace zenv {

class ZENV_EXPORTS PhotometricStero {
public:
    enum ResultType {
        all_type = 0,
        albedo_type = 1,
        normal_type = 2,
        gradient_type = 3,
        normalized_gradient_type = 4,
        height_type = 5,
        mean_shape_type = 6,
        gauss_shape_type = 7,
    };
};

}  // namespace zenv
