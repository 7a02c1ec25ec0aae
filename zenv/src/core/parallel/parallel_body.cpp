// The loop-body base and the body that wraps a function object.

#include "zenv/core/parallel_body.h"

#include <utility>

namespace zenv {

ParallelLoopBody::~ParallelLoopBody() = default;

ParallelLoopBodyLambdaWrapper::ParallelLoopBodyLambdaWrapper(std::function<void(const Range &)> fn)
    : fn_(std::move(fn)) {}

bool ParallelLoopBodyLambdaWrapper::operator()(const Range &range) const {
    fn_(range);
    return true;
}

}  // namespace zenv
