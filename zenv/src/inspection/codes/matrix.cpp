// The 2-D pipeline: a box is cut out turned so that its sides run along the
// axes (Data Matrix also at 45 degrees), with a quarter of its size as margin
// for the quiet zone, rescaled (resize) so that its modules are 3 to 8 pixels
// wide, inverted for light modules and mirrored as the settings ask, and read
// by the symbology library. Variants in order: turn, polarity, mirror, then
// (whole preprocessing) the other binarisers on a contrast-stretched crop.

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "inspection/codes/engine.h"
#include "zenv/core/reorder.h"
#include "zenv/imgproc/filter.h"
#include "zenv/imgproc/warp.h"

namespace zenv {
namespace codes {

namespace {

// An image under this many pixels a side is too small to search: the
// binarisation leaves it alone (below 40 pixels) and it is its own one
// candidate.
constexpr int kSmallImage = 64;

// The module width of a crop: the median of the module widths of five rows
// and five columns over its middle (0 when none has runs).
double module_of(const Mat& image) {
    std::vector<double> found;
    if (image.empty()) return 0;
    Mat column(1, image.rows, ZN_8UC1);
    for (int k = 3; k <= 7; ++k) {
        const double r = module_width_of_row(image, image.rows * k / 10, 0, image.cols);
        if (r > 0) found.push_back(r);
        const int x = image.cols * k / 10;
        for (int y = 0; y < image.rows; ++y) column.ptr(0)[y] = image.ptr(y)[x];
        const double c = module_width_of_row(column, 0, 0, image.rows);
        if (c > 0) found.push_back(c);
    }
    if (found.empty()) return 0;
    std::nth_element(found.begin(), found.begin() + found.size() / 2, found.end());
    return found[found.size() / 2];
}

// The module width of a decoded symbol in the pixels it was read in: its
// sides' mean lengths over their modules; without the module counts, the
// first quartile of the run lengths of the image row through the symbol's
// middle.
double module_of_symbol(const Mat& image, const Symbol& sym) {
    const double* q = sym.quad;
    if (sym.modules_x > 0 && sym.modules_y > 0) {
        double side[4];
        for (int k = 0; k < 4; ++k)
            side[k] = std::hypot(q[2 * ((k + 1) % 4)] - q[2 * k], q[2 * ((k + 1) % 4) + 1] - q[2 * k + 1]);
        return 0.25 * ((side[0] + side[2]) / sym.modules_x + (side[1] + side[3]) / sym.modules_y);
    }
    double x0 = q[0], x1 = q[0], y0 = q[1], y1 = q[1];
    for (int k = 1; k < 4; ++k) {
        x0 = std::min(x0, q[2 * k]);
        x1 = std::max(x1, q[2 * k]);
        y0 = std::min(y0, q[2 * k + 1]);
        y1 = std::max(y1, q[2 * k + 1]);
    }
    const int row = int(std::lround(0.5 * (y0 + y1)));
    return module_width_of_row(image, row, int(std::floor(x0)), int(std::ceil(x1)) + 1);
}

// Whether a symbol is a Micro QR code of version M1 (11 modules a side):
// its two check codewords only detect errors, the library spends their one
// correction on reading it, and a symbol misread in a single codeword still
// decodes to another text.
bool micro_m1(const Symbol& sym) {
    return sym.format == format_micro_qr() && sym.modules_x == 11 && sym.modules_y == 11;
}

// Whether an M1 symbol (its corners in the image as the library gives
// them: the symbol's outer corners, on pixel edges) reads the same again
// from its modules sampled by us: at their centres and on grids shifted
// diagonally by 0.15 and 0.3 of a module, each module black or white about
// the midpoint of the samples' extremes (5th and 95th percentiles), the
// library decoding the modules alone. At least one grid reads the text and
// none another: a symbol's modules read alike a little off their centres,
// a misread symbol's (a codeword of light falling across it, noise) do not.
bool m1_reads_again(const Mat& gray, const double* corners, const std::string& text) {
    constexpr int kSide = 11, kQuiet = 2, kPixels = 4;
    if (gray.cols < 2 || gray.rows < 2) return false;
    const auto sample = [&](double x, double y) {
        x = std::max(0.0, std::min(double(gray.cols - 1), x));
        y = std::max(0.0, std::min(double(gray.rows - 1), y));
        const int x0 = std::min(gray.cols - 2, int(x)), y0 = std::min(gray.rows - 2, int(y));
        const double fx = x - x0, fy = y - y0;
        const uchar* r0 = gray.ptr(y0);
        const uchar* r1 = gray.ptr(y0 + 1);
        return (1 - fy) * ((1 - fx) * r0[x0] + fx * r0[x0 + 1]) + fy * ((1 - fx) * r1[x0] + fx * r1[x0 + 1]);
    };
    ReadOptions options;
    options.formats = format_micro_qr();
    options.pure = true;
    options.binarizer = Binarizer::kFixedThreshold;
    const double shifts[9][2] = {{0, 0},       {0.15, 0.15}, {0.15, -0.15}, {-0.15, 0.15}, {-0.15, -0.15},
                                 {0.3, 0.3},   {0.3, -0.3},  {-0.3, 0.3},   {-0.3, -0.3}};
    bool agree = false;
    std::vector<double> v(kSide * kSide), sorted;
    Mat pure((kSide + 2 * kQuiet) * kPixels, (kSide + 2 * kQuiet) * kPixels, ZN_8UC1);
    for (const auto& shift : shifts) {
        for (int i = 0; i < kSide; ++i)
            for (int j = 0; j < kSide; ++j) {
                const double s = (j + 0.5 + shift[0]) / kSide, t = (i + 0.5 + shift[1]) / kSide;
                const double x = (1 - t) * ((1 - s) * corners[0] + s * corners[2]) + t * ((1 - s) * corners[6] + s * corners[4]);
                const double y = (1 - t) * ((1 - s) * corners[1] + s * corners[3]) + t * ((1 - s) * corners[7] + s * corners[5]);
                // Pixel edges to pixel centres.
                v[std::size_t(i * kSide + j)] = sample(x - 0.5, y - 0.5);
            }
        sorted = v;
        std::sort(sorted.begin(), sorted.end());
        const double mid = 0.5 * (sorted[6] + sorted[sorted.size() - 7]);
        pure.set_to(Scalar(255));
        for (int i = 0; i < kSide; ++i)
            for (int j = 0; j < kSide; ++j)
                if (v[std::size_t(i * kSide + j)] <= mid)
                    for (int yy = 0; yy < kPixels; ++yy) {
                        uchar* row = pure.ptr((kQuiet + i) * kPixels + yy) + (kQuiet + j) * kPixels;
                        std::fill(row, row + kPixels, uchar(0));
                    }
        const Symbol again = read_symbol(pure, options);
        if (!again.found) continue;
        if (again.text != text) return false;
        agree = true;
    }
    return agree;
}

}  // namespace

namespace {

// The first symbol the library reads in an image; its local-average
// binarisation done by us (the library's global histogram where ours finds
// no block of contrast, as the library's own local average does).
Symbol read_one(const Mat& image, ReadOptions options) {
    Mat bin;
    if (options.binarizer == Binarizer::kLocalAverage) {
        const bool ours = binarize_blocks(image, bin);
        options.binarizer = ours ? Binarizer::kBoolCast : Binarizer::kGlobalHistogram;
        if (ours) return read_symbol(bin, options);
    }
    return read_symbol(image, options);
}

// The steepest step between neighbours along five rows over a crop's
// middle.
int steepest_edge(const Mat& image) {
    int most = 0;
    for (int k = 3; k <= 7; ++k) {
        const uchar* p = image.ptr(image.rows * k / 10);
        for (int x = 1; x < image.cols; ++x) most = std::max(most, std::abs(int(p[x]) - int(p[x - 1])));
    }
    return most;
}

// A crop of a box for the 2-D reads: turned by `turn` eighths, inverted or
// not, rescaled so that its modules are 3 to 8 pixels wide; rx, ry are crop
// pixels per pixel of the rescaled image.
struct MatrixCrop {
    Crop crop;
    Mat scaled;
    double rx = 1, ry = 1, scale = 1;
    double module = 0;  // the module width in the rescaled image's pixels (0: unknown)
    int steepest = 0;   // the steepest edge at the image's own scale
    bool ok = false;
};

MatrixCrop matrix_crop(const Mat& gray, const Box& box, const MatrixSettings& settings, int turn, bool inverted,
                       int dark, int light) {
    MatrixCrop c;
    CropLayout layout;
    layout.turn = turn * M_PI / 4;
    const double extent = std::max(box.length, box.across);
    layout.margin = layout.margin_across = 4 + 0.25 * extent;
    layout.pad = uchar(inverted ? dark : light);
    layout.scale = settings.scale > 0 ? settings.scale : 1;
    c.scale = layout.scale;
    if (!sample_crop(gray, box, layout, c.crop)) return c;
    if (inverted) invert(c.crop.image);
    c.scaled = c.crop.image;
    c.steepest = steepest_edge(c.crop.image);
    if (settings.scale <= 0) {
        const bool range_set = settings.module_min > 0 && settings.module_max >= settings.module_min;
        const double module = range_set ? 0.5 * (settings.module_min + settings.module_max) : module_of(c.crop.image);
        double s = 1;
        if (module > 0 && module < 4) s = std::min(4.0, 4.0 / module);
        if (module > 8) s = std::max(0.25, 5.0 / module);
        // Enlarged to 640 pixels a side at most (a 144-module symbol at
        // four pixels).
        if (s > 1) s = std::max(1.0, std::min(s, 640.0 / std::max(c.crop.image.cols, c.crop.image.rows)));
        c.module = module * s;
        if (s > 1) {
            // Enlarged: sampled again at that scale (one interpolation, not
            // two).
            layout.scale = s;
            Crop big;
            if (sample_crop(gray, box, layout, big)) {
                if (inverted) invert(big.image);
                c.crop = big;
                c.scaled = big.image;
                c.scale = s;
            }
        } else if (s < 1) {
            Mat resized;
            if (resize(c.crop.image, resized,
                       Size(std::max(8, int(std::lround(c.crop.image.cols * s))),
                            std::max(8, int(std::lround(c.crop.image.rows * s)))),
                       0, 0, kInterArea)) {
                c.scaled = resized;
                c.rx = double(c.crop.image.cols) / c.scaled.cols;
                c.ry = double(c.crop.image.rows) / c.scaled.rows;
            }
        }
    }
    c.ok = true;
    return c;
}

}  // namespace

MatrixRead read_matrix_box(const Mat& gray, const Box& box, const MatrixSettings& settings, const Deadline& deadline) {
    MatrixRead out;
    out.error = "no code was decoded";
    int dark = 0, light = 255;
    levels(gray, box, dark, light);
    // No more than the least range that gives a block of the binarisation
    // a threshold of its own: no structure of a code, only noise or shading.
    if (light - dark <= kBlockRange) {
        out.error = "the region has no contrast";
        return out;
    }
    // The box is the image's subject (half its size or more, or the image
    // is too small to search): a symbol filling a photograph or cut out of
    // one, not one region of a scene among many.
    const bool subject = 2 * std::max(box.length, box.across) >= std::max(gray.cols, gray.rows) ||
                         std::max(gray.cols, gray.rows) < kSmallImage;
    const bool range_set = settings.module_min > 0 && settings.module_max >= settings.module_min;
    bool out_of_range = false;
    std::vector<std::pair<std::pair<int, bool>, MatrixCrop>> crops;
    const auto crop_of = [&](int turn, bool inverted) -> const MatrixCrop& {
        for (const auto& c : crops)
            if (c.first == std::make_pair(turn, inverted)) return c.second;
        crops.emplace_back(std::make_pair(turn, inverted), matrix_crop(gray, box, settings, turn, inverted, dark, light));
        return crops.back().second;
    };
    // One read of a variant: `invert` -1 lets the library try both
    // polarities; `detected` tells that it found a symbol it could not
    // decode (or one outside the module range).
    bool detected = false;
    const auto attempt = [&](int turn, int invert, bool mirrored, Binarizer binarizer, int sharpened = 0) {
        const MatrixCrop& c = crop_of(turn, invert == 1);
        if (!c.ok) return false;
        Mat view = c.scaled;
        if (mirrored) {
            Mat reversed;
            flip(c.scaled, reversed, kHorizontal);
            view = reversed;
        }
        // View pixels per pixel of the rescaled crop.
        double f = 1;
        if (sharpened) {
            // Unsharp masking (twice the detail) over half a module: a
            // blurred symbol's modules back apart; (sharpened 2) twice as
            // large first, modules under eight pixels.
            // (Twice as large within the 640 pixels a side of an
            // enlargement.)
            if (sharpened == 2 && 2 * std::max(view.cols, view.rows) > 640) return false;
            if (sharpened == 2 && c.module > 0 && c.module < 8) {
                Mat big;
                if (resize(view, big, Size(2 * view.cols, 2 * view.rows), 0, 0, kInterLinear)) {
                    view = big;
                    f = 2;
                }
            }
            Mat smooth;
            gaussian_blur(view, smooth, Size(0, 0), std::max(1.0, 0.5 * f * (c.module > 0 ? c.module : 4)));
            Mat sharp(view.rows, view.cols, ZN_8UC1);
            for (int y = 0; y < view.rows; ++y) {
                const uchar* va = view.ptr(y);
                const uchar* vb = smooth.ptr(y);
                uchar* d = sharp.ptr(y);
                for (int x = 0; x < view.cols; ++x) {
                    const int v = 3 * va[x] - 2 * vb[x];
                    d[x] = uchar(v < 0 ? 0 : v > 255 ? 255 : v);
                }
            }
            view = sharp;
        }
        if (binarizer != Binarizer::kLocalAverage) {
            view = view.clone();
            stretch(view, invert == 1 ? 255 - light : dark, invert == 1 ? 255 - dark : light);
        }
        ReadOptions options;
        options.formats = settings.formats;
        options.try_harder = true;
        options.try_rotate = true;
        options.try_invert = invert < 0;
        options.binarizer = binarizer;
        options.return_errors = true;
        const Symbol sym = read_one(view, options);
        if (sym.error) detected = true;
        if (!sym.found) return false;
        // Module width in image pixels, checked against the range.
        const double module = module_of_symbol(view, sym) / f * c.rx / c.scale;
        if (range_set && module > 0 && (module < settings.module_min - 0.5 || module > settings.module_max + 0.5)) {
            out_of_range = detected = true;
            return false;
        }
        const bool inverted = (invert == 1) != sym.inverted;
        if ((settings.polarity == 2 && inverted) || (settings.polarity == 1 && !inverted)) return false;
        double corners[8];
        for (int k = 0; k < 4; ++k) {
            double x = (sym.quad[2 * k] + 0.5) / f - 0.5, y = (sym.quad[2 * k + 1] + 0.5) / f - 0.5;
            if (mirrored) x = c.scaled.cols - 1 - x;
            const double u = (x + 0.5) * c.rx - 0.5, v = (y + 0.5) * c.ry - 0.5;
            c.crop.to_image(u, v, corners[2 * k], corners[2 * k + 1]);
        }
        // An M1 symbol reads so again on other sampling grids.
        if (micro_m1(sym) && !m1_reads_again(gray, corners, sym.text)) return false;
        out.ok = true;
        out.text = sym.text;
        out.bytes = sym.bytes;
        std::copy(corners, corners + 8, out.corners);
        out.inverted = inverted;
        out.mirrored = mirrored != sym.mirrored;
        out.turn = turn;
        out.scale = c.scale / c.rx;
        out.whole = binarizer != Binarizer::kLocalAverage;
        out.module = module;
        out.error.clear();
        return true;
    };
    const auto late = [&]() {
        if (!deadline.passed()) return false;
        out.error = "the time limit was reached";
        return true;
    };

    // First the plain read the library turns, inverts and (QR) mirrors by
    // itself; only a box where it found a symbol it could not decode is
    // read in the other variants.
    const int first_turn = settings.turn >= 0 ? settings.turn : 0;
    const int first_invert = settings.polarity == 2 ? 0 : (settings.polarity == 1 ? 1 : -1);
    const bool first_mirror = settings.mirror == 1;
    // The library reads mirrored QR codes by itself, not Data Matrix (its
    // detector does not follow a mirrored finder): the plain crop is read
    // mirrored too; a sharpened one only where a read before found a symbol
    // it could not decode (a mirrored symbol reads mirrored as it is, or the
    // library finds it). A Data Matrix box that is not the image's subject
    // is sharpened only where a read found such a symbol: in a photograph
    // of a scene most boxes are text and texture, and sharpening them all
    // costs more than the library's search of the whole image.
    const bool mirror_too = settings.dm && settings.mirror < 0;
    const bool sharpen_unseen = !settings.dm || subject;
    const auto read_both = [&](int sharpened) {
        const bool before = detected;
        detected = false;
        if (late() || attempt(first_turn, first_invert, first_mirror, Binarizer::kLocalAverage, sharpened)) return true;
        const bool found = detected;
        detected = detected || before;
        return mirror_too && (sharpened == 0 || found || before) &&
               (late() || attempt(first_turn, first_invert, true, Binarizer::kLocalAverage, sharpened));
    };
    if (read_both(0)) return out;
    // A blurred symbol (no edge steeper than 45 % of the contrast over a
    // pixel), sharpened: as it is, then twice as large.
    const MatrixCrop& first = crop_of(first_turn, first_invert == 1);
    const bool blurred = first.ok && first.steepest < 0.45 * (light - dark);
    for (int sharpened : {1, 2}) {
        if (!blurred || !(sharpen_unseen || detected)) break;
        if (read_both(sharpened)) return out;
    }
    if (!detected) {
        if (out_of_range) out.error = "the module width is outside the range";
        return out;
    }
    std::vector<int> turns;
    if (settings.turn >= 0) {
        turns.push_back(settings.turn);
    } else {
        turns.push_back(0);
        if (settings.dm) turns.push_back(1);
    }
    std::vector<int> polarities;
    if (settings.polarity == 2) {
        polarities = {0};
    } else if (settings.polarity == 1) {
        polarities = {1};
    } else {
        polarities = {0, 1};
    }
    std::vector<bool> mirrors;
    if (settings.mirror == 0 || settings.mirror == 1) {
        mirrors.push_back(settings.mirror == 1);
    } else {
        mirrors = {false, true};
    }
    std::vector<Binarizer> binarizers = {Binarizer::kLocalAverage};
    if (settings.whole) {
        binarizers.push_back(Binarizer::kGlobalHistogram);
        binarizers.push_back(Binarizer::kFixedThreshold);
    }
    for (int turn : turns)
        for (int invert : polarities)
            for (bool mirrored : mirrors)
                for (Binarizer b : binarizers) {
                    if (turn == first_turn && (mirrored == first_mirror || mirror_too) &&
                        b == Binarizer::kLocalAverage && (first_invert < 0 || invert == first_invert))
                        continue;  // read above
                    if (late() || attempt(turn, invert, mirrored, b)) return out;
                }
    if (out_of_range) out.error = "the module width is outside the range";
    return out;
}

namespace {

double centre(const double* corners, int axis) {
    return 0.25 * (corners[axis] + corners[2 + axis] + corners[4 + axis] + corners[6 + axis]);
}

// Whether (x, y) lies inside the quadrilateral of the four corners (either
// winding).
bool inside_quad(const double* q, double x, double y) {
    int sign = 0;
    for (int k = 0; k < 4; ++k) {
        const double ax = q[2 * k], ay = q[2 * k + 1], bx = q[2 * ((k + 1) % 4)], by = q[2 * ((k + 1) % 4) + 1];
        const double cross = (bx - ax) * (y - ay) - (by - ay) * (x - ax);
        const int s = cross > 0 ? 1 : (cross < 0 ? -1 : 0);
        if (s == 0) continue;
        if (sign == 0) sign = s;
        if (s != sign) return false;
    }
    return true;
}

// Whether half the box or more lies on the codes read (an 8 x 8 grid of
// points over it, each inside one of their quadrilaterals).
bool on_codes_read(const Box& box, const std::vector<MatrixRead>& found) {
    if (found.empty()) return false;
    const double c = std::cos(box.angle), s = std::sin(box.angle);
    int on = 0;
    for (int i = 0; i < 8; ++i)
        for (int j = 0; j < 8; ++j) {
            const double u = ((j + 0.5) / 8 - 0.5) * box.length, v = ((i + 0.5) / 8 - 0.5) * box.across;
            const double x = box.cx + c * u - s * v, y = box.cy + s * u + c * v;
            on += std::any_of(found.begin(), found.end(), [&](const MatrixRead& f) { return inside_quad(f.corners, x, y); });
        }
    return 2 * on >= 64;
}

// The set bits of a word (without the processor's instruction, which the
// baseline target lacks, nor a library call).
inline int bit_count(std::uint64_t v) {
    v = v - ((v >> 1) & 0x5555555555555555ull);
    v = (v & 0x3333333333333333ull) + ((v >> 2) & 0x3333333333333333ull);
    v = (v + (v >> 4)) & 0x0f0f0f0f0f0f0f0full;
    return int((v * 0x0101010101010101ull) >> 56);
}

// The `count` runs between count + 1 starts, from runs[0] on (`runs`
// only grows: a line's runs are its first `count`, and sixteen more may be
// read past them).
std::size_t runs_between(const std::vector<int>& starts, std::size_t count, std::vector<int>& runs) {
    if (runs.size() < count + 16) runs.resize(count + 16);
    // (Through plain pointers, four at a time: the two vectors' values
    // could alias each other as far as the compiler knows.)
    const int* const from = starts.data();
    int* const to = runs.data();
    std::size_t k = 0;
#if defined(__SSE2__)
    for (; k + 4 <= count; k += 4)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to + k),
                         _mm_sub_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(from + k + 1)),
                                       _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + k))));
