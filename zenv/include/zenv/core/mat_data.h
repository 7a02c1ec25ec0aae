#pragma once

// The storage model behind every matrix header: reference-counted records of
// shared element storage, and the allocator interface that provides them.
// Included through zenv/core/mat.h.

#include <cstddef>
#include <memory>

#include "zenv/core/defs.h"
#include "zenv/core/exports.h"

#include "zenv/core/interface.h"

namespace zenv {

class BufferPoolController;
struct MatData;

// The interface through which headers get and give back element storage. A
// concrete allocator supplies the three pure operations; the others have
// defaults that suit storage in ordinary memory.
class ZENV_EXPORTS MatAllocator {
public:
    MatAllocator() {}
    virtual ~MatAllocator() {}

    // A new record over a fresh block of `size` bytes, aligned to
    // ZN_MALLOC_ALIGN. The record starts with one reference, which the caller
    // holds. Raises exceptions::MemoryError when the block cannot be had.
    virtual MatData* allocate(size_t size) const = 0;

    // A new record over `size` bytes of the caller's memory at `data`. The
    // record does not own the bytes: releasing it leaves them alone. One
    // reference, held by the caller.
    virtual MatData* wrap(void* data, size_t size) const = 0;

    // Releases a record whose last reference is gone, with the block it owns
    // and whatever its owner handle keeps alive.
    virtual void deallocate(MatData* u) const = 0;

    // Makes the storage reachable for the given access; for ordinary memory it
    // only counts the mapping.
    virtual void map(MatData* u, AccessFlag access) const;
    // Ends a mapping made by map.
    virtual void unmap(MatData* u) const;

    // Copy a dims-dimensional box out of the storage, into it, or between two
    // records. sz[dims - 1] is the length in bytes of one innermost run and
    // sz[k] the number of runs along each outer dimension k; the step arrays
    // hold the dims - 1 outer byte strides of each side, and an offset array
    // (null: none) the start index along each outer dimension followed by a
    // byte offset in the innermost one.
    virtual void download(MatData* u, void* dst, int dims, const size_t sz[], const size_t srcofs[],
                          const size_t srcstep[], const size_t dststep[]) const;
    virtual void upload(MatData* u, const void* src, int dims, const size_t sz[], const size_t dstofs[],
                        const size_t dststep[], const size_t srcstep[]) const;
    virtual void copy(MatData* usrc, MatData* udst, int dims, const size_t sz[], const size_t srcofs[],
                      const size_t srcstep[], const size_t dstofs[], const size_t dststep[], bool sync) const;

    // The buffer pool behind this allocator, if it keeps one (null here).
    virtual BufferPoolController* getBufferPoolController(const char* id = nullptr) const;
};

// One shared block of element storage. Headers that show the same elements
// refer to the same record and count themselves in `refcount`; the last one to
// let go hands the record back to its allocator.
struct ZENV_EXPORTS MatData {
    enum Flags {
        kOwnsBlock = 1,  // `block` came from the allocator and goes back to it
        kBorrowed = 2,   // the bytes belong to someone else (see `owner`)
    };

    const MatAllocator* allocator = nullptr;  // the allocator the record goes back to
    void* context = nullptr;                  // the allocator's own state for this block
    int refcount = 0;                         // headers that refer to the record
    int lock_count = 0;                       // nesting depth of locks taken on the record
    uchar* data = nullptr;                    // first byte of the elements
    uchar* block = nullptr;                   // the allocation itself; null for borrowed bytes
    size_t size = 0;                          // bytes from `data` that the record covers
    int flags = 0;                            // Flags
    void* lock = nullptr;                     // the record's mutex, made on its first lock
    void* user_data = nullptr;                // free for the allocator's clients
    int alignment = 0;                        // alignment of `data` in bytes
    int map_count = 0;                        // mappings made by MatAllocator::map and not ended
    size_t capacity = 0;                      // bytes of `block`
    // Keeps the owner of borrowed bytes alive (for example the array object of
    // another runtime whose memory the elements are); released with the record.
    std::shared_ptr<void> owner;
};

}  // namespace zenv
