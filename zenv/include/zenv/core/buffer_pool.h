#pragma once

// The control interface of an allocator's buffer pool. Included through
// zenv/core/mat.h.

#include <cstddef>

#include "zenv/core/exports.h"

namespace zenv {

// The control interface of an allocator's buffer pool.
class ZENV_EXPORTS BufferPoolController {
protected:
    ~BufferPoolController() {}

public:
    virtual size_t get_reserved_size() const = 0;
    virtual size_t get_max_reserved_size() const = 0;
    virtual void set_max_reserved_size(size_t size) = 0;
    virtual void free_all_reserved_buffers() = 0;
};

}  // namespace zenv
