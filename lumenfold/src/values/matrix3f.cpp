// The 3x3 float matrix: storage, comparison, product and element access.
#include "lumenfold/geometry/matrix3f.h"

#include <algorithm>
#include <stdexcept>
#include <string>

namespace lumenfold {
namespace geometry {

namespace {

constexpr size_t kCount = Matrix3f::kSide * Matrix3f::kSide;

// new[] leaves the floats uninitialised, so they are filled here before a constructor writes only
// some of them.
float *allocate_zero() {
    float *e = new float[kCount];
    std::fill(e, e + kCount, 0.0f);
    return e;
}

// A null source gives null, so the copy of a moved-from matrix has no storage either and also
// reads as zeros.
float *allocate_copy(const float *from) {
    if (!from) return nullptr;
    float *e = new float[kCount];
    std::copy(from, from + kCount, e);
    return e;
}

// Element (row, col) of storage that may be absent (a moved-from matrix).
float element(const float *e, size_t row, size_t col) { return e ? e[row * Matrix3f::kSide + col] : 0.0f; }

// The indices are unsigned, so a negative argument arrives as a huge value and is refused by the
// same test.
void check_index(size_t row, size_t col) {
    if (row >= Matrix3f::kSide || col >= Matrix3f::kSide)
        throw std::out_of_range("Matrix3f::at: index (" + std::to_string(row) + ", " + std::to_string(col) +
                                ") out of range for a 3x3 matrix");
}

}  // namespace

Matrix3f::Matrix3f(float diagonal) : elems_(allocate_zero()) {
    for (size_t i = 0; i < kSide; ++i) elems_[i * kSide + i] = diagonal;
}

Matrix3f::Matrix3f(const std::array<float, 3> &row0, const std::array<float, 3> &row1,
                   const std::array<float, 3> &row2)
    : elems_(allocate_zero()) {
    const std::array<float, 3> *rows[kSide] = {&row0, &row1, &row2};
    // Rows lie one after another: row 2 fills slots 6 to 8.
    for (size_t r = 0; r < kSide; ++r) std::copy(rows[r]->begin(), rows[r]->end(), elems_ + r * kSide);
}

Matrix3f::Matrix3f(float m00, float m01, float m02, float m10, float m11, float m12, float m20, float m21,
                   float m22)
    : elems_(allocate_zero()) {
    const float values[kCount] = {m00, m01, m02, m10, m11, m12, m20, m21, m22};
    std::copy(values, values + kCount, elems_);
}

Matrix3f::Matrix3f(const Matrix3f &other) : elems_(allocate_copy(other.elems_)) {}

// The source is left without storage; it still reads as a zero matrix, and deleting its null
// pointer does nothing.
Matrix3f::Matrix3f(Matrix3f &&other) noexcept : elems_(other.elems_) { other.elems_ = nullptr; }

Matrix3f::~Matrix3f() { delete[] elems_; }

Matrix3f &Matrix3f::operator=(const Matrix3f &other) {
    if (this != &other) {
        // The copy is made before the old storage goes, so a failed allocation leaves this matrix
        // unchanged.
        float *copy = allocate_copy(other.elems_);
        delete[] elems_;
        elems_ = copy;
    }
    return *this;
}

Matrix3f &Matrix3f::operator=(Matrix3f &&other) noexcept {
    // Without this test a self-move would free the elements and then null the pointer to them.
    if (this != &other) {
        delete[] elems_;
        elems_ = other.elems_;
        other.elems_ = nullptr;
    }
    return *this;
}

// A moved-from matrix equals a zero matrix, while a NaN element makes a matrix unequal even to
// itself.
bool Matrix3f::operator==(const Matrix3f &other) const {
    for (size_t r = 0; r < kSide; ++r)
        for (size_t c = 0; c < kSide; ++c)
            if (element(elems_, r, c) != element(other.elems_, r, c)) return false;
    return true;
}

Matrix3f Matrix3f::operator*(const Matrix3f &other) const {
    // The product goes into separate storage, so m = m * m reads only old elements.
    Matrix3f result(0.0f);
    for (size_t r = 0; r < kSide; ++r)
        for (size_t c = 0; c < kSide; ++c) {
            // The product of two floats is exact in double, so precision is lost only in the
            // additions and the final cast.
            double sum = 0.0;
            for (size_t k = 0; k < kSide; ++k)
                sum += static_cast<double>(element(elems_, r, k)) * static_cast<double>(element(other.elems_, k, c));
            result.elems_[r * kSide + c] = static_cast<float>(sum);
        }
    return result;
}

float &Matrix3f::at(size_t row, size_t col) {
    check_index(row, col);
    // A reference needs real storage, so a moved-from matrix gets a zeroed block here, even if the
    // caller only reads.
    if (!elems_) elems_ = allocate_zero();
    return elems_[row * kSide + col];
}

float Matrix3f::at(size_t row, size_t col) const {
    check_index(row, col);
    return element(elems_, row, col);
}

}  // namespace geometry
}  // namespace lumenfold
