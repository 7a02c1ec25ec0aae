// The builds of the 1-D search's block sums, its sorting of the blocks and
// its quartile give the same candidates (the AVX2 one sums two block
// columns at a time down the image and the derivatives of each row read
// once, sorts the blocks and counts the energies four at a time; the
// baseline one goes a block and a value at a time): bars at several turns
// and widths over noise, at sizes from the smallest searched up and past
// the one sampled at every second pixel, widths on and off a multiple of 8
// and 16, grids of over 128 blocks a row, as views with a row stride of
// their own, with and without a mask; bars turned onto the orientation
// bins' edges. The builds of the strip search's kernels (four segments
// of a row, 32 columns of a band at a time) give the same strips: short
// bars along the rows and the columns among noise, at widths on and off a
// multiple of 16 and 32, with the search's activity and without.

#include <cmath>
#include <string>
#include <vector>

#include "expect.h"
#include "inspection/codes/engine.h"
#include "zenv/core/mat.h"

namespace {

using zn_test::expect;
using zn_test::next;
namespace codes = zenv::codes;

// Noise around a middle gray, with bars of `period` pixels turned by
// `turn` radians over a band of the image.
void fill(zenv::Mat& img, double turn, double period, std::uint32_t& seed) {
    const double c = std::cos(turn), s = std::sin(turn);
    const int x0 = int(next(seed) % std::uint32_t(img.cols / 2 + 1)), y0 = int(next(seed) % std::uint32_t(img.rows / 2 + 1));
    for (int y = 0; y < img.rows; ++y)
        for (int x = 0; x < img.cols; ++x) {
            int v = 100 + int(next(seed) % 56);
            if (x >= x0 && y >= y0 && x < x0 + img.cols / 2 && y < y0 + img.rows / 2)
                v = std::fmod(c * x + s * y + 1000 * period, period) < 0.5 * period ? 20 + int(next(seed) % 20) : 230;
            img.ptr(y)[x] = static_cast<unsigned char>(v);
        }
}

bool same(const std::vector<codes::Candidate>& p, const std::vector<codes::Candidate>& q) {
    if (p.size() != q.size()) return false;
    for (std::size_t i = 0; i < p.size(); ++i) {
        const codes::Box &a = p[i].box, &b = q[i].box;
        if (a.cx != b.cx || a.cy != b.cy || a.length != b.length || a.across != b.across || a.angle != b.angle ||
            p[i].strength != q[i].strength)
            return false;
    }
    return true;
}

void test_builds() {
    std::uint32_t seed = 5;
    int compared = 0;
    std::size_t found = 0;
    for (const auto& size : {std::pair<int, int>{16, 16}, {17, 23}, {33, 31}, {40, 40}, {64, 37}, {97, 61}, {203, 150},
                             {640, 480}, {641, 511}, {700, 520}, {1003, 667}, {1100, 290}}) {
        for (int k = 0; k < 3; ++k) {
            const bool view = k > 0, masked = k == 2;
            zenv::Mat outer(size.second + 2, size.first + (view ? 13 : 0), ZN_8UC1);
            zenv::Mat gray = view ? outer(zenv::Rect(7, 1, size.first, size.second)) : outer(zenv::Rect(0, 0, size.first, size.second));
            fill(gray, double(next(seed) % 180) * M_PI / 180, 4 + double(next(seed) % 12), seed);
            zenv::Mat mask;
            if (masked) {
                mask = zenv::Mat(size.second, size.first, ZN_8UC1, zenv::Scalar(0));
                for (int y = 0; y < size.second; ++y)
                    for (int x = size.first / 4; x < size.first; ++x) mask.ptr(y)[x] = 255;
            }
            std::vector<codes::Candidate> answer[2];
            int structure[2];
            for (int build = 0; build < 2; ++build) {
                codes::set_locate_avx2(build == 1);
                answer[build] = codes::locate_linear(gray, mask, &structure[build]);
            }
            codes::set_locate_avx2(true);
            expect(same(answer[0], answer[1]) && structure[0] == structure[1],
                   std::to_string(size.first) + "x" + std::to_string(size.second) + (view ? " view" : "") +
                       (masked ? " masked" : "") + ": the same candidates");
            found += answer[0].size();
            ++compared;
        }
    }
    expect(compared == 12 * 3, "every image compared");
    expect(found >= 10, "candidates found");
}

// Bars turned onto the orientation bins' edges and centres (every 7.5
// degrees), where the blocks' bins are decided by the orientation itself:
// the same candidates in either build, and found at every turn.
void test_bin_edges() {
    std::uint32_t seed = 11;
    int with_candidates = 0;
    for (int k = 0; k < 24; ++k) {
        zenv::Mat gray(150, 203, ZN_8UC1);
        fill(gray, k * 7.5 * M_PI / 180, 9, seed);
        std::vector<codes::Candidate> answer[2];
        int structure[2];
        for (int build = 0; build < 2; ++build) {
            codes::set_locate_avx2(build == 1);
            answer[build] = codes::locate_linear(gray, zenv::Mat(), &structure[build]);
        }
        codes::set_locate_avx2(true);
        expect(same(answer[0], answer[1]) && structure[0] == structure[1],
               "bars at " + std::to_string(k * 7.5) + " degrees: the same candidates");
        with_candidates += !answer[0].empty();
    }
    expect(with_candidates == 24, "candidates at every turn");
}

bool same_strips(const std::vector<codes::Candidate>& p, const std::vector<codes::Candidate>& q) { return same(p, q); }

// Noise, with a strip of bars a few pixels thick along the rows or the
// columns somewhere.
void fill_strip(zenv::Mat& img, std::uint32_t& seed) {
    const bool columns = next(seed) % 2;
    const int along = columns ? img.rows : img.cols, lines = columns ? img.cols : img.rows;
    const int thick = 3 + int(next(seed) % 10), at = int(next(seed) % std::uint32_t(std::max(1, lines - thick)));
    const int a0 = int(next(seed) % std::uint32_t(along / 3 + 1)), a1 = a0 + along / 2;
    for (int y = 0; y < img.rows; ++y)
        for (int x = 0; x < img.cols; ++x) img.ptr(y)[x] = static_cast<unsigned char>(150 + next(seed) % 9);
    for (int l = at; l < std::min(lines, at + thick); ++l)
        for (int a = a0; a < std::min(along, a1); ++a) {
            const int x = columns ? l : a, y = columns ? a : l;
            if ((a * 7 / 5 + (a % 11 < 3)) % 2) img.ptr(y)[x] = 20;
        }
}

void test_strip_builds() {
    std::uint32_t seed = 23;
    int compared = 0;
    std::size_t found = 0;
    for (const auto& size : {std::pair<int, int>{70, 40}, {97, 61}, {203, 150}, {640, 480}, {641, 511}, {700, 520},
                             {1003, 667}, {1100, 290}, {290, 1100}}) {
        for (int k = 0; k < 4; ++k) {
            const bool view = k % 2 == 1, gated = k >= 2;
            zenv::Mat outer(size.second + 2, size.first + (view ? 13 : 0), ZN_8UC1);
            zenv::Mat gray = view ? outer(zenv::Rect(7, 1, size.first, size.second)) : outer(zenv::Rect(0, 0, size.first, size.second));
            fill_strip(gray, seed);
            std::vector<codes::Candidate> answer[2];
            for (int build = 0; build < 2; ++build) {
                codes::set_locate_avx2(build == 1);
                codes::BlockActivity activity;
                codes::locate_linear(gray, zenv::Mat(), nullptr, &activity);
                answer[build] = codes::locate_strips(gray, codes::kRowsAxis | codes::kColumnsAxis, gated ? &activity : nullptr);
            }
            codes::set_locate_avx2(true);
            expect(same_strips(answer[0], answer[1]),
                   std::to_string(size.first) + "x" + std::to_string(size.second) + (view ? " view" : "") +
                       (gated ? " gated" : "") + ": the same strips");
            found += answer[0].size();
            ++compared;
        }
    }
    expect(compared == 9 * 4, "every image compared");
    expect(found >= 30, "strips found");
}

}  // namespace

int main() {
    test_builds();
    test_bin_edges();
    test_strip_builds();
    return zn_test::report();
}