#endif
    for (; k < count; ++k) to[k] = from[k + 1] - from[k];
    return count;
}

// The positions `base` + k of the set bits k of `m` written from `out` on
// (eight always: `out` has room for eight more than are set), and the end
// of those written.
inline int* changes_at(std::uint64_t m, int base, int* out) {
    const int count = bit_count(m);
    // Eight positions always (those beyond the count are overwritten
    // next), more only where the line changes that often.
    for (int k = 0; k < 8; ++k) {
        out[k] = base + __builtin_ctzll(m | (std::uint64_t(1) << 63));
        m &= m - 1;
    }
    for (int k = 8; k < count; ++k) {
        out[k] = base + __builtin_ctzll(m);
        m &= m - 1;
    }
    return out + count;
}

#if defined(__x86_64__)
// The black (0) pixels of 64 from p as bits.
__attribute__((target("avx2"))) inline std::uint64_t dark64(const uchar* p) {
    const __m256i zero = _mm256_setzero_si256();
    const std::uint64_t lo = unsigned(
        _mm256_movemask_epi8(_mm256_cmpeq_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)), zero)));
    const std::uint64_t hi = unsigned(
        _mm256_movemask_epi8(_mm256_cmpeq_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32)), zero)));
    return lo | hi << 32;
}

#endif

