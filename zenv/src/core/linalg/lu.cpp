// LU and Cholesky decompositions in place over raw element buffers.

#include <cmath>
#include <cstddef>
#include <limits>
#include <utility>

#include "core/system/raise.h"
#include "zenv/core/linalg.h"

namespace zenv {

namespace {

// Solves A x = b in place for small dense systems, by LU with partial pivoting or by Cholesky, for
// float and double. The public overloads forward to the two templates, which check the buffers,
// derive a pivot threshold from A while it is still intact, factor A over itself and then turn b
// into the solution. A null b or n = 0 asks for the factorisation alone. A pivot at or below the
// threshold ends the work early, with A partly overwritten.
const char kFile[] = ZN_SOURCE_FILE;

[[noreturn]] void bad_argument(const char* msg, const char* func, int line) {
    detail::throw_library_error<exceptions::ArgumentsError>(msg, func, kFile, line);
}

// Element (i, j) of a matrix whose rows lie `step` bytes apart.
template <class T>
T& at(T* base, size_t step, int i, int j) {
    return reinterpret_cast<T*>(reinterpret_cast<unsigned char*>(base) + step * static_cast<size_t>(i))[j];
}

// Runs before the m == 0 shortcut of both solvers, so negative sizes raise even for an empty
// system. A may be null only when m is 0, and bstep matters only when there is a right-hand side
// to read.
template <class T>
void check_buffers(const T* A, size_t astep, int m, const T* b, size_t bstep, int n, const char* func) {
    if (m < 0 || n < 0) bad_argument("The sizes must not be negative", func, __LINE__);
    if (m > 0 && A == nullptr) bad_argument("The matrix is null", func, __LINE__);
    if (m > 0 && astep < sizeof(T) * static_cast<size_t>(m)) {
        bad_argument("The matrix rows overlap (astep below m elements)", func, __LINE__);
    }
    if (b != nullptr && m > 0 && n > 0 && bstep < sizeof(T) * static_cast<size_t>(n)) {
        bad_argument("The right-hand side rows overlap (bstep below n elements)", func, __LINE__);
    }
}

// m * epsilon * the largest magnitude in A: pivots below it count as zero.
template <class T>
T tolerance(T* A, size_t astep, int m) {
    T big = 0;
    for (int i = 0; i < m; ++i)
        for (int j = 0; j < m; ++j) big = std::fmax(big, std::fabs(at(A, astep, i, j)));
    // Scaling by the largest element makes the test independent of the units of A. For a float 2 x
    // 2 matrix whose largest magnitude is 4 this is 4 * 2 * 1.19e-7, about 9.5e-7.
    return big * static_cast<T>(m) * std::numeric_limits<T>::epsilon();
}

template <class T>
int lu(T* A, size_t astep, int m, T* b, size_t bstep, int n) {
    check_buffers(A, astep, m, b, bstep, n, "LU");
    if (m == 0) return 1;
    // Must be taken before the elimination, which overwrites A.
    const T tol = tolerance(A, astep, m);
    const bool rhs = b != nullptr && n > 0;
    int sign = 1;
    for (int i = 0; i < m; ++i) {
        int k = i;
        for (int j = i + 1; j < m; ++j) {
            if (std::fabs(at(A, astep, j, i)) > std::fabs(at(A, astep, k, i))) k = j;
        }
        // Written as a negated comparison so that a NaN pivot is refused too. A zero matrix has
        // tol 0 and also stops here, since 0 > 0 is false.
        if (!(std::fabs(at(A, astep, k, i)) > tol)) return 0;
        if (k != i) {
            // The whole row moves, including the multipliers already stored left of column i, so
            // that they stay with their row.
            for (int j = 0; j < m; ++j) std::swap(at(A, astep, i, j), at(A, astep, k, j));
            if (rhs)
                for (int j = 0; j < n; ++j) std::swap(at(b, bstep, i, j), at(b, bstep, k, j));
            sign = -sign;
        }
        const T pivot = at(A, astep, i, i);
        for (int j = i + 1; j < m; ++j) {
            const T f = at(A, astep, j, i) / pivot;
            // The multiplier takes the place of the element it eliminates. For A = [2 1; 4 3] and
            // b = [3; 7] the rows swap, f is 2 / 4 = 0.5, and the second row becomes -0.5 with
            // right-hand side -0.5, giving x = [1; 1].
            at(A, astep, j, i) = f;
            for (int c = i + 1; c < m; ++c) at(A, astep, j, c) -= f * at(A, astep, i, c);
            if (rhs)
                for (int c = 0; c < n; ++c) at(b, bstep, j, c) -= f * at(b, bstep, i, c);
        }
    }
    if (rhs) {
        // Goes from the last row up, because row i needs the rows of b below it to hold finished
        // solutions.
        for (int i = m - 1; i >= 0; --i) {
            for (int c = 0; c < n; ++c) {
                T s = at(b, bstep, i, c);
                for (int k = i + 1; k < m; ++k) s -= at(A, astep, i, k) * at(b, bstep, k, c);
                at(b, bstep, i, c) = s / at(A, astep, i, i);
            }
        }
    }
    // The parity of the row swaps: the determinant of the input is this sign times the product of
    // the diagonal left in A.
    return sign;
}

template <class T>
bool cholesky(T* A, size_t astep, int m, T* b, size_t bstep, int n) {
    check_buffers(A, astep, m, b, bstep, n, "Cholesky");
    if (m == 0) return true;
    const T tol = tolerance(A, astep, m);
    for (int i = 0; i < m; ++i) {
        for (int j = 0; j < i; ++j) {
            // Only the lower triangle and the diagonal are factored, and L replaces them; the
            // strict upper triangle counts for the tolerance alone. For [4 2; 2 5] the rows of L
            // become 2 and 1, 2.
            T s = at(A, astep, i, j);
            for (int k = 0; k < j; ++k) s -= at(A, astep, i, k) * at(A, astep, j, k);
            at(A, astep, i, j) = s / at(A, astep, j, j);
        }
        T s = at(A, astep, i, i);
        for (int k = 0; k < i; ++k) s -= at(A, astep, i, k) * at(A, astep, i, k);
        // Catches a matrix that is not positive definite, as well as NaN, before the square root.
        // b is still untouched at this point.
        if (!(s > tol)) return false;
        at(A, astep, i, i) = std::sqrt(s);
    }
    if (b != nullptr && n > 0) {
        for (int c = 0; c < n; ++c) {
            for (int i = 0; i < m; ++i) {  // L y = b
                T s = at(b, bstep, i, c);
                for (int k = 0; k < i; ++k) s -= at(A, astep, i, k) * at(b, bstep, k, c);
                at(b, bstep, i, c) = s / at(A, astep, i, i);
            }
            for (int i = m - 1; i >= 0; --i) {  // Lᵀ x = y
                T s = at(b, bstep, i, c);
                // Reads column i of L below the diagonal, which is row i of its transpose, so the
                // upper triangle is never needed.
                for (int k = i + 1; k < m; ++k) s -= at(A, astep, k, i) * at(b, bstep, k, c);
                at(b, bstep, i, c) = s / at(A, astep, i, i);
            }
        }
    }
    return true;
}

}  // namespace

int LU(float* A, size_t astep, int m, float* b, size_t bstep, int n) { return lu(A, astep, m, b, bstep, n); }
int LU(double* A, size_t astep, int m, double* b, size_t bstep, int n) { return lu(A, astep, m, b, bstep, n); }
bool Cholesky(float* A, size_t astep, int m, float* b, size_t bstep, int n) {
    return cholesky(A, astep, m, b, bstep, n);
}
bool Cholesky(double* A, size_t astep, int m, double* b, size_t bstep, int n) {
    return cholesky(A, astep, m, b, bstep, n);
}

}  // namespace zenv
