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
#include <functional>
#include <map>
#include <cstdint>
#include <cstring>

#include "inspection/codes/engine.h"
#include "zenv/core/reorder.h"
#include "zenv/imgproc/warp.h"
#include "zenv/inspection/barcode_defs.h"

namespace zenv {
namespace codes {

namespace {

// How a variant's rows become black and white: about a local midpoint
// (ours), between their edges (ours; blur), or by the library's own
// binariser.
enum class Rows { kThreshold, kEdges, kLibrary };

struct Variant {
    double turn;
    bool inverted;
    Rows rows;
    Binarizer binarizer;
};

std::vector<Variant> variants_of(int model, bool turns, bool library_first) {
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
    std::vector<Rows> rows = {Rows::kThreshold};
    if (model != kBarDecodeModelTypeFast)
        rows = library_first ? std::vector<Rows>{Rows::kLibrary, Rows::kThreshold, Rows::kEdges}
                             : std::vector<Rows>{Rows::kThreshold, Rows::kLibrary, Rows::kEdges};
    std::vector<Binarizer> binarizers = {Binarizer::kLocalAverage};
    if (model == kBarDecodeModelTypeAdvance) {
        binarizers.push_back(Binarizer::kGlobalHistogram);
        binarizers.push_back(Binarizer::kFixedThreshold);
    }
    std::vector<Variant> out;
    for (bool inv : polarities)
        for (double a : angles)
            for (Rows r : rows) {
                if (r != Rows::kLibrary) {
                    out.push_back({a, inv, r, Binarizer::kFixedThreshold});
                    continue;
                }
                for (Binarizer b : binarizers) out.push_back({a, inv, r, b});
            }
    return out;
}

const LinearType* type_entry(const LinearSettings& settings, int type) {
    for (const LinearType& t : settings.types)
        if (t.type == type) return &t;
    return nullptr;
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

// The texts of scan lines read each on its own (the rows of `lines`): per
// text the lines that read it, where it lies along them, and its first and
// last line. The library's own count over several lines keeps one text of
// a code and drops the others; a text is judged against them here.
struct LineText {
    int format = 0;
    std::string text;
    int lines = 0;
    Symbol first;        // as read on its first line
    double last[2] = {0, 0};  // the ends of its last line
    int first_row = 0, last_row = 0;
    std::vector<int> rows;  // the lines that read it
    double lo = 0, hi = 0;  // its extent along the lines
};

std::vector<LineText> tally_lines(const Mat& lines, ReadOptions options) {
    std::vector<LineText> out;
    options.min_lines = 1;
    options.max_symbols = 255;
    const std::vector<std::vector<Symbol>> rows = read_rows(lines, options);
    for (int r = 0; r < lines.rows; ++r)
        for (const Symbol& s : rows[std::size_t(r)]) {
            auto it = std::find_if(out.begin(), out.end(),
                                   [&](const LineText& t) { return t.format == s.format && t.text == s.text; });
            if (it == out.end()) {
                LineText t;
                t.format = s.format;
                t.text = s.text;
                t.first = s;
                t.first_row = r;
                t.last_row = -1;
                t.lo = std::min(s.quad[0], s.quad[2]);
                t.hi = std::max(s.quad[0], s.quad[2]);
                out.push_back(std::move(t));
                it = out.end() - 1;
            }
            // A text read twice along one line counts once.
            if (it->last_row == r) continue;
            ++it->lines;
            it->last_row = r;
            it->rows.push_back(r);
            it->last[0] = s.quad[0];
            it->last[1] = s.quad[2];
            it->lo = std::min({it->lo, s.quad[0], s.quad[2]});
            it->hi = std::max({it->hi, s.quad[0], s.quad[2]});
        }
    return out;
}

// The text the lines settle on: the one most lines read, on `min_lines` at
// least, when it clearly outnumbers the lines that read other texts over
// the same stretch (more than twice as many) and no other text there has
// two lines. Null when none does.
const LineText* settled_text(const std::vector<LineText>& texts, int min_lines) {
    const LineText* best = nullptr;
    for (const LineText& t : texts)
        if (!best || t.lines > best->lines) best = &t;
    if (!best || best->lines < min_lines) return nullptr;
    int other = 0;
    for (const LineText& t : texts) {
        if (&t == best || t.hi < best->lo || t.lo > best->hi) continue;
        if (t.lines >= 2) return nullptr;
        other += t.lines;
    }
    return best->lines > 2 * other ? best : nullptr;
}

// A text of EAN and UPC symbols read by fewer than half of our scan lines,
// or by fewer than kFirmLines of the library's lines, whose bars fit less
// than closely, is read again on other samplings (read_again).
constexpr int kFirmLines = 4;

bool has_text(const TextsRead& texts, int format, const std::string& text) {
    return std::find(texts.begin(), texts.end(), std::make_pair(format, text)) != texts.end();
}

// Modules narrower than kFineModule pixels alias: lines agree on the
// same wrong text however many read it, so such a text reads again on
// another sampling too, and one most lines read stands only where what the
// other samplings read fits no better.
constexpr double kFineModule = 2.0;
// Narrow elements thinner than kAliasModule pixels (along the gray lines)
// alias on a few lines into another text whose characters and check
// character hold where elements are one to four modules wide (an element
// a module off is another character; Code 128 downscaled to a pixel and a
// bit a module), not in Code 39's narrow and wide elements.
constexpr double kAliasModule = 1.5;

bool four_widths(int format) {
    return format == format_of_bar_type(kBarTypeCode128) || format == format_of_bar_type(kBarTypeCode93);
}

bool one_check_digit(int format) {
    return format == format_of_bar_type(kBarTypeEAN13) || format == format_of_bar_type(kBarTypeEAN8) ||
           format == format_of_bar_type(kBarTypeUPCA) || format == format_of_bar_type(kBarTypeUPCE);
}

// Whether an EAN or UPC text's modules, as read along its lines (`scale`
// pixels of the gray lines per pixel of the lines read), are fine.
bool fine(const LineText& t, double scale = 1) {
    const std::size_t modules = ean_modules(t.format, t.text).size();
    return modules > 0 && (t.hi - t.lo + 1) * scale < kFineModule * double(modules);
}

// Another text of a format that a sampling read: its line, and its ends
// along it (pixel edges of the lines read again; `reversed`, read from its
// end to its start).
struct AgainRead {
    std::string text;
    int row = 0;
    double start = 0, stop = 0;
    bool reversed = false;
};

// Whether a text few lines read is read again, each line on its own, on
// other samplings of the same gray lines: on grids along them shifted by
// half a pixel and at 1.5, 2 and 2.5 times the resolution (linear
// interpolation), by the library's black and white; and in other black and
// white: ours about a local midpoint (at a resolution other than `scale`,
// that of ours on the lines that read the text), and one threshold halfway
// between the lines' extremes, as they are and at twice the resolution. A
// symbol's text reads again on one of them; one that aliasing made of a
// few lines (narrow elements a pixel and a bit wide, whose widths run
// together the same way along the bars) reads on none. `others` (when
// given) gets the other texts of its format the samplings read before the
// text (all they read where it reads on none).
// The resolution of our own black and white in read_again: elements
// thinner than 5 pixels (`module`) rescaled to 5, other than `scale`.
double again_factor(double module, double scale) {
    const double f = module > 0 && module < 5 ? std::min(4.0, std::ceil(5 / module)) : 1;
    return f == scale ? f + 1 : f;
}

bool read_again(const Mat& lines, const ReadOptions& options, int format, const std::string& text, double scale = 1,
                std::vector<AgainRead>* others = nullptr) {
    if (lines.empty() || lines.cols < 2) return false;
    // A few lines at a time, up to the first that reads the text.
    const auto reads = [&](const Mat& l, Binarizer binarizer) {
        ReadOptions o = options;
        o.binarizer = binarizer;
        o.min_lines = 1;
        o.max_symbols = 255;
        const double back = double(lines.cols) / std::max(1, l.cols);
        for (int r0 = 0; r0 < l.rows; r0 += 8) {
            const std::vector<std::vector<Symbol>> rows = read_rows(l(Rect(0, r0, l.cols, std::min(8, l.rows - r0))), o);
            for (std::size_t r = 0; r < rows.size(); ++r)
                for (const Symbol& sym : rows[r]) {
                    if (sym.format != format) continue;
                    if (sym.text == text) return true;
                    if (others) {
                        AgainRead a;
                        a.text = sym.text;
                        a.row = r0 + int(r);
                        a.start = std::min(sym.quad[0], sym.quad[2]) * back - 0.5;
                        a.stop = (std::max(sym.quad[0], sym.quad[2]) + 1) * back - 0.5;
                        a.reversed = sym.quad[0] > sym.quad[2];
                        others->push_back(std::move(a));
                    }
                }
        }
        return false;
    };
    const auto resampled = [&](const Mat& l, double f) {
        Mat r;
        if (!resize(l, r, Size(int(std::lround(f * l.cols)), l.rows), 0, 0, kInterLinear)) r.release();
        return r;
    };
    Mat shifted = lines.clone();
    for (int y = 0; y < shifted.rows; ++y) {
        uchar* p = shifted.ptr(y);
        for (int x = 0; x + 1 < shifted.cols; ++x) p[x] = uchar((p[x] + p[x + 1] + 1) / 2);
    }
    if (reads(resampled(lines, 1.5), Binarizer::kLocalAverage) || reads(shifted, Binarizer::kLocalAverage) ||
        reads(resampled(lines, 2), Binarizer::kLocalAverage) || reads(resampled(lines, 2.5), Binarizer::kLocalAverage))
        return true;
    const double module = module_width_of_row(lines, (lines.rows - 1) / 2, 0, lines.cols);
    const double f = again_factor(module, scale);
    Mat ours = resampled(lines, f);
    if (!ours.empty()) {
        threshold_rows(ours, module > 0 ? module * f : 5);
        if (reads(ours, Binarizer::kFixedThreshold)) return true;
    }
    int lo = 255, hi = 0;
    for (int y = 0; y < lines.rows; ++y)
        for (int x = 0; x < lines.cols; ++x) {
            lo = std::min(lo, int(lines.ptr(y)[x]));
            hi = std::max(hi, int(lines.ptr(y)[x]));
        }
    Mat stretched = lines.clone();
    stretch(stretched, lo, hi);
    return reads(resampled(stretched, 2), Binarizer::kFixedThreshold) || reads(lines, Binarizer::kFixedThreshold);
}

// The gray lines a tally was read on: one row of `image` per line, `scale`
// of its pixels per pixel of the lines read, and per row the offset of the
// bars along it from where they lie on the first row (slanted bars under
// rows of the image; none in a crop turned onto them).
struct GrayLines {
    const Mat* image = nullptr;
    double scale = 1;
    std::vector<double> shift;
    // The profiles with their light evened out (even_light).
    bool evened = false;
    // The lines were read in our black and white between their edges,
    // made for blurred bars, whose errors the lines share: most of them
    // reading a text is no evidence on its own.
    bool between_edges = false;
};

// The light evened out along a profile over [from, to): each pixel taken
// between the extremes of the profile about it (the darkest and the
// lightest within kEvenReach modules either way, averaged over as many
// again), as a share of their span (0 dark, 255 light). Every stretch of a
// digit or so holds a bar and a space two modules wide at least, so a
// highlight or a shadow over a digit or more of the code leaves the bars
// as they are drawn, evenly lit; it reads no text, so it favours none.
constexpr double kEvenReach = 7;

void even_light(std::vector<float>& p, int from, int to, double module) {
    from = std::max(0, from);
    to = std::min(int(p.size()), to);
    const int n = to - from, r = std::max(2, int(std::lround(kEvenReach * module)));
    if (n < 2 * r) return;
    std::vector<float> lo(static_cast<std::size_t>(n)), hi(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
        const int a = std::max(0, i - r), b = std::min(n - 1, i + r);
        const auto mm = std::minmax_element(p.begin() + from + a, p.begin() + from + b + 1);
        lo[std::size_t(i)] = *mm.first;
        hi[std::size_t(i)] = *mm.second;
    }
    // The running means over the same reach, from prefix sums.
    std::vector<double> slo(std::size_t(n) + 1, 0.0), shi(std::size_t(n) + 1, 0.0);
    for (int i = 0; i < n; ++i) {
        slo[std::size_t(i) + 1] = slo[std::size_t(i)] + lo[std::size_t(i)];
        shi[std::size_t(i) + 1] = shi[std::size_t(i)] + hi[std::size_t(i)];
    }
    for (int i = 0; i < n; ++i) {
        const int a = std::max(0, i - r), b = std::min(n, i + r + 1);
        const double l = (slo[std::size_t(b)] - slo[std::size_t(a)]) / (b - a);
        const double h = (shi[std::size_t(b)] - shi[std::size_t(a)]) / (b - a);
        float& v = p[std::size_t(from + i)];
        v = h - l > 1 ? float(255 * (v - l) / (h - l)) : 127.5f;
    }
}

// The mean of some rows of the gray lines over columns [from, to) (zero
// elsewhere), each read at its bars' offset and shifted further (up to
// kAlignReach pixels) to where its steps best match those of the middle one
// of them (linear interpolation, the row's ends beyond them): the bars'
// slant as measured, or as fitted to a box, leaves rows a pixel or so apart.
constexpr int kAlignReach = 2;

// corr[sh + kAlignReach]: the sum over x of a[x] b[x + sh] where both lie in
// [from, to - 1), each sum taken in order of x. Where every shift's span
// holds the middle stretch, the five sums run side by side over it (each
// still in order of x; one sum alone waits on its last addition).
void correlations(const float* a, const float* b, int from, int to, double* corr) {
    const int c0 = from + kAlignReach, c1 = to - 1 - kAlignReach;
    if (c1 <= c0) {
        for (int sh = -kAlignReach; sh <= kAlignReach; ++sh) {
            double c = 0;
            for (int x = std::max(from, from - sh); x < std::min(to - 1, to - 1 - sh); ++x)
                c += double(a[x]) * b[x + sh];
            corr[sh + kAlignReach] = c;
        }
        return;
    }
    static_assert(kAlignReach == 2, "five sums side by side");
    double s[5];
    for (int sh = -kAlignReach; sh <= kAlignReach; ++sh) {
        double c = 0;
        for (int x = std::max(from, from - sh); x < c0; ++x) c += double(a[x]) * b[x + sh];
        s[sh + kAlignReach] = c;
    }
    double s0 = s[0], s1 = s[1], s2 = s[2], s3 = s[3], s4 = s[4];
    for (int x = c0; x < c1; ++x) {
        const double v = a[x];
        s0 += v * b[x - 2];
        s1 += v * b[x - 1];
        s2 += v * b[x];
        s3 += v * b[x + 1];
        s4 += v * b[x + 2];
    }
    s[0] = s0;
    s[1] = s1;
    s[2] = s2;
    s[3] = s3;
    s[4] = s4;
    for (int sh = -kAlignReach; sh <= kAlignReach; ++sh) {
        double c = s[sh + kAlignReach];
        for (int x = c1; x < std::min(to - 1, to - 1 - sh); ++x) c += double(a[x]) * b[x + sh];
        corr[sh + kAlignReach] = c;
    }
}

std::vector<float> mean_profile(const GrayLines& g, const std::vector<int>& rows, int from, int to) {
    const Mat& img = *g.image;
    const int n = img.cols;
    std::vector<float> out(static_cast<std::size_t>(n), 0.0f);
    from = std::max(0, from);
    to = std::min(n, to);
    if (rows.empty() || to - from < 4) return out;
    const auto sample = [&](int r, double sh, std::vector<float>& dst) {
        const uchar* p = img.ptr(r);
        const int whole = int(std::floor(sh));
        const float f = float(sh - whole);
        dst.resize(static_cast<std::size_t>(n));
        // The row's ends held where the shifted pixels run past them; in
        // between, no clamping (a loop the compiler vectorises).
        const int in0 = std::min(to, std::max(from, -whole)), in1 = std::max(in0, std::min(to, n - 1 - whole));
        const auto clamped = [&](int x0, int x1) {
            for (int x = x0; x < x1; ++x) {
                const int a = std::min(n - 1, std::max(0, x + whole)), b = std::min(n - 1, std::max(0, x + whole + 1));
                dst[std::size_t(x)] = (1 - f) * p[a] + f * p[b];
            }
        };
        clamped(from, in0);
        float* d = dst.data();
        for (int x = in0; x < in1; ++x) d[x] = (1 - f) * p[x + whole] + f * p[x + whole + 1];
        clamped(in1, to);
    };
    const auto base = [&](int r) { return g.shift.empty() ? 0.0 : g.shift[std::size_t(r)]; };
    std::vector<float> ref, row, dref(static_cast<std::size_t>(n)), drow(static_cast<std::size_t>(n));
    sample(rows[rows.size() / 2], base(rows[rows.size() / 2]), ref);
    for (int x = from; x + 1 < to; ++x) dref[std::size_t(x)] = ref[std::size_t(x + 1)] - ref[std::size_t(x)];
    for (int r : rows) {
        sample(r, base(r), row);
        double extra = 0;
        if (rows.size() > 1) {
            for (int x = from; x + 1 < to; ++x) drow[std::size_t(x)] = row[std::size_t(x + 1)] - row[std::size_t(x)];
            double corr[2 * kAlignReach + 1];
            correlations(dref.data(), drow.data(), from, to, corr);
            const int k = int(std::max_element(corr, corr + 2 * kAlignReach + 1) - corr);
            extra = k - kAlignReach;
            if (k > 0 && k < 2 * kAlignReach) {
                const double l = corr[k - 1], c = corr[k], rr = corr[k + 1], den = l - 2 * c + rr;
                if (den < 0) extra += 0.5 * (l - rr) / den;
            }
        }
        if (extra != 0) sample(r, base(r) + extra, row);
        for (int x = from; x < to; ++x) out[std::size_t(x)] += row[std::size_t(x)];
    }
    for (float& v : out) v /= float(rows.size());
    return out;
}

// The mean of some rows of the gray lines about a code of `modules`
// modules whose ends on line `row` are `start` and `stop` (moved to where
// they lie on the first row): the code and the fit's reach beyond its ends.
std::vector<float> span_profile(const GrayLines& g, std::size_t modules, int row, const std::vector<int>& rows,
                                double& start, double& stop) {
    const double sh = g.shift.empty() ? 0 : g.shift[std::size_t(row)];
    start -= sh;
    stop -= sh;
    const double reach = 5 * (stop - start) / double(modules) + 2;
    const int from = int(std::floor(start - reach)), to = int(std::ceil(stop + reach)) + 1;
    std::vector<float> p = mean_profile(g, rows, from, to);
    if (g.evened) even_light(p, from, to, (stop - start) / double(modules));
    return p;
}

// The fit of a text's bars to the mean of some rows of the gray lines: its
// ends as its first line read them (a text read right to left, its modules
// reversed).
// `past_cover`: the fit past a bar drawn over the code (fit_bars_past_cover);
// `neighbours`: ok where no text near it fits clearly better
// (fits_better_than_neighbours), its measures unset.
// `start` and `stop`: the text's ends (pixel edges) on line `row` of the
// gray lines.
BarsFit fit_span(const GrayLines& g, int format, const std::string& text, int row, double start, double stop,
                 bool reversed, const std::vector<int>& rows, const std::function<bool(const BarsFit&)>& enough,
                 bool past_cover, bool neighbours) {
    std::vector<uchar> modules = ean_modules(format, text);
    if (modules.empty()) return BarsFit();
    if (reversed) std::reverse(modules.begin(), modules.end());
    const std::vector<float> profile = span_profile(g, modules.size(), row, rows, start, stop);
    if (neighbours) {
        BarsFit out;
        out.ok = fits_better_than_neighbours(profile, start, stop, format, text, reversed);
        return out;
    }
    return past_cover ? fit_bars_past_cover(profile, start, stop, format, text, reversed)
                      : fit_bars(profile, start, stop, modules, enough);
}

BarsFit fit_text(const GrayLines& g, const LineText& t, const std::vector<int>& rows,
                 const std::function<bool(const BarsFit&)>& enough = nullptr, bool past_cover = false,
                 bool neighbours = false) {
    const double a = t.first.quad[0], b = t.first.quad[2];
    return fit_span(g, t.format, t.text, t.first_row, std::min(a, b) * g.scale - 0.5, (std::max(a, b) + 1) * g.scale - 0.5,
                    a > b, rows, enough, past_cover, neighbours);
}

// Whether the fit leaves no stretch of the code unexplained (its module
// grid unbroken): no stretch worse than kFirmRatio times the code's median
// one (or kStretchFloor contrasts). A text read by few of the lines, or
// against others, must fit closely too: stretches within kCloseRatio of
// the median, the whole within kCloseResidual, its blur within kCloseBlur
// modules (blurred further, a module-wide element leaves almost nothing of
// itself in the profile: any text's bars, smoothed so, fit it alike).
constexpr double kFirmRatio = 3.0, kCloseRatio = 2.5, kStretchFloor = 0.12, kCloseResidual = 0.1, kCloseBlur = 1.0;
// A text fits clearly better than another where its residual is below
// kClearlyBetter times the other's.
constexpr double kClearlyBetter = 0.7;

// A fit within kTelling contrasts (the whole) explains the profile well
// enough to tell a text from its neighbours.
constexpr double kTelling = 0.25;

// Other texts fitted against one that reads again: kTriedTexts at most.
constexpr std::size_t kTriedTexts = 4;

bool grid_holds(const BarsFit& f, double ratio) { return f.ok && f.worst <= std::max(kStretchFloor, ratio * f.typical); }

bool fits_closely(const BarsFit& f) {
    return f.residual <= kCloseResidual && f.blur <= kCloseBlur * f.module && grid_holds(f, kCloseRatio);
}

// The text the lines settle on. EAN and UPC texts (one check digit, modulo
// 10: two wrong digits pass it one time in ten, and a bar drawn over a code
// can turn its digits into others that pass it on every line) are judged by
// their bars, fitted to the mean of the lines (of its own lines where
// other texts were read over its stretch): one that most lines read, which
// settles by count, stands where its module grid holds (past a bar drawn
// over it, where no text differing in one or two digits explains the rest
// nearly as well: fit_bars_past_cover), its modules fine (kFineModule),
// where it also fits closely or no text other lines or the samplings read
// over its stretch, nor the one its own fitted grid reads best, fits
// clearly better; read on fewer than half of the lines, where it also
// fits closely (its own lines' mean, or, no other
// text read over its stretch, all the lines'), or reads again and (its fit
// within kTelling) no text differing in one or two digits fits clearly
// better (fits_better_than_neighbours), nor another text other lines or
// the samplings read over its stretch, nor the one its own fitted grid
// reads best (text_by_fit); one fewer lines read, or that
// others contradict, where it fits closely, or, several fitting, where it
// fits the mean of their lines clearly better than every other. The others (their characters check themselves) settle by count
// (settled_text); a text of theirs with two lines over an EAN or UPC text's
// stretch contradicts it.
const LineText* settle(const std::vector<LineText>& texts, int min_lines, const GrayLines& g,
                       const std::function<bool(const LineText&, std::vector<AgainRead>&)>& again) {
    const LineText* counted = settled_text(texts, min_lines);
    if (counted && !one_check_digit(counted->format)) {
        // Read on fewer than half of the lines, a text of elements one to
        // four modules wide may still be one that aliased lines made: its
        // narrow elements thinner than kAliasModule, it must read again on
        // another sampling.
        if (2 * counted->lines >= g.image->rows || !four_widths(counted->format)) return counted;
        const double module = module_width_of_row(*g.image, counted->first_row, int(counted->lo * g.scale),
                                                  int((counted->hi + 1) * g.scale));
        std::vector<AgainRead> unused;
        return module >= kAliasModule || again(*counted, unused) ? counted : nullptr;
    }
    const LineText* top = nullptr;
    for (const LineText& t : texts)
        if (one_check_digit(t.format) && (!top || t.lines > top->lines)) top = &t;
    if (!top) return counted;
    std::vector<const LineText*> rivals;
    std::vector<int> union_rows;
    for (const LineText& t : texts) {
        if (t.hi < top->lo || t.lo > top->hi) continue;
        if (!one_check_digit(t.format)) {
            if (t.lines >= 2) return nullptr;
            continue;
        }
        rivals.push_back(&t);
        union_rows.insert(union_rows.end(), t.rows.begin(), t.rows.end());
    }
    std::vector<int> all(std::size_t(g.image->rows));
    for (int r = 0; r < g.image->rows; ++r) all[std::size_t(r)] = r;
    const bool alone = rivals.size() == 1;
    // Whether the top text reads again: asked once, however many fits ask;
    // `sampled`, the other texts of its format the samplings read first.
    int reads_again = -1;
    std::vector<AgainRead> sampled;
    const auto again_top = [&]() {
        if (reads_again < 0) reads_again = again(*top, sampled) ? 1 : 0;
        return reads_again == 1;
    };
    // Whether another text read over the top text's stretch, by other lines
    // or by the samplings that read it again, or the one its own fitted
    // module grid reads best, fits the mean of `rows`
    // clearly better than the top text's fit `f` there (aliased lines agree
    // on a text the finer samplings do not read).
    const auto beaten = [&](const BarsFit& f, const std::vector<int>& rows) {
        std::vector<const std::string*> tried;
        const auto better = [&](const std::string& text, const BarsFit& o) {
            tried.push_back(&text);
            return o.ok && o.residual < kClearlyBetter * f.residual;
        };
        const auto seen = [&](const std::string& text) {
            return std::any_of(tried.begin(), tried.end(), [&](const std::string* x) { return *x == text; });
        };
        for (const LineText* t : rivals)
            if (t != top && !seen(t->text) && better(t->text, fit_text(g, *t, rows))) return true;
        for (const AgainRead& o : sampled) {
            if (o.stop <= top->lo * g.scale || o.start >= (top->hi + 1) * g.scale || o.text == top->text || seen(o.text))
                continue;
            if (tried.size() >= kTriedTexts) break;
            if (better(o.text, fit_span(g, top->format, o.text, o.row, o.start, o.stop, o.reversed, rows, nullptr,
                                        false, false)))
                return true;
        }
        // The text the top text's own fitted module grid reads best (lines
        // that alias all agree on a wrong text and never read the right one).
        const double a = top->first.quad[0], b = top->first.quad[2];
        const double from = std::min(a, b) * g.scale - 0.5, to = (std::max(a, b) + 1) * g.scale - 0.5;
        double start = from, stop = to;
        const std::vector<float> profile =
            span_profile(g, ean_modules(top->format, top->text).size(), top->first_row, rows, start, stop);
        int format = top->format;
        const std::string read = text_by_fit(profile, start, stop, top->format, top->text, a > b, format);
        return !read.empty() && !seen(read) &&
               better(read, fit_span(g, format, read, top->first_row, from, to, a > b, rows, nullptr, false, false));
    };
    if (counted == top) {
        const bool firm = 2 * top->lines >= g.image->rows;
        BarsFit f = fit_text(g, *top, top->rows, [&](const BarsFit& b) { return firm && fits_closely(b); });
        if (!grid_holds(f, kFirmRatio)) f = fit_text(g, *top, top->rows, nullptr, true);
        if (!grid_holds(f, kFirmRatio)) {
            // Uneven light over a stretch of the bars (a highlight, a
            // shadow) breaks the grid of even bars: the same judgement over
            // the lines with their light evened out.
            if (firm && !g.evened && !g.between_edges) {
                GrayLines e = g;
                e.evened = true;
                return settle(texts, min_lines, e, again);
            }
            return nullptr;
        }
        if (fits_closely(f) || (firm && !fine(*top, g.scale) && !g.between_edges)) return top;
        // Lines between their edges that most of them read: blur merges
        // narrow elements alike on every line, into another text with a
        // right check digit, whose bars fit no better than loosely. It
        // stands where nothing read over its stretch nor the text its own
        // grid reads best fits clearly better, and no text near it does or
        // it reads again on another sampling.
        if (firm && g.between_edges && !fine(*top, g.scale))
            return !beaten(f, top->rows) &&
                           (fit_text(g, *top, top->rows, nullptr, false, true).ok || again_top())
                       ? top
                       : nullptr;
        // Fine modules alias alike on most lines: a text they read stands
        // unless a text other lines or the other samplings read over its
        // stretch, or the one its own grid reads best, fits clearly better.
        if (firm) {
            again_top();
            return beaten(f, top->rows) ? nullptr : top;
        }
        if (alone && top->rows.size() < all.size() && fits_closely(fit_text(g, *top, all))) return top;
        return again_top() && (f.residual > kTelling || fit_text(g, *top, top->rows, nullptr, false, true).ok) &&
                       !beaten(f, top->rows)
                   ? top
                   : nullptr;
    }
    if (alone) {
        const BarsFit whole = fit_text(g, *top, all);
        if (fits_closely(whole)) return top;
        const bool some = top->rows.size() < all.size();
        const BarsFit own = some ? fit_text(g, *top, top->rows) : whole;
        if (some && fits_closely(own)) return top;
        // Bars that no model of straight, evenly printed bars fits closely
        // (a label bent round a bottle, soft focus): the text reads again,
        // the mean of its own lines or of all explains it within kTelling
        // with its grid holding, and no text near it fits that mean
        // clearly better.
        for (int k = 0; k < 2; ++k) {
            const BarsFit& f = k ? whole : own;
            if ((k && !some) || !grid_holds(f, kCloseRatio) || f.residual > kTelling) continue;
            if (again_top() && fit_text(g, *top, k ? all : top->rows, nullptr, false, true).ok &&
                !beaten(f, k ? all : top->rows))
                return top;
        }
        return nullptr;
    }
    std::vector<const LineText*> fitting;
    for (const LineText* t : rivals)
        if (fits_closely(fit_text(g, *t, t->rows))) fitting.push_back(t);
    if (fitting.size() == 1) return fitting[0];
    if (fitting.empty()) {
        // Softly printed bars that no text fits closely: the text most
        // lines read stands where its own lines' mean explains it within
        // kTelling with its grid holding, every other text (read on half
        // its lines at most) breaks its grid over its own lines, it reads
        // again and nothing near it nor read over its stretch fits that
        // mean clearly better.
        const BarsFit own = fit_text(g, *top, top->rows);
        if (!grid_holds(own, kCloseRatio) || own.residual > kTelling) return nullptr;
        for (const LineText* t : rivals)
            if (t != top && (2 * t->lines > top->lines || grid_holds(fit_text(g, *t, t->rows), kFirmRatio)))
                return nullptr;
        return again_top() && fit_text(g, *top, top->rows, nullptr, false, true).ok && !beaten(own, top->rows)
                   ? top
                   : nullptr;
    }
    std::sort(union_rows.begin(), union_rows.end());
    union_rows.erase(std::unique(union_rows.begin(), union_rows.end()), union_rows.end());
    std::vector<double> residual;
    for (const LineText* t : fitting) {
        const BarsFit f = fit_text(g, *t, union_rows);
        residual.push_back(f.ok ? f.residual : HUGE_VAL);
    }
    const std::size_t best = std::size_t(std::min_element(residual.begin(), residual.end()) - residual.begin());
    for (std::size_t k = 0; k < fitting.size(); ++k)
        if (k != best && !(residual[best] < kClearlyBetter * residual[k])) return nullptr;
    return fitting[best];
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
    Box wide = b;
    wide.across = search > 0 ? search : 1.5 * b.across + 8;
    // A row every three pixels or so (24 to 96).
    const int nrows = std::max(24, std::min(96, int(wide.across / 3)));
    CropLayout layout;
    layout.margin = 4;
    layout.rows = nrows;
    layout.span = 1;
    Crop crop;
    if (!sample_crop(gray, wide, layout, crop) || crop.image.cols < 8) return b;
    const double v_first = -0.5 * wide.across, v_step = wide.across / (nrows - 1);
    std::vector<double> activity(nrows, 0.0);
    for (int r = 0; r < nrows; ++r) {
        activity[std::size_t(r)] = double(abs_steps(crop.image.ptr(r), crop.image.cols));
    }
    // The most active row; with a search window, the most active of the
    // rows around its middle (the code the box was found on).
    int top = int(std::max_element(activity.begin(), activity.end()) - activity.begin());
    if (search > 0) {
        const int lo = std::max(0, int(std::floor(0.5 * (nrows - 1) - 0.5 * b.across / (wide.across / (nrows - 1)))) - 1);
        const int hi = std::min(nrows - 1, int(std::ceil(0.5 * (nrows - 1) + 0.5 * b.across / (wide.across / (nrows - 1)))) + 1);
        top = int(std::max_element(activity.begin() + lo, activity.begin() + hi + 1) - activity.begin());
    }
    if (activity[std::size_t(top)] <= 0) return b;
    const double limit = 0.6 * activity[std::size_t(top)];
    int i0 = top, i1 = top;
    while (i0 > 0 && activity[std::size_t(i0 - 1)] >= limit) --i0;
    while (i1 < nrows - 1 && activity[std::size_t(i1 + 1)] >= limit) ++i1;
    if (i1 - i0 < 2) return b;
    // The slant: row b's profile against row a's.
    const int ra = i0 + (i1 - i0) / 4, rb = i1 - (i1 - i0) / 4;
    const double dv = (rb - ra) * v_step;
    const int w = crop.image.cols;
    const int reach = std::min(w / 4, int(std::ceil(0.35 * dv)) + 1);
    double slant = 0;
    if (rb > ra && reach >= 1) {
        // Integer derivatives and sums (exact).
        std::vector<std::int16_t> da(std::size_t(w - 1)), db(std::size_t(w - 1));
        const uchar* pa = crop.image.ptr(ra);
        const uchar* pb = crop.image.ptr(rb);
        for (int x = 0; x + 1 < w; ++x) {
            da[std::size_t(x)] = std::int16_t(int(pa[x + 1]) - pa[x]);
            db[std::size_t(x)] = std::int16_t(int(pb[x + 1]) - pb[x]);
        }
        std::vector<double> corr(std::size_t(2 * reach + 1), 0.0);
        for (int sh = -reach; sh <= reach; ++sh) {
            const int x0 = std::max(0, -sh), x1 = std::min(w - 1, w - 1 - sh);
            corr[std::size_t(sh + reach)] = double(dot16(da.data() + x0, db.data() + x0 + sh, x1 - x0));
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

namespace {

// One read of a box: the crop of its scan lines as the variant makes it,
// each line read on its own; `clear` >= 0 paints the crop beyond the box's
// ends grown by that many pixels with the background (marks in the quiet
// zone then count for nothing).
struct Attempt {
    LinearRead read;
};

// The crop of a box in one turn and polarity, shared by the variants that
// read it in different black and white: its module width and, once asked
// for, the crop rescaled for our own black and white.
struct Prepared {
    bool valid = false, ok = false;
    double turn = 0, clear = 0;
    bool inverted = false;
    CropLayout layout;
    Crop crop;
    double module = 0;
    Mat scaled;
    // The texts read_again has judged on the crop (it reads in its own
    // black and white, so every variant of the crop asks the same): the
    // formats read, the text, our black and white's resolution, the answer
    // and the other texts read first.
    struct Again {
        int formats, format;
        std::string text;
        double factor;
        bool reads;
        std::vector<AgainRead> others;
    };
    std::vector<Again> again;
};

void prepare(const Mat& gray, const Box& tb, const Variant& var, const LinearSettings& settings, double clear,
             int dark, int light, Prepared& prep) {
    if (prep.valid && prep.turn == var.turn && prep.inverted == var.inverted && prep.clear == clear) return;
    prep.valid = true;
    prep.turn = var.turn;
    prep.inverted = var.inverted;
    prep.clear = clear;
    prep.scaled.release();
    prep.again.clear();
    const int n = std::max(1, settings.scanlines);
    CropLayout& layout = prep.layout;
    layout = CropLayout();
    layout.margin = 12 + 0.12 * tb.length;
    layout.rows = n < 2 ? 3 : n;
    layout.pad = uchar(var.inverted ? dark : light);
    Crop& crop = prep.crop;
    prep.ok = sample_crop(gray, tb, layout, crop);
    if (!prep.ok) return;
    if (clear >= 0) {
        // The box starts `margin` pixels into the crop (one crop pixel per
        // image pixel along the rows).
        const int x0 = std::max(0, int(std::floor(layout.margin - clear)));
        const int x1 = std::min(crop.image.cols, int(std::ceil(layout.margin + crop.length + clear)));
        for (int y = 0; y < crop.image.rows; ++y) {
            uchar* p = crop.image.ptr(y);
            std::fill(p, p + x0, layout.pad);
            std::fill(p + x1, p + crop.image.cols, layout.pad);
        }
    }
    if (var.inverted) invert(crop.image);
    if (settings.model == kBarDecodeModelTypeAdvance)
        stretch(crop.image, var.inverted ? 255 - light : dark, var.inverted ? 255 - dark : light);
    prep.module = module_width_of_row(crop.image, (crop.image.rows - 1) / 2, 0, crop.image.cols);
}

Attempt read_variant(const Mat& gray, const Box& tb, const Variant& var, const LinearSettings& settings, int formats,
                     double clear, int dark, int light, Prepared& prep, TextsRead* lines_read,
                     const TextsRead* library_read) {
    Attempt out;
    const LinearType* code39 = type_entry(settings, kBarTypeCode39);
    const bool check = code39 && (code39->check == kBarCheckSumTypeVerify || code39->check == kBarCheckSumTypeVerifyAndTransmit);
    const int n = std::max(1, settings.scanlines);
    const bool verified = n < 2;
    constexpr int kMiddle = 1;
    prepare(gray, tb, var, settings, clear, dark, light, prep);
    if (!prep.ok) return out;
    const Crop& crop = prep.crop;
    const double module = prep.module;
    // The variant's lines at `scale` pixels per crop pixel along them, in
    // its black and white. Elements thinner than 5 pixels are rescaled
    // along the rows for our own black and white (the library's binariser
    // sharpens at its own pixels).
    const double scale = var.rows == Rows::kLibrary || !(module > 0 && module < 5) ? 1 : std::min(4.0, std::ceil(5 / module));
    // The rows at that scale (the crop's own, kept; a whole factor of 2 to
    // 4 gives resize's bits), then in the variant's black and white.
    Mat rows = crop.image;
    if (scale != 1) {
        if (prep.scaled.empty()) widen_rows(crop.image, int(scale), prep.scaled);
        rows = prep.scaled;
    }
    Mat bw;
    const double m = module > 0 ? module * double(rows.cols) / crop.image.cols : 5;
    if (var.rows == Rows::kThreshold) threshold_rows(rows, bw, m);
    if (var.rows == Rows::kEdges) edge_rows(rows, bw, m);
    const Mat lines = var.rows == Rows::kLibrary ? rows : bw;
    ReadOptions options = options_of(settings, settings.model != kBarDecodeModelTypeFast, var.binarizer, check,
                                     code39 && code39->full_ascii);
    options.formats = formats;
    // Every line read on its own (two agreeing at least; three of our own
    // black and white, whose errors neighbouring lines share more often),
    // the text settled against the others the lines read. A single scan
    // line is checked by the two at the ends of its span: two of the three
    // agree with it, it alone counts in the score.
    const std::vector<LineText> texts = tally_lines(lines, options);
    if (lines_read)
        for (const LineText& l : texts)
            if (one_check_digit(l.format) && !has_text(*lines_read, l.format, l.text)) lines_read->emplace_back(l.format, l.text);
    GrayLines gray_lines;
    gray_lines.image = &crop.image;
    gray_lines.scale = double(crop.image.cols) / lines.cols;
    gray_lines.between_edges = var.rows == Rows::kEdges;
    const LineText* t = settle(texts, verified || var.rows == Rows::kLibrary || n < 5 ? 2 : 3, gray_lines,
                               [&](const LineText& l, std::vector<AgainRead>& others) {
                                   // Read along the image's own rows or
                                   // columns: another sampling of the bars.
                                   if (library_read && has_text(*library_read, l.format, l.text)) return true;
                                   const double s = var.rows == Rows::kLibrary ? 1 : scale;
                                   const double factor = again_factor(module, s);
                                   for (const Prepared::Again& a : prep.again)
                                       if (a.formats == options.formats && a.format == l.format &&
                                           a.factor == factor && a.text == l.text) {
                                           others = a.others;
                                           return a.reads;
                                       }
                                   const bool reads = read_again(crop.image, options, l.format, l.text, s, &others);
                                   prep.again.push_back({options.formats, l.format, l.text, factor, reads, others});
                                   return reads;
                               });
    if (!t || (verified && std::find(t->rows.begin(), t->rows.end(), kMiddle) == t->rows.end())) return out;
    const Symbol& sym = t->first;
    const int votes = verified ? 1 : t->lines;
    // The first and last bar pixel of the code on the middle scan line,
    // between those of its first and last line.
    const double middle = verified ? kMiddle : (lines.rows - 1) / 2.0;
    const double f = t->last_row != t->first_row
                         ? std::min(1.0, std::max(0.0, (middle - t->first_row) / double(t->last_row - t->first_row)))
                         : 0;
    const double a = sym.quad[0] + f * (t->last[0] - sym.quad[0]), b = sym.quad[2] + f * (t->last[1] - sym.quad[2]);
    LinearRead& read = out.read;
    read.ok = true;
    read.type = bar_type_of_format(sym.format);
    read.text = sym.text;
    read.score = float(std::min(1.0, double(votes) / n));
    // The library keeps a validated check character in the text.
    if (read.type == kBarTypeCode39 && code39->check == kBarCheckSumTypeVerify && sym.check_valid && !read.text.empty())
        read.text.pop_back();
    // The region: from the first bar to the last on the middle line (the
    // library names the first and the last bar pixel of the row).
    const double r = double(crop.image.cols) / lines.cols;
    const double start_edge = (a <= b ? a : a + 1) * r - 0.5, stop_edge = (a <= b ? b + 1 : b) * r - 0.5;
    const double mid = (crop.image.rows - 1) / 2.0;
    double x0, y0, x1, y1;
    crop.to_image(start_edge, mid, x0, y0);
    crop.to_image(stop_edge, mid, x1, y1);
    read.region.cx = 0.5 * (x0 + x1);
    read.region.cy = 0.5 * (y0 + y1);
    read.region.length = std::hypot(x1 - x0, y1 - y0);
    read.region.across = crop.across;
    read.region.angle = read.region.length > 0 ? std::atan2(y1 - y0, x1 - x0) : tb.angle;
    return out;
}

}  // namespace

namespace {

// The polarities worth reading in a box: 1 dark bars (its quiet zones,
// beyond its ends on three lines, light), 2 light bars (they dark), 3 either.
int polarities_of(const Mat& gray, const Box& box, int dark, int light) {
    const double c = std::cos(box.angle), s = std::sin(box.angle), mid = 0.5 * (dark + light);
    int lit = 0, unlit = 0;
    for (int end = -1; end <= 1; end += 2)
        for (int row = -1; row <= 1; ++row)
            for (int k = 2; k <= 12; k += 2) {
                const double u = end * (0.5 * box.length + k), v = 0.25 * row * box.across;
                const int x = int(std::lround(box.cx + c * u - s * v)), y = int(std::lround(box.cy + s * u + c * v));
                if (x < 0 || y < 0 || x >= gray.cols || y >= gray.rows) continue;
                (gray.ptr(y)[x] > mid ? lit : unlit)++;
            }
    if (lit >= 4 * unlit && lit > 0) return 1;
    if (unlit >= 4 * lit && unlit > 0) return 2;
    return 3;
}

}  // namespace

LinearRead read_linear(const Mat& gray, const Box& box, bool turns, const LinearSettings& settings,
                       const Deadline& deadline, double search, double clear, bool candidate, const Box* fitted0,
                       bool found, TextsRead* lines_read, const TextsRead* library_read) {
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
    // The formats read as they stand, and those (quiet zone off) read again
    // with the crop cleared beyond the box's ends.
    int formats = 0, cleared = 0;
    for (const LinearType& t : settings.types) {
        formats |= format_of_bar_type(t.type);
        if (!t.quiet_zone) cleared |= format_of_bar_type(t.type);
    }
    // The box's ends known: every read clears beyond them.
    if (clear >= 0) cleared = 0;
    // Boxes fitted to the bars, one per turn.
    std::vector<std::pair<double, Box>> fitted;
    if (fitted0) fitted.emplace_back(0.0, *fitted0);
    const auto fit = [&](double turn) -> const Box& {
        auto it = std::find_if(fitted.begin(), fitted.end(),
                               [&](const std::pair<double, Box>& f) { return f.first == turn; });
        if (it != fitted.end()) return it->second;
        fitted.emplace_back(turn, fit_linear(gray, box, turn, search));
        return fitted.back().second;
    };
    std::vector<Variant> variants = variants_of(settings.model, turns, found);
    if (candidate) {
        // A candidate: only the polarities its quiet zones allow.
        const int polarities = polarities_of(gray, box, dark, light);
        std::vector<Variant> kept;
        for (const Variant& v : variants)
            if (polarities & (v.inverted ? 2 : 1)) kept.push_back(v);
        if (!kept.empty()) variants.swap(kept);
    }
    // The crop of the variant before (the next ones differ only in their
    // black and white, as variants_of orders them).
    Prepared prep;
    for (int pass = 0; pass < (cleared ? 2 : 1); ++pass) {
        for (const Variant& var : variants) {
            if (deadline.passed()) {
                out.error = "the time limit was reached";
                return out;
            }
            const Attempt a = read_variant(gray, fit(var.turn), var, settings, pass ? cleared : formats,
                                           pass ? 1.0 : clear, dark, light, prep, lines_read, library_read);
            if (!a.read.ok) continue;
            // A read by most of the scan lines ends the search (any read, of
            // a code whose ends are known); a weaker one is kept while the
            // other variants are tried.
            if (a.read.score >= 0.5 || clear >= 0) return a.read;
            if (!out.ok || a.read.score > out.score) out = a.read;
        }
        if (out.ok) return out;
    }
    // Nothing read: the quiet zone is why when the crop cleared beyond the
    // box's ends reads a code whose quiet zone is required (not asked of a
    // candidate).
    if (clear < 0 && !candidate && (formats & ~cleared)) {
        const Attempt a = read_variant(gray, fit(variants[0].turn), variants[0], settings, formats & ~cleared, 1.0,
                                       dark, light, prep, nullptr, nullptr);
        if (a.read.ok) {
            out.error = "the quiet zone of the barcode is missing";
            return out;
        }
    }
    return out;
}

int elements_across(const Mat& gray, const Box& box) {
    // The middle line alone.
    CropLayout layout;
    layout.rows = 1;
    Crop crop;
    if (!sample_crop(gray, box, layout, crop)) return 0;
    const uchar* p = crop.image.ptr(0);
    int lo = 255, hi = 0;
    for (int x = 0; x < crop.image.cols; ++x) {
        lo = std::min(lo, int(p[x]));
        hi = std::max(hi, int(p[x]));
    }
    if (hi - lo < 12) return 0;
    const int t = (lo + hi) / 2;
    int runs = 1;
    for (int x = 1; x < crop.image.cols; ++x)
        if ((p[x] <= t) != (p[x - 1] <= t)) ++runs;
    return runs;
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

// A code the library's search found along the image's rows, measured by N
// scan lines that are rows of the image (as the library read it: no
// resampling) over the middle 80 % of the bars' height (fitted from the rows
// it was read on); the region square to the fitted bars. Bars turned further
// are read by scan lines square to them.
LinearRead measure_symbol(const Mat& gray, const Symbol& sym, const LinearSettings& settings,
                          const Deadline& deadline, bool& stands, const TextsRead* lines_read) {
    LinearRead out;
    stands = false;
    const Box line = box_of_symbol(sym);
    const double search = std::max(2 * line.across + 16, 0.6 * line.length);
    const int n = std::max(1, settings.scanlines);
    // The bars' slant (columns per row) from the ends of the first and last
    // line the library read (none when they are closer than two rows).
    const double ya = sym.quad[1], yb = sym.quad[7];
    const double t = std::fabs(yb - ya) >= 2 ? 0.5 * ((sym.quad[6] - sym.quad[0]) + (sym.quad[4] - sym.quad[2])) / (yb - ya)
                                             : 0.0;
    // The bars' rows: from those lines up and down while a row's activity
    // (summed absolute steps over the code's span, following the slant)
    // keeps 60 % of the lines' strongest, within the search's reach.
    const double lo = std::min({sym.quad[0], sym.quad[2], sym.quad[4], sym.quad[6]});
    const double hi = std::max({sym.quad[0], sym.quad[2], sym.quad[4], sym.quad[6]});
    const auto activity = [&](int y) {
        const int xs = std::max(0, int(std::lround(lo + t * (y - ya)))), xe = std::min(gray.cols - 1, int(std::lround(hi + t * (y - ya))));
        return xe > xs ? int(abs_steps(gray.ptr(y) + xs, xe - xs + 1)) : 0;
    };
    const int ra = std::max(0, int(std::min(ya, yb))), rb = std::min(gray.rows - 1, int(std::max(ya, yb)));
    int strongest = 0;
    for (int y = ra; y <= rb; ++y) strongest = std::max(strongest, activity(y));
    if (strongest <= 0) {
        stands = true;
        return out;
    }
    const int reach = int(0.5 * search);
    int top = ra, bottom = rb;
    while (top > 0 && top > ra - reach && 10 * activity(top - 1) >= 6 * strongest) --top;
    while (bottom < gray.rows - 1 && bottom < rb + reach && 10 * activity(bottom + 1) >= 6 * strongest) ++bottom;
    const LinearType* code39 = type_entry(settings, kBarTypeCode39);
    ReadOptions options = options_of(settings, settings.model != kBarDecodeModelTypeFast, Binarizer::kLocalAverage,
                                     code39 && (code39->check == kBarCheckSumTypeVerify ||
                                                code39->check == kBarCheckSumTypeVerifyAndTransmit),
                                     code39 && code39->full_ascii);
    options.formats = sym.format;
    // Whether the library's text may stand where our scan lines settle on
    // none: the image's rows over the bars' height (64 at most), each read
    // on its own as the library read them. An EAN or UPC text settles
    // among the texts they read (its own lines the library's count where
    // they read it on fewer) as our scan lines' do; another one stands
    // where they read no other text over the code's stretch on two lines
    // and its own lines are more than twice those that read others.
    // The EAN and UPC texts the scan lines of our crop turned onto the bars
    // read (below).
    TextsRead crop_read;
    const auto read_on_lines = [&](const LineText& l) {
        return has_text(crop_read, l.format, l.text) || (lines_read && has_text(*lines_read, l.format, l.text));
    };
    const auto library_stands = [&]() {
        const int count = std::min(64, bottom - top + 1);
        if (count < 1 || gray.cols < 8) return false;
        Mat rows(count, gray.cols, ZN_8UC1);
        GrayLines gray_rows;
        gray_rows.image = &rows;
        // The row nearest the library's first line.
        int nearest = 0;
        double nearest_y = HUGE_VAL;
        for (int k = 0; k < count; ++k) {
            const int y = count > 1 ? top + int(std::lround(double(k) * (bottom - top) / (count - 1))) : top;
            std::memcpy(rows.ptr(k), gray.ptr(y), std::size_t(gray.cols));
            gray_rows.shift.push_back(t * (y - top));
            if (std::fabs(y - ya) < std::fabs(nearest_y - ya)) {
                nearest = k;
                nearest_y = y;
            }
        }
        std::vector<LineText> texts = tally_lines(rows, options);
        auto own = std::find_if(texts.begin(), texts.end(), [&](const LineText& l) { return l.text == sym.text; });
        if (one_check_digit(sym.format)) {
            if (own == texts.end()) {
                LineText l;
                l.format = sym.format;
                l.text = sym.text;
                l.first = sym;
                l.first_row = l.last_row = nearest;
                l.rows = {nearest};
                l.lo = lo;
                l.hi = hi;
                texts.push_back(l);
                own = texts.end() - 1;
            }
            own->lines = std::max(own->lines, sym.lines);
            const LineText* settled = settle(texts, 1, gray_rows, [&](const LineText& l, std::vector<AgainRead>& others) {
                return (l.lines >= kFirmLines && !fine(l)) || read_on_lines(l) ||
                       read_again(rows, options, l.format, l.text, 1, &others);
            });
            return settled && settled->format == sym.format && settled->text == sym.text;
        }
        const double from = own == texts.end() ? lo : own->lo, to = own == texts.end() ? hi : own->hi;
        const int mine = std::max(sym.lines, own == texts.end() ? 0 : own->lines);
        int other = 0;
        for (auto it = texts.begin(); it != texts.end(); ++it) {
            if (it == own || it->hi < from || it->lo > to) continue;
            if (it->lines >= 2) return false;
            other += it->lines;
        }
        if (mine <= 2 * other) return false;
        // Read by few rows: where other samplings of the rows never read it
        // again but read another text over its stretch, that one has the
        // evidence (narrow elements a pixel or so wide, which the rows'
        // pixels run together into other valid characters).
        if (mine >= kFirmLines) return true;
        std::vector<AgainRead> others;
        if (read_again(rows, options, sym.format, sym.text, 1, &others)) return true;
        return std::none_of(others.begin(), others.end(),
                            [&](const AgainRead& e) { return e.stop + 0.5 > from && e.start + 0.5 < to; });
    };
    Box bars;
    bars.across = (bottom - top + 1) * std::cos(std::atan(t));
    bars.cy = 0.5 * (top + bottom);
    // Bars turned so far that a row leaves them before it crosses all:
    // scan lines square to them, resampled (the ends known to a downscaled
    // copy's pixel, nothing but background beyond them: the library has
    // found the quiet zone), in the library's black and white first; they
    // measure the code found, as the symbol it is (EAN-13 and UPC-A are
    // one), not another format read on a few lines over a stretch of its
    // bars.
    if (std::fabs(t) * line.length > 0.1 * bars.across) {
        const int ean13 = format_of_bar_type(kBarTypeEAN13), upca = format_of_bar_type(kBarTypeUPCA);
        const int same = sym.format == ean13 || sym.format == upca ? ean13 | upca : sym.format;
        LinearSettings own = settings;
        own.types.clear();
        for (const LinearType& type : settings.types)
            if (format_of_bar_type(type.type) & same) own.types.push_back(type);
        out = read_linear(gray, line, false, own, deadline, search, 3.0, false, nullptr, true, &crop_read);
        stands = !out.ok && library_stands();
        return out;
    }
    // The rows' span: the bars' height.
    const double half = 0.4 * (bottom - top + 1);
    const double pad = 12 + 0.12 * line.length + std::fabs(t) * half;
    const int x0 = std::max(0, int(std::floor(line.cx - 0.5 * line.length - pad)));
    const int x1 = std::min(gray.cols, int(std::ceil(line.cx + 0.5 * line.length + pad)) + 1);
    if (x1 - x0 < 8) {
        stands = library_stands();
        return out;
    }
    const int rows = n < 2 ? 3 : n;
    Mat lines(rows, x1 - x0, ZN_8UC1);
    std::vector<int> ys(static_cast<std::size_t>(rows));
    for (int k = 0; k < rows; ++k) {
        const double f = rows > 1 ? double(k) / (rows - 1) : 0.5;
        // The bars' centre line runs through (bars.cx, bars.cy) at the slant.
        const double y = bars.cy - half + 2 * half * f;
        ys[std::size_t(k)] = std::min(gray.rows - 1, std::max(0, int(std::lround(y))));
        std::memcpy(lines.ptr(k), gray.ptr(ys[std::size_t(k)]) + x0, std::size_t(x1 - x0));
    }
    // Each line read on its own, the text settled against the others.
    const std::vector<LineText> texts = tally_lines(lines, options);
    GrayLines gray_lines;
    gray_lines.image = &lines;
    for (int k = 0; k < rows; ++k) gray_lines.shift.push_back(t * (ys[std::size_t(k)] - ys[0]));
    const LineText* settled = settle(texts, 2, gray_lines, [&](const LineText& l, std::vector<AgainRead>& others) {
        return read_again(lines, options, l.format, l.text, 1, &others);
    });
    if (!settled || (n < 2 && settled->text != sym.text)) {
        stands = library_stands();
        return out;
    }
    const Symbol& best = settled->first;
    const int votes = settled->lines;
    out.ok = true;
    out.type = bar_type_of_format(best.format);
    out.text = best.text;
    if (out.type == kBarTypeCode39 && code39->check == kBarCheckSumTypeVerify && best.check_valid && !out.text.empty())
        out.text.pop_back();
    out.score = float(n < 2 ? 1.0 : std::min(1.0, double(votes) / n));
    // The middle line's ends (between the first and last line that read it).
    const double la = settled->first_row, lb = settled->last_row, mid = (rows - 1) / 2.0;
    const double f = lb != la ? std::min(1.0, std::max(0.0, (mid - la) / (lb - la))) : 0;
    const double a = best.quad[0] + f * (settled->last[0] - best.quad[0]), b = best.quad[2] + f * (settled->last[1] - best.quad[2]);
    const double start = (a <= b ? a - 0.5 : a + 0.5) + x0, stop = (a <= b ? b + 0.5 : b - 0.5) + x0;
    const double y = 0.5 * (ys[std::size_t(rows / 2)] + ys[std::size_t((rows - 1) / 2)]);
    // Square to the bars: the row's span projected onto their normal, the
    // reading direction from the start to the end.
    const double normal = -std::atan(t);
    const double u = (stop - start) * std::cos(normal);
    out.region.cx = 0.5 * (start + stop);
    out.region.cy = y;
    out.region.length = std::fabs(u);
    out.region.across = bars.across;
    out.region.angle = u >= 0 ? normal : normal + M_PI;
    return out;
}

// Whether the point lies inside the box grown by `grow` pixels on each side.
bool inside(const Box& b, double x, double y, double grow) {
    const double c = std::cos(b.angle), s = std::sin(b.angle);
    const double u = c * (x - b.cx) + s * (y - b.cy), v = -s * (x - b.cx) + c * (y - b.cy);
    return std::fabs(u) <= 0.5 * b.length + grow && std::fabs(v) <= 0.5 * b.across + grow;
}

bool overlaps(const Box& a, const Box& b) { return inside(a, b.cx, b.cy, 0) || inside(b, a.cx, a.cy, 0); }

// Whether two regions are one code: one holds the other's centre, or they
// run alike (within 5 degrees), span the same stretch along it (their ends
// within a tenth of the length) and lie side by side across, no further
// apart than their half heights and 15 % of the length (a region's height
// fitted from a stretch of the bars may fall short of the code's).
bool one_code(const Box& a, const Box& b) {
    if (overlaps(a, b)) return true;
    double d = std::fmod(std::fabs(a.angle - b.angle), M_PI);
    if (std::min(d, M_PI - d) > 5 * M_PI / 180) return false;
    const double c = std::cos(a.angle), s = std::sin(a.angle);
    const double u = c * (b.cx - a.cx) + s * (b.cy - a.cy), v = -s * (b.cx - a.cx) + c * (b.cy - a.cy);
    const double length = std::max(a.length, b.length);
    return std::fabs(u) <= 0.1 * length && std::fabs(a.length - b.length) <= 0.2 * length &&
           std::fabs(v) <= 0.5 * (a.across + b.across) + 0.15 * length;
}

// Whether region a spans the whole of region b along it (b's ends within
// a's, grown by a twentieth of its length) and is a quarter longer.
bool spans(const Box& a, const Box& b) {
    if (a.length < 1.25 * b.length) return false;
    const double c = std::cos(a.angle), s = std::sin(a.angle), bc = std::cos(b.angle), bs = std::sin(b.angle);
    const double reach = 0.5 * a.length + 0.05 * a.length;
    for (int end = -1; end <= 1; end += 2) {
        const double x = b.cx + end * 0.5 * b.length * bc - a.cx, y = b.cy + end * 0.5 * b.length * bs - a.cy;
        if (std::fabs(c * x + s * y) > reach) return false;
    }
    return true;
}

// Whether box b runs along code a (within 10 degrees), within a's stretch
// along it, right beside it across (their half heights apart, and a quarter
// of the lower one more).
bool beside(const Box& a, const Box& b) {
    double d = std::fmod(std::fabs(a.angle - b.angle), M_PI);
    if (std::min(d, M_PI - d) > 10 * M_PI / 180) return false;
    const double c = std::cos(a.angle), s = std::sin(a.angle);
    const double u = c * (b.cx - a.cx) + s * (b.cy - a.cy), v = -s * (b.cx - a.cx) + c * (b.cy - a.cy);
    return std::fabs(u) + 0.5 * b.length <= 0.5 * a.length + 0.1 * a.length &&
           std::fabs(v) <= 0.5 * (a.across + b.across) + 0.25 * std::min(a.across, b.across);
}

// Whether two boxes lie in one line along one direction, close enough to be
// pieces of one code: turned alike, their centres' offset across within half
// their height, the gap between their ends within half their height.
bool in_line(const Box& a, const Box& b) {
    double d = std::fmod(std::fabs(a.angle - b.angle), M_PI);
    if (std::min(d, M_PI - d) > 8 * M_PI / 180) return false;
    const double c = std::cos(a.angle), s = std::sin(a.angle);
    const double u = c * (b.cx - a.cx) + s * (b.cy - a.cy), v = -s * (b.cx - a.cx) + c * (b.cy - a.cy);
    const double across = std::max(a.across, b.across);
    return std::fabs(v) <= 0.5 * across && std::fabs(u) - 0.5 * (a.length + b.length) <= 0.5 * across;
}

// The box around boxes, in the frame of the first.
Box union_of(const std::vector<Box>& boxes) {
    const double c = std::cos(boxes[0].angle), s = std::sin(boxes[0].angle);
    double umin = HUGE_VAL, umax = -HUGE_VAL, vmin = HUGE_VAL, vmax = -HUGE_VAL;
    for (const Box& b : boxes) {
        const double bc = std::cos(b.angle), bs = std::sin(b.angle);
        for (int k = 0; k < 4; ++k) {
            const double p = (k == 0 || k == 3 ? -0.5 : 0.5) * b.length, q = (k < 2 ? -0.5 : 0.5) * b.across;
            const double x = b.cx + p * bc - q * bs, y = b.cy + p * bs + q * bc;
            const double u = c * x + s * y, v = -s * x + c * y;
            umin = std::min(umin, u);
            umax = std::max(umax, u);
            vmin = std::min(vmin, v);
            vmax = std::max(vmax, v);
        }
    }
    Box out;
    const double um = 0.5 * (umin + umax), vm = 0.5 * (vmin + vmax);
    out.cx = um * c - vm * s;
    out.cy = um * s + vm * c;
    out.length = umax - umin;
    out.across = vmax - vmin;
    out.angle = boxes[0].angle;
    return out;
}

// Whether most of box b (five of nine points over it) lies on box a grown by
// a tenth of its size.
bool covers(const Box& a, const Box& b) {
    const double c = std::cos(b.angle), s = std::sin(b.angle), grow = 0.1 * std::max(a.length, a.across);
    int n = 0;
    for (int i = -1; i <= 1; ++i)
        for (int j = -1; j <= 1; ++j) {
            const double u = 0.4 * i * b.length, v = 0.4 * j * b.across;
            n += inside(a, b.cx + c * u - s * v, b.cy + s * u + c * v, grow);
        }
    return n >= 5;
}

// Whether candidate b is decoded code a and nothing more: its centre on a
// (grown by a tenth), turned alike within 10 degrees, and no stretch of it
// beyond a, along a (before its start, after its end) or across it (three
// lines over each side), crosses kMinElements bars and spaces (the code's
// human-readable text, its quiet zones; a second code would).
bool only_code(const Mat& gray, const Box& a, const Box& b, const std::function<bool(const Box&)>& other_code) {
    const double d = std::fmod(std::fabs(a.angle - b.angle), M_PI);
    if (std::min(d, M_PI - d) > 10 * M_PI / 180) return false;
    if (!inside(a, b.cx, b.cy, 0.1 * std::max(a.length, a.across))) return false;
    // b's extent in a's frame, about a's centre.
    const double c = std::cos(a.angle), s = std::sin(a.angle), bc = std::cos(b.angle), bs = std::sin(b.angle);
    double u0 = HUGE_VAL, u1 = -HUGE_VAL, v0 = HUGE_VAL, v1 = -HUGE_VAL;
    for (int k = 0; k < 4; ++k) {
        const double p = (k == 0 || k == 3 ? -0.5 : 0.5) * b.length, q = (k < 2 ? -0.5 : 0.5) * b.across;
        const double x = b.cx + p * bc - q * bs - a.cx, y = b.cy + p * bs + q * bc - a.cy;
        const double u = c * x + s * y, v = -s * x + c * y;
        u0 = std::min(u0, u);
        u1 = std::max(u1, u);
        v0 = std::min(v0, v);
        v1 = std::max(v1, v);
    }
    // Whether the stretch [ua, ub] x [va, vb] of a's frame crosses enough
    // elements along its middle line (shorter ones cannot).
    const auto holds = [&](double ua, double ub, double va, double vb) {
        if (ub - ua < kMinElements || vb - va < 1) return false;
        const double um = 0.5 * (ua + ub), vm = 0.5 * (va + vb);
        Box t;
        t.cx = a.cx + c * um - s * vm;
        t.cy = a.cy + s * um + c * vm;
        t.length = ub - ua;
        t.across = vb - va;
        t.angle = a.angle;
        return elements_across(gray, t) >= kMinElements;
    };
    const double hl = 0.5 * a.length, ha = 0.5 * a.across;
    if (holds(u0, -hl, v0, v1) || holds(hl, u1, v0, v1)) return false;
    // Across: a side whose lines cross enough elements (the code's text
    // may) holds a code when the library reads one there.
    const double ua = std::max(u0, -hl), ub = std::min(u1, hl);
    const auto side = [&](double va, double vb) {
        const double third = (vb - va) / 3;
        if (third <= 0) return false;
        for (int k = 0; k < 3; ++k)
            if (holds(ua, ub, va + k * third, va + (k + 1) * third)) {
                Box t;
                const double um = 0.5 * (u0 + u1), vm = 0.5 * (va + vb);
                t.cx = a.cx + c * um - s * vm;
                t.cy = a.cy + s * um + c * vm;
                t.length = u1 - u0;
                t.across = vb - va;
                t.angle = a.angle;
                return other_code(t);
            }
        return false;
    };
    return !side(v0, -ha) && !side(ha, v1);
}

}  // namespace

namespace {

// A code the library found, measured (measure_symbol); our scan lines
// decide (a text most of them read against one the library's lines read);
// where they read nothing the library's text stands, its box the region,
// the share of its own agreeing lines in N the score.
LinearRead settle_symbol(const Mat& gray, const Symbol& sym, const LinearSettings& settings, const Deadline& deadline,
                         const TextsRead* lines_read = nullptr) {
    bool stands = false;
    LinearRead r = measure_symbol(gray, sym, settings, deadline, stands, lines_read);
    if (r.ok || !stands) return r;
    const LinearType* code39 = type_entry(settings, kBarTypeCode39);
    r.ok = true;
    r.type = bar_type_of_format(sym.format);
    r.text = sym.text;
    if (r.type == kBarTypeCode39 && code39->check == kBarCheckSumTypeVerify && sym.check_valid && !r.text.empty())
        r.text.pop_back();
    r.error.clear();
    r.score = float(std::min(1.0, double(sym.lines) / std::max(1, settings.scanlines)));
    r.region = box_of_symbol(sym);
    return r;
}

// The rectangle around a box grown by its quiet zones along it (and by
// `grow_across` across it; below 0 as much as along), as the library reads
// it trying harder: the image's rows (the box's reading direction within 30
// degrees of them), or its columns as the rows of the rectangle transposed.
struct NativeView {
    Mat view;
    int x0 = 0, y0 = 0;
    bool columns = false;
};

bool native_view(const Mat& gray, const Box& box, double grow_across, NativeView& nv) {
    const double c = std::fabs(std::cos(box.angle)), s = std::fabs(std::sin(box.angle));
    if (std::min(c, s) > 0.5) return false;
    nv.columns = s > c;
    const double grow = 12 + 0.15 * box.length, across = grow_across < 0 ? grow : grow_across;
    const double hx = 0.5 * (c * box.length + s * box.across) + (nv.columns ? across : grow);
    const double hy = 0.5 * (s * box.length + c * box.across) + (nv.columns ? grow : across);
    const int x0 = std::max(0, int(std::floor(box.cx - hx))), x1 = std::min(gray.cols, int(std::ceil(box.cx + hx)) + 1);
    const int y0 = std::max(0, int(std::floor(box.cy - hy))), y1 = std::min(gray.rows, int(std::ceil(box.cy + hy)) + 1);
    // Eight pixels along the rows read at least, two of them.
    if ((nv.columns ? y1 - y0 : x1 - x0) < 8 || (nv.columns ? x1 - x0 : y1 - y0) < 2) return false;
    nv.x0 = x0;
    nv.y0 = y0;
    nv.view = gray(Rect(x0, y0, x1 - x0, y1 - y0));
    if (nv.columns) {
        Mat t;
        transpose(nv.view, t);
        nv.view = t;
    }
    return true;
}

// The codes the library reads, trying harder (every row), in the native
// view of a box (grown across by `grow_across`, as native_view grows it),
// each measured as measure_symbol does. `whole_rows` is set
// when that view is the whole image along its rows, read as the library's
// look over every row of the image (no downscaled copies) reads it.
std::vector<LinearRead> read_native(const Mat& gray, const Box& box, const LinearSettings& settings,
                                    ReadOptions options, const Deadline& deadline, bool& whole_rows,
                                    TextsRead* library_read, const TextsRead* lines_read, QuietRows* quiet,
                                    double grow_across = -1) {
    std::vector<LinearRead> out;
    NativeView nv;
    if (!native_view(gray, box, grow_across, nv)) return out;
    const Mat& view = nv.view;
    const bool columns = nv.columns;
    const int x0 = nv.x0, y0 = nv.y0;
    // Along the view's rows alone: they run along the box.
    options.try_harder = true;
    options.try_rotate = false;
    if (!columns && view.cols == gray.cols && view.rows == gray.rows && !search_downscales(view, options))
        whole_rows = true;
    for (Symbol& sym : read_symbols(view, options, columns ? nullptr : quiet)) {
        if (one_check_digit(sym.format)) library_read->emplace_back(sym.format, sym.text);
        LinearRead r = settle_symbol(view, sym, settings, deadline, lines_read);
        if (!r.ok) continue;
        if (columns) {
            std::swap(r.region.cx, r.region.cy);
            r.region.angle = M_PI / 2 - r.region.angle;
        }
        r.region.cx += x0;
        r.region.cy += y0;
        out.push_back(std::move(r));
    }
    return out;
}

// A code the library's search found in the whole image, settled as
// settle_symbol does: one found along the image's rows on its rows; one
// found along its columns (the library turning its look by a quarter turn)
// on the rows of the image transposed, a band of whole columns around it,
// its region turned back. The search is thus the same either way round.
LinearRead settle_found(const Mat& gray, const Symbol& sym, const LinearSettings& settings, const Deadline& deadline,
                        const TextsRead* lines_read = nullptr) {
    const double* q = sym.quad;
    if (std::fabs(q[2] - q[0]) >= std::fabs(q[3] - q[1])) return settle_symbol(gray, sym, settings, deadline, lines_read);
    const double xa = std::min({q[0], q[2], q[4], q[6]}), xb = std::max({q[0], q[2], q[4], q[6]});
    const double ya = std::min({q[1], q[3], q[5], q[7]}), yb = std::max({q[1], q[3], q[5], q[7]});
    // Beyond the reach of measure_symbol's search across the bars.
    const double reach = 2 * (xb - xa) + 0.6 * (yb - ya) + 24;
    const int x0 = std::max(0, int(std::floor(xa - reach)));
    const int x1 = std::max(x0, std::min(gray.cols, int(std::ceil(xb + reach)) + 1));
    Mat band;
    transpose(gray.col_range(x0, x1), band);
    Symbol t = sym;
    for (int k = 0; k < 4; ++k) {
        t.quad[2 * k] = q[2 * k + 1];
        t.quad[2 * k + 1] = q[2 * k] - x0;
    }
    LinearRead r = settle_symbol(band, t, settings, deadline, lines_read);
    std::swap(r.region.cx, r.region.cy);
    r.region.cx += x0;
    r.region.angle = M_PI / 2 - r.region.angle;
    if (r.region.angle > M_PI) r.region.angle -= 2 * M_PI;
    return r;
}

}  // namespace

std::vector<LinearRead> read_linear_image(const Mat& gray, const LinearSettings& settings, const Deadline& deadline,
                                          bool add_failed) {
    std::vector<LinearRead> out;
    if (settings.types.empty()) return out;
    const LinearType* code39 = type_entry(settings, kBarTypeCode39);
    const bool check = code39 && (code39->check == kBarCheckSumTypeVerify || code39->check == kBarCheckSumTypeVerifyAndTransmit);
    const bool fast = settings.model == kBarDecodeModelTypeFast;
    // The library's quick look (rows about the middle, along the image's
    // rows only): our candidates read the codes elsewhere and at any other
    // angle (near the axes as the library would, trying harder inside them).
    ReadOptions whole = options_of(settings, false, Binarizer::kLocalAverage, check, code39 && code39->full_ascii);
    whole.min_lines = 2;
    whole.try_downscale = true;
    whole.try_rotate = true;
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
    // The EAN and UPC texts the library's search read along the image's rows
    // or columns, and those our scan lines across candidates read: a text
    // few lines of one read, refused as not read again, stands where the
    // other, a sampling of the bars of its own, read it too (a label bent
    // round a bottle, whose bars each sampling crosses in phase on a line or
    // two, the others out of phase).
    TextsRead library_read, lines_read;
    if (!deadline.passed()) {
        for (const Symbol& sym : read_symbols(gray, whole)) {
            if (one_check_digit(sym.format)) library_read.emplace_back(sym.format, sym.text);
            LinearRead r = settle_found(gray, sym, settings, deadline);
            if (!r.ok) continue;
            settled.push_back(box_of_symbol(sym));
            if (!seen(r)) out.push_back(std::move(r));
        }
    }
    // Candidates not decoded, with why.
    std::vector<std::pair<Box, std::string>> failed;
    // The axes along which the image shows a structure a code could be
    // (candidates, or some with the blocks' energy held to the fixed floor
    // alone).
    int structure = kRowsAxis | kColumnsAxis;
    // Whether a candidate's look has read every row of the whole image as
    // the look trying harder below would.
    bool rows_read = false;
    // The image's rows that its candidates' looks along whole rows, trying
    // harder, decoded nothing on: the look over every row passes them by.
    QuietRows quiet;
    quiet.image = &gray;
    quiet.options = whole;
    quiet.options.try_harder = true;
    quiet.options.try_rotate = false;
    quiet.rows.assign(std::size_t(gray.rows), 0);
    BlockActivity activity;
    const std::vector<Candidate> candidates = locate_linear(gray, Mat(), &structure, &activity);
    for (const Candidate& c : candidates) {
        // A candidate on a code already read is that code; one along it,
        // right beside it, its human-readable text.
        if (std::any_of(settled.begin(), settled.end(), [&](const Box& b) { return covers(b, c.box); })) continue;
        if (std::any_of(out.begin(), out.end(),
                        [&](const LinearRead& o) { return o.ok && (covers(o.region, c.box) || beside(o.region, c.box)); }))
            continue;
        // One holding a decoded code and nothing else a code could be
        // (larger than the code by its quiet zones, its text) is that code.
        if (std::any_of(out.begin(), out.end(), [&](const LinearRead& o) {
                if (!o.ok) return false;
                // Another code in a stretch across: one the library's quick
                // look reads there (the code's own text aside); off the
                // axes, any.
                ReadOptions along = whole;
                along.try_rotate = false;
                const auto other_code = [&](const Box& t) {
                    NativeView nv;
                    if (!native_view(gray, t, 0, nv)) return true;
                    for (const Symbol& sym : read_symbols(nv.view, along))
                        if (bar_type_of_format(sym.format) != o.type || sym.text != o.text) return true;
                    return false;
                };
                return only_code(gray, o.region, c.box, other_code);
            }))
            continue;
        // Too few bars and spaces for a code: nothing to read alone.
        const Box fitted = fit_linear(gray, c.box);
        if (elements_across(gray, fitted) < kMinElements) {
            failed.emplace_back(c.box, "the region crosses too few bars");
            continue;
        }
        // Our scan lines across the box fitted to the bars; near the axes,
        // where they read nothing, the library trying harder over the box's
        // rows (or columns) as they are.
        LinearRead r = read_linear(gray, c.box, false, settings, deadline, 0, -1, true, &fitted, false, &lines_read,
                                   &library_read);
        if (r.ok) {
            if (!seen(r)) out.push_back(std::move(r));
            continue;
        }
        bool read_any = false;
        if (!fast)
            for (LinearRead& n :
                 read_native(gray, c.box, settings, whole, deadline, rows_read, &library_read, &lines_read, &quiet)) {
                read_any = true;
                if (!seen(n)) out.push_back(std::move(n));
            }
        if (!read_any) failed.emplace_back(c.box, r.error);
    }
    // Pieces of one code (bars wider than the search's blocks leave gaps):
    // failed candidates in one line along one direction, read as one box.
    std::vector<int> group(failed.size());
    for (std::size_t i = 0; i < failed.size(); ++i) group[i] = int(i);
    const std::function<int(int)> root = [&](int i) { return group[std::size_t(i)] == i ? i : group[std::size_t(i)] = root(group[std::size_t(i)]); };
    for (std::size_t i = 0; i < failed.size(); ++i)
        for (std::size_t j = i + 1; j < failed.size(); ++j)
            if (in_line(failed[i].first, failed[j].first)) group[std::size_t(root(int(j)))] = root(int(i));
    for (std::size_t i = 0; i < failed.size(); ++i) {
        if (root(int(i)) != int(i)) continue;
        std::vector<Box> pieces;
        for (std::size_t j = 0; j < failed.size(); ++j)
            if (root(int(j)) == int(i)) pieces.push_back(failed[j].first);
        if (pieces.size() < 2 || deadline.passed()) continue;
        // As one candidate: across enough bars and spaces, read in the
        // polarities its quiet zones allow.
        const Box joined = union_of(pieces), fitted = fit_linear(gray, joined);
        if (elements_across(gray, fitted) < kMinElements) continue;
        LinearRead r = read_linear(gray, joined, false, settings, deadline, 0, -1, true, &fitted, false, &lines_read,
                                   &library_read);
        if (!r.ok) continue;
        for (std::size_t j = 0; j < failed.size(); ++j)
            if (root(int(j)) == int(i)) failed[j].second.clear();
        if (!seen(r)) out.push_back(std::move(r));
    }
    // Nothing read (the library's quick look, our candidates) where the
    // image shows some structure: its look along every row, and along every
    // column, trying harder (codes of low contrast or small modules that
    // the quick look's lines and the candidate search miss), along the axes
    // within 60 degrees of the structure's reading directions; candidates
    // on a code it reads are that code. An image without a region of
    // coherent blocks above the fixed floor holds no code to read.
    const auto none_read = [&]() {
        return std::none_of(out.begin(), out.end(), [](const LinearRead& o) { return o.ok; });
    };
    const auto add_late = [&](LinearRead&& r) {
        if (!r.ok || seen(r)) return;
        for (auto& f : failed)
            if (covers(r.region, f.first) || overlaps(r.region, f.first)) f.second.clear();
        out.push_back(std::move(r));
    };
    // The look over every row, and over every column, that follows where
    // nothing was read and the image shows some structure.
    const int full_look = !fast && !deadline.passed() && none_read() ? structure : 0;
    // Strips of bars too short for the candidates' blocks, along the axes
    // that look does not read (nor a candidate's look over the whole
    // image's rows): the library trying harder over the rows (or columns)
    // of each strip, the strip's extent along them grown by half (its runs
    // may stop short of the code's ends) and by its thickness across; a
    // strip on a code read, or on a candidate turned alike, was read with
    // it.
    const int strip_axes = (kRowsAxis | kColumnsAxis) & ~full_look & ~(rows_read ? kRowsAxis : 0);
    if (!fast && strip_axes)
        for (const Candidate& s : locate_strips(gray, strip_axes, &activity)) {
            if (deadline.passed()) break;
            const auto on = [&](const Box& b) {
                const double d = std::fmod(std::fabs(b.angle - s.box.angle), M_PI);
                return std::min(d, M_PI - d) <= M_PI / 6 && covers(b, s.box);
            };
            if (std::any_of(settled.begin(), settled.end(), on) ||
                std::any_of(candidates.begin(), candidates.end(), [&](const Candidate& c) { return on(c.box); }) ||
                std::any_of(out.begin(), out.end(), [&](const LinearRead& o) { return o.ok && on(o.region); }))
                continue;
            Box box = s.box;
            box.length *= 1.5;
            for (LinearRead& n : read_native(gray, box, settings, whole, deadline, rows_read, &library_read,
                                             &lines_read, &quiet, 1))
                add_late(std::move(n));
        }
    if (full_look && !deadline.passed()) {
        // Along the rows, then along the columns as the rows of the image
        // turned a quarter turn clockwise (as the library turns it; copied
        // a tile at a time, where the library's own turn reads each
        // column's pixels a row apart).
        ReadOptions harder = whole;
        harder.try_harder = true;
        harder.try_downscale = false;
        harder.try_rotate = false;
        // A candidate's look over the whole image found the same codes
        // along the rows and settled none of them: they settle as nothing
        // again.
        if (!rows_read && (full_look & kRowsAxis))
            for (const Symbol& sym : read_symbols(gray, harder, &quiet))
                add_late(settle_found(gray, sym, settings, deadline, &lines_read));
        if (!deadline.passed() && (full_look & kColumnsAxis)) {
            // Kept per thread: a large image's copy then needs no fresh pages.
            struct Turned {
                Mat image;
            };
            Mat& turned = kept_per_thread<Turned>().image;
            vertical_rotate(gray, turned, static_cast<VerticalRotateFlags>(kRotate90Clockwise));
            for (Symbol sym : read_symbols(turned, harder)) {
                // Back: a pixel (x, y) of the turned image is (y, rows - 1 - x).
                for (int k = 0; k < 4; ++k) {
                    const double x = sym.quad[2 * k];
                    sym.quad[2 * k] = sym.quad[2 * k + 1];
                    sym.quad[2 * k + 1] = gray.rows - 1 - x;
                }
                add_late(settle_found(gray, sym, settings, deadline, &lines_read));
            }
        }
    }
    if (add_failed)
        for (const auto& [box, why] : failed)
            if (!why.empty()) {
                LinearRead r;
                r.error = why;
                r.region = box;
                out.push_back(std::move(r));
            }
    // Two texts on one code: the one that covers the whole of the other's
    // bars and a quarter more stays (a symbol's bars hold a shorter one of
    // another format over a stretch of them), else the one more scan lines
    // read.
    std::vector<bool> dropped(out.size(), false);
    for (std::size_t i = 0; i < out.size(); ++i)
        for (std::size_t j = i + 1; j < out.size(); ++j)
            if (out[i].ok && out[j].ok && !dropped[i] && !dropped[j] && one_code(out[i].region, out[j].region)) {
                const bool i_covers = spans(out[i].region, out[j].region), j_covers = spans(out[j].region, out[i].region);
                dropped[i_covers != j_covers ? (i_covers ? j : i) : out[i].score >= out[j].score ? j : i] = true;
            }
    std::vector<LinearRead> kept;
    for (std::size_t i = 0; i < out.size(); ++i)
        if (!dropped[i]) kept.push_back(std::move(out[i]));
    return kept;
}

}  // namespace codes
}  // namespace zenv
