// The skeleton: two-subiteration parallel thinning (Zhang and Suen) from a
// 256-entry table of the 8-neighbourhood; an isolated 2 x 2 block, which the
// rule would delete whole, keeps its top-left pixel. Each pass looks only at the
// current border pixels (a candidate list), decides every deletion from the
// picture at the pass's start (stripes of the list on the pool), then
// deletes; the fg neighbours of deleted pixels are the next candidates, and a
// pixel that survived both subiterations with its neighbourhood unchanged
// leaves the list until a neighbour goes. The result does not depend on the
// thread count or on the list's order.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "core/mat/dest.h"
#include "core/parallel/parallel.h"
#include "zenv/imgproc/detail/pixel_runs.h"
#include "zenv/inspection/selection.h"

namespace zenv {

namespace {

// Neighbour bits: P2 (north) bit 0, then clockwise P3 ... P9 (north-west)
// bit 7.
struct Tables {
    bool del[2][256];
    Tables() {
        for (int n = 0; n < 256; ++n) {
            int p[10];
            for (int k = 0; k < 8; ++k) p[k + 2] = (n >> k) & 1;
            int b = 0, a = 0;
            for (int k = 2; k <= 9; ++k) b += p[k];
            for (int k = 2; k <= 9; ++k) a += p[k] == 0 && p[k == 9 ? 2 : k + 1] == 1;
            const bool common = b >= 2 && b <= 6 && a == 1;
            del[0][n] = common && p[2] * p[4] * p[6] == 0 && p[4] * p[6] * p[8] == 0;
            del[1][n] = common && p[2] * p[4] * p[8] == 0 && p[2] * p[6] * p[8] == 0;
        }
    }
};

// The codes of the four pixels of an isolated 2 x 2 block.
constexpr int kBlockTopLeft = 4 | 8 | 16;        // E, SE, S
constexpr int kBlockTopRight = 16 | 32 | 64;     // S, SW, W
constexpr int kBlockBottomLeft = 1 | 2 | 4;      // N, NE, E
constexpr int kBlockBottomRight = 1 | 64 | 128;  // N, W, NW

const Tables& tables() {
    static const Tables t;
    return t;
}

}  // namespace

bool skeleton(const Mat& image, Mat& skeleton) {
    if (image.empty() || image.dims > 2 || image.channels() != 1) return false;
    const int w = image.cols, h = image.rows;
    // A zero frame around the picture: neighbour reads need no bounds tests.
    const int W = w + 2;
    std::vector<uint8_t> pic(size_t(W) * size_t(h + 2), 0);
    const runs::PixelSet fg = runs::threshold(image, 0, 0, true);
    for (const runs::Run& r : fg.runs) std::memset(&pic[size_t(r.y + 1) * W + r.x0 + 1], 1, size_t(r.x1 - r.x0));
    const std::ptrdiff_t off[8] = {-W, -W + 1, 1, W + 1, W, W - 1, -1, -W - 1};
    auto code = [&](size_t i) {
        int n = 0;
        for (int k = 0; k < 8; ++k) n |= int(pic[size_t(std::ptrdiff_t(i) + off[k])]) << k;
        return n;
    };
    // Candidates: foreground pixels with a background 8-neighbour.
    std::vector<size_t> cand;
    std::vector<uint8_t> listed(pic.size(), 0);
    // Passes a candidate has survived since its neighbourhood last changed.
    std::vector<uint8_t> age(pic.size(), 0);
    for (const runs::Run& r : fg.runs)
        for (int x = r.x0; x < r.x1; ++x) {
            const size_t i = size_t(r.y + 1) * W + x + 1;
            if (code(i) != 255) {
                cand.push_back(i);
                listed[i] = 1;
            }
        }
    const Tables& t = tables();
    std::vector<uint8_t> doomed;
    bool changed = true;
    while (changed) {
        changed = false;
        for (int pass = 0; pass < 2; ++pass) {
            // Decide from the picture at the pass's start.
            doomed.assign(cand.size(), 0);
            const std::int64_t n = std::int64_t(cand.size());
            const std::int64_t stripes = std::max<std::int64_t>(1, std::min<std::int64_t>(n / 4096, 64));
            // A candidate: its neighbourhood code and the table's rule.
            detail::parallel_run(0, stripes, stripes, detail::Work::ops(30.0 * double(n)), [&](std::int64_t a, std::int64_t b) {
                for (std::int64_t s = a; s < b; ++s)
                    for (std::int64_t k = s * n / stripes; k < (s + 1) * n / stripes; ++k) {
                        const size_t i = cand[size_t(k)];
                        const int c = code(i);
                        // The rule deletes an isolated 2 x 2 block whole: its
                        // top-left pixel stays, so no component vanishes.
                        const bool block = c == kBlockTopLeft && code(i + 1) == kBlockTopRight &&
                                           code(i + size_t(W)) == kBlockBottomLeft &&
                                           code(i + size_t(W) + 1) == kBlockBottomRight;
                        doomed[size_t(k)] = pic[i] && t.del[pass][c] && !block;
                    }
            });
            std::vector<size_t> next;
            std::vector<size_t> gone;
            for (size_t k = 0; k < cand.size(); ++k)
                if (doomed[k]) gone.push_back(cand[k]);
            if (!gone.empty()) changed = true;
            for (size_t i : gone) pic[i] = 0;
            // Next candidates: the survivors that have not yet met both
            // subiterations with their neighbourhood unchanged, and the
            // foreground neighbours of deleted pixels (their count starts
            // again), each once. The set, not its order, decides the result.
            for (size_t i : cand) listed[i] = 0;
            for (size_t k = 0; k < cand.size(); ++k) {
                const size_t i = cand[k];
                if (doomed[k] || !pic[i] || listed[i] || ++age[i] >= 2) continue;
                listed[i] = 1;
                next.push_back(i);
            }
            for (size_t i : gone)
                for (int q = 0; q < 8; ++q) {
                    const size_t j = size_t(std::ptrdiff_t(i) + off[q]);
                    if (!pic[j]) continue;
                    age[j] = 0;
                    if (!listed[j]) {
                        listed[j] = 1;
                        next.push_back(j);
                    }
                }
            cand.swap(next);
        }
    }
    Mat out(h, w, ZN_8UC1, Scalar(0));
    for (int y = 0; y < h; ++y) {
        uchar* row = out.ptr(y);
        const uint8_t* src = &pic[size_t(y + 1) * W + 1];
        for (int x = 0; x < w; ++x) row[x] = src[x] ? 255 : 0;
    }
    detail::deliver(out, skeleton);
    return true;
}

}  // namespace zenv
