#pragma once

// What a BlobExc holds (never changed once made: every change of a BlobExc
// gives it new data), and the access of the extractor to it.

#include <cstdint>
#include <memory>
#include <vector>

#include "inspection/blob/blob_shape.h"
#include "zenv/inspection/blob_exc.h"

namespace zenv {
namespace detail {

struct BlobExcData {
    blobs::ShapePtr shape = blobs::empty_shape();
    int id = -1;
    unsigned char label = 255;
    bool filtered = false;
    // List indices after the extractor's cal_blob_hierarchies, -1 none.
    int parent = -1, prev = -1, next = -1, first = -1, last = -1;
    std::vector<int> children;
    blobs::Gray gray;
    // The extraction the blob came from (0: none) and its item there.
    std::uint64_t run = 0;
    int item = -1;
};

struct BlobExcAccess {
    static const BlobExcData& data(const BlobExc& b) { return *b.impl_; }
    static BlobExc make(std::shared_ptr<const BlobExcData> d) { return BlobExc(std::move(d)); }
    static void set(BlobExc& b, std::shared_ptr<const BlobExcData> d) { b.impl_ = std::move(d); }
};

}  // namespace detail
}  // namespace zenv
