// The scan-line fill: spans grown left and right in a row, the rows above
// and below each filled span scanned for new seeds, an explicit stack of
// spans. The mask marks filled pixels, so each pixel is filled once and the
// image is only read.

#include "inspection/selection/fill.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <type_traits>

#include <emmintrin.h>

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
    uchar& mk(int x, int y) { return mask_.ptr(y + 1)[x + 1]; }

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
class FixedFiller8 {
public:
    FixedFiller8(const Mat& image, Mat& mask, int lo, int hi, int connectivity, uchar mark)
        : image_(image), mask_(mask), w_(image.cols), h_(image.rows), d_(connectivity == 8 ? 1 : 0), mark_(mark),
          vlo_(_mm_set1_epi8(char(lo))), vspan_(_mm_set1_epi8(char(hi - lo))), lo_(lo), span_(unsigned(hi - lo)) {}

    std::vector<runs::Run> run(Point seed) {
        std::vector<runs::Run> out;
        if (mk(seed.y)[seed.x]) return out;
        std::vector<Span> stack;
        stack.push_back(grow(seed.x, seed.y));
        while (!stack.empty()) {
            const Span s0 = stack.back();
            stack.pop_back();
            out.push_back(runs::Run{s0.y, s0.l, s0.r + 1});
            for (int ny = s0.y - 1; ny <= s0.y + 1; ny += 2) {
                if (ny < 0 || ny >= h_) continue;
                const int x1 = std::min(w_ - 1, s0.r + d_);
                int x = std::max(0, s0.l - d_);
                while ((x = next_free(ny, x, x1)) <= x1) {
                    const Span s1 = grow(x, ny);
                    stack.push_back(s1);
                    x = s1.r + 1;
                }
            }
        }
        return out;
    }

private:
    const uchar* img(int y) const { return image_.ptr(y); }
    uchar* mk(int y) { return mask_.ptr(y + 1) + 1; }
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
            uchar& m = mask.ptr(seed.y + 1)[seed.x + 1];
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
