// The general matrix product.

#include "core/linalg/eigen_mat.h"
#include "core/linalg/gemm_kernel.h"
#include "core/linalg/linalg.h"
#include "core/system/raise.h"
#include "zenv/core/linalg.h"

namespace zenv {
namespace detail {

namespace {

// Computes alpha · op(a) · op(b) + beta · op(c) for float and double matrices. The public entry
// unwraps its array arguments, and gemm_matrix then checks types and shapes and creates a
// temporary of the product's size. The element type selects an instance of run, which packs raw
// pointers and strides into a job for one of the two kernel builds. The caller's output is written
// only once the kernel has finished.
const char kFile[] = ZN_SOURCE_FILE;

[[noreturn]] void bad_argument(const char* msg, int line) {
    throw_library_error<exceptions::ArgumentsError>(msg, "gemm", kFile, line);
}

// The static is set on the first call, so every product in a process goes through the same kernel
// build.
bool use_avx2() {
    static const bool avx2 = __builtin_cpu_supports("avx2");
    return avx2;
}

// The matrix step is in bytes but the kernel strides in elements: a double matrix with a 32-byte
// step gets step 4. The operand borrows m's storage, and rows and cols stay as stored, before any
// transposition.
template <class T>
GemmOperand<T> operand(const Mat& m, bool transposed) {
    return GemmOperand<T>{reinterpret_cast<const T*>(m.data), static_cast<std::ptrdiff_t>(m.step.p[0] / sizeof(T)),
                          m.rows, m.cols, transposed};
}

template <class T>
void run(const Mat& a, const Mat& b, double alpha, const Mat* c, double beta, Mat& d, int flags) {
    GemmJob<T> job;
    job.a = operand<T>(a, (flags & kGemm1T) != 0);
    job.b = operand<T>(b, (flags & kGemm2T) != 0);
    job.c = c ? operand<T>(*c, (flags & kGemm3T) != 0) : GemmOperand<T>{nullptr, 0, 0, 0, false};
    job.alpha = static_cast<T>(alpha);
    job.beta = static_cast<T>(beta);
    job.d = reinterpret_cast<T*>(d.data);
    job.d_step = static_cast<std::ptrdiff_t>(d.step.p[0] / sizeof(T));
    if (use_avx2()) {
        gemm_avx2::run(job);
    } else {
        gemm_base::run(job);
    }
}

}  // namespace

void gemm_matrix(const Mat& src1, const Mat& src2, double alpha, const Mat& src3, double beta, Mat& dst,
                 int flags) {
    require_float_matrix(src1, "gemm", "The first operand");
    require_float_matrix(src2, "gemm", "The second operand");
    const int type = mat_type(src1);
    if (mat_type(src2) != type) bad_argument("The two factors must have the same type", __LINE__);
    const bool t1 = (flags & kGemm1T) != 0, t2 = (flags & kGemm2T) != 0, t3 = (flags & kGemm3T) != 0;
    // Sizes after transposition: with kGemm1T a 2x3 src1 counts as 3x2, so rows is 3 and inner is
    // 2.
    const int rows = t1 ? src1.cols : src1.rows;
    const int inner = t1 ? src1.rows : src1.cols;
    const int inner2 = t2 ? src2.cols : src2.rows;
    const int cols = t2 ? src2.rows : src2.cols;
    if (inner != inner2) bad_argument("The inner sizes of the two factors differ", __LINE__);
    const Mat* c = nullptr;
    // With beta zero or src3 empty, the third operand is neither checked nor read, so its type and
    // shape do not matter.
    if (beta != 0.0 && !mat_is_empty(src3)) {
        require_float_matrix(src3, "gemm", "The third operand");
        if (mat_type(src3) != type) bad_argument("The third operand must have the type of the factors", __LINE__);
        if ((t3 ? src3.cols : src3.rows) != rows || (t3 ? src3.rows : src3.cols) != cols) {
            bad_argument("The third operand must have the shape of the product", __LINE__);
        }
        c = &src3;
    }
    // The product goes into new storage first, so dst may be an operand.
    Mat tmp;
    tmp.create(rows, cols, type);
    if (type == ZN_64FC1) {
        run<double>(src1, src2, alpha, c, beta, tmp, flags);
    } else {
        run<float>(src1, src2, alpha, c, beta, tmp, flags);
    }
    dst.create(rows, cols, type);
    copy_elements(tmp, dst);
}

}  // namespace detail

void gemm(InputArray src1, InputArray src2, double alpha, InputArray src3, double beta, OutputArray dst,
          GemmFlags flags) {
    Mat d;
    detail::gemm_matrix(src1.get_mat(), src2.get_mat(), alpha, src3.get_mat(), beta, d, flags);
    detail::write_output(d, dst);
}
}  // namespace zenv
