#pragma once

// What both blob classes share: a blob's pixels with their measures (made
// once, never changed), its grey statistics, look-ups in run lists, the
// painting, contours and polygons of blob lists, and the errors of the
// family. C++ only; see docs/architecture/blobs.md.

#include <memory>
#include <string>
#include <vector>

#include "inspection/region/region_features.h"
#include "zenv/core/mat.h"
#include "zenv/imgproc/detail/pixel_runs.h"

namespace zenv {
namespace blobs {

// The pixels of one blob and their measures.
struct Shape {
    explicit Shape(runs::PixelSet s) : set(std::move(s)), features(set) {}
    Shape(const Shape&) = delete;
    Shape& operator=(const Shape&) = delete;

    runs::PixelSet set;
    features::Features features;
};
using ShapePtr = std::shared_ptr<const Shape>;

ShapePtr make_shape(runs::PixelSet set);
// The one shape without pixels.
const ShapePtr& empty_shape();

// Grey statistics of a blob over an image: minimum, maximum, mean and
// standard deviation (of the population) of its pixels inside the image.
struct Gray {
    bool known = false;
    double min = 0, max = 0, mean = 0, std_dev = 0;
};
// False (and nothing known) for an image that is not one 2-D channel of a
// depth other than 16F; a blob without a pixel in the image gives zeros.
bool gray_of(const Mat& image, const runs::PixelSet& set, Gray& out);
// An image the grey statistics can read: non-empty, 2-D, one channel, not
// 16F; ValueError naming func for any other non-empty image.
bool gray_image(const Mat& image, const char* func);

// Run look-ups in a normalised set: the runs of each row found at once.
class RunIndex {
public:
    explicit RunIndex(const runs::PixelSet& set);
    // Index of the run holding (x, y), or -1.
    long find(int x, int y) const;
    // Whether a run of the set shares a pixel with columns [x0, x1) of row y.
    bool overlaps(int y, int x0, int x1) const;
    // Appends the parts of columns [x0, x1) of row y that the set holds.
    void pieces(int y, int x0, int x1, std::vector<runs::Run>& out) const;
    // Appends the indices of the runs that share a pixel with columns
    // [x0, x1) of row y.
    void touching(int y, int x0, int x1, std::vector<long>& out) const;

private:
    // The runs of row y from the first one ending after x0: [first, end)
    // (empty for a row the set does not reach).
    void row_from(int y, int x0, const runs::Run*& first, const runs::Run*& end) const;

    const runs::PixelSet& set_;
    int y0_ = 0;
    std::vector<size_t> start_;  // first run of each row, one past the end last
};

// Raises ValueError with the blob family's file name.
[[noreturn]] void blob_error(const std::string& msg, const char* func, int line);

// Frame of a complement or connection from two ranges (rows, then columns):
// a range with start and end 0, or Range::all(), stands for the extent of
// `box` in that direction; any other range must have start < end. A frame
// beyond 2^26 pixels raises ValueError naming func.
Rect frame_of(const Range& rows, const Range& cols, const Rect& box, const char* func);

// The pixels of an image that a region of interest covers: an integer
// rectangle as its pixel range (columns x ... x + w - 1), any other shape by
// the shape coverage rule; clipped to the image.
runs::PixelSet roi_pixels(const Mat& image, const lumenfold::geometry::IGeometry& shape);
runs::PixelSet roi_pixels(const Mat& image, const lumenfold::geometry::Rect2i& rect);

// ---- Lists of blobs: drawing, contours, polygons ----------------------------

// Paints the listed sets into `image` (one fill per set: the palette colour
// of its position, or 255 / 0 on one channel by its label). `which` >= 0
// paints only that set, a negative value every set. An empty image becomes
// an 8-bit three-channel image reaching to the sets' last row and column.
// False when nothing could be drawn (an unusable image, `which` beyond the
// list).
bool draw_sets(Mat& image, const std::vector<const runs::PixelSet*>& sets, const std::vector<uchar>& labels,
               int which);

// Every pixel of a set, row by row.
lumenfold::geometry::MultiPoint2i inner_points(const runs::PixelSet& set);

// The first outer border of a set as a closed ring (a one-pixel set: its
// point twice; none: empty).
lumenfold::geometry::Ring2i contour_of(const features::Features& f);

}  // namespace blobs
}  // namespace zenv
