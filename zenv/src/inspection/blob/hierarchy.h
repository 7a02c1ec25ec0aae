#pragma once

// What a BlobHierarchies holds: the blobs of one extraction (never changed
// once made) with their nesting, the Blob objects that Blob::Ptr values
// alias, and the view (filters, sort order) every holder sees.

#include <memory>
#include <vector>

#include "inspection/blob/blob_shape.h"
#include "zenv/inspection/blob_hierarchies.h"

namespace zenv {
namespace detail {

struct BlobNode {
    blobs::ShapePtr shape = blobs::empty_shape();
    int label = 0;
    bool clipped = false;
    blobs::Gray gray;
    int index = -1;   // place in the hierarchy, -1 outside one
    int parent = -1;  // index of the enclosing blob, -1 top level
    std::vector<int> children;
    int place = -1;   // among the parent's children (or the top level)
    const BlobHierarchiesImpl* owner = nullptr;
};

struct BlobHierarchiesImpl {
    BlobHierarchies::ConnectivityType connectivity = BlobHierarchies::kWholeImageBlob;
    int min_area = 0;
    std::vector<BlobNode> nodes;
    std::vector<Blob> blobs;  // blobs[i] refers to nodes[i]
    std::vector<int> top;     // top-level blobs in raster order
    std::weak_ptr<BlobHierarchiesImpl> self;

    struct Filter {
        BlobHierarchies::FilterType feature;
        double lo, hi;
    };
    std::vector<Filter> filters;
    bool sorted = false;
    BlobHierarchies::FilterType sort_by = BlobHierarchies::kLabel;
    bool descending = false;
    std::vector<int> view;     // the blobs that pass the filters, in the sort order
    std::vector<char> passes;  // per blob

    // Makes the Blob objects and the links once the nodes are filled.
    static std::shared_ptr<BlobHierarchiesImpl> make(std::vector<BlobNode> nodes,
                                                    BlobHierarchies::ConnectivityType connectivity, int min_area);
    // A holder of blob i that shares this implementation (empty for -1).
    Blob::Ptr ptr(int i) const;
    void update_view();
};

}  // namespace detail
}  // namespace zenv
