#pragma once

// The reader of plane-transform matrices held in Mats: a 2 x 3 or 3 x 3
// single-channel 2-D matrix of doubles, or of floats where the caller takes
// them. Each caller keeps its own further rules (the last row, regularity).

#include "zenv/core/mat.h"

namespace zenv {
namespace detail {

// The elements of `m` as a row-major 3 x 3 array (a 2 x 3 gets the row
// 0, 0, 1). False for any other shape, channel count or depth, and for a
// matrix without data, checked before any element is read.
inline bool read_transform_mat(const Mat& m, bool accept_32f, double out[9]) {
    if (m.dims != 2 || m.cols != 3 || (m.rows != 2 && m.rows != 3) || m.channels() != 1) return false;
    const bool f32 = m.depth() == ZN_32F;
    if (!(f32 && accept_32f) && m.depth() != ZN_64F) return false;
    if (m.data == nullptr) return false;
    out[6] = 0;
    out[7] = 0;
    out[8] = 1;
    for (int r = 0; r < m.rows; ++r) {
        const uchar* p = m.ptr(r);
        for (int c = 0; c < 3; ++c)
            out[r * 3 + c] = f32 ? static_cast<double>(reinterpret_cast<const float*>(p)[c])
                                 : reinterpret_cast<const double*>(p)[c];
    }
    return true;
}

}  // namespace detail
}  // namespace zenv
