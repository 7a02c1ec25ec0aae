// Aligned allocation and the process-wide scratch buffer.

#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <string>

#include "core/utility"
#include "core/system/raise.h"
#include "zenv/core/defs.h"

namespace zenv {

namespace {

const char kFile[] = ZN_SOURCE_FILE;

struct ScratchBuffer {
    std::mutex mutex;
    void* data = nullptr;
    size_t capacity = 0;
    std::uint64_t generation = 0;
};

// The object is never deleted, so its mutex and buffer stay usable by code that runs during static
// destruction.
ScratchBuffer& scratch() {
    static ScratchBuffer* buffer = new ScratchBuffer;  // lives until the process ends
    return *buffer;
}

// Replaces the buffer by one of exactly `size` bytes; the caller holds the lock.
void* replace_scratch(ScratchBuffer& s, size_t size) {
    // Allocating before freeing means that a throw from fast_malloc leaves the old buffer,
    // capacity and generation as they were. Old contents are not copied over.
    void* fresh = fast_malloc(size);
    fast_free(s.data);
    s.data = fresh;
    s.capacity = size;
    ++s.generation;
    return fresh;
}

}  // namespace

void* fast_malloc(size_t size) {
    void* p = nullptr;
    // A size of 0 is raised to 1, so a successful call returns a non-null pointer for 0 bytes as
    // well.
    if (posix_memalign(&p, ZN_MALLOC_ALIGN, size ? size : 1) != 0 || !p) {
        detail::throw_library_error<exceptions::MemoryError>(
            "Failed to allocate " + std::to_string(size) + " bytes", "zenv::fast_malloc", kFile, __LINE__);
    }
    return p;
}

void fast_free(void* ptr) { std::free(ptr); }

void* alloc_singleton_buffer(size_t size) {
    ScratchBuffer& s = scratch();
    std::lock_guard<std::mutex> lock(s.mutex);
    // Reuse keeps both pointer and generation. After a 100-byte buffer, a request for 60 returns
    // the same block, while one for 101 replaces it and ends the life of pointers handed out
    // earlier.
    if (s.data && size <= s.capacity) return s.data;
    return replace_scratch(s, size);
}

void* alloc_singleton_new_buffer(size_t size) {
    ScratchBuffer& s = scratch();
    std::lock_guard<std::mutex> lock(s.mutex);
    return replace_scratch(s, size);
}

namespace detail {

std::uint64_t singleton_buffer_generation() {
    ScratchBuffer& s = scratch();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.generation;
}

size_t singleton_buffer_capacity() {
    ScratchBuffer& s = scratch();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.capacity;
}

}  // namespace detail

}  // namespace zenv
