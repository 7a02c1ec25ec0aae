// The library's members of the matrix iterators (zenv/core/mat_iterators.h):
// placing a MatConstIterator and reading its position, and the set-up of
// NAryMatIterator. Positions are linear element numbers in row-major order,
// from 0 to total() (the end); no member reads an element.

#include <climits>
#include <cstdint>

#include "core/system/raise.h"
#include "zenv/core/mat.h"

namespace zenv {

namespace {

// Passed with each error raised here, together with the line number.
const char kFile[] = ZN_SOURCE_FILE;
// Errors raised while either constructor runs carry this name too, since both go through init.
const char kInit[] = "zenv::NAryMatIterator::init";

// Reads the stored flag only; the steps are not examined, so the flag must be right for the
// address arithmetic in place and lpos to hold.
bool continuous(const Mat& m) { return (m.flags & Mat::kContinuousFlag) != 0; }

// rows x cols of a header of at most two dimensions (a one-dimensional
// header is one row).
void plane_shape(const Mat& m, int64_t* rows, int64_t* cols) {
    if (m.dims <= 0) {
        *rows = *cols = 0;
    } else if (m.dims == 1) {
        *rows = 1;
        *cols = m.size.p[0];
    } else {
        *rows = m.rows;
        *cols = m.cols;
    }
    // A negative extent counts as empty, so callers need to test only for zero before they divide
    // by cols.
    if (*rows < 0) *rows = 0;
    if (*cols < 0) *cols = 0;
}

// Saturating sum. Overflow needs two operands of the same sign, so the sign of b alone tells which
// end was passed. The saturated value survives until place clamps it to the matrix.
int64_t clamp_add(int64_t a, int64_t b) {
    int64_t r = 0;
    if (__builtin_add_overflow(a, b, &r)) return b > 0 ? INT64_MAX : INT64_MIN;
    return r;
}

// Saturating product. An overflowing product has no zero factor, so differing signs mean the
// negative end and equal signs the positive one.
int64_t clamp_mul(int64_t a, int64_t b) {
    int64_t r = 0;
    if (__builtin_mul_overflow(a, b, &r)) return ((a < 0) != (b < 0)) ? INT64_MIN : INT64_MAX;
    return r;
}

// Positions are computed on integers because unsigned arithmetic wraps with a defined result,
// while moving a pointer outside its array, or from null, is undefined in C++.
uintptr_t addr(const void* p) { return reinterpret_cast<uintptr_t>(p); }
const uchar* at(uintptr_t a) { return reinterpret_cast<const uchar*>(a); }

}  // namespace

// Places the iterator at linear position L, clamped to [0, total()]. A
// continuous matrix is one slice; otherwise a slice is one row, and the end
// is the end of the last row. A matrix of more dimensions without the
// continuous flag keeps the iterator where it is.
static void place(MatConstIterator& it, int64_t L) {
    const Mat& m = *it.m;
    const int64_t total = static_cast<int64_t>(m.total());
    if (L < 0) L = 0;
    // total itself stays allowed, since it is the end position.
    if (L > total) L = total;
    const uintptr_t esz = it.elem_size;
    const uintptr_t data = addr(m.data);
    if (continuous(m)) {
        it.slice_start = m.data;
        it.slice_end = at(data + static_cast<uintptr_t>(total) * esz);
        it.ptr = at(data + static_cast<uintptr_t>(L) * esz);
        return;
    }
    if (m.dims > 2) return;
    int64_t rows = 0, cols = 0;
    plane_shape(m, &rows, &cols);
    if (rows == 0 || cols == 0) {
        it.slice_start = it.slice_end = it.ptr = m.data;
        return;
    }
    // With 3 rows of 4, position 7 gives row 1, column 3.
    int64_t row = L / cols, col = L % cols;
    // Only L == total gets here. With 3 rows of 4, L = 12 divides to row 3, column 0, which would
    // start a slice beyond the matrix; it becomes row 2, column 4, so ptr equals slice_end of the
    // last row.
    if (row == rows) {
        row = rows - 1;
        col = cols;
    }
    // A one-dimensional header has the single row 0, so no row step is needed.
    const uintptr_t rstep = m.dims == 2 ? static_cast<uintptr_t>(m.step.p[0]) : 0;
    const uintptr_t start = data + static_cast<uintptr_t>(row) * rstep;
    it.slice_start = at(start);
    it.slice_end = at(start + static_cast<uintptr_t>(cols) * esz);
    it.ptr = at(start + static_cast<uintptr_t>(col) * esz);
}

// Inverse of place: the row comes from slice_start and the column from ptr within the slice. The
// end of a 3 by 4 matrix, stored as row 2, column 4, reads back as 2 * 4 + 4 = 12.
ptrdiff_t MatConstIterator::lpos() const {
    if (!m || elem_size == 0) return 0;
    const uintptr_t esz = elem_size;
    if (continuous(*m)) return static_cast<ptrdiff_t>((addr(ptr) - addr(m->data)) / esz);
    if (m->dims > 2) return 0;
    int64_t rows = 0, cols = 0;
    plane_shape(*m, &rows, &cols);
    const uintptr_t rstep = m->dims == 2 ? static_cast<uintptr_t>(m->step.p[0]) : 0;
    // A zero step would divide by zero; the row is then taken as 0.
    const int64_t row = rstep ? static_cast<int64_t>((addr(slice_start) - addr(m->data)) / rstep) : 0;
    const int64_t col = static_cast<int64_t>((addr(ptr) - addr(slice_start)) / esz);
    return static_cast<ptrdiff_t>(clamp_add(clamp_mul(row, cols), col));
}

void MatConstIterator::seek(ptrdiff_t ofs, bool relative) {
    if (!m) return;
    // The sum saturates, so a huge offset lands on the end or the beginning instead of wrapping
    // round.
    place(*this, relative ? clamp_add(lpos(), ofs) : ofs);
}

void MatConstIterator::seek(const int* idx, bool relative) {
    if (!m) return;
    int64_t L = 0;
    if (idx) {
        if (m->dims <= 2) {
            int64_t rows = 0, cols = 0;
            plane_shape(*m, &rows, &cols);
            // A one-dimensional header uses idx[0] alone; idx[1] is read only for two dimensions.
            L = m->dims == 2 ? clamp_add(clamp_mul(idx[0], cols), idx[1]) : (m->dims == 1 ? idx[0] : 0);
        } else {
            // Folds the indices from the outermost inwards: in a 2 x 3 x 4 matrix, {1, 2, 3} gives
            // ((1 * 3) + 2) * 4 + 3 = 23. Single indices are not checked against their extents;
            // only the final position is clamped.
            for (int i = 0; i < m->dims; ++i) L = clamp_add(clamp_mul(L, m->size.p[i]), idx[i]);
        }
    }
    place(*this, relative ? clamp_add(lpos(), L) : L);
}

Point MatConstIterator::pos() const {
    if (!m || m->dims > 2) return Point(0, 0);
    int64_t rows = 0, cols = 0;
    plane_shape(*m, &rows, &cols);
    if (cols == 0) return Point(0, 0);
    const int64_t L = lpos();
    // x is the column and y the row. The end of a 3 by 4 matrix gives (0, 3), one row past the
    // last.
    return Point(static_cast<int>(L % cols), static_cast<int>(L / cols));
}

// idx must have room for one entry per dimension.
void MatConstIterator::pos(int* idx) const {
    if (!m || !idx) return;
    int64_t L = lpos();
    for (int i = m->dims - 1; i >= 0; --i) {
        const int64_t n = m->size.p[i];
        // The outermost index takes the whole remainder, so the end stays distinct from the start:
        // position 24 of a 2 x 3 x 4 matrix gives {2, 0, 0}. An extent of zero or less cannot
        // divide, so it stops the loop as well.
        if (i == 0 || n <= 0) {
            idx[i] = static_cast<int>(L);
            for (int k = i - 1; k >= 0; --k) idx[k] = 0;
            break;
        }
        idx[i] = static_cast<int>(L % n);
        L /= n;
    }
}

// ---- NAryMatIterator ----------------------------------------------------------------

NAryMatIterator::NAryMatIterator()
    : arrays(nullptr), planes(nullptr), ptrs(nullptr), narrays(0), nplanes(0), size(0), lib_state_int(0),
      lib_state_word(0) {}

// Delegating to the default constructor first gives every field a value; init leaves planes and
// ptrs untouched when the list is null.
NAryMatIterator::NAryMatIterator(const Mat** _arrays, uchar** _ptrs, int _narrays) : NAryMatIterator() {
    init(_arrays, nullptr, _ptrs, _narrays);
}

NAryMatIterator::NAryMatIterator(const Mat** _arrays, Mat* _planes, int _narrays) : NAryMatIterator() {
    init(_arrays, _planes, nullptr, _narrays);
}

NAryMatIterator::~NAryMatIterator() {}

void NAryMatIterator::init(const Mat** _arrays, Mat* _planes, uchar** _ptrs, int _narrays) {
    if (!_arrays) {
        arrays = nullptr;
        narrays = 0;
        nplanes = 0;
        size = 0;
        lib_state_int = 0;
        lib_state_word = 0;
        return;
    }
    int n = _narrays;
    // A negative count means the list ends with a null pointer, which must be there to stop the
    // scan.
    if (n < 0) {
        n = 0;
        while (_arrays[n]) ++n;
    }
    const Mat* first = n > 0 ? _arrays[0] : nullptr;
    bool all_continuous = true;
    // All checks run before the fields below are assigned, so a refused list leaves the iterator
    // as it was. Element types are not compared and may differ.
    for (int i = 0; i < n; ++i) {
        const Mat* a = _arrays[i];
        if (!a)
            detail::throw_library_error<exceptions::ArgumentsError>("the arrays list holds a null matrix", kInit,
                                                                    kFile, __LINE__);
        if (a->dims != first->dims || !(a->size == first->size))
            detail::throw_library_error<exceptions::ArgumentsError>("the matrices differ in size", kInit, kFile,
                                                                    __LINE__);
        all_continuous = all_continuous && continuous(*a);
    }
    arrays = _arrays;
    planes = _planes;
    ptrs = _ptrs;
    narrays = n;
    lib_state_word = 0;
    if (!first || first->dims <= 0 || first->total() == 0) {
        nplanes = 0;
        size = 0;
        lib_state_int = 0;
    } else if (all_continuous || first->dims == 1) {
        // Without gaps in any matrix, one plane covers all elements; a one-dimensional matrix is a
        // single row anyway.
        nplanes = 1;
        size = first->total();
        lib_state_int = 0;
    } else {
        // One gap is enough to go row by row for all. For 2 x 3 x 4 this gives size 4 and 24 / 4 =
        // 6 planes. The total is not zero here, so neither is the divisor.
        size = static_cast<size_t>(first->size.p[first->dims - 1]);
        nplanes = first->total() / size;
        lib_state_int = first->dims - 1;
    }
    // Sets up the first plane: each pointer or plane header starts at its matrix's first element.
    for (int i = 0; i < n; ++i) {
        if (ptrs) ptrs[i] = _arrays[i]->data;
        if (planes && nplanes) planes[i] = Mat(1, static_cast<int>(size), _arrays[i]->type(), _arrays[i]->data);
        else if (planes) planes[i] = Mat();
    }
}

}  // namespace zenv
