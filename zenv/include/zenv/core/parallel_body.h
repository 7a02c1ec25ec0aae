#pragma once

// The body of a parallel loop: the library's parallel loops split an index
// range into parts and call the body once per part, possibly on several
// threads at once, so a body must only read shared state or write disjoint
// parts of it.

#include <functional>

#include "zenv/core/exports.h"
#include "zenv/core/types.h"

namespace zenv {

class ZENV_EXPORTS ParallelLoopBody {
public:
    // The constructors set up the table of virtual functions and nothing
    // else; assignment copies nothing. They are inline, and exported entry
    // points of every binary that compiles them.
    ParallelLoopBody();
    ParallelLoopBody(const ParallelLoopBody &);
    ParallelLoopBody &operator=(const ParallelLoopBody &);
    virtual ~ParallelLoopBody();

    // Processes the indices of range; true when it did its part.
    virtual bool operator()(const Range &range) const = 0;
};

// A body that calls a function object on each part and reports success.
#ifndef SWIG
__attribute__((used)) inline ParallelLoopBody::ParallelLoopBody() {}
__attribute__((used)) inline ParallelLoopBody::ParallelLoopBody(const ParallelLoopBody &) {}
__attribute__((used)) inline ParallelLoopBody &ParallelLoopBody::operator=(const ParallelLoopBody &) { return *this; }
#endif

class ZENV_EXPORTS ParallelLoopBodyLambdaWrapper : public ParallelLoopBody {
public:
#ifndef SWIG
    explicit ParallelLoopBodyLambdaWrapper(std::function<void(const Range &)> fn);
#endif
    bool operator()(const Range &range) const override;

private:
#ifndef SWIG
    std::function<void(const Range &)> fn_;
#endif
};

}  // namespace zenv
