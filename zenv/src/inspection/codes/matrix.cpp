// The 2-D pipeline: a box is cut out turned so that its sides run along the
// axes (Data Matrix also at 45 degrees), with a quarter of its size as margin
// for the quiet zone, rescaled (resize) so that its modules are 3 to 8 pixels
// wide, inverted for light modules and mirrored as the settings ask, and read
// by the symbology library. Variants in order: turn, polarity, mirror, then
// (whole preprocessing) the other binarisers on a contrast-stretched crop.

#include <algorithm>
#include <cmath>

#include "inspection/codes/engine.h"
#include "zenv/imgproc/warp.h"

namespace zenv {
namespace codes {

namespace {

// The module width of a crop: the smaller first-quartile run length of its
// middle row and its middle column (0 when neither has runs).
double module_of(const Mat& image) {
    const double r = module_width_of_row(image, image.rows / 2, 0, image.cols);
    Mat column(image.cols > 0 ? 1 : 0, image.rows, ZN_8UC1);
    for (int y = 0; y < image.rows; ++y) column.ptr(0)[y] = image.ptr(y)[image.cols / 2];
    const double c = image.rows > 0 ? module_width_of_row(column, 0, 0, image.rows) : 0;
    if (r > 0 && c > 0) return std::min(r, c);
    return r > 0 ? r : c;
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

}  // namespace

namespace {

// The first symbol the library reads in an image; its local-average
// binarisation done by us.
Symbol read_one(const Mat& image, ReadOptions options) {
    Mat bin;
    if (options.binarizer == Binarizer::kLocalAverage && binarize_blocks(image, bin)) {
        options.binarizer = Binarizer::kBoolCast;
        return read_symbol(bin, options);
    }
    return read_symbol(image, options);
}

// A crop of a box for the 2-D reads: turned by `turn` eighths, inverted or
// not, rescaled so that its modules are 3 to 8 pixels wide; rx, ry are crop
// pixels per pixel of the rescaled image.
struct MatrixCrop {
    Crop crop;
    Mat scaled;
    double rx = 1, ry = 1, scale = 1;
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
    if (settings.scale <= 0) {
        const bool range_set = settings.module_min > 0 && settings.module_max >= settings.module_min;
        const double module = range_set ? 0.5 * (settings.module_min + settings.module_max) : module_of(c.crop.image);
        double s = 1;
        if (module > 0 && module < 3) s = std::min(4.0, 3.0 / module);
        if (module > 8) s = std::max(0.25, 5.0 / module);
        Mat resized;
        if (s != 1 && resize(c.crop.image, resized,
                             Size(std::max(8, int(std::lround(c.crop.image.cols * s))),
                                  std::max(8, int(std::lround(c.crop.image.rows * s)))),
                             0, 0, s < 1 ? kInterArea : kInterLinear)) {
            c.scaled = resized;
            c.rx = double(c.crop.image.cols) / c.scaled.cols;
            c.ry = double(c.crop.image.rows) / c.scaled.rows;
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
    if (light - dark < 12) {
        out.error = "the region has no contrast";
        return out;
    }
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
    const auto attempt = [&](int turn, int invert, bool mirrored, Binarizer binarizer) {
        const MatrixCrop& c = crop_of(turn, invert == 1);
        if (!c.ok) return false;
        Mat view = c.scaled;
        if (mirrored) {
            view = Mat(c.scaled.rows, c.scaled.cols, ZN_8UC1);
            for (int y = 0; y < view.rows; ++y) {
                const uchar* src = c.scaled.ptr(y);
                uchar* d = view.ptr(y);
                for (int x = 0; x < view.cols; ++x) d[x] = src[view.cols - 1 - x];
            }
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
        const double module = module_of_symbol(view, sym) * c.rx / c.scale;
        if (range_set && module > 0 && (module < settings.module_min - 0.5 || module > settings.module_max + 0.5)) {
            out_of_range = detected = true;
            return false;
        }
        const bool inverted = (invert == 1) != sym.inverted;
        if ((settings.polarity == 2 && inverted) || (settings.polarity == 1 && !inverted)) return false;
        out.ok = true;
        out.text = sym.text;
        out.bytes = sym.bytes;
        for (int k = 0; k < 4; ++k) {
            double x = sym.quad[2 * k];
            if (mirrored) x = view.cols - 1 - x;
            const double u = (x + 0.5) * c.rx - 0.5, v = (sym.quad[2 * k + 1] + 0.5) * c.ry - 0.5;
            c.crop.to_image(u, v, out.corners[2 * k], out.corners[2 * k + 1]);
        }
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
    if (late() || attempt(first_turn, first_invert, first_mirror, Binarizer::kLocalAverage)) return out;
    // The library reads mirrored QR codes by itself, not Data Matrix.
    const bool mirror_too = settings.dm && settings.mirror < 0;
    if (mirror_too && (late() || attempt(first_turn, first_invert, true, Binarizer::kLocalAverage))) return out;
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

// The codes the symbology library's own search finds, as the settings allow
// them: the polarity, the mirroring and the module width range.
// The symbology library's reads of a gray image binarised by us (the
// library's own binariser when it is too small), as read_symbols.
// The library's whole-image search: the image (binarised by us as `bin`,
// or by the library when `bin` is empty) and its copies at a third, a ninth,
// ... of its size while their longer side exceeds 500 pixels (the library's
// own pyramid); a code found on several counts once, at the finest.
std::vector<Symbol> search_pyramid(const Mat& gray, const Mat& bin, ReadOptions options) {
    options.try_downscale = false;
    std::vector<Symbol> found;
    Mat layer = gray, layer_bin = bin;
    for (int level = 0;; ++level) {
        const double f = double(gray.cols / layer.cols);
        ReadOptions o = options;
        o.binarizer = layer_bin.empty() ? Binarizer::kLocalAverage : Binarizer::kBoolCast;
        for (Symbol& s : read_symbols(layer_bin.empty() ? layer : layer_bin, o)) {
            for (double& q : s.quad) q *= f;
            const double cx = 0.25 * (s.quad[0] + s.quad[2] + s.quad[4] + s.quad[6]);
            const double cy = 0.25 * (s.quad[1] + s.quad[3] + s.quad[5] + s.quad[7]);
            if (std::any_of(found.begin(), found.end(), [&](const Symbol& o2) {
                    return o2.format == s.format && o2.bytes == s.bytes && inside_quad(o2.quad, cx, cy);
                }))
                continue;
            found.push_back(std::move(s));
        }
        if (std::max(layer.cols, layer.rows) <= 500 || std::min(layer.cols, layer.rows) < 3) break;
        Mat smaller;
        shrink3(layer, smaller);
        layer = smaller;
        layer_bin = Mat();
        binarize_blocks(layer, layer_bin);
    }
    return found;
}

std::vector<MatrixRead> whole_image_reads(const Mat& gray, const Mat& bin, const MatrixSettings& settings) {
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
    for (const Symbol& sym : search_pyramid(gray, bin, options)) {
        if (settings.polarity == 1 && !sym.inverted) continue;
        if ((settings.mirror == 0 && sym.mirrored) || (settings.mirror == 1 && !sym.mirrored)) continue;
        MatrixRead r;
        for (int k = 0; k < 8; ++k) r.corners[k] = sym.quad[k];
        r.module = module_of_symbol(gray, sym);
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

}  // namespace

std::vector<MatrixRead> read_matrix_image(const Mat& gray, const MatrixSettings& settings, const Deadline& deadline,
                                          const Mat& mask) {
    std::vector<MatrixRead> found;
    if (deadline.passed()) return found;
    // One binarisation for the library's search and ours.
    Mat bin;
    binarize_blocks(gray, bin);
    found = whole_image_reads(gray, bin, settings);
    std::vector<Candidate> cands;
    if (!bin.empty()) cands = locate_matrix(bin, mask);
    for (const Candidate& c : cands) {
        if (deadline.passed()) break;
        // A candidate on a code already read is that code.
        if (std::any_of(found.begin(), found.end(), [&](const MatrixRead& f) {
                return inside_quad(f.corners, c.box.cx, c.box.cy);
            }))
            continue;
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
