// The dense product kernel on Eigen. This file is compiled twice: as it is,
// and with ZN_GEMM_AVX2 and -mavx2 (never -mfma). The AVX2 build renames
// Eigen's namespace so that none of its inline functions can merge with the
// baseline build's copies at link time.

#ifdef ZN_GEMM_AVX2
#define Eigen zn_eigen_avx2
#define ZN_GEMM_NS gemm_avx2
#else
#define ZN_GEMM_NS gemm_base
#endif

#ifndef EIGEN_DONT_PARALLELIZE
#define EIGEN_DONT_PARALLELIZE
#endif
#include <Eigen/Core>

#include "core/linalg/gemm_kernel.h"

namespace zenv {
namespace detail {
namespace ZN_GEMM_NS {

namespace {

template <class T>
using Rows = Eigen::Matrix<T, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>;
template <class T>
using ConstMap = Eigen::Map<const Rows<T>, Eigen::Unaligned, Eigen::OuterStride<>>;
template <class T>
using Map = Eigen::Map<Rows<T>, Eigen::Unaligned, Eigen::OuterStride<>>;

template <class T>
ConstMap<T> operand(const GemmOperand<T>& o) {
    return ConstMap<T>(o.data, o.rows, o.cols, Eigen::OuterStride<>(o.step));
}

template <class T>
void run_job(const GemmJob<T>& job) {
    const ConstMap<T> a = operand(job.a);
    const ConstMap<T> b = operand(job.b);
    const Eigen::Index rows = job.a.transposed ? a.cols() : a.rows();
    const Eigen::Index cols = job.b.transposed ? b.rows() : b.cols();
    Map<T> d(job.d, rows, cols, Eigen::OuterStride<>(job.d_step));
    if (!job.a.transposed && !job.b.transposed) {
        d.noalias() = job.alpha * a * b;
    } else if (job.a.transposed && !job.b.transposed) {
        d.noalias() = job.alpha * a.transpose() * b;
    } else if (!job.a.transposed) {
        d.noalias() = job.alpha * a * b.transpose();
    } else {
        d.noalias() = job.alpha * a.transpose() * b.transpose();
    }
    if (job.c.data != nullptr) {
        const ConstMap<T> c = operand(job.c);
        if (job.c.transposed) {
            d += job.beta * c.transpose();
        } else {
            d += job.beta * c;
        }
    }
}

}  // namespace

void run(const GemmJob<float>& job) { run_job(job); }
void run(const GemmJob<double>& job) { run_job(job); }

}  // namespace ZN_GEMM_NS
}  // namespace detail
}  // namespace zenv
