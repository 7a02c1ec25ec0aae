#pragma once

// Where an array operation puts its result (the caller's destination header).

#include "core/mat/runs.h"
#include "zenv/core/detail/mat_kernels.h"
#include "zenv/core/mat.h"

namespace zenv {
namespace detail {

// Whether the storage ranges of two non-empty headers overlap.
inline bool shares_bytes(const Mat& a, const Mat& b) {
    return !a.empty() && !b.empty() && a.datastart && b.datastart && a.datastart < b.dataend &&
           b.datastart < a.dataend;
}

// Whether two headers are the same elements: one start, the same extents,
// strides and element size (a kernel that reads each element before it
// writes the element's result may then work in place).
inline bool same_elements(const Mat& a, const Mat& b) {
    if (a.data != b.data || a.elem_size() != b.elem_size() || !same_extents(a, b)) return false;
    for (int k = 0; k < a.own_dims(); ++k)
        if (a.own_steps()[k] != b.own_steps()[k]) return false;
    return true;
}

// Hands a finished result over to dst: into dst's own bytes when dst has
// the result's extents and type (a view keeps showing its array), otherwise
// dst takes the result's matrix.
inline void deliver(const Mat& result, Mat& dst) {
    if (dst.data && dst.type() == result.type() && same_extents(dst, result)) copy_mat(result, dst);
    else dst = result;
}

// The destination of a result of the given extents and type. A destination
// of that shape and type is written in place, so a view keeps showing its
// array: straight into its bytes, or, when `alias` says it shares bytes with
// a source, into a temporary that finish() copies into them. Any other
// destination takes a new matrix: created at once, or the temporary when
// `alias` (a source may be the destination header itself).
class Destination {
public:
    Destination(Mat& dst, bool alias, int dims, const int* sizes, int type) : dst_(dst), temp_(alias) {
        (temp_ ? tmp_ : dst_).create(dims, sizes, type);
    }
    Destination(Mat& dst, bool alias, int rows, int cols, int type) : dst_(dst), temp_(alias) {
        (temp_ ? tmp_ : dst_).create(rows, cols, type);
    }
    Destination(const Destination&) = delete;
    Destination& operator=(const Destination&) = delete;

    // Where the kernel writes.
    Mat& out() { return temp_ ? tmp_ : dst_; }

    // Hands a temporary result over to the destination.
    void finish() {
        if (temp_) deliver(tmp_, dst_);
    }

private:
    Mat& dst_;
    Mat tmp_;
    bool temp_;
};

}  // namespace detail
}  // namespace zenv
