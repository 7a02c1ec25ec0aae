// Inline members of the matrix header and of its extent and stride records.
// Included at the end of zenv/core/mat.h; compiled into every user of it.

#pragma once

#include <cstddef>

namespace zenv {

// ---------------------------------------------------------------------------
// MatSize, MatStep
// ---------------------------------------------------------------------------

inline MatSize::MatSize(int* p_) : p(p_) {}

inline MatStep::MatStep() : p(buf) {
    buf[0] = 0;
    buf[1] = 0;
}

inline MatStep::MatStep(size_t s) : p(buf) {
    buf[0] = s;
    buf[1] = 0;
}

}  // namespace zenv
