#pragma once

// The extent and stride records of a matrix header, and the lock holder of
// storage records. Included through
// zenv/core/mat.h; their inline members are in core/mat.inl.

#include <cstddef>

#include "zenv/core/exports.h"
#include "zenv/core/types.h"

namespace zenv {

struct MatData;

// A view of a header's extents: p points at one int per dimension, and p[-1]
// is the number of dimensions. In a header of at most two dimensions p points
// at the header's own `rows`, so that p[-1], p[0] and p[1] are its `dims`,
// `rows` and `cols`. Owns nothing.
struct ZENV_EXPORTS MatSize {
    // A record that points nowhere (p null).
    MatSize();
    MatSize(int* p_);
#ifndef SWIG
    MatSize(const MatSize& other) = default;
    MatSize& operator=(const MatSize& other);
    MatSize& operator=(MatSize&& other);
#endif
    int dims() const;
    // The extents of a header of at most two dimensions, width first.
    Size operator()() const;
#ifndef SWIG
    const int& operator[](int i) const;
    int& operator[](int i);
    operator const int*() const;
#endif
    // Same number of dimensions and the same extents (two dimensions compare
    // rows and columns).
    bool operator==(const MatSize& sz) const;
    bool operator!=(const MatSize& sz) const;

    int* p;
};

// A header's byte strides: p[k] is the distance in bytes between neighbours
// along dimension k; the last one is the size of an element. In a header of at
// most two dimensions p points at the record's own buf (buf[0] the row stride,
// buf[1] the element size). Owns nothing. Not copyable: a copy would point at
// the source's buf.
struct ZENV_EXPORTS MatStep {
    MatStep();
    explicit MatStep(size_t s);
#ifndef SWIG
    MatStep(const MatStep&) = delete;
    MatStep& operator=(const MatStep&) = delete;
    const size_t& operator[](int i) const;
    size_t& operator[](int i);
    operator size_t() const;
    MatStep& operator=(size_t s);
#endif

    size_t* p;
    size_t buf[2];
};

// Locks the records it is given for its lifetime: one, or two in address
// order (so that two holders of the same pair never wait for each other).
// A null record is skipped.
class ZENV_EXPORTS MatDataAutoLock {
public:
    explicit MatDataAutoLock(MatData* u);
    MatDataAutoLock(MatData* u1, MatData* u2);
    virtual ~MatDataAutoLock();
#ifndef SWIG
    MatDataAutoLock(const MatDataAutoLock& other);
    MatDataAutoLock& operator=(const MatDataAutoLock& other);
#endif

    MatData* u1;
    MatData* u2;
};

}  // namespace zenv
