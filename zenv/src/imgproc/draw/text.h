#pragma once

// The two text engines: one layout each, shared by drawing and measuring.
// A layout places the font's line box (ascent to descent of the face,
// whatever the letters) with its bottom-left (kTextAnchorBottomLeft) or
// top-left (kTextAnchorTopLeft) pixel at the point, then the glyphs along
// the baseline; its rectangle covers the box and every pixel the text draws.
// Positions are kept in double and 64-bit integers.

#include <cstdint>
#include <string>

#include "imgproc/draw/canvas.h"

namespace zenv {
namespace draw_detail {

// Scale and pixel height above these raise ArgumentsError.
constexpr double kMaxTextScale = 4096.0;
constexpr int kMaxPixelHeight = 4096;

// Pixel columns x0 .. x1 and rows y0 .. y1, both included; empty when
// x0 > x1.
struct Box64 {
    std::int64_t x0 = 0, y0 = 0, x1 = -1, y1 = -1;

    void unite(const Box64& b) {
        if (b.x0 > b.x1) return;
        if (x0 > x1) {
            *this = b;
            return;
        }
        if (b.x0 < x0) x0 = b.x0;
        if (b.y0 < y0) y0 = b.y0;
        if (b.x1 > x1) x1 = b.x1;
        if (b.y1 > y1) y1 = b.y1;
    }
};

// The stroke font: false (nothing laid out) for an unknown font or anchor,
// a scale of 0 or less, not finite or above kMaxTextScale (callers raise
// for that first), or a pen that is no pen (kFilled included). Draws into
// `canvas` when given; `box` receives the layout's rectangle.
bool stroke_text(const std::string& text, double x, double y, double scale, int font, const Pen& pen, int anchor,
                 Canvas* canvas, Box64* box);

// The embedded TrueType font: false for a pixel height of 0 or less or an
// unknown anchor; ArgumentsError above kMaxPixelHeight.
bool utf8_text(const std::string& text, std::int64_t x, std::int64_t y, int pixel_height, int anchor, Canvas* canvas,
               Box64* box);

}  // namespace draw_detail
}  // namespace zenv
