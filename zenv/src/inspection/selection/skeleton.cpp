// The skeleton: two-subiteration parallel thinning (Zhang and Suen); an
// isolated 2 x 2 block, which the rule would delete whole, keeps its top-left
// pixel. The picture is held one bit per pixel, 64 pixels to a word, and a
// pass decides the deletions of a whole word at once from its eight
// neighbour words (bit-sliced counts of the neighbourhood), every decision
// from the picture at the pass's start, then deletes. A pass looks only at
// the words near a deletion of the two passes before it: a word whose
// neighbourhood has not changed since the last pass of the same kind keeps
// its pixels again. Stripes of rows decide on the pool, the deletions are
// applied in one place, so the result does not depend on the thread count.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "core/mat/dest.h"
#include "core/parallel/parallel.h"
#include "zenv/imgproc/detail/pixel_runs.h"
#include "zenv/inspection/selection.h"

namespace zenv {

namespace {

using Word = std::uint64_t;

// The picture: rows of words, bit j of word k standing for column
// 64 (k - 1) + j; a zero word at each end of a row, a zero row above and two
// below (the isolated-block test looks two rows down), so neighbour reads
// need no bounds tests.
struct Bits {
    int rows, words, stride;  // picture rows, words of pixels per row, words per padded row
    std::vector<Word> w;
    Bits(int h, int cols) : rows(h), words((cols + 63) / 64), stride(words + 2), w(size_t(stride) * size_t(h + 3), 0) {}
    Word* row(int y) { return &w[size_t(y + 1) * size_t(stride) + 1]; }  // y = -1 ... rows + 1
    size_t index(int y, int k) const { return size_t(y + 1) * size_t(stride) + size_t(k + 1); }
};

inline Word east(const Word* r, int k) { return (r[k] >> 1) | (r[k + 1] << 63); }
inline Word west(const Word* r, int k) { return (r[k] << 1) | (r[k - 1] >> 63); }
inline Word east2(const Word* r, int k) { return (r[k] >> 2) | (r[k + 1] << 62); }

// The pixels of word k of row y that the pass deletes. The rule, with the
// neighbours P2 (north) ... P9 (north-west) clockwise: 2 <= B <= 6 foreground
// neighbours, A = 1 background-to-foreground step round the ring, and
// P4 P6 (P2 + P8) = 0 in the first pass, P2 P8 (P4 + P6) = 0 in the second.
Word deletions(const Word* up, const Word* mid, const Word* down, const Word* down2, int k, int pass) {
    const Word c = mid[k];
    if (!c) return 0;
    const Word n = up[k], ne = east(up, k), e = east(mid, k), se = east(down, k);
    const Word s = down[k], sw = west(down, k), wv = west(mid, k), nw = west(up, k);
    // B as four bit planes (full adders).
    const Word s1 = n ^ ne ^ e, c1 = (n & ne) | (e & (n ^ ne));
    const Word s2 = se ^ s ^ sw, c2 = (se & s) | (sw & (se ^ s));
    const Word s3 = wv ^ nw, c3 = wv & nw;
    const Word b0 = s1 ^ s2 ^ s3, c4 = (s1 & s2) | (s3 & (s1 ^ s2));
    const Word ts = c1 ^ c2 ^ c3, tc = (c1 & c2) | (c3 & (c1 ^ c2));
    const Word b1 = ts ^ c4, tc2 = ts & c4;
    const Word b2 = tc ^ tc2, b3 = tc & tc2;
    const Word count_ok = (b1 | b2 | b3) & ~b3 & ~(b2 & b1 & b0);
    // A <= 1 (with 2 <= B <= 6 there is at least one step).
    const Word ring[9] = {n, ne, e, se, s, sw, wv, nw, n};
    Word one = 0, two = 0;
    for (int q = 0; q < 8; ++q) {
        const Word t = ~ring[q] & ring[q + 1];
        two |= one & t;
        one |= t;
    }
    const Word side = pass == 0 ? ~(e & s & (n | wv)) : ~(n & wv & (e | s));
    Word del = c & count_ok & ~two & side;
    // An isolated 2 x 2 block: the rule deletes it whole; its top-left pixel
    // stays, so no component vanishes.
    const Word top_left = del & ~n & ~ne & e & se & s & ~sw & ~wv & ~nw;
    if (top_left) {
        const Word below = west(down2, k) | down2[k] | east(down2, k) | east2(down2, k);
        del &= ~(top_left & ~east2(up, k) & ~east2(mid, k) & ~east2(down, k) & ~below);
    }
    return del;
}

// A set of words of the picture, one bit per padded word index.
struct WordSet {
    std::vector<Word> bits;
    explicit WordSet(size_t n) : bits((n + 63) / 64, 0) {}
    void add(size_t i) { bits[i >> 6] |= Word(1) << (i & 63); }
    // The bits of indices pos ... pos + len - 1 (len 1 ... 64), from bit 0.
    Word get(size_t pos, int len) const {
        const size_t q = pos >> 6;
        const int off = int(pos & 63);
        Word v = bits[q] >> off;
        if (off && off + len > 64) v |= bits[q + 1] << (64 - off);
        return len == 64 ? v : v & ((Word(1) << len) - 1);
    }
    void clear() { std::fill(bits.begin(), bits.end(), Word(0)); }
};

// Bytes 0 or 255 for the eight bits of a byte.
struct Spread {
    Word bytes[256];
    Spread() {
        for (int b = 0; b < 256; ++b) {
            Word v = 0;
            for (int j = 0; j < 8; ++j)
                if ((b >> j) & 1) v |= Word(0xFF) << (8 * j);
            bytes[b] = v;
        }
    }
};

}  // namespace

bool skeleton(const Mat& image, Mat& skeleton) {
    if (image.empty() || image.dims > 2 || image.channels() != 1) return false;
    const int w = image.cols, h = image.rows;
    Bits pic(h, w);
    const int nw = pic.words, S = pic.stride;
    // Words that changed (or, at the start, hold foreground) in each of the
    // last two passes: with their neighbours, the next pass's words.
    WordSet recent[2] = {WordSet(pic.w.size()), WordSet(pic.w.size())};
    {
        const runs::PixelSet fg = runs::threshold(image, 0, 0, true);
        for (const runs::Run& r : fg.runs) {
            Word* row = pic.row(r.y);
            for (int x = r.x0; x < r.x1;) {
                const int k = x >> 6, j = x & 63, n = std::min(64 - j, r.x1 - x);
                row[k] |= (n == 64 ? ~Word(0) : ((Word(1) << n) - 1)) << j;
                recent[0].add(pic.index(r.y, k));
                x += n;
            }
        }
        recent[1].bits = recent[0].bits;
    }
    // Row stripes, each with its list of deletions.
    struct Found {
        int y, k;  // picture row, padded word index 1 ... nw
        Word del;
    };
    const int stripes = std::max(1, std::min(64, h / 32));
    std::vector<std::vector<Found>> found(static_cast<size_t>(stripes));
    WordSet active(pic.w.size());
    for (int pass = 0;; pass ^= 1) {
        size_t n_active = 0;
        for (size_t q = 0; q < active.bits.size(); ++q) {
            active.bits[q] = recent[0].bits[q] | recent[1].bits[q];
            n_active += size_t(__builtin_popcountll(active.bits[q]));
        }
        if (!n_active) break;
        detail::parallel_run(0, stripes, stripes, detail::Work::ops(60.0 * double(n_active)),
                             [&](std::int64_t a, std::int64_t b) {
            for (std::int64_t st = a; st < b; ++st) {
                // Filled apart from the shared array of lists (whose headers
                // share cache lines between stripes), handed back at the end.
                std::vector<Found> out;
                out.swap(found[size_t(st)]);
                out.clear();
                const int y0 = int(st * h / stripes), y1 = int((st + 1) * h / stripes);
                for (int y = y0; y < y1; ++y) {
                    const Word* mid = &pic.w[size_t(y + 1) * size_t(S)];
                    const size_t base = pic.index(y, 0);
                    for (int c = 0; c < nw; c += 64) {
                        Word m = active.get(base + size_t(c), std::min(64, nw - c));
                        while (m) {
                            const int k = c + 1 + __builtin_ctzll(m);
                            m &= m - 1;
                            const Word del = deletions(mid - S, mid, mid + S, mid + 2 * S, k, pass);
                            if (del) out.push_back(Found{y, k, del});
                        }
                    }
                }
                out.swap(found[size_t(st)]);
            }
        });
        // Delete; the changed words and their neighbours go into this
        // pass's set (replacing the one of two passes ago).
        WordSet& mine = recent[1];
        mine.clear();
        for (const auto& list : found)
            for (const Found& f : list) {
                const size_t i = size_t(f.y + 1) * size_t(S) + size_t(f.k);
                pic.w[i] &= ~f.del;
                const size_t first = (f.del & 1) && f.k > 1 ? i - 1 : i;
                const size_t last = (f.del >> 63) && f.k < nw ? i + 1 : i;
                for (int dy = -1; dy <= 1; ++dy) {
                    if (f.y + dy < 0 || f.y + dy >= h) continue;
                    for (size_t j = first; j <= last; ++j) mine.add(size_t(std::ptrdiff_t(j) + std::ptrdiff_t(dy) * S));
                }
            }
        std::swap(recent[0], recent[1]);
    }
    // Bytes 0 or 255 from the bits, straight into the destination (the
    // picture no longer needs the image).
    static const Spread spread;
    detail::Destination dest(skeleton, false, h, w, ZN_8UC1);
    Mat& out = dest.out();
    for (int y = 0; y < h; ++y) {
        uchar* o = out.ptr(y);
        const Word* row = pic.row(y);
        int x = 0;
        for (; x + 8 <= w; x += 8) {
            const Word v = spread.bytes[(row[x >> 6] >> (x & 63)) & 0xFF];
            std::memcpy(o + x, &v, 8);
        }
        for (; x < w; ++x) o[x] = (row[x >> 6] >> (x & 63)) & 1 ? 255 : 0;
    }
    dest.finish();
    return true;
}

}  // namespace zenv
