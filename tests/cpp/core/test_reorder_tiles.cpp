// Transposes, quarter and half turns, the anti-diagonal and horizontal flips
// of images of 1-, 2-, 4- and 8-byte elements (the register kernels: tiles
// in registers, reversed rows) against an element loop, in both builds of
// the kernels: sizes about the tiles, their pairs and the stripes, views cut
// out of larger images (rows a stride apart, a power of two among them,
// starting at an odd column), into storage kept from a result of another
// size and into the source's own, destinations large enough for streaming
// stores (rows on 64-byte boundaries, or not), on one thread and on all of
// them.

#include <cstdint>
#include <cstring>
#include <string>

#include "core/layout/reorder_kernel.h"
#include "core/utility"
#include "expect.h"
#include "zenv/core/reorder.h"
#include "zenv/imgproc/defs.h"

namespace {

using zn_test::expect;
using zn_test::next;
using zenv::Mat;

// One-channel types of elements of 1, 2, 4 and 8 bytes.
const int kTypes[] = {ZN_8UC1, ZN_16UC1, ZN_32FC1, ZN_64FC1};

Mat noise(int rows, int cols, int type, std::uint32_t seed) {
    Mat m(rows, cols, type);
    const size_t len = static_cast<size_t>(cols) * m.elem_size();
    for (int y = 0; y < rows; ++y)
        for (size_t x = 0; x < len; ++x) m.ptr(y)[x] = static_cast<uchar>(next(seed));
    return m;
}

zenv::VerticalRotateFlags turn(zenv::RotateFlags code) { return static_cast<zenv::VerticalRotateFlags>(code); }

// dst(i, j) = src(r, c) with (r, c) = (j, i) when the move exchanges the
// axes, (i, j) when it keeps them, each counted from the far end where the
// move reverses it.
struct Move {
    const char* name;
    bool swap_axes, rev_rows, rev_cols;
    void (*run)(const Mat& src, Mat& dst);
};

const Move kMoves[] = {
    {"transpose", true, false, false, [](const Mat& s, Mat& d) { zenv::transpose(s, d); }},
    {"clockwise", true, true, false,
     [](const Mat& s, Mat& d) { zenv::vertical_rotate(s, d, turn(zenv::kRotate90Clockwise)); }},
    {"counter-clockwise", true, false, true,
     [](const Mat& s, Mat& d) { zenv::vertical_rotate(s, d, turn(zenv::kRotate90CounterClockwise)); }},
    {"anti-diagonal", true, true, true, [](const Mat& s, Mat& d) { zenv::flip(s, d, zenv::kFlip135); }},
    {"half turn", false, true, true, [](const Mat& s, Mat& d) { zenv::vertical_rotate(s, d, turn(zenv::kRotate180)); }},
    {"horizontal", false, false, true, [](const Mat& s, Mat& d) { zenv::flip(s, d, zenv::kHorizontal); }},
};

bool moved(const Mat& src, const Mat& dst, const Move& m) {
    const int rows = m.swap_axes ? src.cols : src.rows, cols = m.swap_axes ? src.rows : src.cols;
    if (dst.rows != rows || dst.cols != cols || dst.type() != src.type()) return false;
    const size_t esz = src.elem_size();
    for (int i = 0; i < dst.rows; ++i)
        for (int j = 0; j < dst.cols; ++j) {
            int r = m.swap_axes ? j : i, c = m.swap_axes ? i : j;
            r = m.rev_rows ? src.rows - 1 - r : r;
            c = m.rev_cols ? src.cols - 1 - c : c;
            if (std::memcmp(dst.ptr(i) + j * esz, src.ptr(r) + c * esz, esz) != 0) return false;
        }
    return true;
}

std::string shape(const Mat& m) {
    return std::to_string(m.rows) + "x" + std::to_string(m.cols) + " of " + std::to_string(m.elem_size()) + "-byte";
}

// The checks below, in each build of the kernels.
template <class Check>
void in_both_builds(Check check) {
    for (bool avx2 : {false, true}) {
        zenv::detail::set_reorder_avx2(avx2);
        check(avx2 ? " (AVX2 build)" : " (baseline)");
    }
    zenv::detail::set_reorder_avx2(true);
}

void test_sizes() {
    in_both_builds([](const std::string& build) {
        std::uint32_t seed = 5;
        for (int type : kTypes)
            for (const Move& m : kMoves) {
                Mat kept;
                for (int rows : {1, 3, 15, 16, 17, 33, 65, 130})
                    for (int cols : {1, 2, 7, 16, 31, 32, 48, 79, 240}) {
                        const Mat src = noise(rows, cols, type, next(seed));
                        const std::string what = std::string(m.name) + " of " + shape(src) + build;
                        Mat fresh;
                        m.run(src, fresh);
                        expect(moved(src, fresh, m), what);
                        m.run(src, kept);
                        expect(moved(src, kept, m), what + " into kept storage");
                    }
            }
    });
}

void test_views() {
    in_both_builds([](const std::string& build) {
        // Rows 2048 elements apart (a power of two) and 1000 apart, cut at an
        // odd column and row; then a band of the view's columns.
        for (int type : kTypes)
            for (int width : {2048, 1000}) {
                const Mat big = noise(300, width, type, 11u + unsigned(width));
                const Mat roi = big(zenv::Rect(37, 5, 200, 290));
                const Mat band = roi.col_range(50, 133);
                for (const Move& m : kMoves) {
                    const std::string what = std::string(m.name) + " of " + std::to_string(width) + " " + shape(roi);
                    Mat t;
                    m.run(roi, t);
                    expect(moved(roi, t, m), what + build);
                    m.run(band, t);
                    expect(moved(band, t, m), what + ", columns 50 to 133" + build);
                    // Into a view of a larger destination (rows a stride apart).
                    Mat outer(t.rows + 3, t.cols + 9, type);
                    Mat into = outer(zenv::Rect(5, 1, t.cols, t.rows));
                    m.run(band, into);
                    expect(into.data == outer.ptr(1) + 5 * outer.elem_size() && moved(band, into, m),
                           what + ", into a view" + build);
                }
            }
        // The source's own storage as destination.
        for (int type : kTypes)
            for (const Move& m : kMoves) {
                Mat a = noise(40, 40, type, 3);
                const Mat before = a.clone();
                m.run(a, a);
                expect(moved(before, a, m), std::string(m.name) + " into the source itself" + build);
            }
    });
}

void test_streaming() {
    // Destinations of 4 MiB and more: rows on 64-byte boundaries take
    // streaming stores, rows off them (an odd width of 8-byte elements) do
    // not; rows of the stripes beyond whole tiles on both.
    in_both_builds([](const std::string& build) {
        const struct {
            int type, rows, cols;
        } kLarge[] = {{ZN_64FC1, 536, 1030}, {ZN_64FC1, 1030, 536}, {ZN_32FC1, 1040, 1033}, {ZN_16UC1, 1520, 1440},
                      {ZN_8UC1, 2112, 2048}, {ZN_64FC1, 521, 1031}};
        for (const auto& l : kLarge) {
            const Mat src = noise(l.rows, l.cols, l.type, 17);
            for (const Move& m : kMoves) {
                Mat t;
                m.run(src, t);
                expect(moved(src, t, m), std::string(m.name) + " of " + shape(src) + build);
            }
        }
    });
}

void test_threads() {
    // Large enough for the pool to cut it into stripes.
    for (int type : kTypes) {
        const Mat src = noise(1030, 1500, type, 7);
        for (const Move& m : kMoves)
            for (int threads : {1, -1}) {
                zenv::set_thread_num(threads);
                Mat t;
                m.run(src, t);
                expect(moved(src, t, m),
                       std::string(m.name) + " of " + shape(src) + " on " + (threads == 1 ? "one thread" : "all threads"));
            }
    }
    zenv::set_thread_num(-1);
}

}  // namespace

int main() {
    test_sizes();
    test_views();
    test_streaming();
    test_threads();
    return zn_test::report();
}
