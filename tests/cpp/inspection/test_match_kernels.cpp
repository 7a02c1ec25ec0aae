// The builds of the matchers' row kernels give the same bits: correlation
// rows of every length about the lane blocks (zero taps among them), the
// template-matching formulas of the six modes (flat windows among them), and
// bilinear samples of rows of points that fall on neighbouring pixels, turned
// rows, scattered points, points on and past the edges and images one pixel
// wide or high, each also against sample_bilinear.

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "expect.h"
#include "inspection/matching/edges.h"
#include "inspection/matching/match_kernel.h"

namespace {

using zn_test::expect;
using zn_test::next;
namespace mk = zenv::matching;

// Dividing by a power of two (2 to the 24th) leaves the drawn integer unrounded in the double, so
// a seed yields exactly the same inputs for each build.
double uniform(std::uint32_t& seed) { return next(seed) / 16777216.0; }

// The kernels of one build.
struct Build {
    std::string name;
    // The pointer types are taken from the baseline's functions, so a build whose kernel has
    // another signature fails to compile in builds() instead of being called wrongly.
    decltype(&mk::kernel_base::corr_row_f32) corr;
    decltype(&mk::kernel_base::tm_terms) terms;
    decltype(&mk::kernel_base::tm_values) values;
    decltype(&mk::kernel_base::bilinear_f32) bilinear;
    decltype(&mk::kernel_base::pose_row) pose;
};

// The builds this processor runs, the baseline first.
std::vector<Build> builds() {
    // The baseline has to stay first: the correlation and formula tests keep the first build's
    // output as the reference for the builds after it.
    std::vector<Build> b = {{"baseline", mk::kernel_base::corr_row_f32, mk::kernel_base::tm_terms,
                             mk::kernel_base::tm_values, mk::kernel_base::bilinear_f32, mk::kernel_base::pose_row}};
    // A wider build is listed only after its check, since calling it on a processor without those
    // instructions would stop the test with an illegal instruction.
    if (__builtin_cpu_supports("avx2"))
        b.push_back({"AVX2", mk::kernel_avx2::corr_row_f32, mk::kernel_avx2::tm_terms, mk::kernel_avx2::tm_values,
                     mk::kernel_avx2::bilinear_f32, mk::kernel_avx2::pose_row});
    if (mk::use_avx512())
        b.push_back({"AVX-512", mk::kernel_avx512::corr_row_f32, mk::kernel_avx512::tm_terms,
                     mk::kernel_avx512::tm_values, mk::kernel_avx512::bilinear_f32, mk::kernel_avx512::pose_row});
    return b;
}

// Compares bytes, not values: 0.0 and -0.0 differ here, and a NaN equals one of the same bits,
// which == would deny. The size test comes first so that memcmp never reads past the shorter
// vector.
template <class T>
bool same_bits(const std::vector<T>& a, const std::vector<T>& b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(T)) == 0;
}

void test_correlation_rows() {
    std::uint32_t seed = 3;
    // Lengths one below, at and one above 8, 32 and 64 make a kernel end just short of a block, on
    // it, and with a single element left over.
    for (int n : {1, 7, 8, 9, 31, 32, 33, 63, 64, 65, 100, 135, 200}) {
        const int ntaps = 1 + static_cast<int>(next(seed) % 19);
        // Output i reads src[i] to src[i + ntaps - 1], so n + ntaps floats cover the last one:
        // with n 8 and ntaps 3 the highest index read is 9, of 11 elements.
        std::vector<float> src(static_cast<size_t>(n + ntaps)), taps(static_cast<size_t>(ntaps)), acc0(static_cast<size_t>(n));
        for (float& v : src) v = static_cast<float>(uniform(seed) * 255);
        for (float& v : taps) v = next(seed) % 4 == 0 ? 0.0f : static_cast<float>(uniform(seed) - 0.5);
        // The accumulator starts at nonzero values, so a kernel that overwrites it instead of
        // adding to it is caught.
        for (float& v : acc0) v = static_cast<float>(uniform(seed));
        std::vector<float> first;
        for (const Build& b : builds()) {
            // The kernel adds in place, so each build needs its own copy of the same starting
            // values.
            std::vector<float> acc = acc0;
            b.corr(acc.data(), src.data(), taps.data(), static_cast<size_t>(ntaps), static_cast<size_t>(n));
            if (first.empty()) {
                // The baseline against the sum in tap order, zero taps left out.
                bool ok = true;
                for (int i = 0; i < n; ++i) {
                    // Float addition depends on its order, so the reference adds one tap after
                    // another to a float. The exact comparison below would catch a kernel that
                    // regroups the taps or keeps wider intermediate sums.
                    float a = acc0[static_cast<size_t>(i)];
                    for (int k = 0; k < ntaps; ++k)
                        if (taps[static_cast<size_t>(k)] != 0.0f) a += taps[static_cast<size_t>(k)] * src[static_cast<size_t>(i + k)];
                    ok = ok && a == acc[static_cast<size_t>(i)];
                }
                expect(ok, "corr_row_f32 baseline sums in tap order, n " + std::to_string(n));
                first = acc;
            } else {
                expect(same_bits(acc, first), "corr_row_f32 " + b.name + " = baseline, n " + std::to_string(n));
            }
        }
    }
}

