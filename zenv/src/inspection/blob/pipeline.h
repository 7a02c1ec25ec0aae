#pragma once

// The one extraction pipeline of both blob extractors: the analysed area
// (region of interest within the image, within the mask) -> segmentation
// into foreground runs -> morphology steps -> labelling -> holes and nesting
// -> hole filling -> minimum area. Grey statistics on request. Filters and
// sorting belong to the callers (ExtractBlobsExc filters and sorts its list,
// BlobHierarchies keeps an index view). See docs/architecture/blobs.md.

#include <cfloat>
#include <vector>

#include "inspection/blob/blob_shape.h"

namespace zenv {
namespace blobs {

struct Segmentation {
    enum Mode { kThreshold, kRange, kMeanStdDev, kAdaptive };
    Mode mode = kThreshold;
    // kThreshold: v >= lo. kRange: lo <= v <= hi.
    int lo = 128, hi = 255;
    // kMeanStdDev: mean - a * sd <= v <= mean + b * sd over the area.
    double a = 0, b = 0;
    // kAdaptive: v > (block x block local mean) - c, 8-bit images.
    int block = 3;
    double c = 0;
    // The complement of the selection within the area.
    bool invert = false;
};

// One morphology step on the foreground: a MorphologyTypes operation with a
// structuring element (rectangles by their sides, other shapes by runs).
struct MorphStep {
    int op = 0;
    int rect_w = 0, rect_h = 0;  // a w x h rectangle when both are positive
    std::vector<runs::ElementRun> element;
};

// What the result lists.
enum Kind {
    kForeground = 1,  // the 8-connected parts of the foreground, label 255
    kHoles = 2,       // their holes (4-connected), label 0
    kOutside = 4,     // the 4-connected parts of the area's background outside every hole, label 0
    kWholeArea = 8,   // the area's background outside every hole as one blob, first, label 0
    kSingle = 16,     // the whole foreground as one blob, label 255
};

struct Settings {
    Segmentation seg;
    const runs::PixelSet* mask = nullptr;  // in image coordinates; null: none
    std::vector<MorphStep> morph;
    int kinds = kForeground;
    bool fill = false;
    double fill_lo = 0, fill_hi = DBL_MAX;
    double min_area = 0;
    bool gray = false;
};

// The measures that blob filters and sorts read.
enum class Measure {
    kLabel, kArea, kAngle, kBoxCenterX, kBoxCenterY, kBoxX, kBoxY, kBoxRight, kBoxBottom, kBoxWidth, kBoxHeight,
    kMassCenterX, kMassCenterY, kRectLong, kRectShort, kRectCenterX, kRectCenterY, kRectAngle, kCircularity,
    kRectangularity, kBoundaryLength, kPerimeter,
};
double measure(const features::Features& f, unsigned char label, Measure m);
// Whether lo <= v <= hi (outside with invert; NaN never passes).
inline bool passes(double v, double lo, double hi, bool invert) {
    if (v != v) return false;
    return (v >= lo && v <= hi) != invert;
}

struct Item {
    ShapePtr shape;
    unsigned char label = 255;
    int parent = -1;  // the nearest listed item that encloses it, -1 none
    bool clipped = false;
    Gray gray;
};

// Items in raster order of their first pixel (the whole-area blob first).
// False, with no items, when the image is empty or not one 2-D channel, when
// the adaptive mode meets a depth other than 8U, or when the area (after the
// mask) holds no pixel.
bool extract(const Mat& image, const runs::PixelSet& area, const Settings& settings, std::vector<Item>& out);
// The steps after the segmentation, on a foreground within `area`; grey
// statistics from `image` when it is given.
void extract_set(const runs::PixelSet& fg, const runs::PixelSet& area, const Settings& settings, const Mat* image,
                 std::vector<Item>& out);

// Steps of MorphologyTypes `op` with a get_structuring_element `shape` of
// `size`; ValueError (naming func) for unnamed values, sides below 1 or an
// element beyond 2^26 pixels.
MorphStep morph_step(int op, int shape, const Size& size, const char* func);

// Applies the steps to a set, each result clipped to `area` when given.
runs::PixelSet apply_morphology(runs::PixelSet set, const std::vector<MorphStep>& steps, const runs::PixelSet* area);

}  // namespace blobs
}  // namespace zenv
