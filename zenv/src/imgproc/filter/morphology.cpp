// Erosion, dilation, the compound operations and structuring elements.
//
// A rectangular element goes along the rows by window minima of doubling
// width (log2 of the width steps, each a loop over the row) and down the
// columns by van Herk/Gil-Werman (three operations per element whatever the
// height); any other element is taken as runs of its rows, each run a
// window minimum of its row.

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "imgproc/filter/engine.h"
#include "imgproc/filter/lanes.h"
#include "core/parallel/parallel.h"
#include "core/elementwise/saturate.h"
#include "zenv/core/base_defs.h"
#include "zenv/core/defs.h"
#include "zenv/core/detail/mat_kernels.h"
#include "zenv/imgproc/morphology.h"

namespace zenv {
namespace {

using filter::refuse;

const char kFile[] = ZN_SOURCE_FILE;
const unsigned kMorphDepths = 0x7Fu;
const int kMaxElementSide = 1 << 14;

template <bool kMin, class T>
inline T pick(T a, T b) {
    if constexpr (kMin) return b < a ? b : a;
    else return a < b ? b : a;
}

// out[i] = pick(a[i], b[i]) over a row. Floating rows go through the
// processor's min and max (filter/lanes.h, the same choice as pick, NaN
// included), which the compiler does not use for the comparison under the
// default floating-point model. out may be a; b may lie ahead of out.
template <bool kMin, class T>
inline void pick_row(const T* a, const T* b, T* out, size_t n) {
    if constexpr (std::is_same<T, float>::value) filter::lanes::extreme_f32(kMin, a, b, out, n);
    else if constexpr (std::is_same<T, double>::value) filter::lanes::extreme_f64(kMin, a, b, out, n);
    else
        for (size_t i = 0; i < n; ++i) out[i] = pick<kMin>(a[i], b[i]);
}

// out[i] = op over p[i], p[i + cn], ..., p[i + (k - 1) cn] for i < n; tmp
// holds n + (k - 1) cn elements of scratch.
template <bool kMin, class T>
void window_row(const T* p, T* tmp, T* out, size_t n, int k, int cn) {
    const size_t total = n + static_cast<size_t>(k - 1) * cn;
    if (k == 1) {
        std::copy(p, p + n, out);
        return;
    }
    std::copy(p, p + total, tmp);
    size_t width = 1;
    while (2 * width <= static_cast<size_t>(k)) {
        const size_t sh = width * cn;
        pick_row<kMin>(tmp, tmp + sh, tmp, total - sh);
        width *= 2;
    }
    pick_row<kMin>(tmp, tmp + (static_cast<size_t>(k) - width) * cn, out, n);
}

struct Run {
    int dy, x0, len;
};

struct Element {
    int kw, kh, ax, ay;
    bool rect;
    std::vector<Run> runs;
    bool empty() const { return runs.empty(); }
};

Element element_of(const Mat& kernel, Point anchor, const char* func) {
    Element e;
    if (kernel.empty()) {
        e.kw = e.kh = 3;
        e.rect = true;
        for (int y = 0; y < 3; ++y) e.runs.push_back({y, 0, 3});
    } else {
        if (kernel.dims != 2 || kernel.channels() != 1 || kernel.depth() == ZN_16F)
            refuse("The structuring element must be a single-channel matrix", func, kFile, __LINE__);
        if (kernel.rows > kMaxElementSide || kernel.cols > kMaxElementSide)
            refuse("The structuring element is too large", func, kFile, __LINE__);
        detail::check_storage(kernel, func);
        e.kw = kernel.cols;
        e.kh = kernel.rows;
        e.rect = true;
        for (int y = 0; y < kernel.rows; ++y) {
            const uchar* p = kernel.ptr(y);
            int start = -1;
            for (int x = 0; x <= kernel.cols; ++x) {
                bool on = false;
                if (x < kernel.cols) {
                    detail::with_depth(kernel.depth(), [&](auto t) {
                        using T = decltype(t);
                        if constexpr (!std::is_same<T, detail::half>::value)
                            on = reinterpret_cast<const T*>(p)[x] != T(0);
                    });
                }
                if (on && start < 0) start = x;
                if (!on && start >= 0) {
                    e.runs.push_back({y, start, x - start});
                    start = -1;
                }
                if (!on && x < kernel.cols) e.rect = false;
            }
        }
    }
    if (anchor.x == -1) anchor.x = e.kw / 2;
    if (anchor.y == -1) anchor.y = e.kh / 2;
    if (anchor.x < 0 || anchor.x >= e.kw || anchor.y < 0 || anchor.y >= e.kh)
        refuse("The anchor must lie inside the structuring element (or be -1)", func, kFile, __LINE__);
    e.ax = anchor.x;
    e.ay = anchor.y;
    return e;
}

// A rectangle: window extremes along each row (window_row), then down the
// columns. Rows are filtered once each and kept only while a window needs
// them, so the working set stays a few element heights of rows.
template <bool kMin, class T>
void rect_pass(const filter::Source& s, Mat& dst, const Element& e) {
    const int rows = s.rows(), cn = s.channels(), kh = e.kh, kw = e.kw, ay = e.ay;
    const size_t rowlen = static_cast<size_t>(s.cols()) * cn, padlen = s.padded_len();
    // Extremes along the row and down the columns, about log2 of the sides each.
    const double ops = (std::log2(kw + 1.0) + std::log2(kh + 1.0) + 2) / 4;
    detail::parallel_run(0, rows, filter::rows_work(rows, rowlen, 2 * sizeof(T), ops, kh), [&](std::int64_t lo, std::int64_t hi) {
        // Filtered row i is source row lo - ay + i; output row lo + i takes
        // the extreme of filtered rows i ... i + kh - 1.
        const int first = static_cast<int>(lo) - ay, outs = static_cast<int>(hi - lo), count = outs + kh - 1;
        std::vector<T> pad(padlen), tmp(padlen);
        auto filtered = [&](int i, T* h) {
            s.load(first + i, pad.data());
            window_row<kMin>(pad.data(), tmp.data(), h, rowlen, kw, cn);
        };
        auto out_row = [&](int i) { return reinterpret_cast<T*>(dst.ptr(static_cast<int>(lo) + i)); };
        if (kh <= 4) {
            // A ring of the kh rows of the window.
            std::vector<T> ring(rowlen * static_cast<size_t>(kh));
            auto slot = [&](int i) { return ring.data() + static_cast<size_t>(i % kh) * rowlen; };
            for (int i = 0; i < kh - 1; ++i) filtered(i, slot(i));
            for (int i = 0; i < outs; ++i) {
                filtered(i + kh - 1, slot(i + kh - 1));
                T* out = out_row(i);
                if (kh == 1) {
                    std::copy(slot(i), slot(i) + rowlen, out);
                    continue;
                }
                pick_row<kMin>(slot(i), slot(i + 1), out, rowlen);
                for (int k = 2; k < kh; ++k) pick_row<kMin>(out, slot(i + k), out, rowlen);
            }
            return;
        }
        // van Herk/Gil-Werman down the columns, on blocks of kh filtered rows
        // (block b holds rows b kh ... b kh + kh - 1): sfx(i) is the extreme
        // from row i to the end of its block, g(i) from the start of its
        // block to row i, and the window of output i is pick(sfx(i),
        // g(i + kh - 1)). Blocks stream through: while block b + 1 is read,
        // its prefix runs in one row and block b's suffixes are at hand.
        std::vector<T> cur(rowlen * static_cast<size_t>(kh)), nxt(cur.size()), g(rowlen);
        auto at = [&](std::vector<T>& v, int m) { return v.data() + static_cast<size_t>(m) * rowlen; };
        // Reads block b into nxt (rows below count only) with its prefix in
        // g, calling each(m) after row b kh + m, then turns nxt into the
        // block's suffixes. Returns the rows read.
        auto read_block = [&](int b, auto&& each) {
            int m = 0;
            for (; m < kh && b * kh + m < count; ++m) {
                T* h = at(nxt, m);
                filtered(b * kh + m, h);
                if (m == 0) std::copy(h, h + rowlen, g.data());
                else pick_row<kMin>(g.data(), h, g.data(), rowlen);
                each(m);
            }
            for (int j = m - 2; j >= 0; --j) pick_row<kMin>(at(nxt, j + 1), at(nxt, j), at(nxt, j), rowlen);
            return m;
        };
        read_block(0, [](int) {});
        for (int b = 0;; ++b) {
            // Output b kh: its window is block b.
            cur.swap(nxt);
            if (b * kh >= outs) break;
            pick_row<kMin>(at(cur, 0), g.data(), out_row(b * kh), rowlen);
            // Outputs b kh + m + 1 as the rows of block b + 1 arrive.
            read_block(b + 1, [&](int m) {
                const int i = b * kh + m + 1;
                if (m + 1 < kh && i < outs) pick_row<kMin>(at(cur, m + 1), g.data(), out_row(i), rowlen);
            });
        }
    });
}

template <bool kMin, class T>
void runs_pass(const filter::Source& s, Mat& dst, const Element& e) {
    const int rows = s.rows(), cn = s.channels(), kh = e.kh, ay = e.ay;
    const size_t rowlen = static_cast<size_t>(s.cols()) * cn, padlen = s.padded_len();
    // An extreme per run of the element, in vector lanes.
    const double ops = static_cast<double>(e.runs.size()) / 4 + 1;
    detail::parallel_run(0, rows, filter::rows_work(rows, rowlen, 2 * sizeof(T), ops, kh), [&](std::int64_t lo, std::int64_t hi) {
        std::vector<T> ring(padlen * static_cast<size_t>(kh)), tmp(padlen), win(rowlen);
        const int first = static_cast<int>(lo) - ay;
        int next = first;
        for (int y = static_cast<int>(lo); y < hi; ++y) {
            for (; next < y - ay + kh; ++next)
                s.load(next, ring.data() + static_cast<size_t>((next - first) % kh) * padlen);
            T* out = reinterpret_cast<T*>(dst.ptr(y));
            bool started = false;
            for (const Run& r : e.runs) {
                const T* p = ring.data() + static_cast<size_t>((y - ay + r.dy - first) % kh) * padlen +
                             static_cast<size_t>(r.x0) * cn;
                window_row<kMin>(p, tmp.data(), started ? win.data() : out, rowlen, r.len, cn);
                if (started) pick_row<kMin>(out, win.data(), out, rowlen);
                started = true;
            }
        }
    });
}

// One erosion (kMin) or dilation of src into dst (created, not sharing
// storage with src).
template <bool kMin>
void morph_once(const Mat& src, Mat& dst, const Element& e, int border, const Scalar& value) {
    const int cn = src.channels();
    filter::Source s(src, border, e.ay, e.kh - 1 - e.ay, e.ax, e.kw - 1 - e.ax);
    const bool never_wins = value.val[0] == DBL_MAX && value.val[1] == DBL_MAX && value.val[2] == DBL_MAX && value.val[3] == DBL_MAX;
    detail::with_depth(src.depth(), [&](auto t) {
        using T = decltype(t);
        if constexpr (!std::is_same<T, detail::half>::value) {
            std::vector<double> cv(static_cast<size_t>(cn));
            for (int c = 0; c < cn; ++c) {
                if (never_wins) {
                    if constexpr (std::is_floating_point<T>::value)
                        cv[static_cast<size_t>(c)] = kMin ? HUGE_VAL : -HUGE_VAL;
                    else
                        cv[static_cast<size_t>(c)] = kMin ? std::numeric_limits<T>::max() : std::numeric_limits<T>::lowest();
                } else {
                    cv[static_cast<size_t>(c)] = detail::to_double(detail::saturate<T>(c < 4 ? value.val[c] : 0.0));
                }
            }
            s.set_constant(cv);
            if (e.rect) rect_pass<kMin, T>(s, dst, e);
            else runs_pass<kMin, T>(s, dst, e);
        }
    });
}

void check_morph(const Mat& src, int iterations, int border, const char* func) {
    filter::check_source(src, func, kMorphDepths, kFile, __LINE__);
    if (iterations < 0) refuse("iterations must not be negative", func, kFile, __LINE__);
    if (iterations > 1 << 16) refuse("iterations must be at most 65536", func, kFile, __LINE__);
    filter::border_mode(border, func, kFile, __LINE__);
}

// iterations erosions or dilations; the result is a fresh matrix.
template <bool kMin>
Mat morph_n(const Mat& src, const Element& e, int iterations, int border, const Scalar& value) {
    Mat cur = src;
    for (int i = 0; i < iterations; ++i) {
        Mat next(src.rows, src.cols, src.type());
        // After the first pass the intermediate image is standalone; the
        // border rule keeps the isolated bit it was given.
        morph_once<kMin>(cur, next, e, i == 0 ? border : (border | kBorderIsolated), value);
        cur = next;
    }
    if (cur.data == src.data) cur = src.clone();
    return cur;
}

void morph_into(const char* func, bool erosion, const Mat& src, Mat& dst, const Mat& kernel, Point anchor,
                int iterations, int border, const Scalar& value) {
    check_morph(src, iterations, border, func);
    const Element e = element_of(kernel, anchor, func);
    Mat r = erosion ? morph_n<true>(src, e, e.empty() ? 0 : iterations, border, value)
                    : morph_n<false>(src, e, e.empty() ? 0 : iterations, border, value);
    detail::copy_mat(r, dst);
}

// a - b saturated to the depth, element by element.
Mat saturated_difference(const Mat& a, const Mat& b) {
    Mat out(a.rows, a.cols, a.type());
    const size_t n = static_cast<size_t>(a.cols) * a.channels();
    detail::with_depth(a.depth(), [&](auto t) {
        using T = decltype(t);
        if constexpr (!std::is_same<T, detail::half>::value) {
            for (int y = 0; y < a.rows; ++y) {
                const T* p = reinterpret_cast<const T*>(a.ptr(y));
                const T* q = reinterpret_cast<const T*>(b.ptr(y));
                T* o = reinterpret_cast<T*>(out.ptr(y));
                for (size_t i = 0; i < n; ++i)
                    o[i] = detail::saturate<T>(detail::to_double(p[i]) - detail::to_double(q[i]));
            }
        }
    });
    return out;
}

}  // namespace

void erode(const Mat& src, Mat& dst, const Mat& kernel, Point anchor, int iterations, BorderTypes border_type,
           const Scalar& border_value) {
    morph_into("erode", true, src, dst, kernel, anchor, iterations, border_type, border_value);
}

void dilate(const Mat& src, Mat& dst, const Mat& kernel, Point anchor, int iterations, BorderTypes border_type,
            const Scalar& border_value) {
    morph_into("dilate", false, src, dst, kernel, anchor, iterations, border_type, border_value);
}

void morphology(const Mat& src, Mat& dst, MorphologyTypes op, const Mat& kernel, Point anchor, int iterations,
                BorderTypes border_type, const Scalar& border_value) {
    static const char kFunc[] = "morphology";
    if (op < kMorphologyErode || op > kMorphologyHitMiss) refuse("Unknown morphology operation", kFunc, kFile, __LINE__);
    check_morph(src, iterations, border_type, kFunc);
    if (op == kMorphologyHitMiss) {
        if (src.depth() != ZN_8U || src.channels() != 1)
            refuse("Hit-or-miss needs an 8-bit single-channel source", kFunc, kFile, __LINE__);
        if (kernel.empty() || kernel.dims != 2 || kernel.channels() != 1 || kernel.depth() == ZN_16F)
            refuse("Hit-or-miss needs a single-channel kernel of 1, -1 and 0", kFunc, kFile, __LINE__);
        if (kernel.rows > kMaxElementSide || kernel.cols > kMaxElementSide)
            refuse("The structuring element is too large", kFunc, kFile, __LINE__);
        detail::check_storage(kernel, kFunc);
        Mat hit(kernel.rows, kernel.cols, ZN_8UC1), miss(kernel.rows, kernel.cols, ZN_8UC1);
        for (int y = 0; y < kernel.rows; ++y) {
            for (int x = 0; x < kernel.cols; ++x) {
                double v = 0;
                detail::with_depth(kernel.depth(), [&](auto t) {
                    using T = decltype(t);
                    if constexpr (!std::is_same<T, detail::half>::value)
                        v = static_cast<double>(reinterpret_cast<const T*>(kernel.ptr(y))[x]);
                });
                if (v != 0 && v != 1 && v != -1)
                    refuse("Hit-or-miss kernels hold only 1, -1 and 0", kFunc, kFile, __LINE__);
                hit.ptr(y)[x] = v == 1;
                miss.ptr(y)[x] = v == -1;
            }
        }
        const Element eh = element_of(hit, anchor, kFunc), em = element_of(miss, anchor, kFunc);
        // Foreground is non-zero. Pixels must be foreground under every 1
        // and background under every -1.
        Mat fg(src.rows, src.cols, ZN_8UC1), bg(src.rows, src.cols, ZN_8UC1);
        for (int y = 0; y < src.rows; ++y) {
            const uchar* p = src.ptr(y);
            uchar* f = fg.ptr(y);
            uchar* b = bg.ptr(y);
            for (int x = 0; x < src.cols; ++x) {
                f[x] = p[x] ? 255 : 0;
                b[x] = p[x] ? 0 : 255;
            }
        }
        const int isolated = border_type | kBorderIsolated;
        Mat a = eh.empty() ? Mat(src.rows, src.cols, ZN_8UC1, Scalar(255)) : morph_n<true>(fg, eh, 1, isolated, border_value);
        Mat b = em.empty() ? Mat(src.rows, src.cols, ZN_8UC1, Scalar(255)) : morph_n<true>(bg, em, 1, isolated, border_value);
        Mat out(src.rows, src.cols, ZN_8UC1);
        for (int y = 0; y < src.rows; ++y) {
            const uchar* p = a.ptr(y);
            const uchar* q = b.ptr(y);
            uchar* o = out.ptr(y);
            for (int x = 0; x < src.cols; ++x) o[x] = p[x] & q[x];
        }
        detail::copy_mat(out, dst);
        return;
    }
    const Element e = element_of(kernel, anchor, kFunc);
    const int n = e.empty() ? 0 : iterations;
    Mat r;
    switch (op) {
        case kMorphologyErode: r = morph_n<true>(src, e, n, border_type, border_value); break;
        case kMorphologyDilate: r = morph_n<false>(src, e, n, border_type, border_value); break;
        case kMorphologyOpen:
            r = morph_n<false>(morph_n<true>(src, e, n, border_type, border_value), e, n, border_type | kBorderIsolated,
                               border_value);
            break;
        case kMorphologyClose:
            r = morph_n<true>(morph_n<false>(src, e, n, border_type, border_value), e, n, border_type | kBorderIsolated,
                              border_value);
            break;
        case kMorphologyGradient:
            r = saturated_difference(morph_n<false>(src, e, n, border_type, border_value),
                                     morph_n<true>(src, e, n, border_type, border_value));
            break;
        case kMorphologyTopHat: {
            Mat open = morph_n<false>(morph_n<true>(src, e, n, border_type, border_value), e, n,
                                      border_type | kBorderIsolated, border_value);
            r = saturated_difference(src, open);
            break;
        }
        default: {
            Mat close = morph_n<true>(morph_n<false>(src, e, n, border_type, border_value), e, n,
                                      border_type | kBorderIsolated, border_value);
            r = saturated_difference(close, src);
            break;
        }
    }
    detail::copy_mat(r, dst);
}

Mat get_structuring_element(MorphShapes shape, Size ksize, Point anchor) {
    static const char kFunc[] = "get_structuring_element";
    if (shape < kMorphologyRect || shape > kMorphologyEllipse) refuse("Unknown element shape", kFunc, kFile, __LINE__);
    if (ksize.width < 1 || ksize.height < 1 || ksize.width > kMaxElementSide || ksize.height > kMaxElementSide)
        refuse("The element size must be positive (at most 16384 a side)", kFunc, kFile, __LINE__);
    const int w = ksize.width, h = ksize.height;
    if (anchor.x == -1) anchor.x = w / 2;
    if (anchor.y == -1) anchor.y = h / 2;
    if (anchor.x < 0 || anchor.x >= w || anchor.y < 0 || anchor.y >= h)
        refuse("The anchor must lie inside the element (or be -1)", kFunc, kFile, __LINE__);
    Mat k(h, w, ZN_8UC1);
    const double cx = (w - 1) / 2.0, cy = (h - 1) / 2.0;
    const double a = shape == kMorphologyCircle ? (std::min(w, h) - 1) / 2.0 : cx;
    const double b = shape == kMorphologyCircle ? a : cy;
    for (int y = 0; y < h; ++y) {
        uchar* p = k.ptr(y);
        for (int x = 0; x < w; ++x) {
            bool on;
            switch (shape) {
                case kMorphologyRect: on = true; break;
                case kMorphologyCross: on = x == anchor.x || y == anchor.y; break;
                default: {
                    // Pixels whose centre lies in the ellipse of half-axes a, b
                    // (the circle: both the smaller half-side).
                    const double u = x - cx, v = y - cy;
                    on = u * u * b * b + v * v * a * a <= a * a * b * b;
                    break;
                }
            }
            p[x] = on ? 1 : 0;
        }
    }
    return k;
}

}  // namespace zenv
