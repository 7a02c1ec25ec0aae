// Element kernels: the storage check, copies (whole and under a mask), fills,
// the identity, transposition and element products; the Mat members built on
// them (clone, assign_to, cross, dot).

#include <algorithm>
#include <cstring>
#include <string>

#include "core/utility"
#include "core/mat/array_access.h"
#include "core/mat/dest.h"
#include "core/mat/mat_internal.h"
#include "core/mat/mat_walk.h"
#include "core/elementwise/saturate.h"
#include "zenv/core/defs.h"
#include "zenv/core/detail/mat_kernels.h"
#include "zenv/core/detail/polygon_raster.h"
#include "zenv/core/mat.h"

namespace zenv {

namespace {

const char kFile[] = ZN_SOURCE_FILE;

// Callers go on after a failed test without an else or a return, so bad_argument must not come
// back.
[[noreturn]] void refuse(const std::string& msg, const char* func, int line) {
    detail::bad_argument(msg, func, kFile, line);
}

using detail::same_extents;

// The result may share m's elements, so callers only read it. What they gain is that all values
// lie in one run and a single index reaches them.
Mat dense_or_clone(const Mat& m) { return detail::dense(m) ? m : m.clone(); }

std::vector<int> extents(const Mat& m) { return std::vector<int>(m.own_sizes(), m.own_sizes() + m.own_dims()); }

// Whether dst is src's very elements with its type (a copy onto itself).
bool itself(const Mat& src, const Mat& dst) {
    // The test of data comes first, so an unallocated dst is never taken for the source.
    return dst.data && dst.type() == src.type() && detail::same_elements(src, dst);
}

// Checks a mask against the array it selects in; returns its bytes per
// element (1: one value per element, else one per channel value).
size_t check_mask(const Mat& mask, const Mat& m, const char* func) {
    // One mask channel selects whole elements; as many as the array has select channel values one
    // by one. The count returned is the mstep that the masked loops branch on.
    detail::check_storage(mask, func);
    if ((mask.type() & ZN_MAT_DEPTH_MASK) != ZN_8U || (mask.channels() != 1 && mask.channels() != m.channels()))
        refuse("The mask must be 8-bit with one channel or the array's channel count", func, __LINE__);
    if (!same_extents(mask, m)) refuse("The mask and the array differ in extents", func, __LINE__);
    return static_cast<size_t>(mask.channels());
}

// One element's bytes of the value, each channel saturated to the depth.
std::vector<uchar> element_bytes(const Scalar& value, int type) {
    // The type stores the channel count less one, hence the + 1.
    const int cn = ((type >> ZN_CN_SHIFT) & (ZN_CN_MAX - 1)) + 1;
    const size_t esz1 = get_elem_size(type & ZN_MAT_DEPTH_MASK);
    std::vector<uchar> bytes(esz1 * static_cast<size_t>(cn));
    detail::with_depth(type & ZN_MAT_DEPTH_MASK, [&](auto zero) {
        using T = decltype(zero);
        for (int c = 0; c < cn; ++c) {
            // A Scalar holds four values, so later channels are filled with 0. For three 8-bit
            // channels the value (300, -5, 0) gives the bytes 255, 0, 0.
            const T v = detail::saturate<T>(c < 4 ? value.val[c] : 0.0);
            std::memcpy(bytes.data() + static_cast<size_t>(c) * esz1, &v, esz1);
        }
    });
    return bytes;
}

// Copies n elements of esz bytes where the mask selects them.
void masked_run(const uchar* s, uchar* d, const uchar* m, size_t n, size_t esz, size_t mstep) {
    if (mstep == 1) {
        if (esz == 1) {
            // Writes every byte, putting the old one back where the mask is 0. Without a branch
            // per element the loop can be vectorised.
            for (size_t i = 0; i < n; ++i) d[i] = m[i] ? s[i] : d[i];
            return;
        }
        if (esz == 3) {
            for (size_t i = 0; i < n; ++i) {
                // keep is 0 for a selected element and 0xFF otherwise, so the expression below
                // takes all three bytes from s or leaves all three of d, again without a branch.
                const uchar keep = m[i] ? 0 : 0xFF;
                for (size_t c = 0; c < 3; ++c)
                    d[3 * i + c] = static_cast<uchar>((d[3 * i + c] & keep) | (s[3 * i + c] & ~keep));
            }
            return;
        }
        for (size_t i = 0; i < n; ++i)
            if (m[i]) std::memcpy(d + i * esz, s + i * esz, esz);
        return;
    }
    // One mask value per channel value.
    const size_t esz1 = esz / mstep;
    // Here i counts channel values, not elements: with three 16-bit channels esz is 6, mstep 3,
    // and each mask byte governs 2 bytes.
    for (size_t i = 0; i < n * mstep; ++i)
        if (m[i]) std::memcpy(d + i * esz1, s + i * esz1, esz1);
}

}  // namespace

namespace detail {

// Proves that every element a header describes lies inside its storage, so that the kernels can
// use raw pointers afterwards. They call it on inputs and again on outputs once those are created.
void check_storage(const Mat& m, const char* func) {
    const int n = m.own_dims();
    // A header whose steps sit in its inline buffer may have at most two dimensions; with separate
    // step storage, dims must equal the count own_dims() reports.
    const bool own_buf = m.step.p == m.step.buf;
    if ((own_buf && (m.dims < 0 || m.dims > 2)) || (!own_buf && m.dims != n))
        refuse("The header's dimension count disagrees with its shape", func, __LINE__);
    if (n == 0) return;
    const int* sz = m.own_sizes();
    const size_t* st = m.own_steps();
    for (int k = 0; k < n; ++k) {
        if (sz[k] < 0) refuse("The header has a negative extent", func, __LINE__);
        // One zero extent means there are no elements, so the strides and pointers are not
        // examined.
        if (sz[k] == 0) return;
    }
    const size_t esz = get_elem_size(m.type());
    if (st[n - 1] != esz) refuse("The header's element stride disagrees with its type", func, __LINE__);
    // reach becomes the bytes from data to the end of the last element. For 3 rows of 4 two-byte
    // elements with a row stride of 10 it is 2 + 2 * 10 + 3 * 2 = 28.
    size_t reach = esz;
    for (int k = 0; k < n; ++k) {
        size_t part;
        // Overflow is caught explicitly because a wrapped sum could look small and pass the bounds
        // test below.
        if (__builtin_mul_overflow(static_cast<size_t>(sz[k] - 1), st[k], &part) ||
            __builtin_add_overflow(reach, part, &reach))
            refuse("The header reaches beyond its storage", func, __LINE__);
    }
    if (!m.data) refuse("The header has elements but no storage", func, __LINE__);
    const uchar* lo;
    const uchar* hi;
    // With a storage record the bounds come from it; otherwise the header's own limits are all
    // there is to go by.
    if (m.u) {
        lo = m.u->data;
        hi = m.u->data + m.u->size;
    } else {
        lo = m.datastart;
        hi = m.datalimit;
    }
    const std::uintptr_t a = reinterpret_cast<std::uintptr_t>(m.data);
    // The order matters: once a is known not to exceed hi, hi - a cannot wrap, and comparing reach
    // with it avoids the overflow that a + reach could have. Integers are used because pointers
    // into different blocks have no defined order.
    if (!lo || a < reinterpret_cast<std::uintptr_t>(lo) || a > reinterpret_cast<std::uintptr_t>(hi) ||
        reach > reinterpret_cast<std::uintptr_t>(hi) - a)
        refuse("The header reaches beyond its storage", func, __LINE__);
}

void copy_mat(const Mat& src, Mat& dst) {
    static const char kFunc[] = "zenv::Mat::copy_to";
    check_storage(src, kFunc);
    if (&src == &dst) return;
    const Mat keep(src);  // src may be dst's own header or share its record
    if (itself(keep, dst)) return;
    // memcpy must not see overlapping ranges, so partly shared bytes are reported to the
    // Destination as an alias. Exact self-copies have already returned. The elements go to out,
    // and finish() has to follow the walk.
    Destination target(dst, shares_bytes(keep, dst), keep.own_dims(), keep.own_sizes(), keep.type());
    Mat& out = target.out();
    check_storage(out, kFunc);
    const Mat* ms[2] = {&keep, &out};
    const size_t esz = get_elem_size(keep.type());
    const size_t sizes[2] = {esz, esz};
    walk(ms, sizes, 0, [&](uchar* const* p, size_t n) { std::memcpy(p[1], p[0], n * esz); });
    target.finish();
}

void copy_masked(const Mat& src, Mat& dst, const Mat& mask) {
    static const char kFunc[] = "zenv::Mat::copy_to";
    if (mask.empty()) {
        copy_mat(src, dst);
        return;
    }
    check_storage(src, kFunc);
    // The mask is checked before the self-copy shortcut, so an unsuitable mask is refused even
    // when nothing would be copied.
    const size_t mstep = check_mask(mask, src, kFunc);
    if (itself(src, dst)) return;
    // fresh means dst has another shape or type, or no data, so its present elements cannot
    // survive.
    const bool fresh = !(dst.data && same_extents(dst, src) && dst.type() == src.type());
    // dst keeps its bytes when it has src's shape and type: the source and the
    // mask are then read from copies where they overlap it.
    const bool in_place = !fresh;
    const Mat keep = in_place && shares_bytes(src, dst) ? src.clone() : src;
    // A mask that is dst's very elements needs no copy, because the loops read mask value i before
    // they write at i. A shifted overlap would let earlier writes alter mask values still to be
    // read.
    const Mat mkeep = in_place && shares_bytes(mask, dst) && !same_elements(mask, dst) ? mask.clone() : mask;
    // keep and mkeep are taken before this call, as create may drop storage that src or mask
    // shares with dst.
    dst.create(extents(keep), keep.type());
    check_storage(dst, kFunc);
    // New storage has undefined contents, and the masked loop skips unselected elements, so they
    // are zeroed first.
    if (fresh) fill(dst, Scalar::all(0));
    const Mat* ms[3] = {&keep, &dst, &mkeep};
    const size_t esz = get_elem_size(keep.type());
    const size_t sizes[3] = {esz, esz, mstep};
    walk(ms, sizes, 2, [&](uchar* const* p, size_t n) { masked_run(p[0], p[1], p[2], n, esz, mstep); });
}

void fill(Mat& dst, const Scalar& value, const Mat& mask) {
    static const char kFunc[] = "zenv::Mat::set_to";
    check_storage(dst, kFunc);
    if (dst.empty()) return;
    const std::vector<uchar> pattern = element_bytes(value, dst.type());
    const size_t esz = pattern.size();
    // If all bytes of one element are equal, memset can fill whole runs whatever the element size.
    // That holds for zero in any depth and also, for example, for a 16-bit 257, which is 0x0101.
    const bool uniform = std::all_of(pattern.begin(), pattern.end(), [&](uchar b) { return b == pattern[0]; });
    if (mask.empty()) {
        const Mat* ms[1] = {&dst};
        const size_t sizes[1] = {esz};
        walk(ms, sizes, 0, [&](uchar* const* p, size_t n) {
            if (uniform) {
                std::memset(p[0], pattern[0], n * esz);
                return;
            }
            for (size_t i = 0; i < n; ++i) std::memcpy(p[0] + i * esz, pattern.data(), esz);
        });
        return;
    }
    const size_t mstep = check_mask(mask, dst, kFunc);
    const Mat mkeep(mask);
    const Mat* ms[2] = {&dst, &mkeep};
    const size_t sizes[2] = {esz, mstep};
    walk(ms, sizes, 2, [&](uchar* const* p, size_t n) {
        uchar* d = p[0];
        const uchar* m = p[1];
        if (mstep == 1 && esz == 1) {
            const uchar v = pattern[0];
            for (size_t i = 0; i < n; ++i) d[i] = m[i] ? v : d[i];
        } else if (mstep == 1) {
            for (size_t i = 0; i < n; ++i)
                if (m[i]) std::memcpy(d + i * esz, pattern.data(), esz);
        } else {
            const size_t esz1 = esz / mstep;
            // i % mstep picks the channel: with three channels, i = 4 is channel 1 of the second
            // element and takes the second value of the pattern.
            for (size_t i = 0; i < n * mstep; ++i)
                if (m[i]) std::memcpy(d + i * esz1, pattern.data() + (i % mstep) * esz1, esz1);
        }
    });
}

// Clears the whole matrix and then writes one element per diagonal position, so the contents on
// entry do not matter. A non-square matrix gets min(rows, cols) entries.
void fill_identity(Mat& dst, const Scalar& value) {
    static const char kFunc[] = "zenv::Mat::eye";
    // The diagonal is addressed through step.buf, which holds the strides only for headers of up
    // to two dimensions.
    if (dst.own_dims() > 2) refuse("An identity has two dimensions", kFunc, __LINE__);
    fill(dst, Scalar::all(0));
    if (dst.empty()) return;
    const std::vector<uchar> pattern = element_bytes(value, dst.type());
    const int n = std::min(dst.rows, dst.cols);
    for (int i = 0; i < n; ++i)
        std::memcpy(dst.data + static_cast<size_t>(i) * dst.step.buf[0] + static_cast<size_t>(i) * pattern.size(),
                    pattern.data(), pattern.size());
}

void transpose(const Mat& src, Mat& dst) {
    static const char kFunc[] = "zenv::Mat::t";
    check_storage(src, kFunc);
    if (src.own_dims() > 2) refuse("Only a two-dimensional array transposes", kFunc, __LINE__);
    // This header keeps the source elements alive through the release below. From there on only
    // keep may be read, since src can be the very object released.
    Mat keep(src);
    // Writing into the source's storage would overwrite elements still to be read. Releasing dst
    // makes create allocate a block of its own.
    if (&dst == &src || (dst.u && dst.u == src.u)) dst.release();
    dst.create(keep.cols, keep.rows, keep.type());
    check_storage(dst, kFunc);
    if (keep.empty()) return;
    const size_t esz = get_elem_size(keep.type());
    const size_t sstep = keep.step.buf[0], dstep = dst.step.buf[0];
    // A destination row reads a source column, touching another source row for each element.
    // Working in 32x32 tiles reuses the same source rows while they are still cached.
    const int block = 32;
    // Rounds up so that the last stripe may be short: 70 rows make 3 stripes, the third covering
    // rows 64 to 69. Stripes own disjoint destination rows, so parallel workers do not write the
    // same element.
    const std::int64_t stripes = (dst.rows + block - 1) / block;
    const double elems = static_cast<double>(dst.rows) * static_cast<double>(dst.cols);
    // Strided reads cost a look-up each beyond the bytes.
    parallel_run(0, stripes, stripes, Work::bytes(2 * elems * static_cast<double>(esz)) + Work::ops(elems),
                 [&](std::int64_t lo, std::int64_t hi) {
        for (std::int64_t s = lo; s < hi; ++s) {
            const int i0 = static_cast<int>(s * block), i1 = std::min(dst.rows, i0 + block);
            for (int j0 = 0; j0 < dst.cols; j0 += block) {
                const int j1 = std::min(dst.cols, j0 + block);
                for (int i = i0; i < i1; ++i) {
                    uchar* d = dst.data + static_cast<size_t>(i) * dstep;
                    // Destination row i is source column i, so sc points at that column's top
                    // element and j * sstep moves down it.
                    const uchar* sc = keep.data + static_cast<size_t>(i) * esz;
                    if (esz == 1) {
                        for (int j = j0; j < j1; ++j) d[j] = sc[static_cast<size_t>(j) * sstep];
                    } else {
                        for (int j = j0; j < j1; ++j)
                            std::memcpy(d + static_cast<size_t>(j) * esz, sc + static_cast<size_t>(j) * sstep, esz);
                    }
                }
            }
        }
    });
}

}  // namespace detail

namespace {

// The mask of the pixels a polygon set covers, of a two-dimensional header's
// extents.
Mat region_mask(const Mat& m, const lumenfold::geometry::MultiPolygon2i& region, const char* func) {
    if (m.own_dims() > 2) refuse("A polygon set selects in an array of two dimensions", func, __LINE__);
    Mat mask(m.rows, m.cols, ZN_8UC1, Scalar::all(0));
    // The mask starts at zero and covered pixels are set to 255, the nonzero value that selects
    // them in copy_masked and fill.
    raster::write_mask(raster::from_geometry(region), mask, 255);
    return mask;
}

// The value of a scalar argument: one value for every channel, one per
// channel, or the four of a Scalar (channel k value k).
Scalar scalar_of(const _InputArray& value, int channels, const char* func) {
    const Mat v = value.get_mat();
    const size_t n = v.total() * static_cast<size_t>(v.channels());
    // For a three-channel array 1, 3 or 4 numbers are accepted and 2 are refused. Four numbers are
    // read as a Scalar, which cannot describe more than four channels.
    if (n == 0 || n > 4 || (n != 1 && n != 4 && n != static_cast<size_t>(channels)) || (n == 4 && channels > 4))
        refuse("The value must hold one number, one per channel or four (a Scalar)", func, __LINE__);
    Mat d;
    // The conversion brings any depth to double and packs the values, so p can be indexed directly
    // even if v had gaps between its rows.
    detail::convert_scale(v, d, ZN_64F);
    Scalar s = Scalar::all(0);
    const double* p = reinterpret_cast<const double*>(d.data);
    // A single number is repeated, so 5 becomes (5, 5, 5, 5), while three numbers 1, 2, 3 become
    // (1, 2, 3, 0).
    for (size_t k = 0; k < 4; ++k) s.val[k] = n == 1 ? p[0] : (k < n ? p[k] : 0.0);
    return s;
}

}  // namespace

void Mat::copy_to(OutputArray dst) const {
    // The lambda works from this header copy because dst may refer to this very matrix, whose
    // header can change while the output is written.
    const Mat self(*this);
    detail::write_output(dst, self, self.type(), false, [&](Mat& out) { detail::copy_mat(self, out); },
                         "zenv::Mat::copy_to");
}

void Mat::copy_to(OutputArray dst, const Mat& mask) const {
    const Mat self(*this);
    // Passes true where the whole copy passes false: under a mask the result also depends on the
    // elements dst already holds.
    detail::write_output(dst, self, self.type(), true, [&](Mat& out) { detail::copy_masked(self, out, mask); },
                         "zenv::Mat::copy_to");
}

void Mat::copy_to(OutputArray dst, const lumenfold::geometry::MultiPolygon2i& region) const {
    const Mat self(*this);
    // The mask is built from the source's extents before any output is touched, and the copy then
    // runs exactly as with a given mask.
    const Mat mask = region_mask(self, region, "zenv::Mat::copy_to");
    detail::write_output(dst, self, self.type(), true, [&](Mat& out) { detail::copy_masked(self, out, mask); },
                         "zenv::Mat::copy_to");
}

void Mat::convert_to(OutputArray dst, int rtype, double alpha, double beta) const {
    const Mat self(*this);
    // Only the depth bits of rtype count; channel bits are ignored and the channel count stays. A
    // negative value keeps the source depth.
    const int ddepth = rtype < 0 ? self.depth() : (rtype & ZN_MAT_DEPTH_MASK);
    detail::write_output(dst, self, ZN_MAKETYPE(ddepth, self.channels()), false,
                         [&](Mat& out) { detail::convert_scale(self, out, ddepth, alpha, beta); },
                         "zenv::Mat::convert_to");
}

Mat& Mat::set_to(InputArray value, const Mat& mask) {
    // scalar_of copies the numbers out before fill writes, so value may lie inside this matrix.
    detail::fill(*this, scalar_of(value, channels(), "zenv::Mat::set_to"), mask);
    return *this;
}

Mat& Mat::set_to(InputArray value, const lumenfold::geometry::MultiPolygon2i& region) {
    const Scalar s = scalar_of(value, channels(), "zenv::Mat::set_to");
    detail::fill(*this, s, region_mask(*this, region, "zenv::Mat::set_to"));
    return *this;
}

Mat& Mat::set_to(double value, const Mat& mask) {
    detail::fill(*this, Scalar::all(value), mask);
    return *this;
}

Mat& Mat::set_to(const Scalar& value, const Mat& mask) {
    detail::fill(*this, value, mask);
    return *this;
}

Mat Mat::clone() const {
    Mat m;
    // A header with neither dimensions nor data has nothing to copy, and only its type is carried
    // over.
    if (own_dims() == 0 && !data) {
        m.flags = (m.flags & ~kTypeMask) | type();
        return m;
    }
    detail::copy_mat(*this, m);
    return m;
}

void Mat::assign_to(Mat& m, int type_) const {
    // A negative type makes m another header on the same elements. Any other value goes through
    // convert_scale and writes elements, even when the depth is unchanged, so only then are later
    // changes to one invisible in the other.
    if (type_ < 0) {
        m = *this;
        return;
    }
    detail::convert_scale(*this, m, type_ & ZN_MAT_DEPTH_MASK);
}

Mat Mat::cross(const Mat& m) const {
    static const char kFunc[] = "zenv::Mat::cross";
    detail::check_storage(*this, kFunc);
    detail::check_storage(m, kFunc);
    // Three values in total are what counts: 3x1, 1x3 and a single three-channel element all
    // qualify.
    if (type() != m.type() || !same_extents(*this, m) || total() * static_cast<size_t>(channels()) != 3)
        refuse("The cross product takes two 3-element vectors of one type and shape", kFunc, __LINE__);
    // The clones pack the values, so that x[0] to x[2] are adjacent even when the vector is a
    // column of a wider matrix.
    Mat a = clone(), b = m.clone();
    Mat r(extents(a), a.type());
    detail::with_depth(depth(), [&](auto zero) {
        using T = decltype(zero);
        const T* x = reinterpret_cast<const T*>(a.data);
        const T* y = reinterpret_cast<const T*>(b.data);
        T* d = reinterpret_cast<T*>(r.data);
        const double x0 = detail::to_double(x[0]), x1 = detail::to_double(x[1]), x2 = detail::to_double(x[2]);
        const double y0 = detail::to_double(y[0]), y1 = detail::to_double(y[1]), y2 = detail::to_double(y[2]);
        // The products are formed in double and saturated at the end. (1, 0, 0) and (0, 1, 0) give
        // (0, 0, 1); in swapped order the last value is -1, which an unsigned depth stores as 0.
        d[0] = detail::saturate<T>(x1 * y2 - x2 * y1);
        d[1] = detail::saturate<T>(x2 * y0 - x0 * y2);
        d[2] = detail::saturate<T>(x0 * y1 - x1 * y0);
    });
    return r;
}

double Mat::dot(const Mat& m) const {
    static const char kFunc[] = "zenv::Mat::dot";
    detail::check_storage(*this, kFunc);
    detail::check_storage(m, kFunc);
    if (type() != m.type() || !same_extents(*this, m))
        refuse("The two arrays differ in type or extents", kFunc, __LINE__);
    if (empty()) return 0.0;
    // Packed operands let one loop run over all values. Only an operand with gaps costs a copy.
    const Mat a = dense_or_clone(*this), b = dense_or_clone(m);
    const size_t n = a.total() * static_cast<size_t>(channels());
    double sum = 0.0;
    detail::with_depth(depth(), [&](auto zero) {
        using T = decltype(zero);
        const T* x = reinterpret_cast<const T*>(a.data);
        const T* y = reinterpret_cast<const T*>(b.data);
        // Channels are summed together, so the two-channel elements (1, 2) and (3, 4) give 3 + 8 =
        // 11. The sum is kept in double for every depth, which keeps small integer types from
        // overflowing.
        for (size_t i = 0; i < n; ++i) sum += detail::to_double(x[i]) * detail::to_double(y[i]);
    });
    return sum;
}

}  // namespace zenv
