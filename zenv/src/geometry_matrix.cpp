// Transform matrices between the geometry library's Matrix3f and Mats, and
// the shared readers and writers of transform matrices in Mats.

#include "zenv/imgproc/geometry_matrix.h"

#include <cmath>

#include "matrix_mat.h"

namespace zenv {

namespace detail {

// Accepts a 2x3 or 3x3 single-channel matrix whose element type is in the `depths` bit mask, and
// gives nine doubles in row order. On false, `out` is untouched.
bool read_transform_mat(const Mat& m, double out[9], int depths) {
    if (m.dims != 2 || m.cols != 3 || (m.rows != 2 && m.rows != 3) || m.channels() != 1) return false;
    const int depth = m.depth();
    const bool f32 = depth == ZN_32F && (depths & kTransform32F);
    const bool f64 = depth == ZN_64F && (depths & kTransform64F);
    if (!f32 && !f64) return false;
    // The last row starts as 0 0 1, so a 2x3 matrix comes out as the equivalent full 3x3.
    double v[9] = {0, 0, 0, 0, 0, 0, 0, 0, 1};
    for (int r = 0; r < m.rows; ++r) {
        const uchar* p = m.ptr(r);
        for (int c = 0; c < 3; ++c)
            v[r * 3 + c] = f32 ? static_cast<double>(reinterpret_cast<const float*>(p)[c])
                               : reinterpret_cast<const double*>(p)[c];
    }
    for (int i = 0; i < 9; ++i) out[i] = v[i];
    return true;
}

// `rows` can be at most 3, since h holds nine values. Any depth other than ZN_32F is written as
// double, so the caller must pass one of the two float depths.
void write_transform_mat(const double h[9], int rows, int depth, Mat& m) {
    m.create(rows, 3, depth);
    for (int r = 0; r < rows; ++r) {
        uchar* p = m.ptr(r);
        for (int c = 0; c < 3; ++c) {
            if (depth == ZN_32F)
                reinterpret_cast<float*>(p)[c] = static_cast<float>(h[r * 3 + c]);
            else
                reinterpret_cast<double*>(p)[c] = h[r * 3 + c];
        }
    }
}

}  // namespace detail

bool geometry_matrix3f_to_mat(const lumenfold::geometry::Matrix3f& matrix, Mat& mat, bool full) {
    double h[9];
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) h[r * 3 + c] = matrix.at(r, c);
    // The last row may be dropped only when it is exactly 0 0 1. Testing before the write leaves
    // `mat` as it was on refusal.
    if (!full && !(h[6] == 0 && h[7] == 0 && h[8] == 1)) return false;
    detail::write_transform_mat(h, full ? 3 : 2, ZN_32F, mat);
    return true;
}

bool mat_to_geometry_matrix3f(const Mat& mat, lumenfold::geometry::Matrix3f& matrix) {
    double h[9];
    if (!detail::read_transform_mat(mat, h)) return false;
    float f[9];
    for (int i = 0; i < 9; ++i) {
        f[i] = static_cast<float>(h[i]);
        // A double such as 1e39 becomes infinite as a float and is refused, while an infinity or
        // NaN already in the source passes. `matrix` is assigned only after all nine values pass.
        if (std::isinf(f[i]) && std::isfinite(h[i])) return false;  // beyond the float range
    }
    matrix = lumenfold::geometry::Matrix3f(f[0], f[1], f[2], f[3], f[4], f[5], f[6], f[7], f[8]);
    return true;
}

}  // namespace zenv
