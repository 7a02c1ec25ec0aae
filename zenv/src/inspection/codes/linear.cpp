// The 1-D pipeline: a box is cut out along its reading direction as an image
// of N scan rows spread over the middle 80 % of its height, with a margin for
// the quiet zone and the background beyond the image; each row is read on its
// own, the text most rows agree on wins and its share of the rows is the
// score. Variants (in order, until one reads): the box's angle, then (with
// turns) across it; dark bars, then (Standard and Advance) light bars; the
// rows as sampled, then (Standard and Advance) sharpened along the row; in the
// Advance model every binariser on a contrast-stretched crop and small turns
// of a few degrees. A crop whose narrowest elements are thinner than 5 pixels
// is rescaled (resize) until they are not.

#include <algorithm>
#include <cmath>
#include <map>

#include "inspection/codes/engine.h"
#include "zenv/imgproc/warp.h"
#include "zenv/inspection/barcode_defs.h"

namespace zenv {
namespace codes {

namespace {

struct Variant {
    double turn;
    bool inverted;
    bool sharpened;
    Binarizer binarizer;
};

std::vector<Variant> variants_of(int model, bool turns) {
    std::vector<double> angles = {0};
    if (turns) angles.push_back(M_PI / 2);
    if (model == kBarDecodeModelTypeAdvance) {
        const double d = 4 * M_PI / 180;
        for (std::size_t k = 0, n = angles.size(); k < n; ++k) {
            angles.push_back(angles[k] + d);
            angles.push_back(angles[k] - d);
        }
    }
    std::vector<bool> polarities = {false};
    if (model != kBarDecodeModelTypeFast) polarities.push_back(true);
    std::vector<Binarizer> binarizers = {Binarizer::kLocalAverage};
    if (model == kBarDecodeModelTypeAdvance) {
        binarizers.push_back(Binarizer::kGlobalHistogram);
        binarizers.push_back(Binarizer::kFixedThreshold);
    }
    std::vector<bool> sharpening = {false};
    if (model != kBarDecodeModelTypeFast) sharpening.push_back(true);
    std::vector<Variant> out;
    for (bool inv : polarities)
        for (double a : angles)
            for (bool sharp : sharpening)
                for (Binarizer b : binarizers) out.push_back({a, inv, sharp, b});
    return out;
}

const LinearType* type_entry(const LinearSettings& settings, int type) {
    for (const LinearType& t : settings.types)
        if (t.type == type) return &t;
    return nullptr;
}

// The quiet zone of `q` crop pixels before the code's first edge and after
// its last (crop coordinates, unscaled) on crop row `row` lies inside the
// image and is light (or dark for light bars). The pixel next to each edge
// is left out (it takes part of the edge when the image is blurred).
bool quiet_zone_ok(const Mat& gray, const Crop& crop, double row, double lo_edge, double hi_edge, double q,
                   int threshold, bool inverted) {
    const int n = int(std::ceil(q));
    for (int side = 0; side < 2; ++side) {
        for (int k = 1; k <= n; ++k) {
            const double u = side == 0 ? lo_edge - 0.5 - k : hi_edge + 0.5 + k;
            double x, y;
            crop.to_image(u, row, x, y);
            const int ix = int(std::lround(x)), iy = int(std::lround(y));
            if (ix < 0 || iy < 0 || ix >= gray.cols || iy >= gray.rows) return false;
            const int v = gray.ptr(iy)[ix];
            if (inverted ? v > threshold : v < threshold) return false;
        }
    }
    return true;
}

ReadOptions options_of(const LinearSettings& settings, bool try_harder, Binarizer binarizer, bool check,
                       bool full_ascii) {
    ReadOptions o;
    for (const LinearType& t : settings.types) o.formats |= format_of_bar_type(t.type);
    o.try_harder = try_harder;
    o.binarizer = binarizer;
    o.code39_check = check;
    o.code39_extended = full_ascii;
    return o;
}

}  // namespace

// The box turned by `turn` (its extents swapped for a quarter turn), then
// fitted to the bars: the rows of a coarse crop over one and a half times
// its height whose activity (summed absolute differences along the row)
// reaches 60 % of the highest give the code's extent across; the shift that
// best aligns the derivative profiles of two rows a half height apart gives
// the slant of the bars, which turns the box onto the bars.
Box fit_linear(const Mat& gray, const Box& box, double turn, double search) {
    Box b = box;
    b.angle += turn;
    if (std::fabs(std::sin(turn)) > 0.7) std::swap(b.length, b.across);
    constexpr int kRows = 24;
    Box wide = b;
    wide.across = search > 0 ? search : 1.5 * b.across + 8;
    CropLayout layout;
    layout.margin = 4;
    layout.rows = kRows;
    layout.span = 1;
    Crop crop;
    if (!sample_crop(gray, wide, layout, crop) || crop.image.cols < 8) return b;
    const double v_first = -0.5 * wide.across, v_step = wide.across / (kRows - 1);
    std::vector<double> activity(kRows, 0.0);
    for (int r = 0; r < kRows; ++r) {
        const uchar* p = crop.image.ptr(r);
        double a = 0;
        for (int x = 1; x < crop.image.cols; ++x) a += std::abs(int(p[x]) - int(p[x - 1]));
        activity[std::size_t(r)] = a;
    }
    // The most active row; with a search window, the most active of the
    // rows around its middle (the code the box was found on).
    int top = int(std::max_element(activity.begin(), activity.end()) - activity.begin());
    if (search > 0) {
        const int lo = std::max(0, int(std::floor(0.5 * (kRows - 1) - 0.5 * b.across / (wide.across / (kRows - 1)))) - 1);
        const int hi = std::min(kRows - 1, int(std::ceil(0.5 * (kRows - 1) + 0.5 * b.across / (wide.across / (kRows - 1)))) + 1);
        top = int(std::max_element(activity.begin() + lo, activity.begin() + hi + 1) - activity.begin());
    }
    if (activity[std::size_t(top)] <= 0) return b;
    const double limit = 0.6 * activity[std::size_t(top)];
    int i0 = top, i1 = top;
    while (i0 > 0 && activity[std::size_t(i0 - 1)] >= limit) --i0;
    while (i1 < kRows - 1 && activity[std::size_t(i1 + 1)] >= limit) ++i1;
    if (i1 - i0 < 2) return b;
    // The slant: row b's profile against row a's.
    const int ra = i0 + (i1 - i0) / 4, rb = i1 - (i1 - i0) / 4;
    const double dv = (rb - ra) * v_step;
    const int w = crop.image.cols;
    const int reach = std::min(w / 4, int(std::ceil(0.35 * dv)) + 1);
    double slant = 0;
    if (rb > ra && reach >= 1) {
        std::vector<double> da(std::size_t(w - 1)), db(std::size_t(w - 1));
        const uchar* pa = crop.image.ptr(ra);
        const uchar* pb = crop.image.ptr(rb);
        for (int x = 0; x + 1 < w; ++x) {
            da[std::size_t(x)] = double(pa[x + 1]) - pa[x];
            db[std::size_t(x)] = double(pb[x + 1]) - pb[x];
        }
        std::vector<double> corr(std::size_t(2 * reach + 1), 0.0);
        for (int sh = -reach; sh <= reach; ++sh) {
            double c = 0;
            for (int x = std::max(0, -sh); x < w - 1 && x + sh < w - 1; ++x) c += da[std::size_t(x)] * db[std::size_t(x + sh)];
            corr[std::size_t(sh + reach)] = c;
        }
        const int k = int(std::max_element(corr.begin(), corr.end()) - corr.begin());
        double shift = k - reach;
        if (k > 0 && k < 2 * reach) {
            const double l = corr[std::size_t(k - 1)], c = corr[std::size_t(k)], r = corr[std::size_t(k + 1)];
            const double den = l - 2 * c + r;
            if (den < 0) shift += 0.5 * (l - r) / den;
        }
        slant = std::atan(-shift / dv);
    }
    // The extent across, from the active rows' centres half a step out.
    const double v0 = v_first + (i0 - 0.5) * v_step, v1 = v_first + (i1 + 0.5) * v_step;
    const double vm = 0.5 * (v0 + v1);
    b.cx -= std::sin(b.angle) * vm;
    b.cy += std::cos(b.angle) * vm;
    b.across = v1 - v0;
    b.angle += slant;
    return b;
}

LinearRead read_linear(const Mat& gray, const Box& box, bool turns, const LinearSettings& settings,
                       const Deadline& deadline, double search) {
    LinearRead out;
    out.error = "no barcode was decoded in the region";
    if (settings.types.empty()) {
        out.error = "no barcode type to read";
        return out;
    }
    int dark = 0, light = 255;
    levels(gray, box, dark, light);
    if (light - dark < 12) {
        out.error = "the region has no contrast";
        return out;
    }
    const LinearType* code39 = type_entry(settings, kBarTypeCode39);
    const bool check = code39 && (code39->check == kBarCheckSumTypeVerify || code39->check == kBarCheckSumTypeVerifyAndTransmit);
    const bool full_ascii = code39 && code39->full_ascii;
    const int n = std::max(1, settings.scanlines);
    const bool try_harder = settings.model != kBarDecodeModelTypeFast;
    bool quiet_zone_failed = false;
    // A text counts only when two scan lines read it: a single scan line
    // is checked against two more at the ends of its span (it alone counts
    // in the score).
    const bool verified = n < 2;
    constexpr int kMiddle = 1;
    bool single_line = false;

    // Boxes fitted to the bars, one per turn.
    std::vector<std::pair<double, Box>> fitted;
    for (const Variant& var : variants_of(settings.model, turns)) {
        if (deadline.passed()) {
            out.error = "the time limit was reached";
            return out;
        }
        auto it = std::find_if(fitted.begin(), fitted.end(),
                               [&](const std::pair<double, Box>& f) { return f.first == var.turn; });
        if (it == fitted.end()) {
            fitted.emplace_back(var.turn, fit_linear(gray, box, var.turn, search));
            it = fitted.end() - 1;
        }
        const Box& tb = it->second;
        CropLayout layout;
        layout.margin = 12 + 0.12 * tb.length;
        layout.rows = verified ? 3 : n;
        layout.pad = uchar(var.inverted ? dark : light);
        Crop crop;
        if (!sample_crop(gray, tb, layout, crop)) continue;
        if (var.inverted) invert(crop.image);
        if (settings.model == kBarDecodeModelTypeAdvance)
            stretch(crop.image, var.inverted ? 255 - light : dark, var.inverted ? 255 - dark : light);
        // Elements thinner than 5 pixels: rescale along the rows.
        double scale = 1;
        const double module = module_width_of_row(crop.image, (crop.image.rows - 1) / 2, 0, crop.image.cols);
        Mat lines = crop.image;
        if (module > 0 && module < 5) {
            scale = std::min(4.0, std::ceil(5 / module));
            resize(crop.image, lines, Size(int(crop.image.cols * scale), crop.image.rows), 0, 0, kInterLinear);
        }
        if (var.sharpened) {
            if (lines.data == crop.image.data) lines = crop.image.clone();
            sharpen_rows(lines, 2);
        }
        const ReadOptions options = options_of(settings, try_harder, var.binarizer, check, full_ascii);
        const int rows_read = crop.image.rows;
        std::vector<Symbol> rows(static_cast<std::size_t>(rows_read));
        std::map<std::pair<int, std::string>, int> votes, checks;
        for (int r = 0; r < rows_read; ++r) {
            const Symbol& s = rows[std::size_t(r)] = read_symbol(lines.row(r), options);
            if (!s.found) continue;
            ++checks[{s.format, s.text}];
            if (!verified || r == kMiddle) ++votes[{s.format, s.text}];
        }
        // A text counts when at least two lines read it.
        auto best = votes.end();
        for (auto it = votes.begin(); it != votes.end(); ++it)
            if (checks[it->first] >= 2 && (best == votes.end() || it->second > best->second)) best = it;
        if (best == votes.end()) {
            if (!checks.empty()) single_line = true;
            continue;
        }
        // The agreeing row nearest the middle stands for the code.
        int row = -1;
        for (int r = 0; r < rows_read; ++r) {
            const Symbol& s = rows[std::size_t(r)];
            if (!s.found || s.format != best->first.first || s.text != best->first.second) continue;
            if (row < 0 || std::abs(2 * r - (rows_read - 1)) < std::abs(2 * row - (rows_read - 1))) row = r;
        }
        const Symbol& sym = rows[std::size_t(row)];
        const int type = bar_type_of_format(sym.format);
        const LinearType* entry = type_entry(settings, type);
        // The code's first and last edges in the crop (unscaled): the
        // library names the first and the last bar pixel.
        const double r = double(crop.image.cols) / lines.cols;
        const double a = sym.quad[0], b = sym.quad[2];
        const double start_edge = (a <= b ? a : a + 1) * r - 0.5, stop_edge = (a <= b ? b + 1 : b) * r - 0.5;
        const double lo_edge = std::min(start_edge, stop_edge), hi_edge = std::max(start_edge, stop_edge);
        if (entry && entry->quiet_zone) {
            // Five of the narrowest elements before and after the code.
            double m = module_width_of_row(crop.image, row, int(std::floor(lo_edge)), int(std::ceil(hi_edge)) + 1);
            if (m <= 0) m = 1;
            const int threshold = (dark + light) / 2;
            if (!quiet_zone_ok(gray, crop, row, lo_edge, hi_edge, 5 * m, threshold, var.inverted)) {
                quiet_zone_failed = true;
                continue;
            }
        }
        LinearRead read;
        read.ok = true;
        read.type = type;
        read.text = sym.text;
        read.score = float(double(best->second) / n);
        // The library keeps a validated check character in the text.
        if (type == kBarTypeCode39 && code39 && code39->check == kBarCheckSumTypeVerify && sym.check_valid &&
            !read.text.empty())
            read.text.pop_back();
        // The region: from the first bar to the last on the middle line.
        const double mid = (crop.image.rows - 1) / 2.0;
        double x0, y0, x1, y1;
        crop.to_image(start_edge, mid, x0, y0);
        crop.to_image(stop_edge, mid, x1, y1);
        read.region.cx = 0.5 * (x0 + x1);
        read.region.cy = 0.5 * (y0 + y1);
        read.region.length = std::hypot(x1 - x0, y1 - y0);
        read.region.across = crop.across;
        read.region.angle = read.region.length > 0 ? std::atan2(y1 - y0, x1 - x0) : tb.angle;
        // A read by most of the scan lines ends the search; a weaker one is
        // kept while the other variants are tried.
        if (read.score >= 0.5) return read;
        if (!out.ok || read.score > out.score) out = read;
    }
    if (out.ok) return out;
    if (quiet_zone_failed) {
        out.error = "the quiet zone of the barcode is missing";
    } else if (single_line) {
        out.error = "no text was read by two scan lines";
    }
    return out;
}

namespace {

// The box of a code the library's search found: from the start of its scan
// lines to their end, across from its first scan line to its last.
Box box_of_symbol(const Symbol& s) {
    const double sx = 0.5 * (s.quad[0] + s.quad[6]), sy = 0.5 * (s.quad[1] + s.quad[7]);
    const double ex = 0.5 * (s.quad[2] + s.quad[4]), ey = 0.5 * (s.quad[3] + s.quad[5]);
    Box b;
    b.cx = 0.5 * (sx + ex);
    b.cy = 0.5 * (sy + ey);
    b.length = std::hypot(ex - sx, ey - sy) + 1;
    b.angle = std::atan2(ey - sy, ex - sx);
    const double dx = s.quad[6] - s.quad[0], dy = s.quad[7] - s.quad[1];
    b.across = std::fabs(-std::sin(b.angle) * dx + std::cos(b.angle) * dy) + 1;
    return b;
}

// Whether the point lies inside the box grown by `grow` pixels on each side.
bool inside(const Box& b, double x, double y, double grow) {
    const double c = std::cos(b.angle), s = std::sin(b.angle);
    const double u = c * (x - b.cx) + s * (y - b.cy), v = -s * (x - b.cx) + c * (y - b.cy);
    return std::fabs(u) <= 0.5 * b.length + grow && std::fabs(v) <= 0.5 * b.across + grow;
}

bool overlaps(const Box& a, const Box& b) { return inside(a, b.cx, b.cy, 0) || inside(b, a.cx, a.cy, 0); }

}  // namespace

std::vector<LinearRead> read_linear_image(const Mat& gray, const LinearSettings& settings, const Deadline& deadline,
                                          bool add_failed) {
    std::vector<LinearRead> out;
    if (settings.types.empty()) return out;
    const LinearType* code39 = type_entry(settings, kBarTypeCode39);
    const bool check = code39 && (code39->check == kBarCheckSumTypeVerify || code39->check == kBarCheckSumTypeVerifyAndTransmit);
    const bool fast = settings.model == kBarDecodeModelTypeFast;
    ReadOptions whole = options_of(settings, !fast, Binarizer::kLocalAverage, check, code39 && code39->full_ascii);
    whole.min_lines = 2;
    whole.try_rotate = !fast;
    whole.try_downscale = true;
    whole.max_symbols = 255;
    // Boxes the search has settled (decoded, or refused for their quiet zone).
    std::vector<Box> settled;
    const auto seen = [&](const LinearRead& r) {
        for (const LinearRead& o : out)
            if (o.ok && o.type == r.type && o.text == r.text &&
                std::hypot(o.region.cx - r.region.cx, o.region.cy - r.region.cy) < 0.5 * std::max(1.0, r.region.length))
                return true;
        return false;
    };
    if (!deadline.passed()) {
        for (const Symbol& sym : read_symbols(gray, whole)) {
            const Box box = box_of_symbol(sym);
            // The scan lines over the bars grown from the rows it was read
            // on (its height is not known).
            LinearRead r = read_linear(gray, box, false, settings, deadline, std::max(2 * box.across + 16, 0.6 * box.length));
            const int type = bar_type_of_format(sym.format);
            std::string text = sym.text;
            if (type == kBarTypeCode39 && code39->check == kBarCheckSumTypeVerify && sym.check_valid && !text.empty())
                text.pop_back();
            settled.push_back(box);
            if (r.ok && (r.type != type || r.text != text)) r = LinearRead();
            if (!r.ok) {
                if (r.error == "the quiet zone of the barcode is missing") {
                    if (add_failed) {
                        r.region = box;
                        out.push_back(r);
                    }
                    continue;
                }
                r.ok = true;
                r.type = type;
                r.text = text;
                r.error.clear();
                r.score = float(std::min(1.0, double(sym.lines) / std::max(1, settings.scanlines)));
                r.region = box;
            }
            if (!seen(r)) out.push_back(std::move(r));
        }
    }
    for (const Candidate& c : locate(gray, Pattern::kLinear)) {
        if (std::any_of(settled.begin(), settled.end(), [&](const Box& b) { return overlaps(b, c.box); })) continue;
        if (std::any_of(out.begin(), out.end(), [&](const LinearRead& o) { return o.ok && overlaps(o.region, c.box); }))
            continue;
        LinearRead r = read_linear(gray, c.box, false, settings, deadline);
        if (r.ok) {
            if (!seen(r)) out.push_back(std::move(r));
        } else if (add_failed) {
            r.region = c.box;
            out.push_back(std::move(r));
        }
    }
    return out;
}

}  // namespace codes
}  // namespace zenv