void test_formulas() {
    std::uint32_t seed = 5;
    const size_t n = 77;
    // Two channels' window sums; some windows flat (I constant), some not.
    std::vector<double> s1a(n), s2a(n), s1b(n), s2b(n);
    std::vector<float> ti(n);
    const double area = 25;
    for (size_t i = 0; i < n; ++i) {
        // Every fifth window has no spread. With mean 100 and area 25 its sums are 2500 and
        // 250000, and 250000 - 2500 * 2500 / 25 = 0: no variance apart from rounding, in the
        // second channel too. There the builds must agree on the degenerate case bit for bit.
        const double mean = uniform(seed) * 200, spread = i % 5 == 0 ? 0.0 : uniform(seed) * 40;
        s1a[i] = mean * area, s2a[i] = mean * mean * area + spread * spread * area;
        s1b[i] = 0.5 * mean * area, s2b[i] = 0.25 * mean * mean * area + spread * area;
        // These are made-up correlation values, not taken from an image; that is enough because
        // the builds are compared with one another.
        ti[i] = static_cast<float>(uniform(seed) * mean * area * 90);
    }
    for (double t0 : {0.0, 1234.5}) {
        for (int mode = 0; mode <= 5; ++mode) {
            std::vector<float> first;
            for (const Build& b : builds()) {
                std::vector<double> ii(n), i0(n), tc(n);
                // The two channels go through the same three arrays, with the flag true for the
                // first call and false for the second, so the order of these calls matters.
                b.terms(ii.data(), i0.data(), tc.data(), s1a.data(), s2a.data(), 90.0, area, true, n);
                b.terms(ii.data(), i0.data(), tc.data(), s1b.data(), s2b.data(), 40.0, area, false, n);
                std::vector<float> out(n);
                b.values(out.data(), ti.data(), ii.data(), i0.data(), tc.data(), mode, 5e5, t0, n);
                if (first.empty())
                    first = out;
                else
                    expect(same_bits(out, first), "tm_values " + b.name + " = baseline, mode " + std::to_string(mode));
            }
        }
    }
}

