// Correlation of float planes (correlate.h).

#include "inspection/matching/correlate.h"

#include <algorithm>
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

Mat correlate_spectral(const std::vector<Mat>& planes, const std::vector<Mat>& kernels) {
    const int h = planes[0].rows, w = planes[0].cols;
    const int oh = h - kernels[0].rows + 1, ow = w - kernels[0].cols + 1;
    // Circular correlation over a size of at least the planes: the outputs
    // that are kept never wrap.
    const int nh = transform_size(h), nw = transform_size(w);
    Mat sum;
    for (size_t p = 0; p < planes.size(); ++p) {
        Mat a(nh, nw, ZN_32FC1, Scalar(0)), b(nh, nw, ZN_32FC1, Scalar(0));
        for (int y = 0; y < h; ++y) std::copy_n(row<float>(planes[p], y), w, row<float>(a, y));
        for (int y = 0; y < kernels[p].rows; ++y)
            std::copy_n(row<float>(kernels[p], y), kernels[p].cols, row<float>(b, y));
        Mat fa, fb, prod;
        dft(a, fa, kDftDefault, h);
        dft(b, fb, kDftDefault, kernels[p].rows);
        mul_spectrums(fa, fb, prod, kDftDefault, true);
        if (sum.empty()) {
            sum = prod;
        } else {
            for (int y = 0; y < sum.rows; ++y) {
                float* d = row<float>(sum, y);
                const float* q = row<float>(prod, y);
                for (int x = 0; x < sum.cols; ++x) d[x] += q[x];
            }
        }
    }
    Mat full;
    idft(sum, full, static_cast<DftFlags>(kDftScale | kDftRealOutput), oh);
    return full(Rect(0, 0, ow, oh)).clone();
}

}  // namespace

int correlation_crossover() { return kCrossover; }

Mat correlate(const std::vector<Mat>& planes, const std::vector<Mat>& kernels) {
    const int taps = kernels[0].rows * kernels[0].cols;
    return taps < kCrossover ? correlate_direct(planes, kernels) : correlate_spectral(planes, kernels);
}

}  // namespace matching
}  // namespace zenv
