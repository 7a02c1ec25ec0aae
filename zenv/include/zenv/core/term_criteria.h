#pragma once

// The stop rule of iterative algorithms: a number of iterations, an accuracy,
// or both. Part of zenv/core/types.h; include that header. The members are
// inline (core/impl/types.impl) and exported entry points of every binary
// that compiles them.

#include "zenv/core/exports.h"

namespace zenv {

class ZENV_EXPORTS TermCriteria {
public:
    // Bits of type.
    enum Type {
        kCount = 1,         // stop after max_count iterations
        kMaxIter = kCount,  // the same bit
        kEps = 2            // stop when the accuracy epsilon is reached
    };

    // (0, 0, 0.0).
    TermCriteria();
    TermCriteria(int _type, int _max_count, double _epsilon);
    TermCriteria(const TermCriteria &c);
    TermCriteria &operator=(const TermCriteria &c);

    // At least one rule can stop: type has kCount and max_count > 0, or type
    // has kEps and epsilon is not a NaN (infinite and negative accuracies
    // count as given).
    bool is_valid() const;

    int type;
    int max_count;
    double epsilon;

    virtual ~TermCriteria();
};

}  // namespace zenv
