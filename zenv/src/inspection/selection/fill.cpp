// The scan-line fill: spans grown left and right in a row, the rows above
// and below each filled span scanned for new seeds, an explicit stack of
// spans (sweeps of rows for 8UC1 in fixed range). The mask marks filled
// pixels, so each pixel is filled once and the image is only read.

#include "inspection/selection/fill.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <type_traits>

#include <emmintrin.h>
#include <xmmintrin.h>

namespace zenv {
namespace selection {

namespace {

struct Span {
    int y, l, r;  // filled columns l ... r of row y
};

template <class T, int CN>
class Filler {
public:
    Filler(const Mat& image, Mat& mask, const FillRule& rule, uchar mark)
        : image_(image), mask_(mask), rule_(rule), mark_(mark), w_(image.cols), h_(image.rows) {}

    std::vector<runs::Run> run(Point seed) {
        std::vector<runs::Run> out;
        const T* s = px(seed.x, seed.y);
        for (int c = 0; c < CN; ++c) seed_[c] = double(s[c]);
        if (fixed_table()) {
            for (int v = 0; v < 256; ++v) table_[v] = v >= seed_[0] - rule_.lo[0] && v <= seed_[0] + rule_.up[0];
        }
        if (mk(seed.x, seed.y)) return out;
        std::vector<Span> stack;
        stack.push_back(grow(seed.x, seed.y));
        const int d = rule_.connectivity == 8 ? 1 : 0;
        while (!stack.empty()) {
            const Span s0 = stack.back();
            stack.pop_back();
            out.push_back(runs::Run{s0.y, s0.l, s0.r + 1});
            for (int ny = s0.y - 1; ny <= s0.y + 1; ny += 2) {
                if (ny < 0 || ny >= h_) continue;
                const int x1 = std::min(w_ - 1, s0.r + d);
                for (int x = std::max(0, s0.l - d); x <= x1; ++x) {
                    if (mk(x, ny) || !joins_from_row(x, ny, s0)) continue;
                    const Span s1 = grow(x, ny);
                    stack.push_back(s1);
                    x = s1.r;
                }
            }
        }
        return out;
    }

private:
    bool fixed_table() const { return rule_.fixed && CN == 1 && std::is_same<T, uchar>::value; }

    const T* px(int x, int y) const { return reinterpret_cast<const T*>(image_.ptr(y)) + size_t(x) * CN; }
    uchar& mk(int x, int y) { return mask_.ptr(y)[x]; }

    bool within(const T* p, const double* ref) const {
        for (int c = 0; c < CN; ++c) {
            const double v = double(p[c]);
            if (!(v >= ref[c] - rule_.lo[c] && v <= ref[c] + rule_.up[c])) return false;
        }
        return true;
    }

    // Whether pixel p joins from the filled neighbour q.
    bool joins(const T* p, const T* q) const {
        if (rule_.fixed) {
            if (fixed_table()) return table_[size_t(p[0])];
            return within(p, seed_);
        }
        double ref[CN];
        for (int c = 0; c < CN; ++c) ref[c] = double(q[c]);
        return within(p, ref);
    }

    // Pixel (x, ny) against its neighbours in the filled span's row.
    bool joins_from_row(int x, int ny, const Span& s) const {
        const T* p = px(x, ny);
        if (rule_.fixed) return joins(p, nullptr);
        const int d = rule_.connectivity == 8 ? 1 : 0;
        for (int xx = std::max(s.l, x - d); xx <= std::min(s.r, x + d); ++xx)
            if (joins(p, px(xx, s.y))) return true;
        return false;
    }

    // Marks (x, y), then the row's joining pixels to its left and right.
    Span grow(int x, int y) {
        mk(x, y) = mark_;
        int l = x, r = x;
        while (l > 0 && !mk(l - 1, y) && joins(px(l - 1, y), px(l, y))) mk(--l, y) = mark_;
        while (r + 1 < w_ && !mk(r + 1, y) && joins(px(r + 1, y), px(r, y))) mk(++r, y) = mark_;
        return Span{y, l, r};
    }

