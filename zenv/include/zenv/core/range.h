#pragma once

// A half-open interval of integer indices [start, end): rows, columns or
// planes of an array, or the part of a parallel loop one body call gets.
// Part of zenv/core/types.h; include that header. The members are inline
// (core/impl/types.impl) and exported entry points of every binary that
// compiles them.

#include "zenv/core/exports.h"

namespace zenv {

class ZENV_EXPORTS Range {
public:
    // [0, 0).
    Range();
    Range(int _start, int _end);
    Range(const Range &r);
    Range &operator=(const Range &r);

    // end - start, wrapping modulo 2^32: all() has size -1 and a reversed
    // range a negative size.
    int size() const;
    // start == end (a reversed range is not empty).
    bool empty() const;
    // [INT_MIN, INT_MAX), the range that stands for "everything".
    static Range all();

    int start;
    int end;

    virtual ~Range();
};

}  // namespace zenv
