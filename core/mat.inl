// Inline members of the matrix header and of its extent and stride records.
// Included at the end of zenv/core/mat.h; compiled into every user of it, the
// module included, which exports them as entry points.
//
// Every check names its site by this file and its line; core/check_sites.def
// holds the condition text and the function name of each. The sites stand on
// fixed lines, kept there by the blank runs between the groups: insert nothing
// above a check without taking as many blank lines out of the run before it.
// Three runs are kept free for code that joins later: lines 698-793 (typed
// element access), line 891 and lines 1557-1586 (iterators).

#pragma once

#include <climits>
#include <cstddef>
#include <cstdint>

#include "zenv/core/check.h"

#define ZN_MAT_INL_FILE "core/mat.inl"
#define ZN_MAT_CHECK(cond) ZN_CHECK_SITE_AT(cond, ZN_MAT_INL_FILE, __LINE__)
#define ZN_MAT_EXPORT __attribute__((used)) inline

namespace zenv {

// ---------------------------------------------------------------------------
// Header queries. They decode the flag word and the shape fields and never
// touch the elements.
// ---------------------------------------------------------------------------

ZN_MAT_EXPORT int Mat::channels() const {
    return ((flags >> ZN_CN_SHIFT) & (ZN_CN_MAX - 1)) + 1;
}

ZN_MAT_EXPORT int Mat::type() const {
    return flags & kTypeMask;
}

ZN_MAT_EXPORT int Mat::depth() const {
    return flags & kDepthMask;
}

ZN_MAT_EXPORT DepthTypes Mat::depth_type() const {
    return static_cast<DepthTypes>(flags & kDepthMask);
}

// The bytes of one channel value, four bits per depth in 0x28442211.
ZN_MAT_EXPORT size_t Mat::elem_size1() const {
    return (0x28442211u >> ((flags & kDepthMask) * 4)) & 15u;
}

ZN_MAT_EXPORT size_t Mat::elem_size_1() const {
    return (0x28442211u >> ((flags & kDepthMask) * 4)) & 15u;
}

ZN_MAT_EXPORT int Mat::width() const {
    return cols;
}

ZN_MAT_EXPORT int Mat::height() const {
    return rows;
}

ZN_MAT_EXPORT bool Mat::is_continuous() const {
    return (flags & kContinuousFlag) != 0;
}

ZN_MAT_EXPORT bool Mat::is_submatrix() const {
    return (flags & kSubMatrixFlag) != 0;
}





































































































































































































































































































































































































































// The bytes of one element: the stride of the last dimension.
ZN_MAT_EXPORT size_t Mat::elem_size() const {
    const size_t res = dims > 0 ? step.p[dims - 1] : 0;
    ZN_MAT_CHECK(res != 0);
    return res;
}

// rows x cols elements, the count formed in 64 bits so that no product
// overflows; a negative count (fields written by hand) gives 0.
ZN_MAT_EXPORT size_t Mat::data_byte_size() const {
    const size_t esz = elem_size();
    const std::int64_t count = static_cast<std::int64_t>(rows) * static_cast<std::int64_t>(cols);
    return count > 0 ? static_cast<size_t>(count) * esz : 0;
}

// ---------------------------------------------------------------------------
// Raw addresses. Indices are widened to 64 bits before they meet a stride.
// ---------------------------------------------------------------------------



















ZN_MAT_EXPORT uchar* Mat::ptr(int y) {
    ZN_MAT_CHECK(y == 0 || (data && dims >= 1 && (unsigned)y < (unsigned)size.p[0]));
    return data + static_cast<std::int64_t>(y) * static_cast<std::int64_t>(step.p[0]);
}



ZN_MAT_EXPORT const uchar* Mat::ptr(int y) const {
    ZN_MAT_CHECK(y == 0 || (data && dims >= 1 && (unsigned)y < (unsigned)size.p[0]));
    return data + static_cast<std::int64_t>(y) * static_cast<std::int64_t>(step.p[0]);
}

















ZN_MAT_EXPORT uchar* Mat::ptr(int i0, int i1) {
    ZN_MAT_CHECK(dims >= 2);
    ZN_MAT_CHECK(data);
    ZN_MAT_CHECK((unsigned)i0 < (unsigned)size.p[0]);
    ZN_MAT_CHECK((unsigned)i1 < (unsigned)size.p[1]);
    return data + static_cast<std::int64_t>(i0) * static_cast<std::int64_t>(step.p[0]) +
           static_cast<std::int64_t>(i1) * static_cast<std::int64_t>(step.p[1]);
}


ZN_MAT_EXPORT const uchar* Mat::ptr(int i0, int i1) const {
    ZN_MAT_CHECK(dims >= 2);
    ZN_MAT_CHECK(data);
    ZN_MAT_CHECK((unsigned)i0 < (unsigned)size.p[0]);
    ZN_MAT_CHECK((unsigned)i1 < (unsigned)size.p[1]);
    return data + static_cast<std::int64_t>(i0) * static_cast<std::int64_t>(step.p[0]) +
           static_cast<std::int64_t>(i1) * static_cast<std::int64_t>(step.p[1]);
}






















ZN_MAT_EXPORT uchar* Mat::ptr(int i0, int i1, int i2) {
    ZN_MAT_CHECK(dims >= 3);
    ZN_MAT_CHECK(data);
    ZN_MAT_CHECK((unsigned)i0 < (unsigned)size.p[0]);
    ZN_MAT_CHECK((unsigned)i1 < (unsigned)size.p[1]);
    ZN_MAT_CHECK((unsigned)i2 < (unsigned)size.p[2]);
    return data + static_cast<std::int64_t>(i0) * static_cast<std::int64_t>(step.p[0]) +
           static_cast<std::int64_t>(i1) * static_cast<std::int64_t>(step.p[1]) +
           static_cast<std::int64_t>(i2) * static_cast<std::int64_t>(step.p[2]);
}

ZN_MAT_EXPORT const uchar* Mat::ptr(int i0, int i1, int i2) const {
    ZN_MAT_CHECK(dims >= 3);
    ZN_MAT_CHECK(data);
    ZN_MAT_CHECK((unsigned)i0 < (unsigned)size.p[0]);
    ZN_MAT_CHECK((unsigned)i1 < (unsigned)size.p[1]);
    ZN_MAT_CHECK((unsigned)i2 < (unsigned)size.p[2]);
    return data + static_cast<std::int64_t>(i0) * static_cast<std::int64_t>(step.p[0]) +
           static_cast<std::int64_t>(i1) * static_cast<std::int64_t>(step.p[1]) +
           static_cast<std::int64_t>(i2) * static_cast<std::int64_t>(step.p[2]);
}























ZN_MAT_EXPORT uchar* Mat::ptr(const int* idx) {
    const int d = dims;
    uchar* p = data;
    ZN_MAT_CHECK(d >= 1 && p);
    for (int i = 0; i < d; i++)
    {
        ZN_MAT_CHECK((unsigned)idx[i] < (unsigned)size.p[i]);
        p += static_cast<std::int64_t>(idx[i]) * static_cast<std::int64_t>(step.p[i]);
    }
    return p;
}



ZN_MAT_EXPORT const uchar* Mat::ptr(const int* idx) const {
    const int d = dims;
    const uchar* p = data;
    ZN_MAT_CHECK(d >= 1 && p);
    for (int i = 0; i < d; i++)
    {
        ZN_MAT_CHECK((unsigned)idx[i] < (unsigned)size.p[i]);
        p += static_cast<std::int64_t>(idx[i]) * static_cast<std::int64_t>(step.p[i]);
    }
    return p;
}

// ---------------------------------------------------------------------------
// Views. Each builds its ranges or rectangle and hands them to one of the
// library's view constructors, which checks them against the source. The end
// of a one-row or one-column range is formed in 64 bits: at INT_MAX it becomes
// the empty range [INT_MAX, INT_MAX), which no array contains.
// ---------------------------------------------------------------------------

namespace detail {
inline int range_end_after(int i) {
    const std::int64_t end = static_cast<std::int64_t>(i) + 1;
    return end > INT_MAX ? INT_MAX : static_cast<int>(end);
}
}  // namespace detail

// ---------------------------------------------------------------------------
// Typed element access; _Tp is a zenv::Vec<T,n>. Bounds are tested in 64-bit
// arithmetic, so a negative index fails and no product wraps. The row and
// point forms compare the channel size, the others the whole element size.
// ---------------------------------------------------------------------------

namespace detail {
inline bool index_below(std::int64_t i, std::int64_t bound) { return i >= 0 && i < bound; }
template <typename _Tp> constexpr size_t channel_size() { return sizeof(_Tp) / _Tp::channels; }
// Byte offset of the checked linear element i: by element when the rows
// follow one another (or there is one row), by row stride for one column,
// otherwise row i / cols and position i % cols (defined below).
inline std::int64_t linear_offset(const Mat& m, int i, std::int64_t esz);
}  // namespace detail

template <typename _Tp>
inline _Tp& Mat::at(int i0, int i1) {
    ZN_MAT_CHECK(dims <= 2);
    ZN_MAT_CHECK(data);
    ZN_MAT_CHECK(detail::index_below(i0, size.p[0]));
    ZN_MAT_CHECK(detail::index_below(static_cast<std::int64_t>(i1) * _Tp::channels, static_cast<std::int64_t>(size.p[1]) * channels()));
    ZN_MAT_CHECK(detail::channel_size<_Tp>() == elem_size1());
    return *reinterpret_cast<_Tp*>(data + static_cast<std::int64_t>(i0) * static_cast<std::int64_t>(step.p[0]) +
                                   static_cast<std::int64_t>(i1) * static_cast<std::int64_t>(sizeof(_Tp)));
}

template <typename _Tp>
inline const _Tp& Mat::at(int i0, int i1) const {
    ZN_MAT_CHECK(dims <= 2);
    ZN_MAT_CHECK(data);
    ZN_MAT_CHECK(detail::index_below(i0, size.p[0]));
    ZN_MAT_CHECK(detail::index_below(static_cast<std::int64_t>(i1) * _Tp::channels, static_cast<std::int64_t>(size.p[1]) * channels()));
    ZN_MAT_CHECK(detail::channel_size<_Tp>() == elem_size1());
    return *reinterpret_cast<const _Tp*>(data + static_cast<std::int64_t>(i0) * static_cast<std::int64_t>(step.p[0]) +
                                         static_cast<std::int64_t>(i1) * static_cast<std::int64_t>(sizeof(_Tp)));
}

template <typename _Tp>
inline _Tp& Mat::at(Point pt) {
    ZN_MAT_CHECK(dims <= 2);
    ZN_MAT_CHECK(data);
    ZN_MAT_CHECK(detail::index_below(pt.y, size.p[0]));
    ZN_MAT_CHECK(detail::index_below(static_cast<std::int64_t>(pt.x) * _Tp::channels, static_cast<std::int64_t>(size.p[1]) * channels()));
    ZN_MAT_CHECK(detail::channel_size<_Tp>() == elem_size1());
    return *reinterpret_cast<_Tp*>(data + static_cast<std::int64_t>(pt.y) * static_cast<std::int64_t>(step.p[0]) +
                                   static_cast<std::int64_t>(pt.x) * static_cast<std::int64_t>(sizeof(_Tp)));
}

template <typename _Tp>
inline const _Tp& Mat::at(Point pt) const {
    ZN_MAT_CHECK(dims <= 2);
    ZN_MAT_CHECK(data);
    ZN_MAT_CHECK(detail::index_below(pt.y, size.p[0]));
    ZN_MAT_CHECK(detail::index_below(static_cast<std::int64_t>(pt.x) * _Tp::channels, static_cast<std::int64_t>(size.p[1]) * channels()));
    ZN_MAT_CHECK(detail::channel_size<_Tp>() == elem_size1());
    return *reinterpret_cast<const _Tp*>(data + static_cast<std::int64_t>(pt.y) * static_cast<std::int64_t>(step.p[0]) +
                                         static_cast<std::int64_t>(pt.x) * static_cast<std::int64_t>(sizeof(_Tp)));
}

template <typename _Tp>
inline _Tp& Mat::at(int i0) {
    ZN_MAT_CHECK(dims <= 2);
    ZN_MAT_CHECK(data);
    ZN_MAT_CHECK(detail::index_below(i0, static_cast<std::int64_t>(size.p[0]) * size.p[1]));
    ZN_MAT_CHECK(elem_size() == sizeof(_Tp));
    return *reinterpret_cast<_Tp*>(data + detail::linear_offset(*this, i0, sizeof(_Tp)));
}







template <typename _Tp>
inline const _Tp& Mat::at(int i0) const {
    ZN_MAT_CHECK(dims <= 2);
    ZN_MAT_CHECK(data);
    ZN_MAT_CHECK(detail::index_below(i0, static_cast<std::int64_t>(size.p[0]) * size.p[1]));
    ZN_MAT_CHECK(elem_size() == sizeof(_Tp));
    return *reinterpret_cast<const _Tp*>(data + detail::linear_offset(*this, i0, sizeof(_Tp)));
}

inline std::int64_t detail::linear_offset(const Mat& m, int i, std::int64_t esz) {
    if (m.is_continuous() || m.size.p[0] == 1) return static_cast<std::int64_t>(i) * esz;
    if (m.size.p[1] == 1) return static_cast<std::int64_t>(i) * static_cast<std::int64_t>(m.step.p[0]);
    if (m.cols == 0) throw ZeroDivisionError();  // cols written by hand
    return static_cast<std::int64_t>(i / m.cols) * static_cast<std::int64_t>(m.step.p[0]) + static_cast<std::int64_t>(i % m.cols) * esz;
}
template <typename _Tp>
inline _Tp& Mat::at(int i0, int i1, int i2) {
    ZN_MAT_CHECK(elem_size() == sizeof(_Tp));
    return *reinterpret_cast<_Tp*>(ptr(i0, i1, i2));
}


template <typename _Tp>
inline const _Tp& Mat::at(int i0, int i1, int i2) const {
    ZN_MAT_CHECK(elem_size() == sizeof(_Tp));
    return *reinterpret_cast<const _Tp*>(ptr(i0, i1, i2));
}


template <typename _Tp>
inline _Tp& Mat::at(const int* idx) {
    ZN_MAT_CHECK(elem_size() == sizeof(_Tp));
    return *reinterpret_cast<_Tp*>(ptr(idx));
}


template <typename _Tp>
inline const _Tp& Mat::at(const int* idx) const {
    ZN_MAT_CHECK(elem_size() == sizeof(_Tp));
    return *reinterpret_cast<const _Tp*>(ptr(idx));
}




ZN_MAT_EXPORT Mat Mat::row(int y) const {
    return Mat(*this, Range(y, detail::range_end_after(y)), Range::all());
}

ZN_MAT_EXPORT Mat Mat::col(int x) const {
    return Mat(*this, Range::all(), Range(x, detail::range_end_after(x)));
}

ZN_MAT_EXPORT Mat Mat::row_range(int startrow, int endrow) const {
    return Mat(*this, Range(startrow, endrow), Range::all());
}

ZN_MAT_EXPORT Mat Mat::row_range(const Range& r) const {
    return Mat(*this, r, Range::all());
}

ZN_MAT_EXPORT Mat Mat::col_range(int startcol, int endcol) const {
    return Mat(*this, Range::all(), Range(startcol, endcol));
}

ZN_MAT_EXPORT Mat Mat::col_range(const Range& r) const {
    return Mat(*this, Range::all(), r);
}

ZN_MAT_EXPORT Mat Mat::roi(int x, int y, int width, int height) const {
    return Mat(*this, Rect(x, y, width, height));
}

ZN_MAT_EXPORT Mat Mat::operator()(Range rowRange, Range colRange) const {
    return Mat(*this, Range(rowRange.start, rowRange.end), Range(colRange.start, colRange.end));
}

ZN_MAT_EXPORT Mat Mat::operator()(const Rect& r) const {
    return Mat(*this, r);
}

ZN_MAT_EXPORT Mat Mat::operator()(const lumenfold::geometry::Rect2i& r) const {
    return Mat(*this, Rect(r.min_corner.x, r.min_corner.y, static_cast<int>(r.size.w), static_cast<int>(r.size.h)));
}

ZN_MAT_EXPORT Mat Mat::operator()(const std::vector<Range>& ranges) const {
    return Mat(*this, ranges);
}




// ---------------------------------------------------------------------------
// Small matrices: a header over a Matx, and a header read into one. Only
// float and double matrices (one channel of 32F or 64F) take part.
// ---------------------------------------------------------------------------

namespace detail {
template <typename _Tp>
constexpr int matx_mat_type() {
    static_assert(std::is_same<_Tp, float>::value || std::is_same<_Tp, double>::value, "float or double");
    return std::is_same<_Tp, float>::value ? ZN_32FC1 : ZN_64FC1;
}
}  // namespace detail

// A view of the values (copy_data false: no storage of its own, valid while
// mtx lives; writing through it changes mtx) or a copy with its own storage.
template <typename _Tp, int m, int n>
ZN_MAT_EXPORT Mat::Mat(const Matx<_Tp, m, n>& mtx, bool copy_data)
    : flags(kMagicVal | kContinuousFlag | detail::matx_mat_type<_Tp>()), dims(2), rows(m), cols(n),
      data(nullptr), datastart(nullptr), dataend(nullptr), datalimit(nullptr), allocator(nullptr),
      u(nullptr), size(&rows) {
    if (!copy_data) {
        step.p[0] = n * sizeof(_Tp);
        step.p[1] = sizeof(_Tp);
        data = reinterpret_cast<uchar*>(const_cast<_Tp*>(mtx.val));
        datastart = data;
        dataend = datalimit = data + m * step.p[0];
        return;
    }
    Mat tmp(m, n, flags & kTypeMask, const_cast<_Tp*>(mtx.val), kAutoStep);
    tmp.copy_to(_OutputArray(*this));
}

// The values of a single-channel header of m x n elements of any depth: a
// plain copy when it is continuous and of the matrix's type (a case the check
// admits), else converted by convert_to into a header over the result.
template <typename _Tp, int m, int n>
ZN_MAT_EXPORT Mat::operator Matx<_Tp, m, n>() const {
    const int mtype = detail::matx_mat_type<_Tp>();
    if (data && dims <= 2 && rows == m && cols == n && channels() == 1 && (flags & kContinuousFlag) && type() == mtype) {
        Matx<_Tp, m, n> copy;
        std::memcpy(copy.val, data, sizeof(_Tp) * m * n);
        return copy;
    }
    Matx<_Tp, m, n> mtx;
    ZN_CHECK_SITE_T(data && dims <= 2 && rows == m && cols == n && channels() == 1, ZN_MAT_INL_FILE, __LINE__, (detail::matx_targs<_Tp, m, n>()));
    Mat tmp(m, n, mtype, mtx.val, kAutoStep);
    convert_to(_OutputArray(tmp), mtype, 1.0, 0.0);
    return mtx;
}
// ---------------------------------------------------------------------------
// MatSize
// ---------------------------------------------------------------------------

ZN_MAT_EXPORT MatSize::MatSize() : p(nullptr) {}

ZN_MAT_EXPORT MatSize::MatSize(int* p_) : p(p_) {}

ZN_MAT_EXPORT MatSize& MatSize::operator=(const MatSize& other) {
    p = other.p;
    return *this;
}

ZN_MAT_EXPORT MatSize& MatSize::operator=(MatSize&& other) {
    p = other.p;
    return *this;
}

ZN_MAT_EXPORT int MatSize::dims() const {
    return p[-1];
}

ZN_MAT_EXPORT MatSize::operator const int*() const {
    return p;
}

ZN_MAT_EXPORT bool MatSize::operator!=(const MatSize& sz) const {
    return !(*this == sz);
}





















ZN_MAT_EXPORT Size MatSize::operator()() const {
    ZN_MAT_CHECK(dims() <= 2);
    return Size(p[1], p[0]);
}



ZN_MAT_EXPORT const int& MatSize::operator[](int i) const {
    ZN_MAT_CHECK(i < dims());
    return p[i];
}



ZN_MAT_EXPORT int& MatSize::operator[](int i) {
    ZN_MAT_CHECK(i < dims());
    return p[i];
}












// ---------------------------------------------------------------------------
// MatStep
// ---------------------------------------------------------------------------

ZN_MAT_EXPORT MatStep::MatStep() : p(buf) {
    buf[0] = 0;
    buf[1] = 0;
}

ZN_MAT_EXPORT MatStep::MatStep(size_t s) : p(buf) {
    buf[0] = s;
    buf[1] = 0;
}

ZN_MAT_EXPORT const size_t& MatStep::operator[](int i) const {
    return p[i];
}

ZN_MAT_EXPORT size_t& MatStep::operator[](int i) {
    return p[i];
}







ZN_MAT_EXPORT MatStep::operator size_t() const {
    ZN_MAT_CHECK(p == buf);
    return buf[0];
}


ZN_MAT_EXPORT MatStep& MatStep::operator=(size_t s) {
    ZN_MAT_CHECK(p == buf);
    buf[0] = s;
    return *this;
}




















































































































































































































































































































































































































































































































// ---------------------------------------------------------------------------
// MatConstIterator. The constructors place the iterator through the
// library's seek; the steps stay inside the current slice by pointer
// arithmetic on unsigned addresses and hand every other move to seek.
// ---------------------------------------------------------------------------

namespace detail {
// ptr + ofs * esz as an unsigned address; false when the step leaves the
// address space (such a step goes to seek).
inline bool iterator_target(const uchar* p, ptrdiff_t ofs, size_t esz, const uchar** out) {
    const uint64_t mag = ofs < 0 ? 0 - static_cast<uint64_t>(ofs) : static_cast<uint64_t>(ofs);
    uint64_t bytes = 0;
    if (__builtin_mul_overflow(mag, static_cast<uint64_t>(esz), &bytes)) return false;
    const uint64_t base = reinterpret_cast<uintptr_t>(p);
    uint64_t t = 0;
    if (ofs < 0) {
        if (bytes > base) return false;
        t = base - bytes;
    } else if (__builtin_add_overflow(base, bytes, &t)) {
        return false;
    }
    *out = reinterpret_cast<const uchar*>(static_cast<uintptr_t>(t));
    return true;
}
inline bool below_slice(const uchar* t, const uchar* start) {
    return reinterpret_cast<uintptr_t>(t) < reinterpret_cast<uintptr_t>(start);
}
inline bool past_slice(const uchar* t, const uchar* end) {
    return reinterpret_cast<uintptr_t>(t) >= reinterpret_cast<uintptr_t>(end);
}
inline ptrdiff_t negated_offset(ptrdiff_t ofs) { return static_cast<ptrdiff_t>(0 - static_cast<uint64_t>(ofs)); }
}  // namespace detail

ZN_MAT_EXPORT MatConstIterator::MatConstIterator()
    : m(nullptr), elem_size(0), ptr(nullptr), slice_start(nullptr), slice_end(nullptr) {}

// A null matrix gives an iterator attached to nothing.
ZN_MAT_EXPORT MatConstIterator::MatConstIterator(const Mat* _m)
    : m(_m), elem_size(0), ptr(nullptr), slice_start(nullptr), slice_end(nullptr) {
    if (!m) return;
    elem_size = m->elem_size();
    if (m->flags & Mat::kContinuousFlag) {
        ZN_MAT_CHECK(!m->empty());
        slice_start = m->data;
        slice_end = slice_start + m->total() * elem_size;
    }
    seek(static_cast<const int*>(nullptr), false);
}

ZN_MAT_EXPORT MatConstIterator::MatConstIterator(const Mat* _m, int _row, int _col)
    : m(_m), elem_size(0), ptr(nullptr), slice_start(nullptr), slice_end(nullptr) {


    ZN_MAT_CHECK(m && m->dims <= 2);
    elem_size = m->elem_size();
    if (m->flags & Mat::kContinuousFlag) {
        ZN_MAT_CHECK(!m->empty());
        slice_start = m->data;
        slice_end = slice_start + m->total() * elem_size;
    }
    const int idx[2] = {_row, _col};
    seek(idx, false);
}

ZN_MAT_EXPORT MatConstIterator::MatConstIterator(const Mat* _m, Point _pt)
    : m(_m), elem_size(0), ptr(nullptr), slice_start(nullptr), slice_end(nullptr) {


    ZN_MAT_CHECK(m && m->dims <= 2);
    elem_size = m->elem_size();
    if (m->flags & Mat::kContinuousFlag) {
        ZN_MAT_CHECK(!m->empty());
        slice_start = m->data;
        slice_end = slice_start + m->total() * elem_size;
    }
    const int idx[2] = {_pt.y, _pt.x};
    seek(idx, false);
}

ZN_MAT_EXPORT MatConstIterator::MatConstIterator(const MatConstIterator& it)
    : m(it.m), elem_size(it.elem_size), ptr(it.ptr), slice_start(it.slice_start), slice_end(it.slice_end) {}

ZN_MAT_EXPORT MatConstIterator::~MatConstIterator() {
    m = nullptr;
    ptr = nullptr;
    slice_start = nullptr;
    slice_end = nullptr;
}

ZN_MAT_EXPORT MatConstIterator& MatConstIterator::operator=(const MatConstIterator& it) {
    m = it.m;
    elem_size = it.elem_size;
    ptr = it.ptr;
    slice_start = it.slice_start;
    slice_end = it.slice_end;
    return *this;
}

ZN_MAT_EXPORT const uchar* MatConstIterator::operator*() const { return ptr; }

ZN_MAT_EXPORT MatConstIterator& MatConstIterator::operator+=(ptrdiff_t ofs) {
    if (!m || ofs == 0) return *this;
    const uchar* t = nullptr;
    if (!detail::iterator_target(ptr, ofs, elem_size, &t) || detail::below_slice(t, slice_start) ||
        detail::past_slice(t, slice_end)) {
        seek(ofs, true);
    } else {
        ptr = t;
    }
    return *this;
}

ZN_MAT_EXPORT MatConstIterator& MatConstIterator::operator-=(ptrdiff_t ofs) {
    return *this += detail::negated_offset(ofs);
}

// The offset step: a copy moved ofs elements, the rule of +=.
inline MatConstIterator operator+(const MatConstIterator& it, ptrdiff_t ofs) {
    MatConstIterator r(it);
    r += ofs;
    return r;
}

ZN_MAT_EXPORT const uchar* MatConstIterator::operator[](ptrdiff_t i) const { return (*this + i).ptr; }

ZN_MAT_EXPORT MatConstIterator& MatConstIterator::operator++() {
    if (!m) return *this;
    const uchar* t = nullptr;
    if (!detail::iterator_target(ptr, 1, elem_size, &t) || detail::past_slice(t, slice_end)) {
        seek(1, true);
    } else {
        ptr = t;
    }
    return *this;
}

ZN_MAT_EXPORT MatConstIterator& MatConstIterator::operator--() {
    if (!m) return *this;
    const uchar* t = nullptr;
    if (!detail::iterator_target(ptr, -1, elem_size, &t) || detail::below_slice(t, slice_start)) {
        seek(-1, true);
    } else {
        ptr = t;
    }
    return *this;
}

ZN_MAT_EXPORT MatConstIterator MatConstIterator::operator++(int) {
    MatConstIterator before(*this);
    if (m) {
        const uchar* t = nullptr;
        if (!detail::iterator_target(ptr, 1, elem_size, &t) || detail::below_slice(t, slice_start) ||
            detail::past_slice(t, slice_end)) {
            seek(1, true);
        } else {
            ptr = t;
        }
    }
    return before;
}

ZN_MAT_EXPORT MatConstIterator MatConstIterator::operator--(int) {
    MatConstIterator before(*this);
    if (m) {
        const uchar* t = nullptr;
        if (!detail::iterator_target(ptr, -1, elem_size, &t) || detail::below_slice(t, slice_start) ||
            detail::past_slice(t, slice_end)) {
            seek(-1, true);
        } else {
            ptr = t;
        }
    }
    return before;
}

// ---------------------------------------------------------------------------
// NAryMatIterator: copies take all members, the library's state included.
// ---------------------------------------------------------------------------

ZN_MAT_EXPORT NAryMatIterator::NAryMatIterator(const NAryMatIterator& it)
    : arrays(it.arrays),
      planes(it.planes),
      ptrs(it.ptrs),
      narrays(it.narrays),
      nplanes(it.nplanes),
      size(it.size),
      lib_state_int(it.lib_state_int),
      lib_state_word(it.lib_state_word) {}

ZN_MAT_EXPORT NAryMatIterator& NAryMatIterator::operator=(const NAryMatIterator& it) {
    arrays = it.arrays;
    planes = it.planes;
    ptrs = it.ptrs;
    narrays = it.narrays;
    nplanes = it.nplanes;
    size = it.size;
    lib_state_int = it.lib_state_int;
    lib_state_word = it.lib_state_word;
    return *this;
}

}  // namespace zenv

#undef ZN_MAT_EXPORT
