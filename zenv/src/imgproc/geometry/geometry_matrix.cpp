// Transform matrices between the geometry library's Matrix3f and Mats.

#include "zenv/imgproc/geometry_matrix.h"

#include <cmath>

#include "imgproc/geometry/transform_mat.h"

namespace zenv {

// Copies a plane transform between Matrix3f and a Mat, as 32FC1 on the way out. The 2 x 3 form is
// refused, before mat is touched, unless the last row is exactly 0, 0, 1, so the dropped row can
// be restored on reading.
bool geometry_matrix3f_to_mat(const lumenfold::geometry::Matrix3f& matrix, Mat& mat, bool full) {
    if (!full && !(matrix.at(2, 0) == 0 && matrix.at(2, 1) == 0 && matrix.at(2, 2) == 1)) return false;
    const int rows = full ? 3 : 2;
    mat.create(rows, 3, ZN_32FC1);
    for (int r = 0; r < rows; ++r) {
        float* p = reinterpret_cast<float*>(mat.ptr(r));
        for (int c = 0; c < 3; ++c) p[c] = matrix.at(static_cast<size_t>(r), static_cast<size_t>(c));
    }
    return true;
}

bool mat_to_geometry_matrix3f(const Mat& mat, lumenfold::geometry::Matrix3f& matrix) {
    double h[9];
    if (!detail::read_transform_mat(mat, /*accept_32f=*/true, h)) return false;
    float f[9];
    // Infinite or NaN elements pass through; a finite 1e300 is refused, with matrix unchanged.
    for (int i = 0; i < 9; ++i) {
        f[i] = static_cast<float>(h[i]);
        if (std::isinf(f[i]) && std::isfinite(h[i])) return false;  // beyond the float range
    }
    matrix = lumenfold::geometry::Matrix3f(f[0], f[1], f[2], f[3], f[4], f[5], f[6], f[7], f[8]);
    return true;
}

}  // namespace zenv
