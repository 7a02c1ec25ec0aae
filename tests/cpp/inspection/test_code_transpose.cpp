// The code reader's column copy (codes::transpose_columns) against a pixel
// loop: sizes about its 16 x 16 tiles and 64 x 64 blocks, column ranges not
// starting at a tile, a source cut out of a larger image (rows a stride
// apart, a power of two among them), read top down and bottom up, into
// storage kept from a copy of another size and into the source's own.

#include <cstdint>
#include <string>

#include "expect.h"
#include "inspection/codes/engine.h"

namespace {

using zn_test::expect;
using zenv::Mat;

std::uint32_t next(std::uint32_t& seed) {
    seed = seed * 1664525u + 1013904223u;
    return seed >> 8;
}

Mat noise(int rows, int cols, std::uint32_t seed) {
    Mat m(rows, cols, ZN_8UC1);
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < cols; ++x) m.ptr(y)[x] = static_cast<uchar>(next(seed));
    return m;
}

bool copies(const Mat& src, int x0, int x1, const Mat& dst, bool bottom_up) {
    if (dst.rows != x1 - x0 || dst.cols != src.rows || dst.type() != ZN_8UC1) return false;
    for (int k = 0; k < dst.rows; ++k)
        for (int y = 0; y < src.rows; ++y)
            if (dst.ptr(k)[y] != src.ptr(bottom_up ? src.rows - 1 - y : y)[x0 + k]) return false;
    return true;
}

void test_sizes_and_ranges() {
    std::uint32_t seed = 5;
    Mat kept;
    for (int rows : {1, 15, 16, 17, 64, 65, 130})
        for (int cols : {1, 16, 31, 64, 79, 240}) {
            const Mat src = noise(rows, cols, next(seed));
            for (bool up : {false, true})
                for (int x0 : {0, 3}) {
                    if (x0 >= cols) continue;
                    const std::string what = std::to_string(rows) + "x" + std::to_string(cols) + " from " +
                                             std::to_string(x0) + (up ? " bottom up" : " top down");
                    Mat fresh;
                    zenv::codes::transpose_columns(src, x0, cols, fresh, up);
                    expect(copies(src, x0, cols, fresh, up), what);
                    zenv::codes::transpose_columns(src, x0, cols, kept, up);
                    expect(copies(src, x0, cols, kept, up), what + " into kept storage");
                }
        }
}

void test_cut_out_sources() {
    // Rows 2048 bytes apart (a power of two) and 1000 apart, cut at an odd
    // column and row.
    for (int width : {2048, 1000}) {
        const Mat big = noise(300, width, 11u + unsigned(width));
        const Mat roi = big(zenv::Rect(37, 5, 200, 290));
        for (bool up : {false, true}) {
            Mat t;
            zenv::codes::transpose_columns(roi, 0, roi.cols, t, up);
            expect(copies(roi, 0, roi.cols, t, up), "cut out of " + std::to_string(width) + (up ? " bottom up" : ""));
            zenv::codes::transpose_columns(roi, 50, 133, t, up);
            expect(copies(roi, 50, 133, t, up), "columns 50 to 133 of " + std::to_string(width));
        }
    }
    // The source's own storage as destination: a fresh copy.
    Mat m = noise(40, 40, 3);
    const Mat before = m.clone();
    zenv::codes::transpose_columns(m, 0, m.cols, m);
    expect(copies(before, 0, 40, m, false), "into the source itself");
    Mat empty;
    zenv::codes::transpose_columns(before, 7, 7, empty);
    expect(empty.rows == 0, "no columns");
}

}  // namespace

int main() {
    test_sizes_and_ranges();
    test_cut_out_sources();
    return zn_test::report();
}
