// Gray conversion, crops of rotated boxes and the measures taken on them.

#include <algorithm>
#include <cmath>
#include <cstring>

#include "imgproc/sampling/sampling.h"
#include "inspection/codes/engine.h"
#include "zenv/imgproc/color.h"

namespace zenv {
namespace codes {

bool gray_of(const Mat& image, Mat& gray) {
    if (image.empty() || image.dims != 2 || image.depth() != ZN_8U) return false;
    switch (image.channels()) {
    case 1: gray = image; return true;
    case 3: cvt_color(image, gray, kColorBGR2Gray); return true;
    case 4: cvt_color(image, gray, kColorBGRA2Gray); return true;
    default: return false;
    }
}

namespace {

// The box's corners projected onto the frame turned by `angle`.
void frame_extent(const Box& box, double angle, double& umin, double& umax, double& vmin, double& vmax) {
    const double c = std::cos(angle), s = std::sin(angle);
    const double bc = std::cos(box.angle), bs = std::sin(box.angle);
    umin = vmin = HUGE_VAL;
    umax = vmax = -HUGE_VAL;
    for (int k = 0; k < 4; ++k) {
        const double a = (k == 0 || k == 3 ? -0.5 : 0.5) * box.length;
        const double b = (k < 2 ? -0.5 : 0.5) * box.across;
        const double dx = a * bc - b * bs, dy = a * bs + b * bc;
        const double u = dx * c + dy * s, v = -dx * s + dy * c;
        umin = std::min(umin, u);
        umax = std::max(umax, u);
        vmin = std::min(vmin, v);
        vmax = std::max(vmax, v);
    }
}

}  // namespace

bool sample_crop(const Mat& gray, const Box& box, const CropLayout& layout, Crop& crop) {
    const double angle = box.angle + layout.turn;
    double umin, umax, vmin, vmax;
    frame_extent(box, angle, umin, umax, vmin, vmax);
    const double vmid = 0.5 * (vmin + vmax), vhalf = 0.5 * (vmax - vmin);
    crop.length = umax - umin;
    crop.across = vmax - vmin;
    umin -= layout.margin;
    umax += layout.margin;
    vmin -= layout.margin_across;
    vmax += layout.margin_across;
    const double wd = std::ceil((umax - umin) * layout.scale);
    const double hd = layout.rows > 0 ? layout.rows : std::ceil((vmax - vmin) * layout.scale);
    if (!(wd >= 1 && hd >= 1) || wd * hd > double(1 << 22)) return false;
    const int w = int(wd), h = int(hd);

    // Frame coordinates of crop pixel (u, v): a = a0 + da u, b = b0 + db v.
    double a0 = umin + 0.5 / layout.scale, da = 1 / layout.scale;
    if (layout.mirror) {
        a0 = umax - 0.5 / layout.scale;
        da = -da;
    }
    double b0 = vmin + 0.5 / layout.scale, db = 1 / layout.scale;
    if (layout.rows > 0) {
        const double span = vhalf * std::min(1.0, std::max(0.0, layout.span));
        db = layout.rows > 1 ? 2 * span / (layout.rows - 1) : 0;
        b0 = vmid - (layout.rows > 1 ? span : 0);
    }
    const double c = std::cos(angle), s = std::sin(angle);
    crop.m[0] = c * da;
    crop.m[1] = -s * db;
    crop.m[2] = box.cx + c * a0 - s * b0;
    crop.m[3] = s * da;
    crop.m[4] = c * db;
    crop.m[5] = box.cy + s * a0 + c * b0;
    return detail::sample_affine(gray, crop.image, w, h, crop.m, kInterLinear, kBorderConstant,
                                 Scalar(layout.pad, layout.pad, layout.pad, layout.pad));
}

void levels(const Mat& gray, const Box& box, int& dark, int& light) {
    double umin, umax, vmin, vmax;
    frame_extent(box, 0, umin, umax, vmin, vmax);
    const int x0 = std::max(0, int(std::floor(box.cx + umin))), x1 = std::min(gray.cols, int(std::ceil(box.cx + umax)) + 1);
    const int y0 = std::max(0, int(std::floor(box.cy + vmin))), y1 = std::min(gray.rows, int(std::ceil(box.cy + vmax)) + 1);
    dark = 0;
    light = 255;
    if (x0 >= x1 || y0 >= y1) return;
    // Every pixel of small boxes, every second row and column of large ones.
    const int step = (std::int64_t(x1 - x0) * (y1 - y0) > 40000) ? 2 : 1;
    std::int64_t hist[256] = {0};
    std::int64_t n = 0;
    for (int y = y0; y < y1; y += step) {
        const uchar* row = gray.ptr(y);
        for (int x = x0; x < x1; x += step) ++hist[row[x]];
    }
    for (int v = 0; v < 256; ++v) n += hist[v];
    const std::int64_t lo = n / 20, hi = n - n / 20;
    std::int64_t acc = 0;
    dark = -1;
    for (int v = 0; v < 256; ++v) {
        acc += hist[v];
        if (dark < 0 && acc > lo) dark = v;
        if (acc >= hi) {
            light = v;
            break;
        }
    }
    if (dark < 0) dark = 0;
}

void invert(Mat& image) {
    for (int y = 0; y < image.rows; ++y) {
        uchar* row = image.ptr(y);
        for (int x = 0; x < image.cols; ++x) row[x] = uchar(255 - row[x]);
    }
}

void stretch(Mat& image, int lo, int hi) {
    if (hi <= lo) return;
    uchar lut[256];
    for (int v = 0; v < 256; ++v) {
        const int t = (v - lo) * 255 / (hi - lo);
        lut[v] = uchar(t < 0 ? 0 : t > 255 ? 255 : t);
    }
    for (int y = 0; y < image.rows; ++y) {
        uchar* row = image.ptr(y);
        for (int x = 0; x < image.cols; ++x) row[x] = lut[row[x]];
    }
}

void sharpen_rows(Mat& image, int half) {
    const int n = 2 * half + 1;
    std::vector<int> row;
    for (int y = 0; y < image.rows; ++y) {
        uchar* p = image.ptr(y);
        const int w = image.cols;
        row.assign(p, p + w);
        int sum = 0;
        for (int k = -half; k <= half; ++k) sum += row[std::size_t(std::min(w - 1, std::max(0, k)))];
        for (int x = 0; x < w; ++x) {
            const int v = 2 * row[std::size_t(x)] - (sum + n / 2) / n;
            p[x] = uchar(v < 0 ? 0 : v > 255 ? 255 : v);
            sum += row[std::size_t(std::min(w - 1, x + half + 1))] - row[std::size_t(std::max(0, x - half))];
        }
    }
}

double module_width_of_row(const Mat& image, int row, int x0, int x1) {
    if (row < 0 || row >= image.rows) return 0;
    x0 = std::max(0, x0);
    x1 = std::min(image.cols, x1);
    if (x1 - x0 < 4) return 0;
    const uchar* p = image.ptr(row);
    int lo = 255, hi = 0;
    for (int x = x0; x < x1; ++x) {
        lo = std::min(lo, int(p[x]));
        hi = std::max(hi, int(p[x]));
    }
    if (hi - lo < 16) return 0;
    const int t = (lo + hi) / 2;
    std::vector<int> runs;
    bool dark = p[x0] <= t;
    int start = x0;
    for (int x = x0 + 1; x < x1; ++x) {
        const bool d = p[x] <= t;
        if (d != dark) {
            if (start > x0) runs.push_back(x - start);  // the first run may be cut
            start = x;
            dark = d;
        }
    }
    if (runs.size() < 4) return 0;
    std::nth_element(runs.begin(), runs.begin() + runs.size() / 4, runs.end());
    return runs[runs.size() / 4];
}

Deadline::Deadline(long limit_ms) : active_(limit_ms > 0) {
    if (active_) end_ = std::chrono::steady_clock::now() + std::chrono::milliseconds(limit_ms);
}

bool Deadline::passed() const { return active_ && std::chrono::steady_clock::now() >= end_; }

}  // namespace codes
}  // namespace zenv
