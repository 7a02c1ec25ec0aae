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

// The pixels of a one-channel image with lo <= v <= hi (outside that range
// with invert): the image constructors of Region and BlobExc. With a shape,
// only the pixels it covers (the shape coverage rule; none for an empty
// image). ValueError naming func for an image of more than two dimensions
// or one channel.
runs::PixelSet select_image(const Mat& image, int lo, int hi, bool invert, const char* func);
runs::PixelSet select_image(const Mat& image, int lo, int hi, bool invert, const lumenfold::geometry::IGeometry& shape,
                            const char* func);
// The set with its holes of lo ... hi pixels filled (Region::fill_up,
// BlobExc::fill_up).
runs::PixelSet fill_holes(const runs::PixelSet& s, double lo, double hi);

}  // namespace detail
}  // namespace zenv
