// The UTF-8 engine: DejaVu Sans, embedded at build time, through FreeType.
// The pixel height sets FT_Set_Pixel_Sizes; outlines load without hinting
// (the same pixels on every build) and render to 8-bit coverage, which goes
// through the drawing blend. Advances add the font's kerning; there is no
// shaping. One face serves every call, behind a mutex.

#include <cmath>
#include <cstring>
#include <mutex>
#include <string>
#include <unordered_map>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include "core/mat/mat_internal.h"
#include "imgproc/draw/text.h"
#include "imgproc/draw/utf8.h"
#include "zenv/imgproc/defs.h"

namespace zenv {
namespace embedded_fonts {
// Walks a UTF-8 string one code point at a time with a 26.6 fixed-point pen, collecting the ink
// box and, when a canvas is given, blending each glyph's coverage into it. Canvas and box are both
// optional, so the same pass measures, draws or does both. The pixel size and the glyph slot live
// in the shared face, so its lock is held from setting the size to the last render. Measurements
// are cached by glyph index for one call, because they depend on that size.
extern const unsigned char dejavu_sans[];
extern const std::size_t dejavu_sans_size;
}  // namespace embedded_fonts

namespace draw_detail {

namespace {

struct Face {
    std::mutex mutex;
    FT_Library library = nullptr;
    FT_Face face = nullptr;

