// Crops of boxes along the image's axes at its own scale, each crop pixel on
// an image pixel, are the image's rows copied: the same bits as the sampler
// gives them, for boxes inside the image, over its edges, larger than it and
// beyond it, with margins, and on images of one pixel (and the other crops,
// half a pixel off or turned a half turn, sampled). The pyramid's copies at
// a third are the rounded means of their blocks. Rows in black and white
// between their edges are those a plain scan of the derivative gives, and
// those about local midpoints a plain scan of the segments' extremes; rows
// widened by a whole factor are those resize gives.

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "expect.h"
#include "imgproc/sampling/sampling.h"
#include "inspection/codes/engine.h"
#include "zenv/imgproc/defs.h"
#include "zenv/imgproc/warp.h"

namespace {

using zn_test::expect;
using zn_test::next;
namespace codes = zenv::codes;

void test_crops() {
    std::uint32_t seed = 11;
    int compared = 0, copied = 0;
    for (const auto& size : {std::pair<int, int>{1, 1}, {7, 5}, {64, 48}, {33, 90}}) {
        zenv::Mat gray(size.second, size.first, ZN_8UC1);
        for (int y = 0; y < gray.rows; ++y)
            for (int x = 0; x < gray.cols; ++x) gray.ptr(y)[x] = uchar(next(seed));
        for (int trial = 0; trial < 60; ++trial) {
            codes::Box box;
            // Whole and half pixels: the crop's pixels fall on image pixels
            // where the centre is half a pixel off for an even size.
            box.length = 1 + int(next(seed) % 80);
            box.across = 1 + int(next(seed) % 80);
            box.cx = 0.5 * (int(next(seed) % 200) - 60);
            box.cy = 0.5 * (int(next(seed) % 200) - 60);
            box.angle = trial % 4 == 3 ? 3.141592653589793 : 0;
            codes::CropLayout layout;
            layout.margin = int(next(seed) % 20);
            layout.margin_across = trial % 2 ? layout.margin : int(next(seed) % 20);
            layout.pad = uchar(next(seed));
            codes::Crop crop;
            const bool made = codes::sample_crop(gray, box, layout, crop);
            zenv::Mat sampled;
            const bool ref = zenv::detail::sample_affine(gray, sampled, crop.image.cols, crop.image.rows, crop.m,
                                                         zenv::kInterLinear, zenv::kBorderConstant,
                                                         zenv::Scalar(layout.pad, layout.pad, layout.pad, layout.pad));
            bool same = made && ref && sampled.rows == crop.image.rows && sampled.cols == crop.image.cols;
            for (int y = 0; same && y < sampled.rows; ++y)
                for (int x = 0; x < sampled.cols; ++x) same = same && sampled.ptr(y)[x] == crop.image.ptr(y)[x];
            expect(same, std::to_string(gray.cols) + "x" + std::to_string(gray.rows) + " trial " +
                             std::to_string(trial) + ": the sampler's bits");
            ++compared;
            copied += crop.m[0] == 1 && crop.m[4] == 1 && crop.m[2] == int(crop.m[2]) && crop.m[5] == int(crop.m[5]);
        }
    }
    expect(compared == 240, "every crop compared");
    expect(copied >= 40, "crops on image pixels among them: " + std::to_string(copied));
}


// edge_rows of one row as a plain scan: the clamped window sums and their
// central differences; every point reaching a fifth of the strongest
// visited in order, the strongest of each run of one sign (the first of
// equals) an edge, refined by a parabola; the row dark after a falling
// edge and light after a rising one from the first pixel at or after it.
void plain_edge_row(uchar* p, int w, double module) {
    const int half = std::max(1, int(std::lround(0.35 * module)));
    std::vector<long> v(std::size_t(w), 0);
    std::vector<long> d(v.size());
    for (int x = 0; x < w; ++x)
        for (int k = -half; k <= half; ++k) v[std::size_t(x)] += p[std::min(w - 1, std::max(0, x + k))];
    for (int x = 0; x < w; ++x)
        d[std::size_t(x)] = v[std::size_t(std::min(w - 1, x + 1))] - v[std::size_t(std::max(0, x - 1))];
    long peak = 0;
    for (long g : d) peak = std::max(peak, std::labs(g));
    const long floor = std::max(1L, peak / 5);
    std::vector<double> edges;
    int sign = 0, at = 0;
    long best = 0;
    const auto flush = [&]() {
        if (sign == 0) return;
        double pos = at;
        if (at > 0 && at + 1 < w) {
            const double l = double(std::labs(d[std::size_t(at - 1)])), c = double(std::labs(d[std::size_t(at)])),
                         r = double(std::labs(d[std::size_t(at + 1)]));
            if (l - 2 * c + r < 0) pos += 0.5 * (l - r) / (l - 2 * c + r);
        }
        edges.push_back(sign > 0 ? pos : -pos - 1);
    };
    for (int x = 0; x < w; ++x) {
        const long g = d[std::size_t(x)];
        if (std::labs(g) < floor) continue;
        const int sg = g > 0 ? 1 : -1;
        if (sg != sign) {
            flush();
            sign = sg;
            best = 0;
        }
        if (std::labs(g) > best) {
            best = std::labs(g);
            at = x;
        }
    }
    flush();
    if (edges.empty()) return;
    bool dark = edges[0] >= 0;
    int x = 0;
    for (const double e : edges) {
        const double pos = e >= 0 ? e : -e - 1;
        const int from = pos <= 0 ? 0 : pos >= w ? w : int(std::ceil(pos));
        for (; x < from; ++x) p[x] = dark ? 0 : 255;
        dark = e < 0;
    }
    for (; x < w; ++x) p[x] = dark ? 0 : 255;
}

// Rows of noise, of blurred bars of many widths with noise, of steps and of
// one level, 4 to 3000 pixels long, for module widths that smooth over 1 to
// 150 pixels either side, with and without the AVX2 loops.
void edge_rows_trials(bool avx2, int& compared) {
    codes::set_scan_rows_avx2(avx2);
    std::uint32_t seed = 23;
    for (int trial = 0; trial < 1200; ++trial) {
        const int w = 4 + int(next(seed) % (trial % 10 == 0 ? 3000 : 300)), rows = 1 + int(next(seed) % 3);
        const double module = trial % 50 == 0 ? 250 + next(seed) % 200 : trial % 7 == 0 ? 0.1 * (next(seed) % 400)
                                                                                     : 0.01 * (next(seed) % 1000);
        const int kind = trial % 4;
        const double period = 1 + 0.01 * (next(seed) % 1200), phase = 0.01 * (next(seed) % 1000);
        const int noise = int(next(seed) % 40);
        zenv::Mat image(rows, w, ZN_8UC1);
        for (int y = 0; y < rows; ++y)
            for (int x = 0; x < w; ++x) {
                const int jitter = noise ? int(next(seed) % unsigned(noise)) - noise / 2 : 0;
                int v = kind == 0   ? int(next(seed) & 255)
                        : kind == 1 ? int(128 + 100 * std::sin((x + phase) / period)) + jitter
                        : kind == 2 ? (std::fmod(x / period + phase, 2.0) < 1 ? 30 : 220) + jitter
                                    : (trial & 8) ? 100 : (x < w / 2 ? 0 : 255);
                image.ptr(y)[x] = uchar(std::min(255, std::max(0, v)));
            }
        zenv::Mat want = image.clone();
        for (int y = 0; y < rows; ++y) plain_edge_row(want.ptr(y), w, module);
        zenv::Mat into;
        codes::edge_rows(image, into, module);
        codes::edge_rows(image, module);
        bool same = into.rows == rows && into.cols == w;
        for (int y = 0; y < rows; ++y)
            same = same && std::memcmp(want.ptr(y), image.ptr(y), std::size_t(w)) == 0 &&
                   std::memcmp(want.ptr(y), into.ptr(y), std::size_t(w)) == 0;
        expect(same, "trial " + std::to_string(trial) + " (" + std::to_string(w) + " pixels, module " +
                         std::to_string(module) + "): a plain scan's black and white, in place and into another image" +
                         (avx2 ? " (AVX2)" : ""));
        ++compared;
    }
}

void test_edge_rows() {
    int compared = 0;
    for (const bool avx2 : {true, false}) edge_rows_trials(avx2, compared);
    codes::set_scan_rows_avx2(true);
    expect(compared == 2 * 1200, "every row compared");
}

// threshold_rows of one row as a plain scan: per segment of three modules
// the extremes of it and its two neighbours; their midpoint (rounded up)
// where they differ by a quarter of the row's range at least, else the
// row's; black below it.
void plain_threshold_row(uchar* p, int w, double module) {
    const int seg = std::max(2, int(std::lround(3 * module)));
    const int ns = (w + seg - 1) / seg;
    int rmin = 255, rmax = 0;
    for (int x = 0; x < w; ++x) {
        rmin = std::min(rmin, int(p[x]));
        rmax = std::max(rmax, int(p[x]));
    }
    std::vector<int> t(static_cast<std::size_t>(ns));
    for (int k = 0; k < ns; ++k) {
        int lo = 255, hi = 0;
        for (int x = std::max(0, (k - 1) * seg); x < std::min(w, (k + 2) * seg); ++x) {
            lo = std::min(lo, int(p[x]));
            hi = std::max(hi, int(p[x]));
        }
        t[std::size_t(k)] = hi - lo >= (rmax - rmin) / 4 ? (lo + hi + 1) / 2 : (rmin + rmax + 1) / 2;
    }
    for (int x = 0; x < w; ++x) p[x] = p[x] < t[std::size_t(x / seg)] ? 0 : 255;
}

// Rows of noise, of bars of many widths and contrasts with noise, of one
// level, of the extremes and of the darkest level alone, 1 to 3000 pixels
// long, for segments of 2 to several hundred pixels: a plain scan's black
// and white, in place and into another image, with and without the AVX2
// loops.
void threshold_rows_trials(bool avx2, int& compared) {
    codes::set_scan_rows_avx2(avx2);
    std::uint32_t seed = 31;
    for (int trial = 0; trial < 1500; ++trial) {
        const int w = 1 + int(next(seed) % (trial % 10 == 0 ? 3000 : 400)), rows = 1 + int(next(seed) % 3);
        const double module = trial % 40 == 0 ? 50 + next(seed) % 200 : 0.01 * (next(seed) % 1000);
        const int kind = trial % 5;
        const double period = 1 + 0.01 * (next(seed) % 1200);
        const int noise = int(next(seed) % 60), lo = int(next(seed) % 128), hi = 128 + int(next(seed) % 128);
        zenv::Mat image(rows, w, ZN_8UC1);
        for (int y = 0; y < rows; ++y)
            for (int x = 0; x < w; ++x) {
                const int jitter = noise ? int(next(seed) % unsigned(noise)) - noise / 2 : 0;
                const int v = kind == 0   ? int(next(seed) & 255)
                              : kind == 1 ? (std::fmod(x / period, 2.0) < 1 ? lo : hi) + jitter
                              : kind == 2 ? lo
                              : kind == 3 ? int(next(seed) & 1) * 255
                                          : 0;
                image.ptr(y)[x] = uchar(std::min(255, std::max(0, v)));
            }
        zenv::Mat want = image.clone();
        for (int y = 0; y < rows; ++y) plain_threshold_row(want.ptr(y), w, module);
        zenv::Mat into;
        codes::threshold_rows(image, into, module);
        codes::threshold_rows(image, module);
        bool same = into.rows == rows && into.cols == w;
        for (int y = 0; y < rows; ++y)
            same = same && (w < 4 || std::memcmp(want.ptr(y), image.ptr(y), std::size_t(w)) == 0) &&
                   std::memcmp(image.ptr(y), into.ptr(y), std::size_t(w)) == 0;
        expect(same, "trial " + std::to_string(trial) + " (" + std::to_string(w) + " pixels, module " +
                         std::to_string(module) + "): a plain scan's black and white, in place and into another image" +
                         (avx2 ? " (AVX2)" : ""));
        ++compared;
    }
}

void test_threshold_rows() {
    int compared = 0;
    for (const bool avx2 : {true, false}) threshold_rows_trials(avx2, compared);
    codes::set_scan_rows_avx2(true);
    expect(compared == 2 * 1500, "every row compared");
}

// Rows widened by 2, 3 and 4 are resize's bits (linear, the height kept),
// with and without the AVX2 loop: widths 1 to 700 (odd ones among them), of
// noise, of the extremes 0 and 255 and of one level, rows cut out of larger
// images.
void test_widen_rows() {
    std::uint32_t seed = 41;
    int compared = 0;
    for (const bool avx2 : {true, false}) {
        codes::set_widen_avx2(avx2);
        for (int w = 1; w <= 700; w += w < 70 ? 1 : 13)
            for (int factor = 2; factor <= 4; ++factor) {
                const int kind = (w + factor) % 3, rows = 1 + w % 10;
                zenv::Mat big(rows + 2, w + 7, ZN_8UC1);
                for (int y = 0; y < big.rows; ++y)
                    for (int x = 0; x < big.cols; ++x)
                        big.ptr(y)[x] = uchar(kind == 0 ? next(seed) : kind == 1 ? (next(seed) & 1) * 255 : 77);
                const zenv::Mat image = big(zenv::Rect(3, 1, w, rows));
                zenv::Mat want, got;
                zenv::resize(image, want, zenv::Size(w * factor, rows), 0, 0, zenv::kInterLinear);
                codes::widen_rows(image, factor, got);
                bool same = got.cols == want.cols && got.rows == want.rows;
                for (int y = 0; same && y < rows; ++y)
                    same = std::memcmp(want.ptr(y), got.ptr(y), std::size_t(want.cols)) == 0;
                expect(same, std::to_string(w) + " pixels x" + std::to_string(factor) + (avx2 ? " (AVX2)" : "") +
                                 ": resize's bits");
                ++compared;
            }
    }
    codes::set_widen_avx2(true);
    expect(compared == 2 * 3 * 118, "every row compared: " + std::to_string(compared));
}

}  // namespace