// row_runs of a row packed as bits, 64 pixels a word from its first, those
// past n clear.
#if defined(__x86_64__)
__attribute__((target("avx2,popcnt")))
#endif
bool bit_row_runs(const std::uint64_t* w, int n, std::vector<int>& runs,
                                                         std::vector<int>& starts, std::size_t& count) {
    if (starts.size() < std::size_t(n) + 65) starts.resize(std::size_t(n) + 65);
    int* out = starts.data();
    *out++ = 0;
    const bool first = (w[0] & 1) != 0;
    std::uint64_t before = w[0] & 1;  // (no change at the first pixel)
    for (int i = 0; i < n; i += 64, ++w) {
        const std::uint64_t d = *w;
        std::uint64_t change = d ^ (d << 1 | before);
        if (n - i < 64) change &= (std::uint64_t(1) << (n - i)) - 1;
        out = changes_at(change, i, out);
        before = d >> 63;
    }
    *out = n;
    count = runs_between(starts, std::size_t(out - starts.data()), runs);
    return first;
}

// Where the processor has AVX2 (picked once per process; set_finder_avx2).
bool& finder_avx2() {
    static bool on = has_avx2();
    return on;
}

// The runs along a row as runs_of with stride 1, and where each starts, in
// the build without AVX2 (with it the rows come packed, bit_row_runs): from
// the pixels whose blackness differs from their left neighbour's, found 64
// at a time and written out without a branch per change (rows of text and
// texture change at random places).
bool row_runs(const uchar* p, int n, std::vector<int>& runs, std::vector<int>& starts, std::size_t& count) {
    if (starts.size() < std::size_t(n) + 65) starts.resize(std::size_t(n) + 65);
    int* out = starts.data();
    *out++ = 0;
    int i = 1;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    // Black pixels as bits, each against the one before it (the last of
    // the previous stretch carried over).
    const auto dark16 = [&](int at) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + at));
        return std::uint64_t(unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(v, zero))));
    };
    std::uint64_t before = p[0] == 0;
    for (; i + 64 <= n; i += 64) {
        const std::uint64_t d = dark16(i) | dark16(i + 16) << 16 | dark16(i + 32) << 32 | dark16(i + 48) << 48;
        out = changes_at(d ^ (d << 1 | before), i, out);
        before = d >> 63;
    }
    // The rest 16 at a time (a column's stretch or a short row is often
    // little more than a multiple of 64).
    for (; i + 16 <= n; i += 16) {
        const std::uint64_t d = dark16(i);
        std::uint64_t m = (d ^ (d << 1 | before)) & 0xffff;
        before = d >> 15;
        for (; m; m &= m - 1) *out++ = i + __builtin_ctzll(m);
    }
    // The last few from the row's last 16 pixels, each against the one
    // before it there (the first of them is done already).
    if (i < n && n >= 16) {
        const std::uint64_t d = dark16(n - 16);
        for (std::uint64_t m = (d ^ d << 1) & (0xffffu << (i - (n - 16))) & 0xffffu; m; m &= m - 1)
            *out++ = n - 16 + __builtin_ctzll(m);
        i = n;
    }
#endif
    for (; i < n; ++i)
        if ((p[i] == 0) != (p[i - 1] == 0)) *out++ = i;
    *out = n;
    count = runs_between(starts, std::size_t(out - starts.data()), runs);
    return p[0] == 0;
}

// The runs of black (0) and white along n pixels from p with the given
// stride (a column or a diagonal; short lines), their count (`runs` and
// `starts` only grow) and whether the first is black: each pixel against
// the one before it, without a branch.
bool runs_of(const uchar* p, int n, std::ptrdiff_t stride, std::vector<int>& runs, std::vector<int>& starts,
             std::size_t& count) {
    if (starts.size() < std::size_t(n) + 1) starts.resize(std::size_t(n) + 1);
    int* out = starts.data();
    *out++ = 0;
    bool before = p[0] == 0;
    for (int i = 1; i < n; ++i) {
        const bool dark = p[i * stride] == 0;
        *out = i;
        out += dark != before;
        before = dark;
    }
    *out = n;
    count = runs_between(starts, std::size_t(out - starts.data()), runs);
    return p[0] == 0;
}

#if defined(__x86_64__)
// ColumnBits::pack_row 64 pixels a step, the last few from the 64 that end
// the row (a row narrower than 64 a pixel at a time).
__attribute__((target("avx2"))) void pack_row_avx2(const uchar* p, int n, std::uint64_t* w) {
    int i = 0;
    for (; i + 64 <= n; i += 64) *w++ = dark64(p + i);
    if (i < n && n >= 64) {
        *w = dark64(p + n - 64) >> (64 - (n - i));
    } else if (i < n) {
        std::uint64_t last = 0;
        for (int x = 0; x < n; ++x) last |= std::uint64_t(p[x] == 0) << x;
        *w = last;
    }
}
#endif

