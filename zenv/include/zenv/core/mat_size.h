#pragma once

// The extent and stride records of a matrix header. Included through
// zenv/core/mat.h; their inline members are in core/mat.inl.

#include <cstddef>

#include "zenv/core/exports.h"

namespace zenv {

// A view of a header's extents: p points at one int per dimension, and p[-1]
// is the number of dimensions. In a header of at most two dimensions p points
// at the header's own `rows`, so that p[-1], p[0] and p[1] are its `dims`,
// `rows` and `cols`. Owns nothing.
struct ZENV_EXPORTS MatSize {
    MatSize(int* p_);

    int* p;
};

// A header's byte strides: p[k] is the distance in bytes between neighbours
// along dimension k; the last one is the size of an element. In a header of at
// most two dimensions p points at the record's own buf (buf[0] the row stride,
// buf[1] the element size). Owns nothing. Not copyable: a copy would point at
// the source's buf.
struct ZENV_EXPORTS MatStep {
    MatStep();
    explicit MatStep(size_t s);
    MatStep(const MatStep&) = delete;
    MatStep& operator=(const MatStep&) = delete;

    size_t* p;
    size_t buf[2];
};

}  // namespace zenv
