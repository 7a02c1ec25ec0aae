#pragma once

// The parallel loop over an index range, and a scalar written as raw
// elements.

#include "zenv/core/exports.h"
#include "zenv/core/parallel_body.h"
#include "zenv/core/types.h"

namespace zenv {

// Runs body over stripes that partition range on the library's pool and
// returns true. nstripes > 0 asks for about that many stripes, otherwise one
// per thread. A body that throws stops the handing out of further stripes;
// the exception leaves here.
ZENV_EXPORTS bool parallel_for_(const Range& range, const ParallelLoopBody& body, double nstripes = -1.);

// Writes max(cn, unroll_to) values of type's depth at data (cn, type's
// channel count, at most 4): value i is s[i mod cn] saturated to the depth,
// so the channels repeat after the first element.
ZENV_EXPORTS void scalar_to_raw_data(const Scalar& s, void* data, int type, int unroll_to = 0);

}  // namespace zenv