// A box's columns as bits, eight rows to a byte: the box's rows taken
// eight at a time (a band), each band's 8 x 8 pixel squares transposed, so
// that the runs down a column come from a byte a band (a column of bytes
// is a pixel, and a cache line, a row). Bands are made as the checks reach
// down to them.
class ColumnBits {
public:
    // The box [x0, x1) x [y0, y1) of a binarised image (0 black).
    void reset(const Mat& bin, int x0, int x1, int y0, int y1) {
        bin_ = &bin;
        x0_ = x0;
        y0_ = y0;
        width_ = x1 - x0;
        height_ = y1 - y0;
        words_ = std::size_t(width_ + 63) / 64;
        squares_ = 8 * words_;
        // Room for eight bands more than there are: a line's last word is
        // read whole.
        const std::size_t bands = std::size_t(height_ + 7) / 8 + 8;
        if (squares_of_.size() < bands * squares_) squares_of_.resize(bands * squares_);
        if (rows_.size() < 8 * bands * words_) rows_.resize(8 * bands * words_);
        made_.assign((bands + 63) / 64, 0);
        packed_ = 0;
    }

    // Row y of the box as bits, 64 pixels a word, those past its width
    // clear.
    const std::uint64_t* row(int y) {
        for (; 8 * packed_ <= y; ++packed_) pack(packed_);
        return rows_.data() + std::size_t(y) * words_;
    }

    // The columns of the box's rows [from, end) transposed (the bands
    // around the checks alone: a check often succeeds early).
    void reach(int from, int end) {
        for (; 8 * packed_ < end; ++packed_) pack(packed_);
        // The bands [first, last] not made yet, 64 at a time.
        const int first = from >> 3, last = (end - 1) >> 3;
        for (int word = first >> 6; word <= last >> 6; ++word) {
            std::uint64_t want = ~std::uint64_t(0);
            if (word == first >> 6) want &= ~std::uint64_t(0) << (first & 63);
            if (word == last >> 6) want &= ~std::uint64_t(0) >> (63 - (last & 63));
            std::uint64_t& made = made_[std::size_t(word)];
            for (std::uint64_t missing = want & ~made; missing; missing &= missing - 1)
                transpose(64 * word + __builtin_ctzll(missing));
            made |= want;
        }
    }

    // The runs down column x from row y (of the box) over n pixels, as
    // runs_of (the boxes transposed are those of the AVX2 build: with the
    // processor's bit count).
#if defined(__x86_64__)
    __attribute__((target("popcnt")))
#endif
    bool runs_down(int x, int y, int n, std::vector<int>& runs, std::vector<int>& starts, std::size_t& count) const {
        if (starts.size() < std::size_t(n) + 65) starts.resize(std::size_t(n) + 65);
        // The column's byte of each band's square, read alone (byte c of a
        // square's word: column c of the square).
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
        const int at = 7 - (x & 7);
#else
        const int at = x & 7;
#endif
        const uchar* const column = reinterpret_cast<const uchar*>(squares_of_.data() + std::size_t(x >> 3)) + at;
        const std::size_t band_bytes = 8 * squares_;
        int* out = starts.data();
        *out++ = 0;
        std::uint64_t before = 0;
        bool first = false;
        for (int i = 0; i < n; i += 64) {
            const int row = y + i, band = row >> 3, skip = row & 7;
            // Nine bands' bytes: the 64 rows from `row` on.
            const uchar* const bytes = column + std::size_t(band) * band_bytes;
            std::uint64_t lo = 0;
            for (int k = 0; k < 8; ++k) lo |= std::uint64_t(bytes[std::size_t(k) * band_bytes]) << (8 * k);
            const std::uint64_t hi = bytes[8 * band_bytes];
            std::uint64_t d = skip ? (lo >> skip) | (hi << (64 - skip)) : lo;
            const int m = std::min(64, n - i);
            if (m < 64) d &= (std::uint64_t(1) << m) - 1;
            if (i == 0) {
                before = d & 1;  // (no change at the first pixel)
                first = before != 0;
            }
            std::uint64_t change = d ^ (d << 1 | before);
            if (m < 64) change &= (std::uint64_t(1) << m) - 1;
            out = changes_at(change, i, out);
            before = d >> 63;
        }
        *out = n;
        count = runs_between(starts, std::size_t(out - starts.data()), runs);
        return first;
    }

private:
    // Band b's rows' black pixels as bits (rows past the box white).
    void pack(int b) {
        const int y = 8 * b;
        for (int r = 0; r < 8; ++r) {
            std::uint64_t* const w = rows_.data() + std::size_t(y + r) * words_;
            if (y + r >= height_) {
                std::fill(w, w + words_, std::uint64_t(0));
                continue;
            }
            pack_row(bin_->ptr(y0_ + y + r) + x0_, width_, w);
        }
    }

    // Band b's 8 x 8 squares transposed (square j of the band: columns
    // 8j..8j+7, its byte c column 8j + c, bit r row 8b + r).
    void transpose(int b) {
        const int y = 8 * b;
        std::uint64_t* const to = squares_of_.data() + std::size_t(b) * squares_;
        for (std::size_t k = 0; k < words_; ++k) {
            // The eight rows' words k regrouped byte by byte: square j takes
            // byte j of each row (row r in its byte r).
#if defined(__SSE2__)
            const auto word = [&](int r) {
                return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(rows_.data() + std::size_t(y + r) * words_ + k));
            };
            const __m128i s0 = _mm_unpacklo_epi8(word(0), word(1)), s1 = _mm_unpacklo_epi8(word(2), word(3));
            const __m128i s2 = _mm_unpacklo_epi8(word(4), word(5)), s3 = _mm_unpacklo_epi8(word(6), word(7));
            const __m128i t0 = _mm_unpacklo_epi16(s0, s1), t1 = _mm_unpackhi_epi16(s0, s1);
            const __m128i t2 = _mm_unpacklo_epi16(s2, s3), t3 = _mm_unpackhi_epi16(s2, s3);
            // Squares j and j + 1 in the two lanes, the bit (r, c) of each
            // to (c, r).
            const __m128i m7 = _mm_set1_epi64x(0x00aa00aa00aa00aall), m14 = _mm_set1_epi64x(0x0000cccc0000ccccll),
                          m28 = _mm_set1_epi64x(0x00000000f0f0f0f0ll);
            const auto flip = [&](__m128i v, std::size_t j) {
                __m128i t = _mm_and_si128(_mm_xor_si128(v, _mm_srli_epi64(v, 7)), m7);
                v = _mm_xor_si128(v, _mm_xor_si128(t, _mm_slli_epi64(t, 7)));
                t = _mm_and_si128(_mm_xor_si128(v, _mm_srli_epi64(v, 14)), m14);
                v = _mm_xor_si128(v, _mm_xor_si128(t, _mm_slli_epi64(t, 14)));
                t = _mm_and_si128(_mm_xor_si128(v, _mm_srli_epi64(v, 28)), m28);
                v = _mm_xor_si128(v, _mm_xor_si128(t, _mm_slli_epi64(t, 28)));
                _mm_storeu_si128(reinterpret_cast<__m128i*>(to + 8 * k + j), v);
            };
            flip(_mm_unpacklo_epi32(t0, t2), 0);
            flip(_mm_unpackhi_epi32(t0, t2), 2);
            flip(_mm_unpacklo_epi32(t1, t3), 4);
            flip(_mm_unpackhi_epi32(t1, t3), 6);
#else
            for (int j = 0; j < 8; ++j) {
                // Byte j of each row (row r in byte r), then the square's
                // bit (r, c) to (c, r).
                std::uint64_t v = 0, t;
                for (int r = 0; r < 8; ++r) v |= ((rows_[std::size_t(y + r) * words_ + k] >> (8 * j)) & 0xff) << (8 * r);
                t = (v ^ (v >> 7)) & 0x00aa00aa00aa00aaull;
                v ^= t ^ (t << 7);
                t = (v ^ (v >> 14)) & 0x0000cccc0000ccccull;
                v ^= t ^ (t << 14);
                t = (v ^ (v >> 28)) & 0x00000000f0f0f0f0ull;
                v ^= t ^ (t << 28);
                to[8 * k + std::size_t(j)] = v;
            }
#endif
        }
    }

    // The black pixels of a row of n as bits, 64 to a word, those past n
    // clear (the boxes transposed are those of the AVX2 build).
    static void pack_row(const uchar* p, int n, std::uint64_t* w) {
#if defined(__x86_64__)
        pack_row_avx2(p, n, w);
#else
        for (int i = 0; i < n; i += 64) {
            std::uint64_t bits = 0;
            for (int x = i; x < std::min(n, i + 64); ++x) bits |= std::uint64_t(p[x] == 0) << (x - i);
            *w++ = bits;
        }
#endif
    }

    const Mat* bin_ = nullptr;
    int x0_ = 0, y0_ = 0, width_ = 0, height_ = 0, packed_ = 0;
    std::size_t words_ = 0, squares_ = 0;
    // The rows as bits; the bands' squares, band after band; which bands
    // are transposed (a bit a band).
    std::vector<std::uint64_t> rows_, squares_of_, made_;
};

