#pragma once

// What a Region holds: its regions, each a pixel set of the region engine
// with a label. Shared by the region sources and the blob family.

#include <memory>
#include <vector>

#include "zenv/imgproc/detail/pixel_runs.h"
#include "zenv/inspection/region.h"

namespace zenv {
namespace detail {

struct RegionPart {
    runs::PixelSet set;
    uchar label = 255;
};

struct RegionList {
    std::vector<RegionPart> parts;

    // The list of a Region (an empty one for a default Region).
    static const RegionList& of(const Region& r) {
        static const RegionList none;
        return r.data_ ? *r.data_ : none;
    }
    static Region make(RegionList list) { return Region(std::make_shared<const RegionList>(std::move(list))); }
    static Region one(runs::PixelSet set, uchar label = 255) {
        RegionList list;
        list.parts.push_back(RegionPart{std::move(set), label});
        return make(std::move(list));
    }
    // Every region's pixels together.
    runs::PixelSet all() const;
};

// Raises ValueError with the region family's file name.
[[noreturn]] void region_error(const std::string& msg, const char* func, int line);

}  // namespace detail
}  // namespace zenv
