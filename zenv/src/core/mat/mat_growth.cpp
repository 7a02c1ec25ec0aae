// Growth along the first dimension: reserve, resize, push_back, pop_back.
//
// A header may own room for more rows than it shows: its storage record then
// reaches past dataend up to datalimit, and later rows are appended there
// without moving the elements. When the room runs out the elements move into
// a larger record; the old one is released, so views and pins that still hold
// it keep their bytes.

#include <algorithm>
#include <climits>
#include <cstring>
#include <string>

#include "core/utility"
#include "core/mat/mat_internal.h"
#include "zenv/core/defs.h"
#include "zenv/core/detail/mat_kernels.h"
#include "zenv/core/mat.h"

namespace zenv {

namespace {

const char kFile[] = ZN_SOURCE_FILE;

// Elements one call may add from a count argument.
const size_t kMaxAdded = size_t(1) << 26;

[[noreturn]] void refuse(const std::string& msg, const char* func, int line) {
    detail::bad_argument(msg, func, kFile, line);
}

// Elements of one row (the extents after the first) of a header.
size_t row_elements(const Mat& m) {
    size_t n = 1;
    const int* sz = m.own_sizes();
    for (int k = 1; k < m.own_dims(); ++k) n *= static_cast<size_t>(sz[k]);
    return n;
}

void check_rows(const Mat& m, const char* func) {
    if (m.own_dims() < 2 || row_elements(m) == 0)
        refuse("The array has no rows to grow: give it columns and a type first", func, __LINE__);
}

void check_added(const Mat& m, size_t nrows, const char* argument, const char* func) {
    const size_t have = static_cast<size_t>(std::max(m.own_sizes()[0], 0));
    if (nrows > static_cast<size_t>(INT_MAX))
        refuse(std::string("The ") + argument + " " + std::to_string(nrows) + " exceeds the largest row count",
                     func, __LINE__);
    if (nrows > have && (nrows - have) > kMaxAdded / row_elements(m))
        refuse(std::string("The ") + argument + " " + std::to_string(nrows) + " adds more than 2^26 elements",
                     func, __LINE__);
}

// Room after the shown rows, in bytes, of a header that is no view.
bool has_room(const Mat& m, size_t extra_rows) {
    if (m.is_submatrix() || !m.data || !m.u) return false;
    const size_t used = static_cast<size_t>(m.dataend - m.data);
    const size_t limit = static_cast<size_t>(m.datalimit - m.data);
    const size_t step0 = m.own_steps()[0];
    return m.is_continuous() && used <= limit && extra_rows <= (limit - used) / std::max<size_t>(step0, 1) &&
           static_cast<size_t>(m.datalimit - m.u->data) <= m.u->size;
}

void set_rows(Mat& m, int r) {
    int* sz = const_cast<int*>(m.own_sizes());
    sz[0] = r;
    m.finish_header();
}

}  // namespace

// Moves the elements into a record with room for nrows rows; the header keeps
// its rows. Called only with nrows above the rows shown.
void Mat::grow_rows(size_t nrows, const char* func) {
    detail::check_storage(*this, func);
    const int n = own_dims();
    const int r = own_sizes()[0];
    std::vector<int> shape(own_sizes(), own_sizes() + n);
    shape[0] = static_cast<int>(nrows);
    Mat bigger(shape, type());
    if (r > 0) {
        Mat part(bigger, Range(0, r), Range::all());
        Mat self(*this);
        detail::copy_mat(self, part);
    }
    const uchar* limit = bigger.dataend;
    *this = std::move(bigger);
    datalimit = limit;
    set_rows(*this, r);
}

void Mat::reserve(size_t nrows) {
    static const char kFunc[] = "zenv::Mat::reserve";
    check_rows(*this, kFunc);
    check_added(*this, nrows, "row count", kFunc);
    const int r = own_sizes()[0];
    if (nrows <= static_cast<size_t>(r) || has_room(*this, nrows - static_cast<size_t>(r))) return;
    grow_rows(nrows, kFunc);
}

void Mat::reserve_buffer(size_t bytes) {
    static const char kFunc[] = "zenv::Mat::reserve_buffer";
    check_rows(*this, kFunc);
    const size_t step0 = own_steps()[0];
    const size_t nrows = (bytes + step0 - 1) / std::max<size_t>(step0, 1);
    check_added(*this, nrows, "byte count", kFunc);
    reserve(nrows);
}

void Mat::resize(size_t nrows) {
    static const char kFunc[] = "zenv::Mat::resize";
    check_rows(*this, kFunc);
    check_added(*this, nrows, "row count", kFunc);
    const int r = own_sizes()[0];
    if (nrows == static_cast<size_t>(r)) return;
    if (nrows > static_cast<size_t>(r) && !has_room(*this, nrows - static_cast<size_t>(r))) grow_rows(nrows, kFunc);
    set_rows(*this, static_cast<int>(nrows));
}

void Mat::resize(size_t nrows, const Scalar& s) {
    const int r = own_dims() >= 2 ? own_sizes()[0] : 0;
    resize(nrows);
    if (nrows > static_cast<size_t>(r)) {
        std::vector<Range> ranges(static_cast<size_t>(own_dims()), Range::all());
        ranges[0] = Range(r, static_cast<int>(nrows));
        Mat fresh(*this, ranges);
        detail::fill(fresh, s);
    }
}

void Mat::push_back(const Mat& m) {
    static const char kFunc[] = "zenv::Mat::push_back";
    if (m.empty()) return;
    if (&m == this) {
        const Mat same(m);  // holds the elements while this header may move
        push_back(same);
        return;
    }
    detail::check_storage(m, kFunc);
    if (!data) {
        *this = m.clone();
        return;
    }
    const int n = own_dims();
    bool same_rows = n == m.own_dims() && n >= 2;
    for (int k = 1; same_rows && k < n; ++k) same_rows = own_sizes()[k] == m.own_sizes()[k];
    if (!same_rows) refuse("The pushed rows differ in length from the array's rows", kFunc, __LINE__);
    if (type() != m.type()) refuse("The pushed rows differ in type from the array", kFunc, __LINE__);
    const size_t r = static_cast<size_t>(own_sizes()[0]);
    const size_t delta = static_cast<size_t>(m.own_sizes()[0]);
    if (r + delta > static_cast<size_t>(INT_MAX)) refuse("Too many rows", kFunc, __LINE__);
    const Mat keep(m);  // m may be a view of this header's elements
    if (!has_room(*this, delta)) grow_rows(std::max(r + delta, (r * 3 + 1) / 2), kFunc);
    set_rows(*this, static_cast<int>(r + delta));
    std::vector<Range> ranges(static_cast<size_t>(n), Range::all());
    ranges[0] = Range(static_cast<int>(r), static_cast<int>(r + delta));
    Mat part(*this, ranges);
    detail::copy_mat(keep, part);
}

void Mat::push_back_(const void* elem) {
    static const char kFunc[] = "zenv::Mat::push_back_";
    check_rows(*this, kFunc);
    if (!elem) refuse("The element is null", kFunc, __LINE__);
    const size_t r = static_cast<size_t>(own_sizes()[0]);
    if (r + 1 > static_cast<size_t>(INT_MAX)) refuse("Too many rows", kFunc, __LINE__);
    if (!has_room(*this, 1)) grow_rows(std::max(r + 1, (r * 3 + 1) / 2), kFunc);
    set_rows(*this, static_cast<int>(r + 1));
    std::memcpy(data + r * own_steps()[0], elem, row_elements(*this) * get_elem_size(type()));
}

void Mat::pop_back(size_t nelems) {
    static const char kFunc[] = "zenv::Mat::pop_back";
    const int n = own_dims();
    const size_t r = n >= 1 ? static_cast<size_t>(std::max(own_sizes()[0], 0)) : 0;
    if (nelems > r)
        refuse("Cannot remove " + std::to_string(nelems) + " rows of " + std::to_string(r), kFunc, __LINE__);
    if (nelems == 0) return;
    set_rows(*this, static_cast<int>(r - nelems));
}

}  // namespace zenv
