// Bilinear pixels whose taps lie on both sides of a source's edge, under a
// constant border: the sums of the taps inside and of the border value for
// the others, each weighted by the product of its axes' weights, row by row
// and tap by tap, rounded to the depth (32F: to the bit). Affine crops of
// 8U sources of one and three channels over every edge and corner, turned,
// scaled and mirrored, into 8U and 32F, and rows of given positions alike.

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "core/elementwise/saturate.h"
#include "expect.h"
#include "imgproc/sampling/sampling.h"
#include "zenv/core/border.h"
#include "zenv/imgproc/defs.h"

namespace {

using zn_test::expect;
using zn_test::next;

int ifloor(double v) { return int(std::floor(v)); }

// The pixel at (fx, fy) as the sums above give it (every weight nonzero),
// in 8U or in 32F.
template <class T>
void reference(const zenv::Mat& src, double fx, double fy, const unsigned char* border, T* out) {
    const int cn = src.channels(), ix = ifloor(fx), iy = ifloor(fy);
    const double tx = fx - ix, ty = fy - iy;
    const double wx[2] = {1 - tx, tx}, wy[2] = {1 - ty, ty};
    for (int c = 0; c < cn; ++c) {
        double acc = 0;
        for (int j = 0; j < 2; ++j)
            for (int i = 0; i < 2; ++i) {
                const int x = ix + i, y = iy + j;
                const bool inside = x >= 0 && x < src.cols && y >= 0 && y < src.rows;
                acc += wy[j] * wx[i] * double(inside ? src.ptr(y)[x * cn + c] : border[c]);
            }
        out[c] = zenv::detail::saturate<T>(acc);
    }
}

// Whether the pixel at (fx, fy) has taps inside and outside along an axis
// and none past a pixel beyond the edge, away from whole and 1/2048-pixel
// steps (so every path takes the same taps).
bool across_edge(const zenv::Mat& src, double fx, double fy) {
    const int ix = ifloor(fx), iy = ifloor(fy);
    const double tx = fx - ix, ty = fy - iy;
    if (tx < 1.0 / 512 || tx > 1 - 1.0 / 512 || ty < 1.0 / 512 || ty > 1 - 1.0 / 512) return false;
    const bool x_in = ix >= 0 && ix + 1 < src.cols, y_in = iy >= 0 && iy + 1 < src.rows;
    const bool x_edge = ix == -1 || ix == src.cols - 1, y_edge = iy == -1 || iy == src.rows - 1;
    return (x_in || x_edge) && (y_in || y_edge) && !(x_in && y_in);
}

void test_edges() {
    std::uint32_t seed = 7;
    int compared = 0;
    for (int cn : {1, 3}) {
        for (const auto& size : {std::pair<int, int>{37, 23}, {5, 64}, {200, 3}}) {
            zenv::Mat src(size.second, size.first, ZN_MAKETYPE(ZN_8U, cn));
            for (int y = 0; y < src.rows; ++y)
                for (int x = 0; x < src.cols * cn; ++x) src.ptr(y)[x] = uchar(next(seed));
            for (int trial = 0; trial < 40; ++trial) {
                const double angle = 6.283185307179586 * (next(seed) % 1000) / 1000.0;
                const double scale = 0.3 + 2.5 * (next(seed) % 1000) / 1000.0, flip = trial % 3 == 2 ? -1 : 1;
                const int w = 20 + int(next(seed) % 200), h = 1 + int(next(seed) % 40);
                const double cx = src.cols * ((next(seed) % 1000) / 1000.0 * 1.4 - 0.2);
                const double cy = src.rows * ((next(seed) % 1000) / 1000.0 * 1.4 - 0.2);
                const double c = std::cos(angle) * scale, s = std::sin(angle) * scale;
                const double m[6] = {flip * c, -s, cx - flip * c * w / 2 + s * h / 2,
                                     flip * s, c,  cy - flip * s * w / 2 - c * h / 2};
                const unsigned char border[4] = {uchar(next(seed)), uchar(next(seed)), uchar(next(seed)), 0};
                const zenv::Scalar value(border[0], border[1], border[2], 0);
                zenv::Mat affine, given, as_float;
                expect(zenv::detail::sample_affine(src, affine, w, h, m, zenv::kInterLinear, zenv::kBorderConstant, value),
                       "affine sampled");
                expect(zenv::detail::sample_affine_as_float(src, as_float, w, h, m, zenv::kInterLinear,
                                                            zenv::kBorderConstant, value),
                       "affine sampled in 32F");
                const auto rows = [&](int y, int n, double* sx, double* sy) {
                    for (int x = 0; x < n; ++x) {
                        sx[x] = m[0] * x + (m[1] * y + m[2]);
                        sy[x] = m[3] * x + (m[4] * y + m[5]);
                    }
                };
                expect(zenv::detail::sample_image(src, given, w, h, rows, zenv::kInterLinear, zenv::kBorderConstant,
                                                  value),
                       "positions sampled");
                for (int y = 0; y < h; ++y)
                    for (int x = 0; x < w; ++x) {
                        const double fx = m[0] * x + (m[1] * y + m[2]), fy = m[3] * x + (m[4] * y + m[5]);
                        if (!across_edge(src, fx, fy)) continue;
                        unsigned char want[3];
                        float want_float[3];
                        reference(src, fx, fy, border, want);
                        reference(src, fx, fy, border, want_float);
                        bool same_affine = true, same_given = true, same_float = true;
                        const float* f = reinterpret_cast<const float*>(as_float.ptr(y)) + x * cn;
                        for (int k = 0; k < cn; ++k) {
                            same_affine = same_affine && affine.ptr(y)[x * cn + k] == want[k];
                            same_given = same_given && given.ptr(y)[x * cn + k] == want[k];
                            same_float = same_float && std::memcmp(f + k, want_float + k, sizeof(float)) == 0;
                        }
                        const std::string where = std::to_string(cn) + " channels, trial " + std::to_string(trial) +
                                                  " pixel (" + std::to_string(x) + ", " + std::to_string(y) + ")";
                        expect(same_affine, where + ": affine row");
                        expect(same_given, where + ": given positions");
                        expect(same_float, where + ": affine row in 32F, to the bit");
                        ++compared;
                    }
            }
        }
    }
    expect(compared > 2000, "pixels across edges compared (" + std::to_string(compared) + ")");
}

}  // namespace

int main() {
    test_edges();
    return zn_test::report();
}
