// Morphology of integer region sets on the region engine: the polygons
// rasterised into runs, morphed by the engine's element runs, the result
// traced back into polygons.

#include <algorithm>
#include <climits>
#include <cstdint>
#include <vector>

#include "imgproc/filter/engine.h"
#include "zenv/imgproc/detail/pixel_runs.h"
#include "zenv/imgproc/morphology.h"

namespace zenv {
namespace {

using filter::refuse;

// Applies one morphological operation to a region of integer pixels given as polygons. Arguments
// are checked first, then the element and the source become run sets, and the span is held to a
// pixel budget before any erosion or dilation starts. The compound operations are chains of those
// two steps, some closed by a set difference. The source is rasterised before the destination is
// assigned, and the destination is assigned once, from the finished runs.
const char kFile[] = ZN_SOURCE_FILE;
const char kFunc[] = "morphology";

}  // namespace

void morphology(const lumenfold::geometry::MultiPolygon2i& src, lumenfold::geometry::MultiPolygon2i& dst,
                MorphologyTypes op, const Size& ksize, MorphShapes shape) {
    // The switch below leans on this range check: its default branch stands for black hat alone.
    if (op < kMorphologyErode || op > kMorphologyBlackHat)
        refuse("Unknown or unsupported morphology operation for regions", kFunc, kFile, __LINE__);
    if (shape < kMorphologyRect || shape > kMorphologyEllipse) refuse("Unknown element shape", kFunc, kFile, __LINE__);
    if (ksize.width < 1 || ksize.height < 1 || ksize.width > 4096 || ksize.height > 4096)
        refuse("The element size must lie in 1 ... 4096 a side", kFunc, kFile, __LINE__);
    const std::vector<runs::ElementRun> e = runs::element_runs(shape, ksize);
    const runs::PixelSet set = runs::rasterise(src, "source region");
    // The result's bounding box grows by at most the element: refuse work
    // beyond the pixel budget before any of it.
    if (!set.empty()) {
        const Rect b = set.bounds();
        // Twice the element is added to each extent, which covers growth on both sides. Doubles
        // keep the product from overflowing. A 100 x 50 region with a 5 x 3 element counts as 110
        // x 56, or 6160 pixels.
        const double w = static_cast<double>(b.width) + 2.0 * ksize.width, h = static_cast<double>(b.height) + 2.0 * ksize.height;
        // The 64-bit sums let coordinates near the ends of int be compared without wrapping.
        if (w * h > static_cast<double>(runs::kMaxPixels) ||
            static_cast<std::int64_t>(b.x) + b.width + ksize.width >= INT_MAX - 2 ||
            static_cast<std::int64_t>(b.y) + b.height + ksize.height >= INT_MAX - 2 ||
            static_cast<std::int64_t>(b.x) - ksize.width <= INT_MIN + 2 ||
            static_cast<std::int64_t>(b.y) - ksize.height <= INT_MIN + 2)
            refuse("The region and its element span more than 2^26 pixels", kFunc, kFile, __LINE__);
    }
    auto dil = [&](const runs::PixelSet& r) { return runs::dilate(r, e); };
    auto ero = [&](const runs::PixelSet& r) { return runs::erode(r, e); };
    runs::PixelSet result;
    switch (op) {
        case kMorphologyErode: result = ero(set); break;
        case kMorphologyDilate: result = dil(set); break;
        // Erosion must come first: parts too small for the element vanish there, and the dilation
        // can't bring them back.
        case kMorphologyOpen: result = dil(ero(set)); break;
        case kMorphologyClose: result = ero(dil(set)); break;
        case kMorphologyGradient: result = runs::subtract(dil(set), ero(set)); break;
        case kMorphologyTopHat: result = runs::subtract(set, dil(ero(set))); break;
        default: result = runs::subtract(ero(dil(set)), set); break;
    }
    dst = runs::to_polygons(result);
}

}  // namespace zenv