// The middle one of five runs from r is the longest (what the shares
// below imply): the quick test, most runs fail it.
inline bool middle_longest(const int* r) { return r[2] >= std::max(std::max(r[0], r[1]), std::max(r[3], r[4])); }

bool finder_runs(const int* runs, std::size_t n, std::size_t k, double& middle) {
    if (k + 4 >= n || !middle_longest(runs + k)) return false;
    // In fourteenths of the unit (the runs' sum over 7), exactly: a run r
    // of `share` units is near when |r - share u| <= max(1, share u / 2).
    const std::int64_t sum = std::int64_t(runs[k]) + runs[k + 1] + runs[k + 2] + runs[k + 3] + runs[k + 4];
    if (sum < 7) return false;  // a unit below one pixel
    const auto near = [&](int r, std::int64_t share) {
        const std::int64_t d = 14 * std::int64_t(r) - 2 * share * sum;
        return (d < 0 ? -d : d) <= std::max<std::int64_t>(14, share * sum);
    };
    // All five at once (no branch per run: in text and texture they fail
    // at random).
    if (!(near(runs[k + 2], 3) & near(runs[k], 1) & near(runs[k + 1], 1) & near(runs[k + 3], 1) & near(runs[k + 4], 1)))
        return false;
    middle = runs[k] + runs[k + 1] + 0.5 * runs[k + 2];
    return true;
}

#if defined(__x86_64__)
// The operations finder_shares needs on lanes of 32 bits (eight a vector)
// and of 16 bits (sixteen).
struct Lanes32 {
    __attribute__((target("avx2"))) static __m256i all(int v) { return _mm256_set1_epi32(v); }
    __attribute__((target("avx2"))) static __m256i add(__m256i a, __m256i b) { return _mm256_add_epi32(a, b); }
    __attribute__((target("avx2"))) static __m256i sub(__m256i a, __m256i b) { return _mm256_sub_epi32(a, b); }
    __attribute__((target("avx2"))) static __m256i most(__m256i a, __m256i b) { return _mm256_max_epi32(a, b); }
    __attribute__((target("avx2"))) static __m256i above(__m256i a, __m256i b) { return _mm256_cmpgt_epi32(a, b); }
    __attribute__((target("avx2"))) static __m256i times16(__m256i a) { return _mm256_slli_epi32(a, 4); }
};
struct Lanes16 {
    __attribute__((target("avx2"))) static __m256i all(int v) { return _mm256_set1_epi16(short(v)); }
    __attribute__((target("avx2"))) static __m256i add(__m256i a, __m256i b) { return _mm256_add_epi16(a, b); }
    __attribute__((target("avx2"))) static __m256i sub(__m256i a, __m256i b) { return _mm256_sub_epi16(a, b); }
    __attribute__((target("avx2"))) static __m256i most(__m256i a, __m256i b) { return _mm256_max_epi16(a, b); }
    __attribute__((target("avx2"))) static __m256i above(__m256i a, __m256i b) { return _mm256_cmpgt_epi16(a, b); }
    __attribute__((target("avx2"))) static __m256i times16(__m256i a) { return _mm256_slli_epi16(a, 4); }
};

// |d| <= t in each lane.
template <typename L>
__attribute__((target("avx2"))) inline __m256i within(__m256i d, __m256i t) {
    return _mm256_andnot_si256(
        _mm256_or_si256(L::above(d, t), L::above(L::sub(_mm256_setzero_si256(), d), t)), L::all(-1));
}

// 14 v in each lane.
template <typename L>
__attribute__((target("avx2"))) inline __m256i times14(__m256i v) {
    return L::sub(L::times16(v), L::add(v, v));
}

// The lanes (all ones or all zeros) of the places whose five runs are a,
// b, mid, c, e that pass finder_runs' shares.
template <typename L>
__attribute__((target("avx2"))) inline __m256i finder_shares(__m256i a, __m256i b, __m256i mid, __m256i c, __m256i e) {
    const __m256i fourteen = L::all(14), six = L::all(6);
    const __m256i sum = L::add(L::add(L::add(a, b), L::add(c, e)), mid);
    const __m256i sum2 = L::add(sum, sum), sum3 = L::add(sum2, sum);
    const __m256i t1 = L::most(fourteen, sum), t3 = L::most(fourteen, sum3);
    const __m256i most = L::most(L::most(a, b), L::most(c, e));
    __m256i ok = _mm256_andnot_si256(L::above(most, mid), L::above(sum, six));
    ok = _mm256_and_si256(ok, within<L>(L::sub(times14<L>(mid), L::add(sum3, sum3)), t3));
    ok = _mm256_and_si256(ok, within<L>(L::sub(times14<L>(a), sum2), t1));
    ok = _mm256_and_si256(ok, within<L>(L::sub(times14<L>(b), sum2), t1));
    ok = _mm256_and_si256(ok, within<L>(L::sub(times14<L>(c), sum2), t1));
    ok = _mm256_and_si256(ok, within<L>(L::sub(times14<L>(e), sum2), t1));
    return ok;
}

// Which of the eight places from r (whose five runs from each are there)
// pass finder_runs' shares, as the bits of a mask.
__attribute__((target("avx2"))) inline unsigned finder_lanes(const int* r) {
    const __m256i* const v = reinterpret_cast<const __m256i*>(r);
    const __m256i ok = finder_shares<Lanes32>(_mm256_loadu_si256(v), _mm256_loadu_si256(reinterpret_cast<const __m256i*>(r + 1)),
                                              _mm256_loadu_si256(reinterpret_cast<const __m256i*>(r + 2)),
                                              _mm256_loadu_si256(reinterpret_cast<const __m256i*>(r + 3)),
                                              _mm256_loadu_si256(reinterpret_cast<const __m256i*>(r + 4)));
    return unsigned(_mm256_movemask_ps(_mm256_castsi256_ps(ok)));
}

// The runs of sixteen places from r (each of 32 bits) as 16-bit lanes,
// in order.
__attribute__((target("avx2"))) inline __m256i narrow16(const int* r) {
    const __m256i lo = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(r));
    const __m256i hi = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(r + 8));
    return _mm256_permute4x64_epi64(_mm256_packs_epi32(lo, hi), 0xd8);
}

// finder_lanes for sixteen places in 16-bit lanes, where fourteen times a
// run and six times a sum fit them (a line of at most 2340 pixels).
__attribute__((target("avx2"))) inline unsigned finder_lanes16(const int* r) {
    const __m256i ok = finder_shares<Lanes16>(narrow16(r), narrow16(r + 1), narrow16(r + 2), narrow16(r + 3), narrow16(r + 4));
    // One byte a lane, in order.
    const __m128i bytes = _mm_packs_epi16(_mm256_castsi256_si128(ok), _mm256_extracti128_si256(ok, 1));
    return unsigned(_mm_movemask_epi8(bytes));
}

// finder_places sixteen places at a time on lines of at most 2340 pixels,
// else eight; the last few (fewer than eight) with the lanes past the last
// place dropped (runs_between leaves room to read past it). The places
// that pass are read off the lanes' mask (few pass).
__attribute__((target("avx2"))) std::size_t finder_places_avx2(const int* r, std::size_t n, int length,
                                                               std::size_t* to) {
    std::size_t count = 0, k = 0;
    if (length <= 2340)
        for (; k + 20 <= n; k += 16)
            for (unsigned pass = finder_lanes16(r + k); pass; pass &= pass - 1)
                to[count++] = k + std::size_t(__builtin_ctz(pass));
    for (; k + 12 <= n; k += 8)
        for (unsigned pass = finder_lanes(r + k); pass; pass &= pass - 1)
            to[count++] = k + std::size_t(__builtin_ctz(pass));
    if (k + 4 < n)
        for (unsigned pass = finder_lanes(r + k) & ((1u << (n - 4 - k)) - 1); pass; pass &= pass - 1)
            to[count++] = k + std::size_t(__builtin_ctz(pass));
    return count;
}
#endif

