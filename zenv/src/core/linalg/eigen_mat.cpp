// The matrix-header <-> Eigen bridge of the linear-algebra sources.

#include "core/linalg/eigen_mat.h"

#include <cstring>
#include <string>

#include "core/system/raise.h"

namespace zenv {
namespace detail {

namespace {
// Moves data between matrix headers and Eigen by laying strided views over the header's storage
// and letting Eigen's assignment copy and convert. Inbound calls check the header first and raise
// before touching its data, then return matrices that own their elements. Outbound calls run
// create first and map afterwards, because the view takes its pointer and step from the header as
// create leaves it.
const char kFile[] = ZN_SOURCE_FILE;
}

// A zero extent in one dimension is enough: 5 x 0 counts as empty even with a data pointer.
bool mat_is_empty(const Mat& m) {
    if (m.data == nullptr || m.dims == 0) return true;
    for (int k = 0; k < m.dims; ++k) {
        if (m.size.p[k] == 0) return true;
    }
    return false;
}

void require_float_matrix(const Mat& m, const char* func, const char* what) {
    if (mat_is_empty(m)) {
        throw_library_error<exceptions::ArgumentsError>(std::string(what) + " is empty", func, kFile, __LINE__);
    }
    const int type = mat_type(m);
    // The type includes the channel count, so two-channel 32F fails here too.
    if (m.dims > 2 || (type != ZN_32FC1 && type != ZN_64FC1)) {
        throw_library_error<exceptions::ArgumentsError>(
            std::string(what) + " must be a single-channel 32F or 64F matrix of at most two dimensions", func,
            kFile, __LINE__);
    }
}

RowMatrixXd to_eigen(const Mat& m, const char* func, const char* what) {
    require_float_matrix(m, func, what);
    if (mat_type(m) == ZN_64FC1) return map_rows<double>(m);
    return map_rows<float>(m).cast<double>();
}

RowMatrixXd to_eigen_any(const Mat& m, const char* func, const char* what) {
    if (mat_is_empty(m)) {
        throw_library_error<exceptions::ArgumentsError>(std::string(what) + " is empty", func, kFile, __LINE__);
    }
    if (m.dims > 2) {
        throw_library_error<exceptions::ArgumentsError>(
            std::string(what) + " must be a matrix of at most two dimensions", func, kFile, __LINE__);
    }
    Mat d;
    if (m.depth() == ZN_64F) {
        d = m;
    } else {
        m.convert_to(_OutputArray(d), ZN_64F);
    }
    const int width = d.cols * d.channels();
    // Channels widen the row: 3 columns of 2 channels give width 6. The stride counts doubles, so
    // a 64-byte step gives 8 and the view skips 2 padding values per row.
    return ConstRowMap<double>(reinterpret_cast<const double*>(d.data), d.rows, width,
                               Eigen::OuterStride<>(static_cast<Eigen::Index>(d.step.p[0] / sizeof(double))));
}

Eigen::RowVectorXd to_eigen_flat(const Mat& m, const char* func, const char* what) {
    const RowMatrixXd e = to_eigen_any(m, func, what);
    // Reading e as one run works because an owning row-major matrix has no row padding; the
    // returned vector copies it before e goes away.
    return Eigen::Map<const Eigen::RowVectorXd>(e.data(), e.size());
}

void from_eigen(const RowMatrixXd& e, Mat& dst, int type) {
    dst.create(static_cast<int>(e.rows()), static_cast<int>(e.cols()), type);
    if (e.size() == 0) return;
    if (type == ZN_64FC1) {
        map_rows_mut<double>(dst) = e;
    } else {
        // Every type but ZN_64FC1 lands here and is written as float, so callers must pass one of
        // the two types.
        map_rows_mut<float>(dst) = e.cast<float>();
    }
}

void set_zero_matrix(Mat& dst, int rows, int cols, int type) {
    dst.create(rows, cols, type);
    if (rows == 0 || cols == 0) return;
    if (type == ZN_64FC1) {
        map_rows_mut<double>(dst).setZero();
    } else {
        map_rows_mut<float>(dst).setZero();
    }
}

void copy_elements(const Mat& src, Mat& dst) {
    if (src.data == dst.data) return;
    // Row padding is left out: 3 single-channel 32F columns copy 12 bytes even when the step is
    // 16.
    const size_t row_bytes = static_cast<size_t>(src.cols) * ZN_ELEM_SIZE(src.flags);
    for (int r = 0; r < src.rows; ++r) {
        std::memcpy(dst.data + dst.step.p[0] * static_cast<size_t>(r), src.data + src.step.p[0] * static_cast<size_t>(r),
                    row_bytes);
    }
}

void write_output(const Mat& src, const _OutputArray& dst) {
    dst.create(src.rows, src.cols, mat_type(src));
    Mat out = dst.get_mat();
    copy_elements(src, out);
}

}  // namespace detail
}  // namespace zenv
