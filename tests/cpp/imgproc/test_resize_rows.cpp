// A resize that keeps the height rescales each row alone; it gives the bits
// of the two-axis path: 8U, 16U, 16S, 32F and 64F (NaN, infinities, signed
// zeros and tiny values among the floats), one and three channels, whole
// images and views, every method, widths up and down.

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "expect.h"
#include "imgproc/sampling/sampling.h"
#include "zenv/core/mat.h"
#include "zenv/imgproc/defs.h"

namespace {

using zenv::Mat;
using zn_test::expect;
using zn_test::next;

// A source of rows x cols with random values of its depth.
Mat source(int rows, int cols, int depth, int cn, std::uint32_t& seed) {
    // The seed is advanced through the reference, one draw per channel value, so successive images
    // differ while a whole run stays repeatable.
    Mat m(rows, cols, ZN_MAKETYPE(depth, cn));
    for (int y = 0; y < rows; ++y) {
        unsigned char* p = m.ptr(y);
        const int n = cols * cn;
        for (int i = 0; i < n; ++i) {
            const std::uint32_t r = next(seed);
            switch (depth) {
                case ZN_8U: p[i] = static_cast<unsigned char>(r); break;
                case ZN_16U: reinterpret_cast<std::uint16_t*>(p)[i] = static_cast<std::uint16_t>(r); break;
                case ZN_16S: reinterpret_cast<std::int16_t*>(p)[i] = static_cast<std::int16_t>(r); break;
                case ZN_32F: {
                    // Ordinary values run from -1000 to about 1062 in steps of 1/97, so most have
                    // a fraction that rounding can act on.
                    float v = static_cast<float>(r % 200001) / 97.0f - 1000;
                    const std::uint32_t k = r % 61;
                    if (k == 0) v = std::numeric_limits<float>::quiet_NaN();
                    if (k == 1) v = -std::numeric_limits<float>::infinity();
                    if (k == 2) v = -0.0f;
                    // Remainders 3 to 8 give minus one to minus six times the smallest subnormal,
                    // values that a path flushing subnormals to zero would lose.
                    if (k >= 3 && k < 9) v = -std::numeric_limits<float>::denorm_min() * static_cast<float>(k - 2);
                    reinterpret_cast<float*>(p)[i] = v;
                    break;
                }
                // Serves 64F, the one remaining depth the test asks for. About one value in 53 is
                // a negative zero and as many are infinite.
                default: {
                    double v = static_cast<double>(r % 200001) / 97.0 - 1000;
                    if (r % 53 == 0) v = -0.0;
                    if (r % 53 == 1) v = std::numeric_limits<double>::infinity();
                    reinterpret_cast<double*>(p)[i] = v;
                }
            }
        }
    }
    return m;
}

bool same_bits(const Mat& a, const Mat& b) {
    if (a.rows != b.rows || a.cols != b.cols || a.type() != b.type()) return false;
    // The length covers a row's pixels and not its stride, since a view's rows are followed by its
    // parent's pixels. Comparing bytes lets a NaN match itself and tells -0 from +0, which
    // comparing values would not.
    const size_t len = static_cast<size_t>(a.cols) * a.elem_size();
    for (int y = 0; y < a.rows; ++y)
        if (std::memcmp(a.ptr(y), b.ptr(y), len) != 0) return false;
    return true;
}

void test_rows_alone_match_two_axes() {
    std::uint32_t seed = 5;
    int cases = 0;
    for (int depth : {ZN_8U, ZN_16U, ZN_16S, ZN_32F, ZN_64F})
        for (int cn : {1, 3})
            for (int rows : {1, 7, 40})
                for (int cols : {1, 9, 53, 200}) {
                    // Two spare rows and five spare columns leave the view at (3, 1) with parent
                    // pixels on every side: three columns before it, two after, and one row above
                    // and below.
                    const Mat whole = source(rows + 2, cols + 5, depth, cn, seed);
                    for (bool view : {false, true}) {
                        const Mat src = view ? whole(zenv::Rect(3, 1, cols, rows)) : whole(zenv::Rect(0, 0, cols, rows));
                        for (int method : {zenv::kInterNearest, zenv::kInterLinear, zenv::kInterCubic, zenv::kInterArea})
                            for (double f : {0.3, 0.5, 0.77, 1.0, 1.5, 2.0, 2.5, 3.3}) {
                                // Rounds to the nearest width but never to zero: one column at 0.3
                                // rounds to 0 and becomes 1, while 53 columns at 0.77 give 40.81
                                // and so 41.
                                const int w = std::max(1, static_cast<int>(std::lround(f * cols)));
                                Mat alone, two;
                                // The two calls differ in the last argument alone, which picks the
                                // path: true for rows by themselves, false for both axes. The
                                // height passed is the source's own, the condition for the first
                                // path.
                                const bool a = zenv::detail::resample(src, alone, w, rows, method, true);
                                const bool b = zenv::detail::resample(src, two, w, rows, method, false);
                                ++cases;
                                // Both calls must also report success, so a path that declines a
                                // case fails the test instead of slipping through with an empty
                                // result.
                                expect(a && b && same_bits(alone, two),
                                       "depth " + std::to_string(depth) + ", " + std::to_string(cn) + " channels, " +
                                           std::to_string(cols) + "x" + std::to_string(rows) + " to width " +
                                           std::to_string(w) + ", method " + std::to_string(method) +
                                           (view ? ", view" : ""));
                            }
                    }
                }
    // The product of the loop lists' lengths, 7680. Changing a list means changing its factor
    // here.
    expect(cases == 5 * 2 * 3 * 4 * 2 * 4 * 8, "cases run");
}

}  // namespace

int main() {
    test_rows_alone_match_two_axes();
    return zn_test::report();
}