// The places k (k + 4 < n) where the five runs from r + k (of a line of
// `length` pixels) make a finder pattern as finder_runs tells, in order,
// into `to`; their count. Eight (else four) places at a time in 32-bit
// lanes where fourteen times a run and six times a sum fit (a line below
// 2^26 pixels; with AVX2 the last few too).
std::size_t finder_places(const int* r, std::size_t n, int length, std::size_t* to) {
    std::size_t count = 0, k = 0;
    static_cast<void>(length);
#if defined(__x86_64__)
    if (length < (1 << 26) && finder_avx2()) return finder_places_avx2(r, n, length, to);
#endif
#if defined(__SSE2__)
    const bool lanes = length < (1 << 26);
    const __m128i fourteen = _mm_set1_epi32(14), six = _mm_set1_epi32(6);
    // |d| <= t: neither d nor -d above t.
    const auto within = [](__m128i d, __m128i t) {
        return _mm_andnot_si128(_mm_or_si128(_mm_cmpgt_epi32(d, t), _mm_cmpgt_epi32(_mm_sub_epi32(_mm_setzero_si128(), d), t)),
                                _mm_set1_epi32(-1));
    };
    const auto at_least = [](__m128i a, __m128i b) {  // max(a, b)
        const __m128i gt = _mm_cmpgt_epi32(a, b);
        return _mm_or_si128(_mm_and_si128(gt, a), _mm_andnot_si128(gt, b));
    };
    const auto load = [&](std::size_t at) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(r + at)); };
    for (; lanes && k + 8 <= n; k += 4) {
        const __m128i a = load(k), b = load(k + 1), mid = load(k + 2), c = load(k + 3), e = load(k + 4);
        const __m128i sum = _mm_add_epi32(_mm_add_epi32(_mm_add_epi32(a, b), _mm_add_epi32(c, e)), mid);
        const __m128i sum2 = _mm_add_epi32(sum, sum), sum3 = _mm_add_epi32(sum2, sum);
        const __m128i t1 = at_least(fourteen, sum), t3 = at_least(fourteen, sum3);
        const auto times14 = [](__m128i v) { return _mm_sub_epi32(_mm_slli_epi32(v, 4), _mm_add_epi32(v, v)); };
        __m128i ok = _mm_cmpgt_epi32(sum, six);
        ok = _mm_andnot_si128(_mm_or_si128(_mm_or_si128(_mm_cmpgt_epi32(a, mid), _mm_cmpgt_epi32(b, mid)),
                                           _mm_or_si128(_mm_cmpgt_epi32(c, mid), _mm_cmpgt_epi32(e, mid))),
                              ok);
        ok = _mm_and_si128(ok, within(_mm_sub_epi32(times14(mid), _mm_add_epi32(sum3, sum3)), t3));
        ok = _mm_and_si128(ok, within(_mm_sub_epi32(times14(a), sum2), t1));
        ok = _mm_and_si128(ok, within(_mm_sub_epi32(times14(b), sum2), t1));
        ok = _mm_and_si128(ok, within(_mm_sub_epi32(times14(c), sum2), t1));
        ok = _mm_and_si128(ok, within(_mm_sub_epi32(times14(e), sum2), t1));
        const int pass = _mm_movemask_ps(_mm_castsi128_ps(ok));
        for (int j = 0; j < 4; ++j) {
            to[count] = k + std::size_t(j);
            count += (pass >> j) & 1;
        }
    }
#endif
    for (double middle = 0; k + 4 < n; ++k) {
        to[count] = k;
        count += finder_runs(r, n, k, middle);
    }
    return count;
}

}  // namespace

// Whether a binarised box (grown by a quarter of its size) shows a finder
// pattern of the kinds read, in the polarities read: for QR codes (and
// Micro QR) 1 : 1 : 3 : 1 : 1 runs along a row whose middle run's column
// and diagonals show them too around the same point (one diagonal in two
// patterns alike, turned past 20 degrees); for Data Matrix a run along a
// row or column as long as half the box's shorter side (its solid edges).
// QR patterns narrower than `least` pixels are passed by.
bool finder_in(const Mat& bin, const Box& box, const MatrixSettings& settings, int least) {
    const bool qr = (settings.formats & (format_qr() | format_micro_qr())) != 0, dm = settings.dm;
    const double grow = 0.25 * std::max(box.length, box.across);
    const double half_x = 0.5 * (std::fabs(std::cos(box.angle)) * box.length + std::fabs(std::sin(box.angle)) * box.across) + grow;
    const double half_y = 0.5 * (std::fabs(std::sin(box.angle)) * box.length + std::fabs(std::cos(box.angle)) * box.across) + grow;
    const int x0 = std::max(0, int(box.cx - half_x)), x1 = std::min(bin.cols, int(box.cx + half_x) + 1);
    const int y0 = std::max(0, int(box.cy - half_y)), y1 = std::min(bin.rows, int(box.cy + half_y) + 1);
    if (x1 - x0 < 4 || y1 - y0 < 4) return false;
    const int solid = std::max(6, int(0.5 * std::min(box.length, box.across)));
    const std::ptrdiff_t stride = std::ptrdiff_t(bin.step[0]);
    struct Storage {
        ColumnBits columns;
        std::vector<int> runs, starts, cross, cross_starts;
        std::vector<std::size_t> tried, cross_tried;
        std::vector<std::uint16_t> column_runs;
        std::vector<std::array<int, 5>> one_diagonal;
    };
    Storage& kept = kept_per_thread<Storage>();
    std::vector<int>& runs = kept.runs;
    std::vector<int>& starts = kept.starts;
    std::vector<int>& cross = kept.cross;
    std::vector<int>& cross_starts = kept.cross_starts;
    std::vector<std::size_t>& tried = kept.tried;
    std::vector<std::size_t>& cross_tried = kept.cross_tried;
    // The patterns that showed along one diagonal alone: x, y, the row's
    // width, whether dark and the diagonal's width.
    std::vector<std::array<int, 5>>& one_diagonal = kept.one_diagonal;
    one_diagonal.clear();
    // With AVX2 the columns come from the box transposed (the same runs).
    const bool transposed = finder_avx2();
    if (transposed) kept.columns.reset(bin, x0, x1, y0, y1);
    for (int y = y0; y < y1; ++y) {
        std::size_t n = 0;
        bool first_dark;
        if (transposed) {
            first_dark = bit_row_runs(kept.columns.row(y - y0), x1 - x0, runs, starts, n);
        } else {
            first_dark = row_runs(bin.ptr(y) + x0, x1 - x0, runs, starts, n);
        }
        // The runs to try: every one for Data Matrix; for QR codes only
        // those starting five of a finder pattern's shares (most fail),
        // gathered without a branch.
        if (tried.size() < n) tried.resize(n);
        std::size_t count = 0;
        if (dm) {
            for (; count < n; ++count) tried[count] = count;
        } else if (qr) {
            count = finder_places(runs.data(), n, x1 - x0, tried.data());
        }
        for (std::size_t t = 0; t < count; ++t) {
            const std::size_t k = tried[t];
            // Dark runs first; light ones too where light modules on dark
            // are read.
            const bool dark = (k % 2 == 0) == first_dark;
            if (dark ? settings.polarity == 1 : settings.polarity == 2) continue;
            if (dm && runs[k] >= solid) return true;
            // (Without Data Matrix the places tried are patterns; with it,
            // every run, the last ones too, which have no five.)
            double middle = 0;
            if (!dm) {
                middle = runs[k] + runs[k + 1] + 0.5 * runs[k + 2];
            } else if (!qr || !finder_runs(runs.data(), n, k, middle)) {
                continue;
            }
            // The column through the middle run, over the pattern's height
            // and as much again on each side.
            const int x = x0 + starts[k] + int(middle);
            const int reach = int(runs[k] + runs[k + 1] + runs[k + 2] + runs[k + 3] + runs[k + 4]);
            if (reach < least) continue;
            const int c0 = std::max(y0, y - reach), c1 = std::min(y1, y + reach + 1);
            if (c1 - c0 < 5) continue;
            // Then the diagonals through that point: a finder pattern's
            // rings show the same runs along every line through its centre.
            // The narrowest such pattern along a line around the point, as
            // wide as the row's within a factor of two (0: none).
            // The line of n pixels from (from_x, from_y), a row down and dx
            // pixels across a step.
            const auto crossed = [&](int from_x, int from_y, int dx, int n, int centre) {
                std::size_t runs_across = 0;
                bool first;
                if (dx == 0 && transposed) {
                    kept.columns.reach(from_y - y0, from_y - y0 + n);
                    first = kept.columns.runs_down(from_x - x0, from_y - y0, n, cross, cross_starts, runs_across);
                } else {
                    first = runs_of(bin.ptr(from_y) + from_x, n, stride + dx, cross, cross_starts, runs_across);
                }
                int narrowest = 0;
                if (cross_tried.size() < runs_across) cross_tried.resize(runs_across);
                const std::size_t places = finder_places(cross.data(), runs_across, n, cross_tried.data());
                for (std::size_t i = 0; i < places; ++i) {
                    const std::size_t j = cross_tried[i];
                    if (((j % 2 == 0) == first) != dark) continue;
                    const double mid = cross[j] + cross[j + 1] + 0.5 * cross[j + 2];
                    if (std::fabs(cross_starts[j] + mid - centre) > 0.5 * reach) continue;
                    // As wide as the row's pattern, within the turns and
                    // tilts of a symbol (rings are squares).
                    const int wide = cross[j] + cross[j + 1] + cross[j + 2] + cross[j + 3] + cross[j + 4];
                    if (2 * wide >= reach && wide <= 2 * reach && (narrowest == 0 || wide < narrowest)) narrowest = wide;
                }
                return narrowest;
            };
            const int column = crossed(x, c0, 0, c1 - c0, y - c0);
            if (column == 0) continue;
            // Both diagonals; or one, where its pattern spans at most 3/4
            // of the row's (turned past 20 degrees, 1/2 at 45), the
            // column's is the row's within 1/8 (they cross a square at
            // equal angles to its sides) and another such pattern showed so
            // too, apart from this one, of its polarity, its size within a
            // third and its diagonal's share within 1/8 (a QR code's three
            // are alike and turned alike): there the diagonals cross the
            // rings more squarely than the row and the column do, a pixel's
            // diagonal a step, and a thin ring (light bleeding into dark
            // modules) may be a sample or two along one of them.
            const bool square = 8 * std::abs(column - reach) <= column + reach;
            const int back = std::min({reach, x - x0, y - y0}), ahead = std::min({reach, x1 - 1 - x, y1 - 1 - y});
            const int down_right =
                back + ahead >= 5 ? crossed(x - back, y - back, 1, back + ahead + 1, back) : 0;
            if (down_right == 0 && !square) continue;
            const int up = std::min({reach, x1 - 1 - x, y - y0}), down = std::min({reach, x - x0, y1 - 1 - y});
            const int down_left = up + down >= 5 ? crossed(x + up, y - up, -1, up + down + 1, up) : 0;
            if (down_right > 0 && down_left > 0) return true;
            const int wide = std::max(down_right, down_left);
            if (wide == 0 || 4 * wide > 3 * reach || !square) continue;
            for (const auto& p : one_diagonal)
                if (p[3] == int(dark) && 3 * std::max(p[2], reach) <= 4 * std::min(p[2], reach) &&
                    16 * std::abs(p[4] * reach - wide * p[2]) <= p[4] * reach + wide * p[2] &&
                    std::hypot(p[0] - x, p[1] - y) > std::max(p[2], reach))
                    return true;
            one_diagonal.push_back({x, y, reach, int(dark), wide});
        }
    }
    if (dm) {
        // Down the columns: each column's run so far (at most 65535), the
        // rows taken in memory order (a column's pixels lie a row apart).
        std::vector<std::uint16_t>& length = kept.column_runs;
        const int n = x1 - x0;
        length.assign(std::size_t(n), 0);
        const bool dark_read = settings.polarity != 1, light_read = settings.polarity != 2;
        // (Through a plain pointer: a value stored may alias anything
        // referred to.)
        std::uint16_t* const len = length.data();
        for (int y = y0; y < y1; ++y) {
            const uchar* const p = bin.ptr(y) + x0;
            const uchar* const above = y > y0 ? bin.ptr(y - 1) + x0 : p;
            int longest = 0, i = 0;
#if defined(__SSE2__)
            // Eight columns at a time: a run goes on where a pixel is as
            // the one above it, else starts again at one.
            const __m128i zero = _mm_setzero_si128(), one = _mm_set1_epi16(1);
            const __m128i dark_mask = dark_read ? _mm_set1_epi8(-1) : zero;
            const __m128i light_mask = light_read ? _mm_set1_epi8(-1) : zero;
            // (The unsigned maximum of 16-bit lanes: offset into the signed
            // range, 0 as its least.)
            const __m128i bias = _mm_set1_epi16(short(0x8000));
            __m128i most = bias;
            for (; i + 8 <= n; i += 8) {
                const __m128i v = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + i)), zero);
                const __m128i u = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(above + i)), zero);
                const __m128i same = _mm_cmpeq_epi16(v, u);
                const __m128i old = _mm_loadu_si128(reinterpret_cast<const __m128i*>(len + i));
                const __m128i l = _mm_or_si128(_mm_adds_epu16(_mm_and_si128(old, same), _mm_and_si128(same, one)),
                                               _mm_andnot_si128(same, one));
                _mm_storeu_si128(reinterpret_cast<__m128i*>(len + i), l);
                const __m128i dark = _mm_cmpeq_epi16(v, zero);
                const __m128i read = _mm_or_si128(_mm_and_si128(dark, dark_mask), _mm_andnot_si128(dark, light_mask));
                most = _mm_max_epi16(most, _mm_xor_si128(_mm_and_si128(l, read), bias));
            }
            alignas(16) std::uint16_t lanes[8];
            _mm_store_si128(reinterpret_cast<__m128i*>(lanes), _mm_xor_si128(most, bias));
            for (int k = 0; k < 8; ++k) longest = std::max(longest, int(lanes[k]));
