// The text forms of draw, draw_utf8 and the extent queries, over the two
// engines' layouts.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "core/mat/mat_internal.h"
#include "imgproc/draw/text.h"
#include "zenv/imgproc/drawing.h"

namespace zenv {

namespace g = lumenfold::geometry;

namespace draw_detail {
// Declared here by hand, so the signature must stay in step with the definition or the link fails.
// It fills the pen from the thickness and line type, and a false return ends the draw before any
// canvas is made.
bool begin(const Mat& image, int thickness, int line_type, float opacity, Pen* pen);
}  // namespace draw_detail

namespace {

using draw_detail::Box64;
using draw_detail::Canvas;
using draw_detail::Pen;

// The caps raise before anything else, in drawing and measuring alike.
void check_scale(double scale, const char* func) {
    // Only finite scales above the cap raise: 4096 passes, 4096.5 does not. NaN and infinity get
    // through here and are refused later by stroke_text, which returns false instead of raising.
    if (std::isfinite(scale) && scale > draw_detail::kMaxTextScale) {
        char text[64];
        std::snprintf(text, sizeof text, "%g", scale);
        detail::bad_argument(std::string("scale ") + text + " is above the cap of 4096", func, ZN_SOURCE_FILE,
                             __LINE__);
    }
}

void check_height(int pixel_height, const char* func) {
    // Zero and negative heights pass this check; utf8_text turns them down with false, so they
    // give a failed draw or an empty extent, not an exception.
    if (pixel_height > draw_detail::kMaxPixelHeight)
        detail::bad_argument("pixel_height " + std::to_string(pixel_height) + " is above the cap of 4096", func,
                             ZN_SOURCE_FILE, __LINE__);
}

// The narrowing to int loses nothing as long as callers pass zeros or coordinates already clamped
// to the sides of a Size, as clipped does.
g::Rect2i empty_at(std::int64_t x, std::int64_t y) { return g::Rect2i(g::Point2i(static_cast<int>(x), static_cast<int>(y)), g::Size2i(0, 0)); }

// The layout's rectangle within [0, w) x [0, h) of the size; empty: 0 x 0 at
// the clipped corner; a size with a negative side: empty at (0, 0).
g::Rect2i clipped(const Box64& b, const Size& size) {
    if (size.width < 0 || size.height < 0) return empty_at(0, 0);
    const std::int64_t w = size.width, h = size.height;
    // The low corner is clamped to w and h themselves, not w - 1 and h - 1, so a box wholly past
    // the right edge ends up empty: with w = 100, columns 120 to 150 become x0 = 100 and x1 = 99.
    const std::int64_t x0 = std::min(std::max<std::int64_t>(b.x0, 0), w), y0 = std::min(std::max<std::int64_t>(b.y0, 0), h);
    const std::int64_t x1 = std::min(b.x1, w - 1), y1 = std::min(b.y1, h - 1);
    if (b.x0 > b.x1 || x1 < x0 || y1 < y0) return empty_at(x0, y0);
    // Box64 includes both ends, hence the + 1: columns -3 to 10 in a width of 8 clip to 0 to 7,
    // which is 8 columns.
    return g::Rect2i(g::Point2i(static_cast<int>(x0), static_cast<int>(y0)),
                     g::Size2i(static_cast<unsigned>(x1 - x0 + 1), static_cast<unsigned>(y1 - y0 + 1)));
}

bool draw_stroke_text(Mat& image, const std::string& text, double x, double y, const Scalar& colour, double scale, int font,
                      int thickness, int line_type, float opacity, int anchor) {
    check_scale(scale, "zenv::draw");
    Pen pen;
    if (!draw_detail::begin(image, thickness, line_type, opacity, &pen)) return false;
    Canvas canvas(image.cols, image.rows);
    // The strokes go to the canvas and reach the image only through blend, so a refused font,
    // anchor or scale leaves the pixels as they were.
    if (!draw_detail::stroke_text(text, x, y, scale, font, pen, anchor, &canvas, nullptr)) return false;
    canvas.blend(image, colour, opacity);
    return true;
}

g::Rect2i stroke_extent(const Size& size, const std::string& text, double x, double y, double scale, int font, int thickness,
                        int anchor) {
    check_scale(scale, "zenv::get_text_size");
    // Measured with the anti-aliased pen, which reaches furthest: the
    // rectangle holds the pixels of every line type.
    Pen pen;
    Box64 b;
    // A null canvas makes the same layout measure without drawing. A refused pen or layout gives
    // an empty rectangle at (0, 0), whatever the position.
    if (!draw_detail::make_pen(thickness, 16, &pen) ||
        !draw_detail::stroke_text(text, x, y, scale, font, pen, anchor, nullptr, &b))
        return empty_at(0, 0);
    return clipped(b, size);
}

}  // namespace

bool draw(Mat &image, const std::string &text, const g::Point2i &position, const Scalar &colour, double scale, int font,
          int thickness, LineType line_type, float opacity, TextAnchor anchor) {
    return draw_stroke_text(image, text, position.x, position.y, colour, scale, font, thickness, line_type, opacity, anchor);
}
bool draw(Mat &image, const std::string &text, const g::Point2f &position, const Scalar &colour, double scale, int font,
          int thickness, LineType line_type, float opacity, TextAnchor anchor) {
    return draw_stroke_text(image, text, position.x, position.y, colour, scale, font, thickness, line_type, opacity, anchor);
}

bool draw_utf8(Mat &image, const std::string &text, const g::Point2i &position, const Scalar &colour, int pixel_height,
               TextAnchor anchor) {
    check_height(pixel_height, "zenv::draw_utf8");
    // There is no pen to set up here, so the image is checked directly instead of through begin,
    // and the blend below uses full opacity.
    if (!draw_detail::usable_image(image)) return false;
    Canvas canvas(image.cols, image.rows);
    if (!draw_detail::utf8_text(text, position.x, position.y, pixel_height, anchor, &canvas, nullptr)) return false;
    canvas.blend(image, colour, 1.0f);
    return true;
}

g::Rect2i get_text_size(const Size &size, const std::string &text, const g::Point2i &position, double scale, int font,
                        int thickness, TextAnchor anchor) {
    return stroke_extent(size, text, position.x, position.y, scale, font, thickness, anchor);
}
// The fractional part of the position is kept, since the layout works in double; only the
// resulting box is in whole pixels.
g::Rect2i get_text_size(const Size &size, const std::string &text, const g::Point2f &position, double scale, int font,
                        int thickness, TextAnchor anchor) {
    return stroke_extent(size, text, position.x, position.y, scale, font, thickness, anchor);
}

g::Rect2i get_text_size_utf8(const Size &size, const std::string &text, const g::Point2i &position, int pixel_height,
                             TextAnchor anchor) {
    check_height(pixel_height, "zenv::get_text_size_utf8");
    Box64 b;
    if (!draw_detail::utf8_text(text, position.x, position.y, pixel_height, anchor, nullptr, &b)) return empty_at(0, 0);
    return clipped(b, size);
}

}  // namespace zenv
