// Correlation of float planes (correlate.h).

#include "inspection/matching/correlate.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "core/parallel/parallel.h"
#include "inspection/matching/match_kernel.h"
#include "inspection/matching/pyramid.h"
#include "zenv/core/array_defs.h"
#include "zenv/core/base_defs.h"
#include "zenv/core/dft.h"

namespace zenv {
namespace matching {
namespace {

constexpr int kCrossover = 300;

Mat correlate_direct(const std::vector<Mat>& planes, const std::vector<Mat>& kernels) {
    const int oh = planes[0].rows - kernels[0].rows + 1, ow = planes[0].cols - kernels[0].cols + 1;
    Mat out(oh, ow, ZN_32FC1);
    // Every output value takes every kernel value, eight lanes at a time.
    double taps = 0;
    for (const Mat& k : kernels) taps += static_cast<double>(k.rows) * k.cols;
    detail::parallel_run(0, oh, detail::Work::ops(static_cast<double>(oh) * ow * taps / 8),
                         [&](std::int64_t lo, std::int64_t hi) {
        for (std::int64_t y = lo; y < hi; ++y) {
            float* acc = row<float>(out, static_cast<int>(y));
            std::fill(acc, acc + ow, 0.0f);
            for (size_t p = 0; p < planes.size(); ++p) {
                const Mat& k = kernels[p];
                for (int j = 0; j < k.rows; ++j)
                    corr_row_f32(acc, row<float>(planes[p], static_cast<int>(y) + j), row<float>(k, j),
                                 static_cast<size_t>(k.cols), static_cast<size_t>(ow));
            }
        }
    });
    return out;
}

// A transform size: the next power of two when it lies within an eighth,
// else the smallest 2^p 3^q 5^r.
int transform_size(int n) {
    int p = 1;
    while (p < n) p <<= 1;
    const int o = get_optimal_dft_size(n);
    return p <= o + o / 8 ? p : o;
}

// Relative time of one transform of p points: p log2 p, half again more
// from 2^17 points and nearly twice from 2^19, where the work buffers leave
// the core's cache (measured on planes up to 1024 x 1024).
double transform_cost(double p) { return p * std::log2(p) * (p <= 65536 ? 1.0 : p < 524288 ? 1.55 : 1.85); }

// The transform lengths along an axis of n plane elements and k kernel taps,
// with the tiles each takes: the whole axis (one tile), or a power of two
// from 32 to 256 and at least twice the taps, whose tiles give len - k + 1
// outputs each.
struct Axis {
    int len, tiles;
};
std::vector<Axis> axis_choices(int n, int k) {
    const int out = n - k + 1, whole = transform_size(n);
    std::vector<Axis> c{{whole, 1}};
    for (int len = 32; len < whole && len <= 256; len *= 2)
        if (len >= 2 * k) c.push_back({len, (out + len - k) / (len - k + 1)});
    return c;
}

// Overlap-save: tiles of nh x nw plane elements (zeros past the plane), each
// transformed, multiplied by the kernels' spectra at that size (conjugated:
// circular correlation), summed over the planes and transformed back; the
// first (nh - kh + 1) x (nw - kw + 1) outputs of a tile never wrap and are
// kept. One tile of the whole planes' size where smaller tiles would not pay;
// tiles run on the pool, each transformed on its own thread, so results do
// not depend on the thread count.
Mat correlate_spectral(const std::vector<Mat>& planes, const std::vector<Mat>& kernels) {
    const int h = planes[0].rows, w = planes[0].cols, kh = kernels[0].rows, kw = kernels[0].cols;
    const int oh = h - kh + 1, ow = w - kw + 1;
    const double np = static_cast<double>(planes.size());
    Axis ay{0, 0}, ax{0, 0};
    double best = INFINITY;
    for (const Axis& cy : axis_choices(h, kh))
        for (const Axis& cx : axis_choices(w, kw)) {
            const double p = static_cast<double>(cy.len) * cx.len, tiles = static_cast<double>(cy.tiles) * cx.tiles;
            // Per tile: the planes forward, the products, one inverse; the
            // kernels once (their rows past the taps are zero).
            const double cost = transform_cost(p) * (tiles * (1.2 * np + 1) + 0.5 * np);
            if (cost < best) best = cost, ay = cy, ax = cx;
        }
    const int nh = ay.len, nw = ax.len, th = nh - kh + 1, tw = nw - kw + 1;
    std::vector<Mat> spectra(planes.size());
    for (size_t p = 0; p < planes.size(); ++p) {
        Mat b(nh, nw, ZN_32FC1, Scalar(0));
        for (int y = 0; y < kh; ++y) std::copy_n(row<float>(kernels[p], y), kw, row<float>(b, y));
        dft(b, spectra[p], kDftDefault, kh);
    }
    // One tile at (x0, y0) into `full`: a plane of the tile's size is
    // transformed as it is, else the tile is copied into `buf`.
    auto tile = [&](int x0, int y0, Mat& buf, Mat& fa, Mat& prod, Mat& sum, Mat& full) {
        const int rows = std::min(nh, h - y0), cols = std::min(nw, w - x0);
        for (size_t p = 0; p < planes.size(); ++p) {
            Mat a = planes[p];
            if (h != nh || w != nw) {
                buf.create(nh, nw, ZN_32FC1);
                for (int y = 0; y < nh; ++y) {
                    float* d = row<float>(buf, y);
                    const int n = y < rows ? cols : 0;
                    if (n > 0) std::copy_n(row<float>(planes[p], y0 + y) + x0, n, d);
                    std::fill(d + n, d + nw, 0.0f);
                }
                a = buf;
            }
            dft(a, fa, kDftDefault, rows);
            mul_spectrums(fa, spectra[p], p == 0 ? sum : prod, kDftDefault, true);
            if (p > 0)
                for (int y = 0; y < nh; ++y) {
                    float* d = row<float>(sum, y);
                    const float* q = row<float>(prod, y);
                    for (int x = 0; x < nw; ++x) d[x] += q[x];
                }
        }
        idft(sum, full, static_cast<DftFlags>(kDftScale | kDftRealOutput), std::min(th, oh - y0));
    };
    if (ay.tiles == 1 && ax.tiles == 1) {
        Mat buf, fa, prod, sum, full;
        tile(0, 0, buf, fa, prod, sum, full);
        return full(Rect(0, 0, ow, oh));
    }
    Mat out(oh, ow, ZN_32FC1);
    const std::int64_t count = static_cast<std::int64_t>(ay.tiles) * ax.tiles;
    detail::parallel_run(0, count, detail::Work::nanoseconds(0.3 * best), [&](std::int64_t lo, std::int64_t hi) {
        Mat buf, fa, prod, sum, full;
        for (std::int64_t t = lo; t < hi; ++t) {
            const int y0 = static_cast<int>(t / ax.tiles) * th, x0 = static_cast<int>(t % ax.tiles) * tw;
            tile(x0, y0, buf, fa, prod, sum, full);
            const int rows = std::min(th, oh - y0), cols = std::min(tw, ow - x0);
            for (int y = 0; y < rows; ++y) std::copy_n(row<float>(full, y), cols, row<float>(out, y0 + y) + x0);
        }
    });
    return out;
}

}  // namespace

int correlation_crossover() { return kCrossover; }

Mat correlate(const std::vector<Mat>& planes, const std::vector<Mat>& kernels) {
    const int taps = kernels[0].rows * kernels[0].cols;
    return taps < kCrossover ? correlate_direct(planes, kernels) : correlate_spectral(planes, kernels);
}

}  // namespace matching
}  // namespace zenv