// Points of a model row under a pose, and scattered ones, on images of
// several sizes; each build against sample_bilinear.
void test_bilinear() {
    std::uint32_t seed = 9;
    // With one row or column a point has no neighbour to blend with in that direction; with two
    // there is a single cell.
    for (int rows : {1, 2, 37}) {
        for (int cols : {1, 2, 61}) {
            zenv::Mat a(rows, cols + 3, ZN_32FC1), b(rows, cols + 5, ZN_32FC1);  // rows apart by more than cols
            for (int y = 0; y < rows; ++y)
                for (int x = 0; x < cols + 3; ++x) reinterpret_cast<float*>(a.ptr(y))[x] = static_cast<float>(uniform(seed) * 255);
            for (int y = 0; y < rows; ++y)
                for (int x = 0; x < cols + 5; ++x) reinterpret_cast<float*>(b.ptr(y))[x] = static_cast<float>(uniform(seed) - 0.5);
            // The views keep the row step of their wider parents, which differs between the two,
            // so a kernel that takes cols as the stride, or one image's stride for the other,
            // reads wrong pixels.
            const zenv::Mat va = a(zenv::Rect(0, 0, cols, rows)), vb = b(zenv::Rect(0, 0, cols, rows));
            for (int set = 0; set < 4; ++set) {
                const size_t n = 45;
                std::vector<double> xs(n), ys(n);
                if (set < 3) {
                    // Along a row: upright (neighbouring pixels), turned, and
                    // reaching past the right edge.
                    const double turn = set == 1 ? 0.3 : 0.0, x0 = set == 2 ? cols - 20.25 : 0.37;
                    // The 10 added to the position cancels the origin of 10, so without a turn
                    // point u lies at x0 + u: 0.37, 1.37, 2.37 and so on. Set 2 on 61 columns runs
                    // from 40.75 to 84.75, well past the last column. The baseline makes the
                    // points for all builds, so that only the sampling is compared.
                    mk::kernel_base::pose_row(x0 + 10, rows * 0.5, 1.0, std::cos(turn), std::sin(turn), 10, 0.1, xs.data(),
                                              ys.data(), nullptr, nullptr, n);
                } else {
                    for (size_t i = 0; i < n; ++i) {
                        // Every ninth point lies exactly on the last column and, below, every
                        // seventh on the last row; among 45 points only i = 0 is on both, the far
                        // corner. The others may fall up to a pixel before the image or beyond its
                        // end.
                        xs[i] = i % 9 == 0 ? cols - 1.0 : uniform(seed) * (cols + 2) - 1;
                        ys[i] = i % 7 == 0 ? rows - 1.0 : uniform(seed) * (rows + 2) - 1;
                    }
                }
                const std::string where = std::to_string(cols) + " x " + std::to_string(rows) + ", set " + std::to_string(set);
                for (const Build& bd : builds()) {
                    std::vector<double> v(n), v2(n);
                    std::vector<unsigned char> ok(n);
                    // The kernel takes its strides in floats, while step counts bytes.
                    bd.bilinear(reinterpret_cast<const float*>(va.data), va.step.p[0] / sizeof(float),
                                reinterpret_cast<const float*>(vb.data), vb.step.p[0] / sizeof(float), cols, rows,
                                xs.data(), ys.data(), v.data(), v2.data(), ok.data(), n);
                    bool agree = true;
                    for (size_t i = 0; i < n; ++i) {
                        double e = 0, e2 = 0;
                        const bool in = mk::sample_bilinear(va, xs[i], ys[i], &e);
                        // The answer is not needed here: both views have the same size, so the
                        // point is inside both or neither.
                        mk::sample_bilinear(vb, xs[i], ys[i], &e2);
                        // The flag must be exactly 0 or 1, as it is compared with a bool; a mask
                        // value such as 255 would fail. For a point outside only the flag counts,
                        // and the kernel may leave anything in v and v2.
                        agree = agree && ok[i] == in &&
                                (!in || (std::memcmp(&v[i], &e, sizeof e) == 0 && std::memcmp(&v2[i], &e2, sizeof e2) == 0));
                    }
                    expect(agree, "bilinear_f32 " + bd.name + " = sample_bilinear, " + where);
                }
            }
        }
    }
}

void test_pose_rows() {
    std::uint32_t seed = 13;
    for (int k = 0; k < 6; ++k) {
        // Scales lie around 1 and angles span about a full turn, so sine and cosine take both
        // signs.
        const double px = uniform(seed) * 300, py = uniform(seed) * 300, s = 0.9 + 0.2 * uniform(seed);
        const double a = uniform(seed) * 6.3, c = std::cos(a), sn = std::sin(a), ox = uniform(seed) * 40;
        const double dv = uniform(seed) * 40 - 20;
        const size_t n = 53;
        std::vector<double> first;
        for (const Build& b : builds()) {
            std::vector<double> xs(n), ys(n), rx(n), ry(n), xs2(n), ys2(n);
            b.pose(px, py, s, c, sn, ox, dv, xs.data(), ys.data(), rx.data(), ry.data(), n);
            // The offsets rx and ry are optional; leaving them out must not change a bit of the
            // positions.
            b.pose(px, py, s, c, sn, ox, dv, xs2.data(), ys2.data(), nullptr, nullptr, n);
            bool ok = same_bits(xs, xs2) && same_bits(ys, ys2);
            for (size_t u = 0; u < n; ++u) {
                // The model pixel's place as the searches write it.
                const double du = static_cast<int>(u) - ox;
                // The grouping is part of the contract: multiplying s into the bracket, or fusing
                // a product with a sum, can change the last bit and fail the exact comparison.
                const double x = px + s * (c * du - sn * dv), y = py + s * (sn * du + c * dv);
                ok = ok && x == xs[u] && y == ys[u] && rx[u] == c * du - sn * dv && ry[u] == sn * du + c * dv;
            }
            expect(ok, "pose_row " + b.name + " = the pose's formula, pose " + std::to_string(k));
        }
    }
}

}  // namespace

// Each test seeds its own generator, so adding or reordering tests leaves the inputs of the others
// unchanged.
int main() {
    test_correlation_rows();
    test_formulas();
    test_bilinear();
    test_pose_rows();
    return zn_test::report();
}
