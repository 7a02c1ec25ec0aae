// The allocator interface's defaults and the allocator of ordinary memory.

#include <sys/mman.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <new>

#include "core/utility"
#include "core/mat/mat_internal.h"
#include "zenv/core/mat.h"

namespace zenv {

// Supplies the allocator interface's default behaviour and the ordinary-memory allocator used when
// no other is installed. Mapping only keeps a count on the record, while download, upload and copy
// all reduce to copy_box, which moves a strided box of bytes between plain pointers.
// StdMatAllocator's allocate and wrap mark each record as owning or borrowing its bytes, and
// deallocate frees the block by that mark. The process-wide default is one atomic pointer, where
// null selects the standard allocator.
void MatAllocator::map(MatData* u, AccessFlag) const {
    if (u) ++u->map_count;
}

void MatAllocator::unmap(MatData* u) const {
    if (u && u->map_count > 0) --u->map_count;
}

namespace {

// Walks a dims-dimensional box of bytes: sz[dims - 1] bytes per innermost run,
// sz[k] runs along dimension k, with the byte strides of each side.
void copy_box(uchar* dst, const size_t dstofs[], const size_t dststep[], const uchar* src, const size_t srcofs[],
              const size_t srcstep[], int dims, const size_t sz[]) {
    if (dims <= 0) return;
    for (int k = 0; k < dims; ++k) {
        // An empty box must leave here: the odometer below tests for equality after incrementing,
        // so an extent of 0 would never match.
        if (sz[k] == 0) return;
        // Outer offsets count steps, the innermost counts bytes: offsets {2, 12} with a step of
        // 100 advance src by 2 * 100 + 12 = 212.
        if (srcofs) src += srcofs[k] * (k == dims - 1 ? 1 : srcstep[k]);
        if (dstofs) dst += dstofs[k] * (k == dims - 1 ? 1 : dststep[k]);
    }
    const size_t run = sz[dims - 1];
    if (dims == 1) {
        std::memmove(dst, src, run);
        return;
    }
    // Odometer over the outer dimensions.
    size_t idx[32] = {0};
    const int outer = dims - 1;
    for (;;) {
        const uchar* s = src;
        uchar* d = dst;
        for (int k = 0; k < outer; ++k) {
            s += idx[k] * srcstep[k];
            d += idx[k] * dststep[k];
        }
        std::memmove(d, s, run);
        // Carries like a counter: with sz {2, 3, 8}, idx runs (0,0), (0,1), (0,2), (1,0) and so on
        // for six runs of 8 bytes, and k reaches -1 once the outermost index wraps.
        int k = outer - 1;
        while (k >= 0 && ++idx[k] == sz[k]) idx[k--] = 0;
        if (k < 0) return;
    }
}

}  // namespace

void MatAllocator::download(MatData* u, void* dst, int dims, const size_t sz[], const size_t srcofs[],
                            const size_t srcstep[], const size_t dststep[]) const {
    // Refused input copies nothing and reports nothing; 32 is the size of copy_box's index array.
    if (!u || !dst || dims > 32) return;
    copy_box(static_cast<uchar*>(dst), nullptr, dststep, u->data, srcofs, srcstep, dims, sz);
}

void MatAllocator::upload(MatData* u, const void* src, int dims, const size_t sz[], const size_t dstofs[],
                          const size_t dststep[], const size_t srcstep[]) const {
    if (!u || !src || dims > 32) return;
    copy_box(u->data, dstofs, dststep, static_cast<const uchar*>(src), nullptr, srcstep, dims, sz);
}

void MatAllocator::copy(MatData* usrc, MatData* udst, int dims, const size_t sz[], const size_t srcofs[],
                        const size_t srcstep[], const size_t dstofs[], const size_t dststep[], bool) const {
    if (!usrc || !udst || dims > 32) return;
    copy_box(udst->data, dstofs, dststep, usrc->data, srcofs, srcstep, dims, sz);
}

BufferPoolController* MatAllocator::getBufferPoolController(const char*) const { return nullptr; }

namespace {

// Large blocks ask for transparent huge pages (where the system grants them on
// request), which cuts the page faults of first writes by a factor of 512.
void advise_huge_pages(void* block, size_t size) {
    const size_t huge = size_t(1) << 21;
    if (size < 2 * huge) return;
    // Rounds the start up and the end down so the advice stays inside the block: 5 MiB starting 1
    // MiB past a boundary gives 4 MiB advised.
    const std::uintptr_t begin = (reinterpret_cast<std::uintptr_t>(block) + huge - 1) & ~(huge - 1);
    const std::uintptr_t end = (reinterpret_cast<std::uintptr_t>(block) + size) & ~(huge - 1);
    if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);  // advice only
}

// Storage in ordinary memory, aligned by fast_malloc.
class StdMatAllocator final : public MatAllocator {
public:
    MatData* allocate(size_t size) const override {
        MatData* u = new MatData;
        try {
            u->block = static_cast<uchar*>(fast_malloc(size));
            advise_huge_pages(u->block, size);
        } catch (...) {
            // The record is not yet anyone's, so a failed allocation must delete it here.
            delete u;
            throw;
        }
        u->allocator = this;
        u->data = u->block;
        u->size = size;
        u->capacity = size;
        u->flags = MatData::kOwnsBlock;
        u->alignment = ZN_MALLOC_ALIGN;
        u->refcount = 1;
        return u;
    }

    MatData* wrap(void* data, size_t size) const override {
        MatData* u = new MatData;
        u->allocator = this;
        u->data = static_cast<uchar*>(data);
        u->size = size;
        // With this flag deallocate leaves the bytes alone; alignment 1 promises nothing about the
        // caller's pointer.
        u->flags = MatData::kBorrowed;
        u->alignment = 1;
        u->refcount = 1;
        return u;
    }

    void deallocate(MatData* u) const override {
        if (!u) return;
        // Takes the record itself, so it must come before the delete.
        detail::free_record_lock(u);
        if (u->flags & MatData::kOwnsBlock) fast_free(u->block);
        delete u;  // releases the owner handle of borrowed bytes
    }
};

StdMatAllocator& std_allocator() {
    // Never deleted, so records released during static destruction can still reach it.
    static StdMatAllocator* a = new StdMatAllocator;  // lives until the process ends
    return *a;
}

std::atomic<MatAllocator*> g_default_allocator{nullptr};

}  // namespace

MatAllocator* Mat::get_std_allocator() { return &std_allocator(); }

MatAllocator* Mat::get_default_allocator() {
    // Loaded once, so the test and the result agree even if another thread stores meanwhile.
    MatAllocator* a = g_default_allocator.load();
    return a ? a : &std_allocator();
}

// Null restores the standard allocator; existing records keep the allocator pointer they were made
// with.
void Mat::set_default_allocator(MatAllocator* allocator) { g_default_allocator.store(allocator); }

}  // namespace zenv