#endif
            for (; i < n; ++i) {
                const int l = p[i] == above[i] ? std::min(65535, len[i] + 1) : 1;
                len[i] = std::uint16_t(l);
                const bool read = p[i] == 0 ? dark_read : light_read;
                longest = std::max(longest, read ? l : 0);
            }
            if (longest >= solid) return true;
        }
    }
    return false;
}

void set_finder_avx2(bool on) { finder_avx2() = on && has_avx2(); }

namespace {

// The search of the image inverted, at its own size, made with the plain
// one: the library inverts the black and white it read for it (no inverted
// copy of ours, no second one of its own). For QR codes alone, whose search
// tries no harder below 518 rows (the inverted search does not try
// harder).
struct FirstInverted {
    bool wanted = false;  // read along with the plain search
    bool read = false;    // done: `symbols` are its results
    std::vector<Symbol> symbols;
};

// A search's first layer from which it tries harder: none.
constexpr int kQuick = std::numeric_limits<int>::max();

// Whether the pyramid below goes on beneath a layer of this size.
bool shrinks(const Mat& layer) { return std::max(layer.cols, layer.rows) > 500 && std::min(layer.cols, layer.rows) >= 3; }

// The library's whole-image search: the image (binarised by us as `bin`,
// or by the library when `bin` is empty) and its copies at a third, a ninth,
// ... of its size while their longer side exceeds 500 pixels (the library's
// own pyramid; `third` the first of them where the binarisation made it); a
// code found on several counts once, at the finest. Layers from
// `harder_from` on are searched trying harder (as `options` says), those
// before it not. `first`: the inverted image's first layer read with this
// one's (wanted), or its results in place of reading it (read).
//
// Under a time limit the layers are read from the smallest up, each only
// where the time left covers nine times what the one a third its size took
// (its pixels, of the same scene): the library's search cannot be stopped
// once begun. Without one they are read from the image down; the codes
// counted are the same either way.
std::vector<Symbol> search_pyramid(const Mat& gray, const Mat& bin, const Mat& third, ReadOptions options,
                                   const Deadline& deadline, int harder_from = 0, FirstInverted* first = nullptr) {
    options.try_downscale = false;
    struct Layer {
        Mat image, bin;
        std::vector<Symbol> read;
    };
    // The layers, binarised as they are made (each copy's own next copy
    // with it).
    std::vector<Layer> layers(1);
    layers[0].image = gray;
    layers[0].bin = bin;
    for (Mat next = third; shrinks(layers.back().image);) {
        if (next.empty()) shrink3(layers.back().image, next);
        Layer copy;
        copy.image = next;
        next = Mat();
        if (!binarize_blocks(copy.image, copy.bin, shrinks(copy.image) ? &next : nullptr, &deadline)) {
            if (deadline.passed()) break;
            next = Mat();
        }
        layers.push_back(std::move(copy));
    }
    const auto read_layer = [&](int level) {
        Layer& layer = layers[std::size_t(level)];
        ReadOptions o = options;
        o.try_harder = options.try_harder && level >= harder_from;
        // Without our binarisation (a layer too small, or without contrast
        // in any block) the library's local average falls back on its global
        // histogram: that one directly.
        o.binarizer = layer.bin.empty() ? Binarizer::kGlobalHistogram : Binarizer::kBoolCast;
        if (level == 0 && first && first->read) {
            layer.read = first->symbols;
        } else if (level == 0 && first && first->wanted && !layer.bin.empty()) {
            o.try_invert = true;
            for (Symbol& s : read_symbols(layer.bin, o)) {
                if (!s.inverted) {
                    layer.read.push_back(std::move(s));
                } else {
                    s.inverted = false;  // as read from an inverted copy
                    first->symbols.push_back(std::move(s));
                }
            }
            first->read = true;
        } else {
            layer.read = read_symbols(layer.bin.empty() ? layer.image : layer.bin, o);
        }
    };
    const int count = int(layers.size());
    if (deadline.active()) {
        double took = 0;
        for (int level = count - 1; level >= 0; --level) {
            if (deadline.passed() || (level < count - 1 && deadline.left_ms() < 9 * took)) break;
            const auto start = std::chrono::steady_clock::now();
            read_layer(level);
            took = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        }
    } else {
        for (int level = 0; level < count; ++level) read_layer(level);
    }
    std::vector<Symbol> found;
    for (Layer& layer : layers) {
        const double f = double(gray.cols / layer.image.cols);
        for (Symbol& s : layer.read) {
            for (double& q : s.quad) q *= f;
            const double cx = 0.25 * (s.quad[0] + s.quad[2] + s.quad[4] + s.quad[6]);
            const double cy = 0.25 * (s.quad[1] + s.quad[3] + s.quad[5] + s.quad[7]);
            if (std::any_of(found.begin(), found.end(), [&](const Symbol& o2) {
                    return o2.format == s.format && o2.bytes == s.bytes && inside_quad(o2.quad, cx, cy);
                }))
                continue;
            found.push_back(std::move(s));
        }
    }
    return found;
}

// `inverted`: `bin` and `third` are those of the image inverted, `gray` is
// not (the search reads them alone; the pixels a symbol found is measured
// on are inverted then).
std::vector<MatrixRead> whole_image_reads(const Mat& gray, const Mat& bin, const Mat& third,
                                          const MatrixSettings& settings, const Deadline& deadline,
                                          int harder_from = 0, bool inverted = false,
                                          FirstInverted* first = nullptr) {
    std::vector<MatrixRead> out;
    ReadOptions options;
    options.formats = settings.formats;
    options.try_harder = true;
    options.try_rotate = true;  // the Data Matrix detector's second look
    // Light modules on dark only when asked for alone: our candidates read
    // the other codes in either polarity.
    options.try_invert = settings.polarity == 1;
    options.max_symbols = 255;
    const bool range_set = settings.module_min > 0 && settings.module_max >= settings.module_min;
    thread_local Mat kept_inverted;
    const Mat* pixels = &gray;
    for (const Symbol& sym : search_pyramid(gray, bin, third, options, deadline, harder_from, first)) {
        if (inverted && pixels == &gray) {
            invert_into(gray, kept_inverted);
            pixels = &kept_inverted;
        }
        if (settings.polarity == 1 && !sym.inverted) continue;
        if ((settings.mirror == 0 && sym.mirrored) || (settings.mirror == 1 && !sym.mirrored)) continue;
        if (micro_m1(sym) && !m1_reads_again(*pixels, sym.quad, sym.text)) continue;
        MatrixRead r;
        for (int k = 0; k < 8; ++k) r.corners[k] = sym.quad[k];
        r.module = module_of_symbol(*pixels, sym);
        if (range_set && r.module > 0 &&
            (r.module < settings.module_min - 0.5 || r.module > settings.module_max + 0.5))
            continue;
        r.ok = true;
        r.text = sym.text;
        r.bytes = sym.bytes;
        r.inverted = sym.inverted;
        r.mirrored = sym.mirrored;
        r.error.clear();
        out.push_back(std::move(r));
    }
    return out;
}

// An image without the pyramid's copies (500 pixels a side or less), for
// Data Matrix: a copy of it inverted at a third of its size, searched trying
// harder (a ninth of the cost at its own size), its codes found added to
// `found` in the image's coordinates. There the library's fallback detector
// finds a light-on-dark symbol of a small frame that the quick look at the
// image's own size misses.
void inverted_third_reads(const Mat& gray, const MatrixSettings& dark_on_light, const Deadline& deadline,
                          std::vector<MatrixRead>& found) {
    if (std::min(gray.cols, gray.rows) < 120 || deadline.passed()) return;
    thread_local Mat third, inv_third, third_bin;
    shrink3(gray, third);
    invert_into(third, inv_third);
    Mat bin;
    if (binarize_blocks(inv_third, third_bin, nullptr, &deadline)) {
        bin = third_bin;
    } else if (deadline.passed()) {
        return;
    }
    // The module range is checked on the widths in the image's pixels.
    MatrixSettings any_width = dark_on_light;
    any_width.module_min = any_width.module_max = -1;
    const int lo = dark_on_light.module_min, hi = dark_on_light.module_max;
    const double fx = double(gray.cols) / inv_third.cols, fy = double(gray.rows) / inv_third.rows;
    for (MatrixRead& r : whole_image_reads(inv_third, bin, Mat(), any_width, deadline, 0)) {
        for (int k = 0; k < 4; ++k) {
            r.corners[2 * k] = (r.corners[2 * k] + 0.5) * fx - 0.5;
            r.corners[2 * k + 1] = (r.corners[2 * k + 1] + 0.5) * fy - 0.5;
        }
        r.module *= 0.5 * (fx + fy);
        if (lo > 0 && hi >= lo && r.module > 0 && (r.module < lo - 0.5 || r.module > hi + 0.5)) continue;
        r.inverted = true;
        found.push_back(std::move(r));
    }
}

}  // namespace

