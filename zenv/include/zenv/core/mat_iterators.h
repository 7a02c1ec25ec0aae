#pragma once

// The matrix iterators. Part of zenv/core/mat.h; include that.
//
// MatConstIterator walks the elements of one matrix read-only, in row-major
// order. It keeps the current run of contiguous elements, its slice
// [slice_start, slice_end), and moves inside it by pointer arithmetic alone;
// a move that would leave the slice goes to seek, which places the iterator
// and sets the next slice. For a continuous matrix the slice is all of its
// data, otherwise one row. Positions run from 0 to total(); total() is the
// end, where ptr is the end of the last slice. The stepping members and the
// constructors are inline (core/mat.inl); seek, pos and lpos are the
// library's and work on matrices of at most two dimensions (an iterator over
// a matrix of more dimensions stays where it is placed).
//
// NAryMatIterator walks several matrices of one size plane by plane: a plane
// is the largest run of elements that is contiguous in every matrix (all of
// them when every matrix is continuous, otherwise one row). narrays -1 means
// the arrays list ends at its first null entry. After construction or init,
// nplanes is the number of planes and size the elements of one plane; each
// ptrs[i] (when given) points at the current plane of arrays[i], and planes,
// when given, holds the header of the current plane of the first matrix (one
// header: a planes argument has room for one). A null arrays list gives an
// iterator without arrays: narrays, nplanes and size 0, planes and ptrs left
// as they are.

#include <cstddef>

#include "zenv/core/exports.h"
#include "zenv/core/types.h"

namespace zenv {

class Mat;

class ZENV_EXPORTS MatConstIterator {
public:
    MatConstIterator();
    MatConstIterator(const Mat* _m);
    MatConstIterator(const Mat* _m, int _row, int _col = 0);
    MatConstIterator(const Mat* _m, Point _pt);
    MatConstIterator(const MatConstIterator& it);
    virtual ~MatConstIterator();

    MatConstIterator& operator=(const MatConstIterator& it);
    const uchar* operator*() const;
    const uchar* operator[](ptrdiff_t i) const;
    MatConstIterator& operator+=(ptrdiff_t ofs);
    MatConstIterator& operator-=(ptrdiff_t ofs);
    MatConstIterator& operator--();
    MatConstIterator operator--(int);
    MatConstIterator& operator++();
    MatConstIterator operator++(int);

    // The position as (column, row), as one index per dimension (row first),
    // and as the linear element number.
    Point pos() const;
    void pos(int* idx) const;
    ptrdiff_t lpos() const;
    // Moves to element ofs (relative: ofs elements on), clamped to
    // [0, total()]; the index form places at {row, col} (null: the first
    // element).
    void seek(ptrdiff_t ofs, bool relative = false);
    void seek(const int* _idx, bool relative = false);

    const Mat* m;
    size_t elem_size;
    const uchar* ptr;
    const uchar* slice_start;
    const uchar* slice_end;
};

#ifndef SWIG
// The offset step: a copy of it moved ofs elements.
MatConstIterator operator+(const MatConstIterator& it, ptrdiff_t ofs);
#endif

class ZENV_EXPORTS NAryMatIterator {
public:
    NAryMatIterator();
    NAryMatIterator(const Mat** arrays, uchar** ptrs, int narrays = -1);
    NAryMatIterator(const Mat** arrays, Mat* _planes, int narrays = -1);
    void init(const Mat** arrays, Mat* _plane_headers, uchar** ptrs, int narrays = -1);
#ifndef SWIG
    NAryMatIterator(const NAryMatIterator& it);
    NAryMatIterator& operator=(const NAryMatIterator& it);
#endif
    virtual ~NAryMatIterator();

    const Mat** arrays;
    Mat* planes;
    uchar** ptrs;
    int narrays;
    size_t nplanes;
    size_t size;

private:
    int lib_state_int;
    size_t lib_state_word;
};

}  // namespace zenv
