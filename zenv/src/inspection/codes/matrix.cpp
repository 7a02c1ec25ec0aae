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

MatrixRead read_matrix_box(const Mat& gray, const Box& box, const MatrixSettings& settings, const Deadline& deadline) {
    MatrixRead out;
    out.error = "no code was decoded";
    int dark = 0, light = 255;
    levels(gray, box, dark, light);
    if (light - dark < 12) {
        out.error = "the region has no contrast";
        return out;
    }
    std::vector<int> turns;
    if (settings.turn >= 0) {
        turns.push_back(settings.turn);
    } else {
        turns.push_back(0);
        if (settings.dm) turns.push_back(1);
    }
    std::vector<bool> polarities;
    if (settings.polarity == 2) {
        polarities = {false};
    } else if (settings.polarity == 1) {
        polarities = {true};
    } else {
        polarities = {false, true};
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
    ReadOptions options;
    options.formats = settings.formats;
    options.try_harder = true;
    const bool range_set = settings.module_min > 0 && settings.module_max >= settings.module_min;
    bool out_of_range = false;

    for (int turn : turns) {
        for (bool inverted : polarities) {
            // One crop per turn and polarity; mirrors and binarisers reuse it.
            CropLayout layout;
            layout.turn = turn * M_PI / 4;
            const double extent = std::max(box.length, box.across);
            layout.margin = layout.margin_across = 4 + 0.25 * extent;
            layout.pad = uchar(inverted ? dark : light);
            layout.scale = settings.scale > 0 ? settings.scale : 1;
            Crop crop;
            if (deadline.passed()) {
                out.error = "the time limit was reached";
                return out;
            }
            if (!sample_crop(gray, box, layout, crop)) continue;
            if (inverted) invert(crop.image);
            // The crop rescaled so that its modules are 3 to 8 pixels wide;
            // rx, ry: crop pixels per pixel of the rescaled one.
            Mat scaled = crop.image;
            double rx = 1, ry = 1;
            if (settings.scale <= 0) {
                const double module =
                    range_set ? 0.5 * (settings.module_min + settings.module_max) : module_of(crop.image);
                double s = 1;
                if (module > 0 && module < 3) s = std::min(4.0, 3.0 / module);
                if (module > 8) s = std::max(0.25, 5.0 / module);
                Mat resized;
                if (s != 1 && resize(crop.image, resized,
                                     Size(std::max(8, int(std::lround(crop.image.cols * s))),
                                          std::max(8, int(std::lround(crop.image.rows * s)))),
                                     0, 0, s < 1 ? kInterArea : kInterLinear)) {
                    scaled = resized;
                    rx = double(crop.image.cols) / scaled.cols;
                    ry = double(crop.image.rows) / scaled.rows;
                }
            }
            for (bool mirrored : mirrors) {
                Mat view = scaled;
                if (mirrored) {
                    view = Mat(scaled.rows, scaled.cols, ZN_8UC1);
                    for (int y = 0; y < view.rows; ++y) {
                        const uchar* s = scaled.ptr(y);
                        uchar* d = view.ptr(y);
                        for (int x = 0; x < view.cols; ++x) d[x] = s[view.cols - 1 - x];
                    }
                }
                for (std::size_t b = 0; b < binarizers.size(); ++b) {
                    if (deadline.passed()) {
                        out.error = "the time limit was reached";
                        return out;
                    }
                    Mat input = view;
                    if (b > 0) {
                        input = view.clone();
                        stretch(input, inverted ? 255 - light : dark, inverted ? 255 - dark : light);
                    }
                    options.binarizer = binarizers[b];
                    const Symbol sym = read_symbol(input, options);
                    if (!sym.found) continue;
                    // Module width in image pixels, checked against the range.
                    const double module = module_of_symbol(input, sym) * rx / layout.scale;
                    if (range_set && module > 0 &&
                        (module < settings.module_min - 0.5 || module > settings.module_max + 0.5)) {
                        out_of_range = true;
                        continue;
                    }
                    out.ok = true;
                    out.text = sym.text;
                    out.bytes = sym.bytes;
                    for (int k = 0; k < 4; ++k) {
                        double x = sym.quad[2 * k];
                        if (mirrored) x = view.cols - 1 - x;
                        const double u = (x + 0.5) * rx - 0.5, v = (sym.quad[2 * k + 1] + 0.5) * ry - 0.5;
                        crop.to_image(u, v, out.corners[2 * k], out.corners[2 * k + 1]);
                    }
                    out.inverted = inverted;
                    out.mirrored = mirrored;
                    out.turn = turn;
                    out.scale = layout.scale / rx;
                    out.whole = b > 0;
                    out.module = module;
                    out.error.clear();
                    return out;
                }
            }
        }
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
std::vector<MatrixRead> whole_image_reads(const Mat& gray, const MatrixSettings& settings) {
    std::vector<MatrixRead> out;
    ReadOptions options;
    options.formats = settings.formats;
    options.try_harder = true;
    options.try_downscale = true;
    options.try_invert = settings.polarity != 2;
    options.max_symbols = 255;
    const bool range_set = settings.module_min > 0 && settings.module_max >= settings.module_min;
    for (const Symbol& sym : read_symbols(gray, options)) {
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
    found = whole_image_reads(gray, settings);
    for (const Candidate& c : locate(gray, Pattern::kMatrix, mask)) {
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
