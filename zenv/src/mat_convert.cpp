// Conversion of elements between depths: dst = saturate(src * alpha + beta),
// computed in double, for every pair of the eight depths.

#include <cstring>
#include <string>

#include "core/utility"
#include "mat_internal.h"
#include "mat_walk.h"
#include "saturate.h"
#include "zenv/core/defs.h"
#include "zenv/core/detail/mat_kernels.h"
#include "zenv/core/mat.h"

namespace zenv {
namespace detail {

namespace {

// Converts a matrix in two stages: convert_scale settles the result type, aliasing and allocation,
// then picks the source and destination element types and walks both matrices, handing each run to
// this loop. The loop sees channels as plain scalars, and skips the arithmetic when the scale is
// the identity.
template <class S, class D>
void convert_run(const S* s, D* d, size_t n, double alpha, double beta) {
    if (alpha == 1.0 && beta == 0.0) {
        for (size_t i = 0; i < n; ++i) d[i] = saturate<D>(to_double(s[i]));
        return;
    }
    for (size_t i = 0; i < n; ++i) d[i] = saturate<D>(to_double(s[i]) * alpha + beta);
}

}  // namespace

void convert_scale(const Mat& src, Mat& dst, int ddepth, double alpha, double beta) {
    static const char kFunc[] = "zenv::Mat::convert_to";
    check_storage(src, kFunc);
    const int sdepth = src.depth();
    if (ddepth < 0) ddepth = sdepth;
    ddepth &= ZN_MAT_DEPTH_MASK;
    const int cn = src.channels();
    const int dtype = ddepth | ((cn - 1) << ZN_CN_SHIFT);
    // A second header holds a reference to the source elements, so they survive the release or
    // reallocation of dst even when dst and src are the same object.
    const Mat keep(src);
    const std::vector<int> shape(keep.own_sizes(), keep.own_sizes() + keep.own_dims());
    const bool in_place = dst.data == keep.data && dst.type() == dtype && dst.own_dims() == keep.own_dims() &&
                          std::equal(shape.begin(), shape.end(), dst.own_sizes());
    // A destination that shares the buffer under another shape, type or start must get new
    // storage; otherwise create could keep the old one and writes would overwrite source elements
    // not yet read.
    if (dst.u && dst.u == keep.u && !in_place) dst.release();
    if (sdepth == ddepth && alpha == 1.0 && beta == 0.0) {
        if (!in_place) copy_mat(keep, dst);
        return;
    }
    // Without dimensions there are no elements to convert, so only the type is recorded.
    if (keep.own_dims() == 0) {
        dst.release();
        dst.flags = (dst.flags & ~Mat::kTypeMask) | dtype;
        return;
    }
    dst.create(shape, dtype);
    check_storage(dst, kFunc);
    const size_t scn = static_cast<size_t>(cn);
    const Mat* ms[2] = {&keep, &dst};
    const size_t sizes[2] = {get_elem_size(keep.type()), get_elem_size(dtype)};
    with_depth(sdepth, [&](auto szero) {
        using S = decltype(szero);
        with_depth(ddepth, [&](auto dzero) {
            using D = decltype(dzero);
            walk(ms, sizes, [&](uchar* const* p, size_t n) {
                // n counts whole elements, so 10 elements of 3 channels make 30 scalars.
                convert_run(reinterpret_cast<const S*>(p[0]), reinterpret_cast<D*>(p[1]), n * scn, alpha, beta);
            });
        });
    });
}

}  // namespace detail
}  // namespace zenv