    // A failure leaves face null, which utf8_text tests on every call and answers with false.
    // FreeType reads the font bytes in place, so the embedded array has to outlive the face.
    Face() {
        if (FT_Init_FreeType(&library) != 0) {
            library = nullptr;
            return;
        }
        if (FT_New_Memory_Face(library, embedded_fonts::dejavu_sans, static_cast<FT_Long>(embedded_fonts::dejavu_sans_size),
                               0, &face) != 0)
            face = nullptr;
    }
    // The face goes first: closing the library also destroys its faces, and face would then
    // dangle.
    ~Face() {
        if (face) FT_Done_Face(face);
        if (library) FT_Done_FreeType(library);
    }
};

Face& the_face() {
    static Face f;
    return f;
}

// Measured at fraction zero, so one entry serves every pen position. A glyph that fails to load
// keeps the defaults: no ink and no advance.
struct GlyphInfo {
    FT_Pos advance = 0;  // 26.6
    FT_BBox cbox{0, 0, 0, 0};
    bool ink = false;
};

// Integer division truncates toward zero, so negatives are rounded down by hand: -1 gives -(64 /
// 64) = -1, and -64 gives -(127 / 64) = -1.
std::int64_t floor64(std::int64_t v) { return v >= 0 ? v / 64 : -((-v + 63) / 64); }
std::int64_t ceil64(std::int64_t v) { return -floor64(-v); }

}  // namespace

bool utf8_text(const std::string& text, std::int64_t x, std::int64_t y, int pixel_height, int anchor, Canvas* canvas,
               Box64* box) {
    if (pixel_height > kMaxPixelHeight)
        detail::bad_argument("pixel_height " + std::to_string(pixel_height) + " is above the cap of 4096", "zenv::draw_utf8",
                             ZN_SOURCE_FILE, __LINE__);
    if (pixel_height <= 0 || (anchor != kTextAnchorBottomLeft && anchor != kTextAnchorTopLeft)) return false;
    Face& f = the_face();
    std::lock_guard<std::mutex> lock(f.mutex);
    if (!f.face || FT_Set_Pixel_Sizes(f.face, 0, static_cast<FT_UInt>(pixel_height)) != 0) return false;
    // FreeType's descender is negative below the baseline; negating it gives a depth that adds to
    // the ascent.
    const std::int64_t asc = ceil64(f.face->size->metrics.ascender), desc = ceil64(-f.face->size->metrics.descender);
    // The line box: rows top .. top + asc + desc - 1, the baseline below row
    // top + asc - 1.
    const std::int64_t top = anchor == kTextAnchorTopLeft ? y : y - (asc + desc) + 1;
    // With the bottom-left anchor, y = 20, asc = 15 and desc = 4 give top = 2, baseline = 17 and a
    // last row of 20, which is y again.
    const std::int64_t baseline = top + asc;
    const bool kerning = FT_HAS_KERNING(f.face);
    std::unordered_map<FT_UInt, GlyphInfo> cache;
    Box64 ink;
    std::int64_t pen = x * 64;  // 26.6
    FT_UInt prev = 0;
    std::size_t i = 0;
    const FT_Int32 load = FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP;
    while (i < text.size()) {
        const std::uint32_t cp = next_code_point(text, &i);
        const FT_UInt index = FT_Get_Char_Index(f.face, cp);  // 0: the missing-glyph shape
        if (kerning && prev != 0 && index != 0) {
            // Unfitted kerning stays in fractional 26.6 units, in keeping with the unhinted
            // advances.
            FT_Vector k;
            if (FT_Get_Kerning(f.face, prev, index, FT_KERNING_UNFITTED, &k) == 0) pen += k.x;
        }
        prev = index;
        auto it = cache.find(index);
        if (it == cache.end()) {
            GlyphInfo g;
            if (FT_Load_Glyph(f.face, index, load) == 0) {
                g.advance = f.face->glyph->advance.x;
                // A space has an outline without points: it moves the pen but adds no ink.
                if (f.face->glyph->format == FT_GLYPH_FORMAT_OUTLINE && f.face->glyph->outline.n_points > 0) {
                    FT_Outline_Get_CBox(&f.face->glyph->outline, &g.cbox);
                    g.ink = true;
                }
            }
            it = cache.emplace(index, g).first;
        }
        const GlyphInfo& g = it->second;
        if (g.ink) {
            // The pen's whole pixels and its fraction, which moves the outline.
            const std::int64_t ipen = floor64(pen), frac = pen - ipen * 64;
            Box64 b;
            // Pen 100 splits into pixel 1 and fraction 36; an xMin of 30 then gives floor(66 / 64)
            // = 1, so the ink starts at column 2.
            b.x0 = ipen + floor64(g.cbox.xMin + frac);
            b.x1 = ipen + ceil64(g.cbox.xMax + frac) - 1;
            // Font y grows upward and rows grow downward, so yMax sets the first row and yMin the
            // last.
            b.y0 = baseline - ceil64(g.cbox.yMax);
            b.y1 = baseline - floor64(g.cbox.yMin) - 1;
            if (b.x1 >= b.x0 && b.y1 >= b.y0) {
                ink.unite(b);
                // The glyph is loaded again because the slot holds just the latest one and the
                // cache keeps no outline.
                if (canvas && b.x1 >= 0 && b.x0 < canvas->width() && b.y1 >= 0 && b.y0 < canvas->height() &&
                    FT_Load_Glyph(f.face, index, load) == 0) {
                    FT_GlyphSlot slot = f.face->glyph;
                    FT_Outline_Translate(&slot->outline, static_cast<FT_Pos>(frac), 0);
                    if (FT_Render_Glyph(slot, FT_RENDER_MODE_NORMAL) == 0) {
                        const FT_Bitmap& bm = slot->bitmap;
                        for (unsigned r = 0; r < bm.rows; ++r) {
                            const unsigned char* row = bm.buffer + static_cast<std::ptrdiff_t>(r) * bm.pitch;
                            const std::int64_t py = baseline - slot->bitmap_top + r;
                            if (py < 0 || py >= canvas->height()) continue;
                            for (unsigned c = 0; c < bm.width; ++c) {
                                if (!row[c]) continue;
                                const std::int64_t px = ipen + slot->bitmap_left + c;
                                if (px < 0 || px >= canvas->width()) continue;
                                canvas->pixel(static_cast<int>(py), static_cast<int>(px), row[c] / 255.0f);
                            }
                        }
                    }
                }
            }
        }
        // Glyphs outside the canvas advance too, or the later ones and the box would shift.
        pen += g.advance;
    }
    if (box) {
        Box64 line;
        line.x0 = x;
        line.x1 = std::max(x, ceil64(pen) - 1);
        line.y0 = top;
        line.y1 = top + asc + desc - 1;
        // Ink can overhang the advances or the line height, so the box takes in both. Empty text
        // still gives a box one column wide.
        line.unite(ink);
        *box = line;
    }
    return true;
}

}  // namespace draw_detail
}  // namespace zenv
