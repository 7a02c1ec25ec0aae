#pragma once

#include <array>
#include <cstddef>

#include "lumenfold/geometry/exports.h"

namespace lumenfold {
namespace geometry {

// A 3x3 matrix of floats, row-major, held in heap storage. A moved-from
// matrix holds no storage and reads as the zero matrix. at() throws
// std::out_of_range for an index of kSide or more.
class LUMENFOLD_EXPORTS Matrix3f {
public:
    enum { kSide = 3 };

    // The diagonal matrix with `diagonal` on its diagonal: the identity for 1.
    explicit Matrix3f(float diagonal = 1.0f);
    Matrix3f(const std::array<float, 3> &row0, const std::array<float, 3> &row1, const std::array<float, 3> &row2);
    // Elements in row-major order.
    Matrix3f(float m00, float m01, float m02, float m10, float m11, float m12, float m20, float m21, float m22);
    Matrix3f(const Matrix3f &other);
    Matrix3f(Matrix3f &&other) noexcept;
    ~Matrix3f();

    bool operator==(const Matrix3f &other) const;
    // The matrix product, each element summed in double and rounded once.
    Matrix3f operator*(const Matrix3f &other) const;
    float &at(size_t row, size_t col);
    float at(size_t row, size_t col) const;

#ifndef SWIG
    Matrix3f &operator=(const Matrix3f &other);
    Matrix3f &operator=(Matrix3f &&other) noexcept;

private:
    float *elems_;  // kSide * kSide elements, or null once moved from
#endif
};

}  // namespace geometry
}  // namespace lumenfold
