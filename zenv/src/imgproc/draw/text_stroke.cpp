// The stroke-font engine: Hershey faces from the generated table, laid out
// in double, stroked with the drawing pen.
//
// Font ids map by name to the faces: simplex rowmans, plain rowmans at 0.6,
// duplex rowmand, complex timesr, triplex rowmant, complex-small timesr at
// 0.6, script-simplex scripts, script-complex scriptc. kFontItalic takes
// timesi for complex and complex-small, timesib for triplex, and shears the
// others by 0.25 (x moves right by a quarter of the height above the
// baseline). Scale 1 draws a font unit as a pixel: capitals of the full faces
// are 21 px tall (12.6 px for plain and complex-small).

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "imgproc/draw/text.h"
#include "imgproc/draw/utf8.h"
#include "zenv/imgproc/defs.h"
#include "zenv/imgproc/detail/stroke_font.h"

namespace zenv {
namespace draw_detail {

namespace {

using text_detail::StrokeFace;
using text_detail::StrokeGlyph;

constexpr int kBaseline = 9;  // the font units' baseline

const StrokeFace* face_named(const char* name) {
    for (int i = 0; i < text_detail::kStrokeFaceCount; ++i)
        if (std::strcmp(text_detail::kStrokeFaces[i].name, name) == 0) return &text_detail::kStrokeFaces[i];
    return nullptr;
}

struct Style {
    const StrokeFace* face = nullptr;
    double unit = 1;
    double shear = 0;
};

bool style_of(int font, double scale, Style* st) {
    if (font & ~(kFontItalic | 7)) return false;
    const bool italic = (font & kFontItalic) != 0;
    const int base = font & 7;
    static const char* const kPlain[8] = {"rowmans", "rowmans", "rowmand", "timesr", "rowmant", "timesr", "scripts", "scriptc"};
    static const double kReduce[8] = {1, 0.6, 1, 1, 1, 0.6, 1, 1};
    const char* name = kPlain[base];
    if (italic && (base == kFontHersheyComplex || base == kFontHersheyComplexSmall)) name = "timesi";
    else if (italic && base == kFontHersheyTriplex) name = "timesib";
    else if (italic) st->shear = 0.25;
    st->face = face_named(name);
    st->unit = scale * kReduce[base];
    return st->face != nullptr;
}

std::int64_t round64(double v) { return static_cast<std::int64_t>(std::floor(v + 0.5)); }

// Rows or columns a pen can touch for ink spanning [lo, hi].
void ink_range(double lo, double hi, const Pen& pen, std::int64_t* a, std::int64_t* b) {
    if (pen.aa()) {
        const double r = pen.radius() + 0.5;
        *a = static_cast<std::int64_t>(std::floor(lo - r));
        *b = static_cast<std::int64_t>(std::ceil(hi + r));
    } else if (pen.thickness == 1) {
        *a = static_cast<std::int64_t>(std::floor(lo));
        *b = static_cast<std::int64_t>(std::floor(hi)) + 1;
    } else {
        const double r = pen.radius();
        *a = static_cast<std::int64_t>(std::ceil(lo - r));
        *b = static_cast<std::int64_t>(std::floor(hi + r));
    }
}

}  // namespace

bool stroke_text(const std::string& text, double x, double y, double scale, int font, const Pen& pen, int anchor,
                 Canvas* canvas, Box64* box) {
    Style st;
    // Scales above the cap are refused by the callers (ArgumentsError).
    if (!(scale > 0) || scale > kMaxTextScale || !std::isfinite(scale) || !std::isfinite(x) || !std::isfinite(y) || !style_of(font, scale, &st))
        return false;
    if (anchor != kTextAnchorBottomLeft && anchor != kTextAnchorTopLeft) return false;
    if (pen.filled) return false;
    const StrokeFace& f = *st.face;
    const double u = st.unit;
    const double height = (f.bottom - f.top) * u;
    const double top = anchor == kTextAnchorTopLeft ? y : y - height;
    const double baseline = top + (kBaseline - f.top) * u;
    const double reach = (pen.aa() ? pen.radius() + 0.5 : pen.radius()) + 1.0;
    Box64 ink;
    double pen_x = x;
    std::vector<RealPoint> path;
    const double w = canvas ? canvas->width() : 0, h = canvas ? canvas->height() : 0;
    std::size_t i = 0;
    while (i < text.size()) {
        const std::uint32_t cp = next_code_point(text, &i);
        // Printable ASCII has glyphs; anything else draws the replacement '?'.
        const int g = (cp >= 32 && cp < 127 && static_cast<int>(cp - 32) < f.glyph_count) ? static_cast<int>(cp - 32) : '?' - 32;
        const StrokeGlyph& glyph = f.glyphs[g];
        const double ox = pen_x - glyph.left * u;
        auto X = [&](int gx, int gy) { return ox + gx * u + st.shear * (baseline - (top + (gy - f.top) * u)); };
        auto Y = [&](int gy) { return top + (gy - f.top) * u; };
        double xmin = INFINITY, xmax = -INFINITY, ymin = INFINITY, ymax = -INFINITY;
        const signed char* pts = f.points + 2 * glyph.first;
        for (int k = 0; k < glyph.count; ++k) {
            if (pts[2 * k] == -128) continue;
            const double px = X(pts[2 * k], pts[2 * k + 1]), py = Y(pts[2 * k + 1]);
            xmin = std::min(xmin, px);
            xmax = std::max(xmax, px);
            ymin = std::min(ymin, py);
            ymax = std::max(ymax, py);
        }
        if (xmin <= xmax) {
            Box64 b;
            ink_range(xmin, xmax, pen, &b.x0, &b.x1);
            ink_range(ymin, ymax, pen, &b.y0, &b.y1);
            ink.unite(b);
            // Strokes only for glyphs that reach the image.
            if (canvas && xmax + reach >= 0 && xmin - reach <= w && ymax + reach >= 0 && ymin - reach <= h) {
                path.clear();
                for (int k = 0; k <= glyph.count; ++k) {
                    if (k == glyph.count || pts[2 * k] == -128) {
                        if (!path.empty()) stroke_path(*canvas, path, false, pen);
                        path.clear();
                        continue;
                    }
                    path.push_back(RealPoint{X(pts[2 * k], pts[2 * k + 1]), Y(pts[2 * k + 1])});
                }
            }
        }
        pen_x += (glyph.right - glyph.left) * u;
    }
    if (box) {
        Box64 line;
        line.x0 = round64(x);
        line.x1 = std::max(line.x0, round64(pen_x) - 1);
        line.y0 = round64(top);
        line.y1 = round64(top + height);
        line.unite(ink);
        *box = line;
    }
    return true;
}

}  // namespace draw_detail
}  // namespace zenv
