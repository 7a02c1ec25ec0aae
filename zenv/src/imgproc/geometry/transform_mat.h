#pragma once

// The reader of small matrices held in Mats: any rows x cols, the plane transforms, a
// 2 x 3 or 3 x 3 single-channel 2-D matrix of doubles (or of floats where the
// caller takes them), and the rigid 3-D poses, 3 x 4 or 4 x 4 alike. Each
// caller keeps its own further rules (the last row, regularity).

#include "zenv/core/mat.h"

namespace zenv {
namespace detail {

// The elements of a single-channel 32F or 64F rows x cols 2-D matrix,
// row-major; false for any other shape, channel count or depth, and for a
// matrix without data.
inline bool read_small_mat(const Mat& m, int rows, int cols, double* out) {
    if (m.dims != 2 || m.rows != rows || m.cols != cols || m.channels() != 1 || m.data == nullptr) return false;
    if (m.depth() != ZN_32F && m.depth() != ZN_64F) return false;
    for (int r = 0; r < rows; ++r) {
        const uchar* p = m.ptr(r);
        for (int c = 0; c < cols; ++c)
            out[r * cols + c] = m.depth() == ZN_32F ? static_cast<double>(reinterpret_cast<const float*>(p)[c])
                                                    : reinterpret_cast<const double*>(p)[c];
    }
    return true;
}

// The elements of `m` as a row-major N x N array, for an N x N matrix or one
// of N - 1 rows (which gets the row 0, ..., 0, 1). False for any other shape,
// channel count or depth, and for a matrix without data, checked before any
// element is read.
template <int N>
inline bool read_homogeneous_mat(const Mat& m, bool accept_32f, double out[N * N]) {
    if (m.dims != 2 || m.cols != N || (m.rows != N - 1 && m.rows != N) || m.channels() != 1) return false;
    const bool f32 = m.depth() == ZN_32F;
    if (!(f32 && accept_32f) && m.depth() != ZN_64F) return false;
    if (m.data == nullptr) return false;
    for (int c = 0; c < N; ++c) out[(N - 1) * N + c] = c == N - 1 ? 1 : 0;
    for (int r = 0; r < m.rows; ++r) {
        const uchar* p = m.ptr(r);
        for (int c = 0; c < N; ++c)
            out[r * N + c] = f32 ? static_cast<double>(reinterpret_cast<const float*>(p)[c])
                                 : reinterpret_cast<const double*>(p)[c];
    }
    return true;
}

// A plane transform: 2 x 3 or 3 x 3.
inline bool read_transform_mat(const Mat& m, bool accept_32f, double out[9]) {
    return read_homogeneous_mat<3>(m, accept_32f, out);
}

// A 3-D pose: 3 x 4 or 4 x 4.
inline bool read_pose_mat(const Mat& m, bool accept_32f, double out[16]) {
    return read_homogeneous_mat<4>(m, accept_32f, out);
}

}  // namespace detail
}  // namespace zenv