    const Mat& image_;
    Mat& mask_;
    FillRule rule_;
    uchar mark_;
    int w_, h_;
    double seed_[CN] = {};
    bool table_[256] = {};
};


// 8UC1 in fixed range: the pixels whose value lies in [lo, hi] join. Rows
// are scanned sixteen pixels at a time (SSE2): free (mask 0) and in range.
// The spans are found in sweeps of rows, alternately down and up, so a row's
// scans run together while its bytes are in the caches: a span's scan of the
// row ahead joins the sweep, its scan of the row behind waits for the next
// sweep the other way (those scans come in sweep order, the next sweep takes
// them from the back). A scan of the row it came from skips the span that
// made it, already filled.
class FixedFiller8 {
public:
    FixedFiller8(const Mat& image, Mat& mask, int lo, int hi, int connectivity, uchar mark)
        : image_(image), mask_(mask), w_(image.cols), h_(image.rows), d_(connectivity == 8 ? 1 : 0), mark_(mark),
          vlo_(_mm_set1_epi8(char(lo))), vspan_(_mm_set1_epi8(char(hi - lo))), lo_(lo), span_(unsigned(hi - lo)) {}

    std::vector<runs::Run> run(Point seed) {
        std::vector<runs::Run> out;
        if (mk(seed.y)[seed.x]) return out;
        const Span s = grow(seed.x, seed.y);
        out.push_back(runs::Run{s.y, s.l, s.r + 1});
        // Scans for the next sweep (in this sweep's order) and for the next
        // row of this one.
        std::vector<Scan> later, ahead, now;
        int dir = 1;
        add(Scan{s.y + 1, s.y, s.l - d_, s.r + d_, s.l, s.r}, dir, later, ahead);
        add(Scan{s.y - 1, s.y, s.l - d_, s.r + d_, s.l, s.r}, dir, later, ahead);
        std::vector<Scan> todo;
        todo.swap(ahead);  // the seed's row below starts the first sweep
        for (;;) {
            // One sweep in direction dir over `todo` (in its order) and the
            // scans it makes of the rows ahead.
            std::vector<Scan> behind;
            size_t next = 0;
            ahead.clear();
            int y = todo.empty() ? 0 : todo[0].y;
            while (true) {
                now.swap(ahead);
                ahead.clear();
                while (next < todo.size() && todo[next].y == y) now.push_back(todo[next++]);
                if (now.empty()) {
                    if (next == todo.size()) break;
                    y = todo[next].y;
                    continue;
                }
                // The next row's bytes under this row's scans, on their way
                // while this row is filled.
                if (y + dir >= 0 && y + dir < h_)
                    for (const Scan& sc : now) prefetch(y + dir, sc.a, sc.b);
                for (const Scan& sc : now) {
                    const int x1 = std::min(w_ - 1, sc.b);
                    int x = std::max(0, sc.a);
                    while ((x = next_free(y, x, x1)) <= x1) {
                        const Span t = grow(x, y);
                        out.push_back(runs::Run{t.y, t.l, t.r + 1});
                        // The row the scan came from, less the span that made it.
                        if (sc.pl > t.l - d_) add(Scan{sc.from, y, t.l - d_, sc.pl - 1, t.l, t.r}, dir, behind, ahead);
                        if (sc.pr < t.r + d_) add(Scan{sc.from, y, sc.pr + 1, t.r + d_, t.l, t.r}, dir, behind, ahead);
                        // The row on the other side, whole.
                        add(Scan{2 * y - sc.from, y, t.l - d_, t.r + d_, t.l, t.r}, dir, behind, ahead);
                        x = t.r + 1;
                    }
                }
                now.clear();
                y += dir;
            }
            // The next sweep, the other way: the scans left behind, last made first.
            behind.insert(behind.begin(), later.begin(), later.end());
            later.clear();
            if (behind.empty()) break;
            todo.assign(behind.rbegin(), behind.rend());
            dir = -dir;
        }
        return out;
    }

private:
    // Columns a ... b of row y to scan, made by the filled span pl ... pr of
    // row `from` (y - 1 or y + 1).
    struct Scan {
        int y, from, a, b, pl, pr;
    };

    // Files a scan (inside the image) with this sweep's next row or with the
    // next sweep. A scan that waits starts at its first joinable pixel, and
    // none waits without one (the row is in the caches now, and filling only
    // ever takes pixels away).
    void add(Scan s, int dir, std::vector<Scan>& behind, std::vector<Scan>& ahead) {
        if (s.y < 0 || s.y >= h_) return;
        s.a = std::max(0, s.a);
        s.b = std::min(w_ - 1, s.b);
        if (s.a > s.b) return;
        if (s.y == s.from + dir) {
            ahead.push_back(s);
            return;
        }
        s.a = next_free(s.y, s.a, s.b);
        if (s.a <= s.b) behind.push_back(s);
    }