// The library's pyramid copy (codes::shrink3): each pixel the rounded mean
// (sum + 4) / 9 of its 3 x 3 block, for widths from 3 about the eight-pixel groups
// and heights not a multiple of three, of images cut out of larger ones, of
// noise, of one level and of the extremes 0 and 255.
void test_shrink3() {
    std::uint32_t seed = 5;
    int compared = 0;
    for (int cols = 3; cols <= 60; cols += cols < 30 ? 1 : 7)
        for (const int rows : {3, 5, 10})
            for (int kind = 0; kind < 3; ++kind) {
                zenv::Mat big(rows + 2, cols + 9, ZN_8UC1);
                for (int y = 0; y < big.rows; ++y)
                    for (int x = 0; x < big.cols; ++x)
                        big.ptr(y)[x] = uchar(kind == 0 ? next(seed) : kind == 1 ? 255 : (next(seed) & 1) * 255);
                const zenv::Mat image = big(zenv::Rect(4, 1, cols, rows));
                zenv::Mat third;
                codes::shrink3(image, third);
                bool same = third.cols == cols / 3 && third.rows == rows / 3;
                for (int y = 0; same && y < third.rows; ++y)
                    for (int x = 0; x < third.cols; ++x) {
                        int sum = 4;
                        for (int dy = 0; dy < 3; ++dy)
                            for (int dx = 0; dx < 3; ++dx) sum += image.ptr(3 * y + dy)[3 * x + dx];
                        same = same && third.ptr(y)[x] == sum / 9;
                    }
                expect(same, std::to_string(cols) + "x" + std::to_string(rows) + " kind " + std::to_string(kind) +
                                 ": the rounded means of the blocks");
                ++compared;
            }
    expect(compared == 32 * 9, "every copy compared: " + std::to_string(compared));
}

int main() {
    test_crops();
    test_shrink3();
    test_edge_rows();
    test_threshold_rows();
    test_widen_rows();
    return zn_test::report();
}