std::vector<MatrixRead> read_matrix_image(const Mat& gray, const MatrixSettings& settings, const Deadline& deadline,
                                          const Mat& mask) {
    std::vector<MatrixRead> found;
    if (deadline.passed()) return found;
    // One binarisation for the library's search and ours, into storage
    // kept per thread between calls (a large image's pages then need no
    // fresh mapping each time).
    // The pyramid's first copy comes with it.
    thread_local Mat kept, kept_third;
    Mat bin, third;
    if (binarize_blocks(gray, kept, shrinks(gray) ? &kept_third : nullptr, &deadline)) {
        bin = kept;
        if (shrinks(gray)) third = kept_third;
    } else if (deadline.passed()) {
        return found;
    } else if (shrinks(gray)) {
        // Without our binarisation the pyramid's first copy is made here
        // once: the inverted search below inverts it (the rounded mean of
        // nine pixels inverts exactly) rather than shrinking the inverted
        // image again.
        shrink3(gray, kept_third);
        third = kept_third;
    }
    // Our candidates first, while the binarised image is at hand.
    std::vector<Candidate> cands;
    if (!bin.empty()) {
        cands = locate_matrix(bin, mask);
    } else if (std::max(gray.cols, gray.rows) < kSmallImage) {
        // An image too small to search (below the binarisation's 40 pixels
        // a side): itself the one candidate.
        Candidate whole;
        whole.box.cx = 0.5 * (gray.cols - 1);
        whole.box.cy = 0.5 * (gray.rows - 1);
        whole.box.length = gray.cols;
        whole.box.across = gray.rows;
        cands.push_back(whole);
    }
    // Where the image inverted would be searched as below, its first layer
    // is read with the plain search's.
    const bool either = settings.polarity != 1 && settings.polarity != 2;
    FirstInverted first;
    first.wanted = either && !bin.empty() && (!third.empty() || !shrinks(gray)) && !settings.dm &&
                   !(settings.formats & ~(format_qr() | format_micro_qr())) && bin.rows < 518;
    found = whole_image_reads(gray, bin, third, settings, deadline, 0, false, &first);
    // Nothing read, either polarity allowed: the library's search once more
    // over the image inverted, for codes of light modules on dark that our
    // candidates below miss (a symbol filling its image, one cut out at its
    // edge, one of modules too large for our candidates' blocks): quick at
    // the image's own size (the library's own inversion would repeat the
    // search trying harder there, at several times the cost on a textured
    // image), trying harder over the pyramid's copies for Data Matrix (at a
    // ninth of the cost each: there the library's fallback detector finds a
    // large symbol its first one misses), or over a third-size copy where
    // the image has none (a symbol in a small frame).
    if (found.empty() && either && !deadline.passed()) {
        if (bin.empty() && std::min(gray.cols, gray.rows) < 40) {
            // An image too small for our binarisation (40 pixels a side):
            // the library's global histogram in black and white, inverted as
            // the library inverts it (the histogram's black and white of the
            // inverted image differ: its black point is not symmetric). Its
            // light-on-dark search does that, the image being small.
            MatrixSettings light_on_dark = settings;
            light_on_dark.polarity = 1;
            for (MatrixRead& r : whole_image_reads(gray, bin, third, light_on_dark, deadline, kQuick)) found.push_back(std::move(r));
        } else {
            // With our binarisation (and its first third-size copy where the
            // pyramid goes on) the search reads those alone: the image's
            // pixels are inverted only to measure a symbol found.
            thread_local Mat inv_gray, inv_bin, inv_third;
            const bool alone = !bin.empty() && (!third.empty() || !shrinks(gray));
            if (!alone) invert_into(gray, inv_gray);
            Mat ib, it;
            // (Its first layer read already: not inverted again.)
            if (!bin.empty() && !first.read) {
                invert_into(bin, inv_bin);
                ib = inv_bin;
            }
            if (!third.empty()) {
                invert_into(third, inv_third);
                it = inv_third;
            }
            MatrixSettings dark_on_light = settings;
            dark_on_light.polarity = 2;
            for (MatrixRead& r :
                 whole_image_reads(alone ? gray : inv_gray, ib, it, dark_on_light, deadline, settings.dm ? 1 : kQuick, alone,
                                   first.read ? &first : nullptr)) {
                r.inverted = true;
                found.push_back(std::move(r));
            }
            if (found.empty() && settings.dm && !shrinks(gray)) inverted_third_reads(gray, dark_on_light, deadline, found);
        }
    }
    for (const Candidate& c : cands) {
        if (deadline.passed()) break;
        // A candidate on codes already read is those codes: its centre on
        // one, or half its box on them (symbols side by side, boxed as one).
        if (std::any_of(found.begin(), found.end(), [&](const MatrixRead& f) {
                return inside_quad(f.corners, c.box.cx, c.box.cy);
            }) ||
            on_codes_read(c.box, found))
            continue;
        // A candidate whose crop could not be enlarged (640 pixels a side
        // with its margins) is read at the image's own scale: the library's
        // search above has read it there. Only a QR candidate filling the
        // image (80 % of it each way) is read, its crop's margin the quiet
        // zone the image lacks (such reads find turned QR codes that search
        // misses), where a finder pattern as wide as a symbol filling the
        // box has shows (7 of at most 177 modules across: text shows
        // smaller ones).
        const bool native = !bin.empty() && 1.5 * std::max(c.box.length, c.box.across) + 8 >= 640;
        const bool fills = c.box.length >= 0.8 * gray.cols && c.box.across >= 0.8 * gray.rows;
        if (native && (settings.dm || !fills)) continue;
        const int least = native ? int(7.0 / 177 * std::min(c.box.length, c.box.across)) : 0;
        // Nothing of a finder pattern in the candidate: not a code of the kind.
        if (!bin.empty() && !finder_in(bin, c.box, settings, least)) continue;
        MatrixRead r = read_matrix_box(gray, c.box, settings, deadline);
        if (!r.ok) continue;
        const double cx = centre(r.corners, 0), cy = centre(r.corners, 1);
        bool seen = false;
        for (const MatrixRead& f : found) {
            if (f.text == r.text && (inside_quad(f.corners, cx, cy) ||
                                     std::hypot(centre(f.corners, 0) - cx, centre(f.corners, 1) - cy) <
                                         0.5 * std::max(c.box.length, c.box.across))) {
                seen = true;
                break;
            }
        }
        if (!seen) found.push_back(std::move(r));
    }
    return found;
}

}  // namespace codes
}  // namespace zenv
