// The code reader's rows in black and white (codes::row_runs) against the
// symbology library's own binarisers, which its readers used before: the
// global histogram (rows, and columns as the library turns an image) and
// the fixed threshold, on rows of every length about the sixteen- and
// 32-pixel steps, of noise, of bars, of little contrast and of one level, in
// images cut out of larger ones (rows a stride apart); and the builds of its
// row kernels against each other.

#include <GlobalHistogramBinarizer.h>
#include <ZXAlgorithms.h>  // narrow_cast, which the next header uses
#include <ThresholdBinarizer.h>

#include <cstdint>
#include <string>
#include <vector>

#include "expect.h"
#include "inspection/codes/engine.h"

namespace {

using zn_test::expect;
using zn_test::next;
using zenv::Mat;

// Pixels of one kind: 0 noise, 1 bars of random widths with noise, 2 bars
// within ten grey levels, 3 one level.
Mat pixels(int rows, int cols, int kind, std::uint32_t seed) {
    Mat m(rows, cols, ZN_8UC1);
    for (int y = 0; y < rows; ++y) {
        bool dark = next(seed) & 1;
        int left = 0;
        for (int x = 0; x < cols; ++x) {
            if (left-- <= 0) {
                dark = !dark;
                left = 1 + int(next(seed) % 6);
            }
            int v = 0;
            switch (kind) {
            case 0: v = int(next(seed) & 255); break;
            case 1: v = (dark ? 40 : 210) + int(next(seed) % 41) - 20; break;
            case 2: v = (dark ? 120 : 130) + int(next(seed) % 3); break;
            default: v = 77; break;
            }
            m.ptr(y)[x] = static_cast<uchar>(v);
        }
    }
    return m;
}

ZXing::ImageView view_of(const Mat& m) {
    return ZXing::ImageView(m.ptr(0), m.cols, m.rows, ZXing::ImageFormat::Lum, int(m.step[0]));
}

std::string name(int rows, int cols, int kind, const char* what, int index) {
    return std::to_string(rows) + "x" + std::to_string(cols) + " kind " + std::to_string(kind) + " " + what + " " +
           std::to_string(index);
}

// The AVX2 build of the row kernels against the baseline one: rows of every
// length from 1 to 700 (the vector histogram's counts summed every 15 words
// of 32 pixels among them), some about twice that and some long ones, of
// each kind, as rows and as columns, by the global histogram and by fixed
// thresholds.
void test_builds() {
    std::vector<int> lengths;
    for (int n = 1; n <= 700; ++n) lengths.push_back(n);
    for (const int n : {959, 960, 961, 991, 993, 8127, 8128, 8129, 8159, 8160, 8161, 8192, 16319, 20001})
        lengths.push_back(n);
    std::uint32_t seed = 11;
    int compared = 0;
    for (const int n : lengths)
        for (int kind = 0; kind < 3; ++kind) {
            const Mat row = pixels(1, n, kind, seed++);
            const Mat column = pixels(n, 2, kind, seed++);
            for (const int threshold : {-1, 0, 127}) {
                std::vector<std::uint16_t> runs[2][2];
                bool read[2][2];
                for (int build = 0; build < 2; ++build) {
                    zenv::codes::set_row_bits_avx2(build == 1);
                    read[build][0] = zenv::codes::row_runs(row, 0, false, threshold, runs[build][0]);
                    read[build][1] = zenv::codes::row_runs(column, 1, true, threshold, runs[build][1]);
                }
                zenv::codes::set_row_bits_avx2(true);
                for (int c = 0; c < 2; ++c) {
                    const std::string what = std::to_string(n) + " kind " + std::to_string(kind) + (c ? " column" : " row") +
                                             " at " + std::to_string(threshold);
                    expect(read[0][c] == read[1][c], what + ": read by both builds or neither");
                    expect(runs[0][c] == runs[1][c], what + ": the same runs");
                    ++compared;
                }
            }
        }
    expect(compared == int(lengths.size()) * 3 * 3 * 2, "every row compared");
}

}  // namespace

int main() {
    test_builds();
    const int sizes[] = {1, 2, 3, 4, 7, 8, 9, 10, 15, 16, 17, 18, 24, 31, 32, 33, 34, 35, 63, 64, 65, 66, 97, 100, 257, 1000};
    std::uint32_t seed = 7;
    for (const int cols : sizes)
        for (const int rows : {1, 3, 19})
            for (int kind = 0; kind < 4; ++kind) {
                // Cut out of a larger image: rows a stride apart.
                const Mat big = pixels(rows + 2, cols + 5, kind, seed++);
                const Mat image = big(zenv::Rect(3, 1, cols, rows));
                const ZXing::GlobalHistogramBinarizer histogram(view_of(image));
                std::vector<std::uint16_t> ours;
                ZXing::PatternRow theirs;
                for (int column = 0; column < 2; ++column)
                    for (int i = 0; i < (column ? cols : rows); ++i) {
                        theirs.clear();
                        const bool they = histogram.getPatternRow(i, column ? 90 : 0, theirs);
                        const bool we = zenv::codes::row_runs(image, i, column == 1, -1, ours);
                        const std::string what = name(rows, cols, kind, column ? "histogram column" : "histogram row", i);
                        expect(we == they, what + ": read");
                        if (we && they) expect(ours == std::vector<std::uint16_t>(theirs.begin(), theirs.end()), what);
                    }
                for (const int threshold : {0, 127}) {
                    const ZXing::ThresholdBinarizer fixed(view_of(image), std::uint8_t(threshold));
                    for (int i = 0; i < rows; ++i) {
                        theirs.clear();
                        expect(fixed.getPatternRow(i, 0, theirs), "threshold row read");
                        expect(zenv::codes::row_runs(image, i, false, threshold, ours),
                               name(rows, cols, kind, "threshold row", i) + ": read");
                        expect(ours == std::vector<std::uint16_t>(theirs.begin(), theirs.end()),
                               name(rows, cols, kind, "threshold row", i) + " at " + std::to_string(threshold));
                    }
                }
            }
    // Refused: another type, a row out of range.
    std::vector<std::uint16_t> runs;
    expect(!zenv::codes::row_runs(Mat(2, 8, ZN_16UC1), 0, false, -1, runs), "16-bit image");
    expect(!zenv::codes::row_runs(pixels(2, 40, 1, 1), 2, false, -1, runs), "row past the end");
    expect(!zenv::codes::row_runs(pixels(2, 40, 1, 1), 40, true, -1, runs), "column past the end");
    return zn_test::report();
}
