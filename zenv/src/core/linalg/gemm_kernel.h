#pragma once

// The dense product kernel, built twice: for the baseline instruction set and
// for AVX2 (without FMA). gemm_matrix picks one once per process. Plain
// pointers only, so that no Eigen type crosses between the two builds.

#include <cstddef>

namespace zenv {
namespace detail {

// One operand: rows x cols elements, `step` elements between row starts, and
// whether the product takes its transpose.
template <class T>
struct GemmOperand {
    const T* data;
    std::ptrdiff_t step;
    int rows;
    int cols;
    bool transposed;
};

// d (op(a).rows x op(b).cols, row stride d_step) = alpha · op(a) · op(b)
// + beta · op(c); c.data null: no third term.
template <class T>
struct GemmJob {
    GemmOperand<T> a, b, c;
    T alpha, beta;
    T* d;
    std::ptrdiff_t d_step;
};

namespace gemm_base {
void run(const GemmJob<float>& job);
void run(const GemmJob<double>& job);
}  // namespace gemm_base

namespace gemm_avx2 {
void run(const GemmJob<float>& job);
void run(const GemmJob<double>& job);
}  // namespace gemm_avx2

}  // namespace detail
}  // namespace zenv
