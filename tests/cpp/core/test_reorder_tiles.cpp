// Transposes, quarter turns and the anti-diagonal flip of 8-bit images (their
// 16 x 16 tiles in registers, two side by side) against a pixel loop: sizes
// about the tiles, their pairs and their 64 x 64 blocks, views cut out of larger images (rows a stride
// apart, a power of two among them, starting at an odd column), into
// storage kept from a result of another size and into the source's own, on
// one thread and on all of them.

#include <cstdint>
#include <string>

#include "core/utility"
#include "expect.h"
#include "zenv/core/reorder.h"
#include "zenv/imgproc/defs.h"

namespace {

using zn_test::expect;
using zn_test::next;
using zenv::Mat;

Mat noise(int rows, int cols, std::uint32_t seed) {
    Mat m(rows, cols, ZN_8UC1);
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < cols; ++x) m.ptr(y)[x] = static_cast<uchar>(next(seed));
    return m;
}

zenv::VerticalRotateFlags turn(zenv::RotateFlags code) { return static_cast<zenv::VerticalRotateFlags>(code); }

// The moves that exchange the axes: dst(i, j) = src(r, c) with r = j and
// c = i, each counted from the far end where the move reverses it.
struct Move {
    const char* name;
    bool rev_rows, rev_cols;
    void (*run)(const Mat& src, Mat& dst);
};

const Move kMoves[] = {
    {"transpose", false, false, [](const Mat& s, Mat& d) { zenv::transpose(s, d); }},
    {"clockwise", true, false, [](const Mat& s, Mat& d) { zenv::vertical_rotate(s, d, turn(zenv::kRotate90Clockwise)); }},
    {"counter-clockwise", false, true,
     [](const Mat& s, Mat& d) { zenv::vertical_rotate(s, d, turn(zenv::kRotate90CounterClockwise)); }},
    {"anti-diagonal", true, true, [](const Mat& s, Mat& d) { zenv::flip(s, d, zenv::kFlip135); }},
};

bool moved(const Mat& src, const Mat& dst, const Move& m) {
    if (dst.rows != src.cols || dst.cols != src.rows || dst.type() != ZN_8UC1) return false;
    for (int i = 0; i < dst.rows; ++i)
        for (int j = 0; j < dst.cols; ++j) {
            const int r = m.rev_rows ? src.rows - 1 - j : j, c = m.rev_cols ? src.cols - 1 - i : i;
            if (dst.ptr(i)[j] != src.ptr(r)[c]) return false;
        }
    return true;
}

std::string shape(const Mat& m) { return std::to_string(m.rows) + "x" + std::to_string(m.cols); }

void test_sizes() {
    std::uint32_t seed = 5;
    for (const Move& m : kMoves) {
        Mat kept;
        for (int rows : {1, 15, 16, 17, 64, 65, 130})
            for (int cols : {1, 16, 31, 32, 48, 64, 79, 112, 240}) {
                const Mat src = noise(rows, cols, next(seed));
                const std::string what = std::string(m.name) + " of " + shape(src);
                Mat fresh;
                m.run(src, fresh);
                expect(moved(src, fresh, m), what);
                m.run(src, kept);
                expect(moved(src, kept, m), what + " into kept storage");
            }
    }
}

void test_views() {
    // Rows 2048 bytes apart (a power of two) and 1000 apart, cut at an odd
    // column and row; then a band of the view's columns.
    for (int width : {2048, 1000}) {
        const Mat big = noise(300, width, 11u + unsigned(width));
        const Mat roi = big(zenv::Rect(37, 5, 200, 290));
        const Mat band = roi.col_range(50, 133);
        for (const Move& m : kMoves) {
            Mat t;
            m.run(roi, t);
            expect(moved(roi, t, m), std::string(m.name) + " of a view of " + std::to_string(width));
            m.run(band, t);
            expect(moved(band, t, m), std::string(m.name) + " of columns 50 to 133 of " + std::to_string(width));
        }
    }
    // The source's own storage as destination.
    for (const Move& m : kMoves) {
        Mat a = noise(40, 40, 3);
        const Mat before = a.clone();
        m.run(a, a);
        expect(moved(before, a, m), std::string(m.name) + " into the source itself");
    }
}

void test_threads() {
    // Large enough for the pool to cut it into stripes.
    const Mat src = noise(1030, 1500, 7);
    for (const Move& m : kMoves)
        for (int threads : {1, -1}) {
            zenv::set_thread_num(threads);
            Mat t;
            m.run(src, t);
            expect(moved(src, t, m), std::string(m.name) + " on " + (threads == 1 ? "one thread" : "all threads"));
        }
    zenv::set_thread_num(-1);
}

}  // namespace

int main() {
    test_sizes();
    test_views();
    test_threads();
    return zn_test::report();
}