    void prefetch(int y, int a, int b) {
        const uchar* p = img(y);
        const uchar* m = mk(y);
        for (int x = std::max(0, a - d_) & ~63; x <= std::min(w_ - 1, b + d_); x += 64) {
            _mm_prefetch(reinterpret_cast<const char*>(p + x), _MM_HINT_T0);
            _mm_prefetch(reinterpret_cast<const char*>(m + x), _MM_HINT_T0);
        }
    }

    const uchar* img(int y) const { return image_.ptr(y); }
    uchar* mk(int y) { return mask_.ptr(y); }
    bool in(uchar v) const { return unsigned(v - lo_) <= span_; }

    // Bits of the sixteen pixels from x on that are free and in range.
    unsigned joinable16(const uchar* p, const uchar* m) const {
        const __m128i v = _mm_sub_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), vlo_);
        const __m128i ok = _mm_cmpeq_epi8(_mm_max_epu8(v, vspan_), vspan_);
        const __m128i free = _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(m)), _mm_setzero_si128());
        return unsigned(_mm_movemask_epi8(_mm_and_si128(ok, free)));
    }

    // The first joinable column of row y in [x, x1], or x1 + 1.
    int next_free(int y, int x, int x1) {
        const uchar* p = img(y);
        const uchar* m = mk(y);
        while (x + 16 <= x1 + 1) {
            const unsigned bits = joinable16(p + x, m + x);
            if (bits) return x + __builtin_ctz(bits);
            x += 16;
        }
        for (; x <= x1; ++x)
            if (!m[x] && in(p[x])) return x;
        return x1 + 1;
    }

    // Marks (x, y) and the joinable pixels to its left and right.
    Span grow(int x, int y) {
        const uchar* p = img(y);
        uchar* m = mk(y);
        int l = x, r = x;
        while (l > 0 && !m[l - 1] && in(p[l - 1])) --l;
        while (r + 16 < w_) {
            const unsigned bits = ~joinable16(p + r + 1, m + r + 1) & 0xFFFFu;
            if (bits) {
                r += __builtin_ctz(bits);
                goto done;
            }
            r += 16;
        }
        while (r + 1 < w_ && !m[r + 1] && in(p[r + 1])) ++r;
    done:
        std::memset(m + l, mark_, size_t(r - l + 1));
        return Span{y, l, r};
    }

    const Mat& image_;
    Mat& mask_;
    int w_, h_, d_;
    uchar mark_;
    __m128i vlo_, vspan_;
    int lo_;
    unsigned span_;
};

template <class T>
std::vector<runs::Run> fill_depth(const Mat& image, Mat& mask, Point seed, const FillRule& rule, uchar mark) {
    switch (image.channels()) {
        case 1: return Filler<T, 1>(image, mask, rule, mark).run(seed);
        case 2: return Filler<T, 2>(image, mask, rule, mark).run(seed);
        case 3: return Filler<T, 3>(image, mask, rule, mark).run(seed);
        default: return Filler<T, 4>(image, mask, rule, mark).run(seed);
    }
}

}  // namespace

std::vector<runs::Run> fill(const Mat& image, Mat& mask, Point seed, const FillRule& rule, uchar mark) {
    if (rule.fixed && image.type() == ZN_8UC1) {
        // The closed range of whole values around the seed's value.
        const double v = image.ptr(seed.y)[seed.x];
        const double lo = std::max(0.0, std::ceil(v - rule.lo[0])), hi = std::min(255.0, std::floor(v + rule.up[0]));
        if (!(lo <= hi)) {
            // Only the seed itself joins.
            uchar& m = mask.ptr(seed.y)[seed.x];
            if (m) return {};
            m = mark;
            return {runs::Run{seed.y, seed.x, seed.x + 1}};
        }
        return FixedFiller8(image, mask, int(lo), int(hi), rule.connectivity, mark).run(seed);
    }
    switch (image.depth()) {
        case ZN_8U: return fill_depth<uchar>(image, mask, seed, rule, mark);
        case ZN_8S: return fill_depth<schar>(image, mask, seed, rule, mark);
        case ZN_16U: return fill_depth<ushort>(image, mask, seed, rule, mark);
        case ZN_16S: return fill_depth<short>(image, mask, seed, rule, mark);
        case ZN_32S: return fill_depth<int>(image, mask, seed, rule, mark);
        case ZN_32F: return fill_depth<float>(image, mask, seed, rule, mark);
        default: return fill_depth<double>(image, mask, seed, rule, mark);
    }
}

}  // namespace selection
}  // namespace zenv
