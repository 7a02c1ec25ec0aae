// Gray conversion, crops of rotated boxes and the measures taken on them.

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstdint>
#include <cstring>
#include <limits>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

#include "imgproc/sampling/sampling.h"
#include "inspection/codes/engine.h"
#include "zenv/imgproc/color.h"

namespace zenv {
namespace codes {

bool gray_of(const Mat& image, Mat& gray) {
    if (image.empty() || image.dims != 2 || image.depth() != ZN_8U) return false;
    switch (image.channels()) {
    case 1: gray = image; return true;
    case 3: cvt_color(image, gray, kColorBGR2Gray); return true;
    case 4: cvt_color(image, gray, kColorBGRA2Gray); return true;
    default: return false;
    }
}

namespace {

// The box's corners projected onto the frame turned by `angle`.
void frame_extent(const Box& box, double angle, double& umin, double& umax, double& vmin, double& vmax) {
    const double c = std::cos(angle), s = std::sin(angle);
    const double bc = std::cos(box.angle), bs = std::sin(box.angle);
    umin = vmin = HUGE_VAL;
    umax = vmax = -HUGE_VAL;
    for (int k = 0; k < 4; ++k) {
        const double a = (k == 0 || k == 3 ? -0.5 : 0.5) * box.length;
        const double b = (k < 2 ? -0.5 : 0.5) * box.across;
        const double dx = a * bc - b * bs, dy = a * bs + b * bc;
        const double u = dx * c + dy * s, v = -dx * s + dy * c;
        umin = std::min(umin, u);
        umax = std::max(umax, u);
        vmin = std::min(vmin, v);
        vmax = std::max(vmax, v);
    }
}

}  // namespace

bool sample_crop(const Mat& gray, const Box& box, const CropLayout& layout, Crop& crop) {
    const double angle = box.angle + layout.turn;
    double umin, umax, vmin, vmax;
    frame_extent(box, angle, umin, umax, vmin, vmax);
    const double vmid = 0.5 * (vmin + vmax), vhalf = 0.5 * (vmax - vmin);
    crop.length = umax - umin;
    crop.across = vmax - vmin;
    umin -= layout.margin;
    umax += layout.margin;
    vmin -= layout.margin_across;
    vmax += layout.margin_across;
    const double wd = std::ceil((umax - umin) * layout.scale);
    const double hd = layout.rows > 0 ? layout.rows : std::ceil((vmax - vmin) * layout.scale);
    if (!(wd >= 1 && hd >= 1) || wd * hd > double(1 << 22)) return false;
    const int w = int(wd), h = int(hd);

    // Frame coordinates of crop pixel (u, v): a = a0 + da u, b = b0 + db v.
    double a0 = umin + 0.5 / layout.scale, da = 1 / layout.scale;
    if (layout.mirror) {
        a0 = umax - 0.5 / layout.scale;
        da = -da;
    }
    double b0 = vmin + 0.5 / layout.scale, db = 1 / layout.scale;
    if (layout.rows > 0) {
        const double span = vhalf * std::min(1.0, std::max(0.0, layout.span));
        db = layout.rows > 1 ? 2 * span / (layout.rows - 1) : 0;
        b0 = vmid - (layout.rows > 1 ? span : 0);
    }
    const double c = std::cos(angle), s = std::sin(angle);
    crop.m[0] = c * da;
    crop.m[1] = -s * db;
    crop.m[2] = box.cx + c * a0 - s * b0;
    crop.m[3] = s * da;
    crop.m[4] = c * db;
    crop.m[5] = box.cy + s * a0 + c * b0;
    // Along the image's axes at its own scale, each crop pixel on an image
    // pixel: the image's rows copied, the rest padded (what sampling gives
    // there, without interpolating).
    if (crop.m[0] == 1 && crop.m[1] == 0 && crop.m[3] == 0 && crop.m[4] == 1 && crop.m[2] == std::floor(crop.m[2]) &&
        crop.m[5] == std::floor(crop.m[5]) && std::fabs(crop.m[2]) < 1e9 && std::fabs(crop.m[5]) < 1e9 &&
        gray.channels() == 1 && gray.depth() == ZN_8U && !gray.empty()) {
        const int dx = int(crop.m[2]), dy = int(crop.m[5]);
        crop.image = Mat(h, w, ZN_8UC1);
        const int u0 = std::max(0, std::min(w, -dx)), u1 = std::max(u0, std::min(w, gray.cols - dx));
        for (int v = 0; v < h; ++v) {
            uchar* d = crop.image.ptr(v);
            const int y = v + dy;
            if (y < 0 || y >= gray.rows || u0 == u1) {
                std::memset(d, layout.pad, std::size_t(w));
                continue;
            }
            std::memset(d, layout.pad, std::size_t(u0));
            std::memcpy(d + u0, gray.ptr(y) + (u0 + dx), std::size_t(u1 - u0));
            std::memset(d + u1, layout.pad, std::size_t(w - u1));
        }
        return true;
    }
    return detail::sample_affine(gray, crop.image, w, h, crop.m, kInterLinear, kBorderConstant,
                                 Scalar(layout.pad, layout.pad, layout.pad, layout.pad));
}

namespace {

// The row of levels' samples of a large box (kept per thread).
struct LevelsRow {
    std::vector<uchar> even;
};

}  // namespace

void levels(const Mat& gray, const Box& box, int& dark, int& light) {
    double umin, umax, vmin, vmax;
    frame_extent(box, 0, umin, umax, vmin, vmax);
    const int x0 = std::max(0, int(std::floor(box.cx + umin))), x1 = std::min(gray.cols, int(std::ceil(box.cx + umax)) + 1);
    const int y0 = std::max(0, int(std::floor(box.cy + vmin))), y1 = std::min(gray.rows, int(std::ceil(box.cy + vmax)) + 1);
    dark = 0;
    light = 255;
    if (x0 >= x1 || y0 >= y1) return;
    // Every pixel of small boxes, every second row and column of large ones.
    const int step = (std::int64_t(x1 - x0) * (y1 - y0) > 40000) ? 2 : 1;
    // Counted in four tables (runs of one value wait on no store); every
    // second column of a large box's rows gathered first into a row of its
    // own.
    std::uint32_t part[4][256] = {};
    const auto count = [&part](const uchar* p, int m) {
        int x = 0;
        for (; x + 8 <= m; x += 8) {
            ++part[0][p[x]];
            ++part[1][p[x + 1]];
            ++part[2][p[x + 2]];
            ++part[3][p[x + 3]];
            ++part[0][p[x + 4]];
            ++part[1][p[x + 5]];
            ++part[2][p[x + 6]];
            ++part[3][p[x + 7]];
        }
        for (; x < m; ++x) ++part[0][p[x]];
    };
    if (step == 1) {
        for (int y = y0; y < y1; ++y) count(gray.ptr(y) + x0, x1 - x0);
    } else {
        const int span = x1 - x0, m = (span + 1) / 2;
        std::vector<uchar>& kept = kept_per_thread<LevelsRow>().even;
        if (kept.size() < std::size_t(m)) kept.resize(std::size_t(m));
        uchar* const even = kept.data();
        for (int y = y0; y < y1; y += 2) {
            const uchar* row = gray.ptr(y) + x0;
            int k = 0;
#if defined(__SSE2__)
            const __m128i low = _mm_set1_epi16(0xff);
            for (; 2 * k + 32 <= span; k += 16)
                _mm_storeu_si128(reinterpret_cast<__m128i*>(even + k),
                                 _mm_packus_epi16(_mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(row + 2 * k)), low),
                                                  _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(row + 2 * k + 16)), low)));
#endif
            for (; k < m; ++k) even[k] = row[2 * k];
            count(even, m);
        }
    }
    std::int64_t hist[256];
    std::int64_t n = 0;
    for (int v = 0; v < 256; ++v) {
        hist[v] = std::int64_t(part[0][v]) + part[1][v] + part[2][v] + part[3][v];
        n += hist[v];
    }
    const std::int64_t lo = n / 20, hi = n - n / 20;
    std::int64_t acc = 0;
    dark = -1;
    for (int v = 0; v < 256; ++v) {
        acc += hist[v];
        if (dark < 0 && acc > lo) dark = v;
        if (acc >= hi) {
            light = v;
            break;
        }
    }
    if (dark < 0) dark = 0;
}

std::int64_t abs_steps(const uchar* p, int n) {
    std::int64_t sum = 0;
    int x = 0;
#if defined(__SSE2__)
    // 16 steps at a time: the sums of absolute differences of the bytes
    // and their neighbours land in two 64-bit lanes (32 at a time in two
    // sums while they go).
    __m128i acc = _mm_setzero_si128(), acc2 = _mm_setzero_si128();
    const auto at = [p](int i) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i)); };
    for (; x + 33 <= n; x += 32) {
        acc = _mm_add_epi64(acc, _mm_sad_epu8(at(x), at(x + 1)));
        acc2 = _mm_add_epi64(acc2, _mm_sad_epu8(at(x + 16), at(x + 17)));
    }
    if (x + 17 <= n) {
        acc = _mm_add_epi64(acc, _mm_sad_epu8(at(x), at(x + 1)));
        x += 16;
    }
    acc = _mm_add_epi64(acc, acc2);
    sum = _mm_cvtsi128_si64(acc) + _mm_cvtsi128_si64(_mm_unpackhi_epi64(acc, acc));
#endif
    for (; x + 1 < n; ++x) sum += std::abs(int(p[x + 1]) - int(p[x]));
    return sum;
}

std::int64_t dot16(const std::int16_t* a, const std::int16_t* b, int n) {
    std::int64_t sum = 0;
    int k = 0;
    // Eight products at a time, pairs summed into 32-bit lanes (each pair
    // below 2^31 / 4096 for values below 2^9 in magnitude, as
    // the callers' derivatives are), widened every 4096 steps.
#if defined(__SSE2__)
    while (k + 8 <= n) {
        __m128i acc = _mm_setzero_si128();
        for (int stop = std::min(n - 7, k + 8 * 4096); k < stop; k += 8)
            acc = _mm_add_epi32(acc, _mm_madd_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(a + k)),
                                                    _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + k))));
        alignas(16) std::int32_t lanes[4];
        _mm_store_si128(reinterpret_cast<__m128i*>(lanes), acc);
        sum += std::int64_t(lanes[0]) + lanes[1] + lanes[2] + lanes[3];
    }
#endif
    for (; k < n; ++k) sum += std::int32_t(a[k]) * b[k];
    return sum;
}

void invert(Mat& image) { invert_into(image, image); }

void invert_into(const Mat& src, Mat& dst) {
    if (&dst != &src && (dst.rows != src.rows || dst.cols != src.cols || dst.type() != ZN_8UC1))
        dst = Mat(src.rows, src.cols, ZN_8UC1);
    const int n = src.cols;
    for (int y = 0; y < src.rows; ++y) {
        const uchar* s = src.ptr(y);
        uchar* d = dst.ptr(y);
        int x = 0;
#if defined(__SSE2__)
        const __m128i ones = _mm_set1_epi8(char(0xff));
        for (; x + 16 <= n; x += 16)
            _mm_storeu_si128(reinterpret_cast<__m128i*>(d + x),
                             _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s + x)), ones));
#endif
        for (; x < n; ++x) d[x] = uchar(255 - s[x]);
    }
}

void stretch(Mat& image, int lo, int hi) {
    if (hi <= lo) return;
    uchar lut[256];
    for (int v = 0; v < 256; ++v) {
        const int t = (v - lo) * 255 / (hi - lo);
        lut[v] = uchar(t < 0 ? 0 : t > 255 ? 255 : t);
    }
    for (int y = 0; y < image.rows; ++y) {
        uchar* row = image.ptr(y);
        for (int x = 0; x < image.cols; ++x) row[x] = lut[row[x]];
    }
}

namespace {

// The lowest and highest of p[0..n), n >= 1.
inline void extremes_of(const uchar* p, int n, int& lo, int& hi) {
#if defined(__SSE2__)
    // Eight bytes and more: loads that overlap at the end (an extreme
    // counted twice is the same extreme), reduced across the lanes: the
    // lowest in the low eight bytes and 255 - the highest in the high
    // eight, reduced together.
    if (n >= 8) {
        __m128i l, h;
        if (n >= 16) {
            l = h = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
            for (int x = 16; x < n; x += 16) {
                const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + std::min(x, n - 16)));
                l = _mm_min_epu8(l, v);
                h = _mm_max_epu8(h, v);
            }
        } else {
            l = h = _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)),
                                       _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + n - 8)));
        }
        __m128i c = _mm_unpacklo_epi64(_mm_min_epu8(l, _mm_srli_si128(l, 8)),
                                       _mm_xor_si128(_mm_max_epu8(h, _mm_srli_si128(h, 8)), _mm_set1_epi8(char(0xff))));
        c = _mm_min_epu8(c, _mm_srli_epi64(c, 32));
        c = _mm_min_epu8(c, _mm_srli_epi64(c, 16));
        c = _mm_min_epu8(c, _mm_srli_epi64(c, 8));
        lo = _mm_cvtsi128_si32(c) & 0xff;
        hi = 255 - (_mm_extract_epi16(c, 4) & 0xff);
        return;
    }
#endif
    int a = 255, b = 0;
    for (int x = 0; x < n; ++x) {
        a = std::min(a, int(p[x]));
        b = std::max(b, int(p[x]));
    }
    lo = a;
    hi = b;
}

// The working rows of threshold_rows (every value written before it is
// read).
struct ThresholdRow {
    std::vector<uchar> smin, smax, t, thr;
};

// Where the processor has AVX2 (picked once per process; set_scan_rows_avx2):
// threshold_rows and edge_rows.
bool& scan_rows_avx2() {
    static bool on = has_avx2();
    return on;
}

#if defined(__x86_64__)
// The lowest of the bytes of l and the highest of those of h: the least of
// their pairs' lowest in 16-bit lanes, and 255 - the least of the
// complements' pairs.
__attribute__((target("avx2"))) inline void segment_extremes(__m128i l, __m128i h, int& lo, int& hi) {
    h = _mm_xor_si128(h, _mm_set1_epi8(char(0xff)));
    lo = _mm_cvtsi128_si32(_mm_minpos_epu16(_mm_min_epu8(l, _mm_srli_epi16(l, 8)))) & 0xffff;
    hi = 255 - (_mm_cvtsi128_si32(_mm_minpos_epu16(_mm_min_epu8(h, _mm_srli_epi16(h, 8)))) & 0xffff);
}

// One row of threshold_rows in its AVX2 build (the working rows as there,
// with room for 32 lanes): each segment's extremes by segment_extremes; the
// thresholds 32 segments at a time; each segment's threshold stored over
// its pixels 32 at a time; the compares 32 pixels at a time.
__attribute__((target("avx2"))) void threshold_row_avx2(const uchar* p, uchar* o, int w, int seg, int ns,
                                                        uchar* smin, uchar* smax, uchar* ts, uchar* thr) {
    int rmin = 255, rmax = 0;
    // The whole segments of 8 to 32 pixels by two loads that overlap, then
    // the others.
    const int whole = w / seg;
    int k = 0;
    if (seg >= 16 && seg <= 32) {
        for (const uchar* q = p; k < whole; ++k, q += seg) {
            const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q));
            const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q + seg - 16));
            int lo, hi;
            segment_extremes(_mm_min_epu8(a, b), _mm_max_epu8(a, b), lo, hi);
            smin[k] = uchar(lo);
            smax[k] = uchar(hi);
            rmin = lo < rmin ? lo : rmin;
            rmax = hi > rmax ? hi : rmax;
        }
    } else if (seg >= 8 && seg < 16) {
        for (const uchar* q = p; k < whole; ++k, q += seg) {
            const __m128i v = _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(q)),
                                                 _mm_loadl_epi64(reinterpret_cast<const __m128i*>(q + seg - 8)));
            int lo, hi;
            segment_extremes(v, v, lo, hi);
            smin[k] = uchar(lo);
            smax[k] = uchar(hi);
            rmin = lo < rmin ? lo : rmin;
            rmax = hi > rmax ? hi : rmax;
        }
    }
    for (; k < ns; ++k) {
        const int x = k * seg, n = std::min(w, x + seg) - x;
        int lo, hi;
        if (n >= 8) {
            __m128i l, h;
            if (n >= 16) {
                l = h = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + x));
                for (int j = 16; j < n; j += 16) {
                    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + x + std::min(j, n - 16)));
                    l = _mm_min_epu8(l, v);
                    h = _mm_max_epu8(h, v);
                }
            } else {
                l = h = _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + x)),
                                           _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + x + n - 8)));
            }
            segment_extremes(l, h, lo, hi);
        } else {
            lo = 255;
            hi = 0;
            for (int j = x; j < x + n; ++j) {
                lo = std::min(lo, int(p[j]));
                hi = std::max(hi, int(p[j]));
            }
        }
        smin[k] = uchar(lo);
        smax[k] = uchar(hi);
        rmin = std::min(rmin, lo);
        rmax = std::max(rmax, hi);
    }
    const int mid = (rmin + rmax + 1) / 2, weak = (rmax - rmin) / 4;
    const __m256i weakv = _mm256_set1_epi8(char(weak)), midv = _mm256_set1_epi8(char(mid));
    for (k = 0; k < ns; k += 32) {
        const __m256i lo =
            _mm256_min_epu8(_mm256_min_epu8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(smin + k - 1)),
                                            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(smin + k))),
                            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(smin + k + 1)));
        const __m256i hi =
            _mm256_max_epu8(_mm256_max_epu8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(smax + k - 1)),
                                            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(smax + k))),
                            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(smax + k + 1)));
        const __m256i range = _mm256_subs_epu8(hi, lo);
        const __m256i strong = _mm256_cmpeq_epi8(_mm256_max_epu8(range, weakv), range);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(ts + k), _mm256_blendv_epi8(midv, _mm256_avg_epu8(lo, hi), strong));
    }
    if (seg <= 32) {
        uchar* t = thr;
        for (int j = 0; j < ns; ++j, t += seg) _mm256_storeu_si256(reinterpret_cast<__m256i*>(t), _mm256_set1_epi8(char(ts[j])));
    } else {
        for (int j = 0; j < ns; ++j) {
            const int x = j * seg, end = std::min(w, x + seg);
            const __m256i tv = _mm256_set1_epi8(char(ts[j]));
            for (int i = x; i < end; i += 32) _mm256_storeu_si256(reinterpret_cast<__m256i*>(thr + i), tv);
        }
    }
    // p < t: 0, else 255.
    int x = 0;
    for (; x + 32 <= w; x += 32) {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + x));
        const __m256i tv = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(thr + x));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(o + x), _mm256_cmpeq_epi8(_mm256_max_epu8(v, tv), v));
    }
    for (; x < w; ++x) o[x] = p[x] < thr[x] ? 0 : 255;
}
#endif

}  // namespace

void threshold_rows(Mat& image, double module) { threshold_rows(image, image, module); }

void threshold_rows(const Mat& src, Mat& dst, double module) {
    const int w = src.cols;
    if (&dst != &src) {
        dst.create(src.rows, w, ZN_8UC1);
        if (w < 4) {
            for (int y = 0; y < src.rows; ++y) std::memcpy(dst.ptr(y), src.ptr(y), std::size_t(w));
            return;
        }
    }
    if (w < 4) return;
    // Segments of three modules; each pixel's extremes are those of its
    // segment and the two beside it (the widest elements, four modules, and
    // more around them).
    const int seg = std::max(2, int(std::lround(3 * module)));
    const int ns = (w + seg - 1) / seg;
    ThresholdRow& kept = kept_per_thread<ThresholdRow>();
    // The segments' extremes with a segment that changes none before and
    // after them, and room for 32 lanes read beyond; their thresholds; each
    // pixel's threshold, with room for 32 bytes stored from a segment's
    // start.
    kept.smin.resize(std::size_t(ns) + 34);
    kept.smax.resize(std::size_t(ns) + 34);
    kept.t.resize(std::size_t(ns) + 32);
    kept.thr.resize(std::size_t(w) + 32);
    uchar* const smin = kept.smin.data() + 1;
    uchar* const smax = kept.smax.data() + 1;
    uchar* const ts = kept.t.data();
    uchar* const thr = kept.thr.data();
    smin[-1] = smin[ns] = 255;
    smax[-1] = smax[ns] = 0;
#if defined(__x86_64__)
    if (scan_rows_avx2()) {
        for (int y = 0; y < src.rows; ++y) threshold_row_avx2(src.ptr(y), dst.ptr(y), w, seg, ns, smin, smax, ts, thr);
        return;
    }
#endif
    for (int y = 0; y < src.rows; ++y) {
        const uchar* p = src.ptr(y);
        uchar* o = dst.ptr(y);
        int rmin = 255, rmax = 0;
        for (int k = 0; k < ns; ++k) {
            const int x = k * seg;
            int lo, hi;
            extremes_of(p + x, std::min(w, x + seg) - x, lo, hi);
            smin[k] = uchar(lo);
            smax[k] = uchar(hi);
            rmin = std::min(rmin, lo);
            rmax = std::max(rmax, hi);
        }
        // Each segment's threshold: the midpoint (rounded up) of the
        // extremes of it and its neighbours where they differ by a quarter
        // of the row's range at least, else the row's.
        const int mid = (rmin + rmax + 1) / 2, weak = (rmax - rmin) / 4;
        int k = 0;
#if defined(__SSE2__)
        const __m128i weakv = _mm_set1_epi8(char(weak)), midv = _mm_set1_epi8(char(mid));
        for (; k < ns; k += 16) {
            const __m128i lo =
                _mm_min_epu8(_mm_min_epu8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(smin + k - 1)),
                                          _mm_loadu_si128(reinterpret_cast<const __m128i*>(smin + k))),
                             _mm_loadu_si128(reinterpret_cast<const __m128i*>(smin + k + 1)));
            const __m128i hi =
                _mm_max_epu8(_mm_max_epu8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(smax + k - 1)),
                                          _mm_loadu_si128(reinterpret_cast<const __m128i*>(smax + k))),
                             _mm_loadu_si128(reinterpret_cast<const __m128i*>(smax + k + 1)));
            const __m128i range = _mm_subs_epu8(hi, lo);
            const __m128i strong = _mm_cmpeq_epi8(_mm_max_epu8(range, weakv), range);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(ts + k),
                             _mm_or_si128(_mm_and_si128(strong, _mm_avg_epu8(lo, hi)), _mm_andnot_si128(strong, midv)));
        }
#endif
        for (; k < ns; ++k) {
            const int lo = std::min({smin[k - 1], smin[k], smin[k + 1]});
            const int hi = std::max({smax[k - 1], smax[k], smax[k + 1]});
            ts[k] = uchar(hi - lo >= weak ? (lo + hi + 1) / 2 : mid);
        }
        // Each pixel's threshold (16 bytes stored from each segment's
        // start, the next segment's overwriting those beyond it), then one
        // pass of compares over the row.
        for (k = 0; k < ns; ++k) {
            const int x = k * seg, end = std::min(w, x + seg);
#if defined(__SSE2__)
            const __m128i tv = _mm_set1_epi8(char(ts[k]));
            for (int j = x; j < end; j += 16) _mm_storeu_si128(reinterpret_cast<__m128i*>(thr + j), tv);
#else
            std::memset(thr + x, ts[k], std::size_t(end - x));
#endif
        }
        // p < t: 0, else 255 (t is at most 255).
        int x = 0;
#if defined(__SSE2__)
        for (; x + 16 <= w; x += 16) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + x));
            const __m128i tv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(thr + x));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(o + x), _mm_cmpeq_epi8(_mm_max_epu8(v, tv), v));
        }
#endif
        for (; x < w; ++x) o[x] = p[x] < thr[x] ? 0 : 255;
    }
}

namespace {

// The working rows of edge_rows.
struct EdgeRow {
    std::vector<uchar> padded;
    std::vector<std::int16_t> d;
    std::vector<std::uint64_t> rise, fall;
};

// Pixels [x, to) of a row of w pixels set to v; the pixels from `to` on
// may be set too (each is set again later).
inline void fill_run(uchar* p, int x, int to, int w, uchar v) {
#if defined(__SSE2__)
    const __m128i vv = _mm_set1_epi8(char(v));
    for (; x < to && x + 16 <= w; x += 16) _mm_storeu_si128(reinterpret_cast<__m128i*>(p + x), vv);
#endif
    for (; x < to; ++x) p[x] = v;
}

#if defined(__x86_64__)
// edge_row's derivative from x = 1, 16 pixels at a time while 16 remain
// before the row's last (q and a as there): into d, the strongest magnitude
// into top; returns the first pixel left.
__attribute__((target("avx2"))) int edge_derivative_avx2(const uchar* q, const uchar* a, int w, std::int16_t* d,
                                                         int& top) {
    int x = 1;
    __m256i tv = _mm256_setzero_si256();
    for (; x + 16 <= w - 1; x += 16) {
        const __m256i l = _mm256_add_epi16(_mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(q + x))),
                                           _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(q + x + 1))));
        const __m256i h = _mm256_add_epi16(_mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(a + x))),
                                           _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(a + x + 1))));
        const __m256i g = _mm256_sub_epi16(h, l);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + x), g);
        tv = _mm256_max_epi16(tv, _mm256_abs_epi16(g));
    }
    __m128i m = _mm_max_epi16(_mm256_castsi256_si128(tv), _mm256_extracti128_si256(tv, 1));
    m = _mm_max_epi16(m, _mm_srli_si128(m, 8));
    m = _mm_max_epi16(m, _mm_srli_si128(m, 4));
    m = _mm_max_epi16(m, _mm_srli_si128(m, 2));
    top = std::max(top, int(std::int16_t(_mm_cvtsi128_si32(m))));
    return x;
}

// edge_row's marks of the whole words of 64 pixels of d[0..w), 32 pixels
// at a time (the packed halves put back in order); returns the words done.
__attribute__((target("avx2"))) std::size_t edge_marks_avx2(const std::int16_t* d, int w, int floor,
                                                            std::uint64_t* rise, std::uint64_t* fall) {
    const __m256i above = _mm256_set1_epi16(short(floor - 1)), below = _mm256_set1_epi16(short(1 - floor));
    std::size_t k = 0;
    for (; int(k * 64) + 64 <= w; ++k) {
        std::uint64_t r = 0, f = 0;
        for (int h = 0; h < 2; ++h) {
            const std::int16_t* g = d + k * 64 + std::size_t(32 * h);
            const __m256i g0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(g));
            const __m256i g1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(g + 16));
            const __m256i rb = _mm256_permute4x64_epi64(
                _mm256_packs_epi16(_mm256_cmpgt_epi16(g0, above), _mm256_cmpgt_epi16(g1, above)), 0xd8);
            const __m256i fb = _mm256_permute4x64_epi64(
                _mm256_packs_epi16(_mm256_cmpgt_epi16(below, g0), _mm256_cmpgt_epi16(below, g1)), 0xd8);
            r |= std::uint64_t(std::uint32_t(_mm256_movemask_epi8(rb))) << (32 * h);
            f |= std::uint64_t(std::uint32_t(_mm256_movemask_epi8(fb))) << (32 * h);
        }
        rise[k] = r;
        fall[k] = f;
    }
    return k;
}
#endif

// One row of edge_rows from `src` into `dst` (the same row in place).
void edge_row(const uchar* src, uchar* dst, int w, int half, EdgeRow& s) {
    const std::size_t n = static_cast<std::size_t>(w);
    // The row with its ends repeated half + 1 pixels out: q[i] is pixel
    // i - half - 1 clamped into the row.
    const int pad = half + 1;
    s.padded.resize(n + 2 * std::size_t(pad));
    uchar* const q = s.padded.data();
    std::memset(q, src[0], std::size_t(pad));
    std::memcpy(q + pad, src, n);
    std::memset(q + pad + w, src[w - 1], std::size_t(pad));
    // The derivative of the window sums v[x] (pixels x - half ... x + half
    // clamped into the row): central differences v[x + 1] - v[x - 1], which
    // keep the two pixels at each end of the windows, q[x + 2 half + 1] +
    // q[x + 2 half + 2] - q[x] - q[x + 1]; one-sided at the row's ends.
    // Within 16 bits (at most 2 * 255 in magnitude).
    s.d.resize(n);
    std::int16_t* const d = s.d.data();
    const uchar* const a = q + 2 * half + 1;
    d[0] = std::int16_t(int(a[1]) - q[1]);
    d[w - 1] = std::int16_t(int(a[w - 1]) - q[w - 1]);
    int top = std::max(std::abs(int(d[0])), std::abs(int(d[w - 1])));
    int x = 1;
#if defined(__x86_64__)
    if (scan_rows_avx2()) x = edge_derivative_avx2(q, a, w, d, top);
#endif
#if defined(__SSE2__)
    {
        const __m128i zero = _mm_setzero_si128();
        __m128i tv = zero;
        for (; x + 16 <= w - 1; x += 16) {
            const __m128i l0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q + x));
            const __m128i l1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q + x + 1));
            const __m128i h0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + x));
            const __m128i h1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + x + 1));
            const __m128i g0 = _mm_sub_epi16(_mm_add_epi16(_mm_unpacklo_epi8(h0, zero), _mm_unpacklo_epi8(h1, zero)),
                                             _mm_add_epi16(_mm_unpacklo_epi8(l0, zero), _mm_unpacklo_epi8(l1, zero)));
            const __m128i g1 = _mm_sub_epi16(_mm_add_epi16(_mm_unpackhi_epi8(h0, zero), _mm_unpackhi_epi8(h1, zero)),
                                             _mm_add_epi16(_mm_unpackhi_epi8(l0, zero), _mm_unpackhi_epi8(l1, zero)));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(d + x), g0);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(d + x + 8), g1);
            tv = _mm_max_epi16(tv, _mm_max_epi16(_mm_max_epi16(g0, _mm_sub_epi16(zero, g0)),
                                                 _mm_max_epi16(g1, _mm_sub_epi16(zero, g1))));
        }
        alignas(16) std::int16_t lanes[8];
        _mm_store_si128(reinterpret_cast<__m128i*>(lanes), tv);
        for (const std::int16_t l : lanes) top = std::max(top, int(l));
    }
#endif
    for (; x + 1 < w; ++x) {
        d[x] = std::int16_t(int(a[x]) + a[x + 1] - q[x] - q[x + 1]);
        top = std::max(top, std::abs(int(d[x])));
    }
    const int floor = std::max(1, top / 5);
    // The pixels that reach a fifth of the strongest, rising and falling
    // apart, a bit each (64 to a word).
    const std::size_t words = (n + 63) / 64;
    s.rise.resize(words);
    s.fall.resize(words);
    std::uint64_t* const rise = s.rise.data();
    std::uint64_t* const fall = s.fall.data();
    std::size_t done = 0;
#if defined(__x86_64__)
    if (scan_rows_avx2()) done = edge_marks_avx2(d, w, floor, rise, fall);
#endif
    for (std::size_t k = done; k < words; ++k) {
        const int x0 = int(k * 64), x1 = std::min(w, x0 + 64);
        std::uint64_t r = 0, f = 0;
        int i = x0;
#if defined(__SSE2__)
        const __m128i above = _mm_set1_epi16(short(floor - 1)), below = _mm_set1_epi16(short(1 - floor));
        for (; i + 16 <= x1; i += 16) {
            const __m128i g0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + i));
            const __m128i g1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + i + 8));
            const unsigned rb = unsigned(
                _mm_movemask_epi8(_mm_packs_epi16(_mm_cmpgt_epi16(g0, above), _mm_cmpgt_epi16(g1, above))));
            const unsigned fb = unsigned(
                _mm_movemask_epi8(_mm_packs_epi16(_mm_cmplt_epi16(g0, below), _mm_cmplt_epi16(g1, below))));
            r |= std::uint64_t(rb) << (i - x0);
            f |= std::uint64_t(fb) << (i - x0);
        }
#endif
        for (; i < x1; ++i) {
            r |= std::uint64_t(d[i] >= floor) << (i - x0);
            f |= std::uint64_t(d[i] <= -floor) << (i - x0);
        }
        rise[k] = r;
        fall[k] = f;
    }
    // The first marked pixel of `bits` at or after x, or w; the last one
    // before x (there being one).
    const auto next = [&](const std::uint64_t* bits, int x) {
        if (x >= w) return w;
        std::size_t k = std::size_t(x >> 6);
        std::uint64_t b = bits[k] & (~std::uint64_t(0) << (x & 63));
        while (!b) {
            if (++k == words) return w;
            b = bits[k];
        }
        return int(k * 64) + __builtin_ctzll(b);
    };
    const auto last_before = [&](const std::uint64_t* bits, int x) {
        std::size_t k = std::size_t((x - 1) >> 6);
        std::uint64_t b = bits[k] & (~std::uint64_t(0) >> (63 - ((x - 1) & 63)));
        while (!b) b = bits[--k];
        return int(k * 64) + 63 - __builtin_clzll(b);
    };
    // Edges: the strongest point (the first of equals) of each run of one
    // sign among those pixels, runs split by weaker ones being one edge. A
    // run spans from its first pixel to the first of the other sign, every
    // pixel between its own being weaker: from its first pixel to its last.
    // Rising edges at their position, falling ones at -position - 1. The
    // row between the edges: dark after a falling edge, light after a
    // rising one; before the first edge the opposite of it. Each edge takes
    // effect from the first pixel at or after it. No edge: the row as it is.
    bool started = false, dark = false;
    int filled = 0;
    int xr = next(rise, 0), xf = next(fall, 0);
    for (int x = std::min(xr, xf); x < w;) {
        const bool rising = xr == x;
        const int to = rising ? xf : xr;
        const int end = last_before(rising ? rise : fall, to);
        int best = 0, at = x;
        if (rising) {
            for (int i = x; i <= end; ++i)
                if (d[i] > best) {
                    best = d[i];
                    at = i;
                }
        } else {
            for (int i = x; i <= end; ++i)
                if (-d[i] > best) {
                    best = -d[i];
                    at = i;
                }
        }
        double pos = at;
        if (at > 0 && at + 1 < w) {
            const double l = std::abs(int(d[at - 1])), c = best, r = std::abs(int(d[at + 1]));
            const double den = l - 2 * c + r;
            if (den < 0) pos += 0.5 * (l - r) / den;
        }
        const double e = rising ? pos : -pos - 1;
        if (!started) {
            started = true;
            dark = e >= 0;
        }
        const double ep = e >= 0 ? e : -e - 1;
        // (Its ceiling from its integer part, ep positive below w.)
        const int whole = ep <= 0 || ep >= w ? 0 : int(ep);
        const int from = ep <= 0 ? 0 : ep >= w ? w : whole + (double(whole) < ep);
        if (from > filled) {
            fill_run(dst, filled, from, w, dark ? 0 : 255);
            filled = from;
        }
        dark = e < 0;
        if (rising)
            xr = next(rise, to);
        else
            xf = next(fall, to);
        x = to;
    }
    if (!started) {
        if (dst != src) std::memcpy(dst, src, n);
        return;
    }
    if (filled < w) fill_run(dst, filled, w, w, dark ? 0 : 255);
}

}  // namespace

void edge_rows(Mat& image, double module) { edge_rows(image, image, module); }

void set_scan_rows_avx2(bool on) { scan_rows_avx2() = on && has_avx2(); }

void edge_rows(const Mat& src, Mat& dst, double module) {
    const int w = src.cols;
    if (&dst != &src) {
        dst.create(src.rows, w, ZN_8UC1);
        if (w < 4) {
            for (int y = 0; y < src.rows; ++y) std::memcpy(dst.ptr(y), src.ptr(y), std::size_t(w));
            return;
        }
    }
    if (w < 4) return;
    // Smoothing over about half a module, then the derivative.
    const int half = std::max(1, int(std::lround(0.35 * module)));
    EdgeRow& s = kept_per_thread<EdgeRow>();
    for (int y = 0; y < src.rows; ++y) edge_row(src.ptr(y), dst.ptr(y), w, half, s);
}

namespace {

// The bilinear taps of resize along a row widened by a whole factor: output
// i reads source pixels first[i] and first[i] + 1 (clamped into the row) by
// w0[i] and w1[i]. The step, width / (factor * width), is the rounded
// 1 / factor whatever the width, so the taps of an output depend on its
// place alone: kept per thread and factor, grown as rows grow.
struct WidenTaps {
    std::vector<int> first;
    std::vector<float> w0, w1;
};

// The taps of the three factors.
struct WidenTapsKept {
    WidenTaps factor[3];
};

const WidenTaps& widen_taps(int factor, int n) {
    WidenTaps& t = kept_per_thread<WidenTapsKept>().factor[factor - 2];
    const int had = int(t.first.size());
    if (had >= n) return t;
    t.first.resize(std::size_t(n));
    t.w0.resize(std::size_t(n));
    t.w1.resize(std::size_t(n));
    int* const first = t.first.data();
    float* const w0 = t.w0.data();
    float* const w1 = t.w1.data();
    const double s = 1.0 / factor;
    for (int i = had; i < n; ++i) {
        const double c = (i + 0.5) * s - 0.5;
        const int i0 = int(c) - (double(int(c)) > c);
        const double f = c - i0;
        first[i] = i0;
        w0[i] = float(1 - f);
        w1[i] = float(f);
    }
    return t;
}

bool& widen_avx2() {
    static bool on = has_avx2();
    return on;
}

// One output of widen_rows: resize's sum of the two taps, clamped to
// [0, 255] and rounded half to even by the 1.5 * 2^23 addition.
inline uchar widened(const uchar* p, int w, const int* first, const float* w0, const float* w1, int i) {
    const int i0 = first[i];
    const int x0 = i0 < 0 ? 0 : i0 >= w ? w - 1 : i0, x1 = i0 + 1 < 0 ? 0 : i0 + 1 >= w ? w - 1 : i0 + 1;
    const float magic = 12582912.0f;
    float v = w0[i] * float(p[x0]);
    v += w1[i] * float(p[x1]);
    v = v > 0 ? v : 0;
    v = v < 255 ? v : 255;
    return uchar(int((v + magic) - magic));
}

#if defined(__x86_64__)
// Whether the block of eight outputs from e has its taps inside the row and
// within eight pixels of its first (those eight pixels inside the row).
inline bool widen_block_inside(const int* first, int w, int n, int e) {
    const int base = first[e];
    return e + 8 <= n && base >= 0 && base + 8 <= w && first[e + 7] + 1 < w && first[e + 7] + 1 - base <= 7;
}

// The first of the eight pixels that hold the taps of the block of eight
// outputs from e clamped into the row (w >= 8, e + 8 <= n), or -1 where
// they lie further apart.
inline int widen_block_clamped(const int* first, int w, int e) {
    const int base = std::min(std::max(first[e], 0), w - 8);
    const int last = std::min(std::max(first[e + 7] + 1, 0), w - 1);
    return last - base <= 7 ? base : -1;
}

// widen_rows' outputs in the blocks of eight from `from` to `to` at the
// row's ends (each widen_block_clamped): as below, the taps clamped into
// the row first.
__attribute__((target("avx2"))) void widen_ends_avx2(const uchar* p, int w, const int* first, const float* w0,
                                                     const float* w1, int from, int to, uchar* out) {
    const __m256 lo = _mm256_setzero_ps(), hi = _mm256_set1_ps(255), magic = _mm256_set1_ps(12582912.0f);
    const __m256i one = _mm256_set1_epi32(1), zero = _mm256_setzero_si256(), end = _mm256_set1_epi32(w - 1);
    for (int e = from; e < to; e += 8) {
        const int base = widen_block_clamped(first, w, e);
        const __m256 src = _mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + base))));
        const __m256i i0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(first + e)), at = _mm256_set1_epi32(base);
        const __m256i x0 = _mm256_sub_epi32(_mm256_min_epi32(_mm256_max_epi32(i0, zero), end), at);
        const __m256i x1 = _mm256_sub_epi32(_mm256_min_epi32(_mm256_max_epi32(_mm256_add_epi32(i0, one), zero), end), at);
        __m256 v = _mm256_mul_ps(_mm256_loadu_ps(w0 + e), _mm256_permutevar8x32_ps(src, x0));
        v = _mm256_add_ps(v, _mm256_mul_ps(_mm256_loadu_ps(w1 + e), _mm256_permutevar8x32_ps(src, x1)));
        v = _mm256_min_ps(_mm256_max_ps(v, lo), hi);
        const __m256i r = _mm256_cvttps_epi32(_mm256_sub_ps(_mm256_add_ps(v, magic), magic));
        const __m128i q = _mm_packus_epi32(_mm256_castsi256_si128(r), _mm256_extracti128_si256(r, 1));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + e), _mm_packus_epi16(q, q));
    }
}

// widen_rows' outputs in the blocks of eight from `from` to `to` (each
// inside the row, widen_block_inside): the block's eight pixels loaded as
// floats, the taps picked out of them, summed and stored as resize does.
__attribute__((target("avx2"))) void widen_row_avx2(const uchar* p, const int* first, const float* w0,
                                                    const float* w1, int from, int to, uchar* out) {
    const __m256 lo = _mm256_setzero_ps(), hi = _mm256_set1_ps(255), magic = _mm256_set1_ps(12582912.0f);
    const __m256i one = _mm256_set1_epi32(1);
    for (int e = from; e < to; e += 8) {
        const int base = first[e];
        const __m256 src = _mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + base))));
        const __m256i i0 = _mm256_sub_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(first + e)),
                                            _mm256_set1_epi32(base));
        const __m256 a = _mm256_permutevar8x32_ps(src, i0), b = _mm256_permutevar8x32_ps(src, _mm256_add_epi32(i0, one));
        __m256 v = _mm256_mul_ps(_mm256_loadu_ps(w0 + e), a);
        v = _mm256_add_ps(v, _mm256_mul_ps(_mm256_loadu_ps(w1 + e), b));
        v = _mm256_min_ps(_mm256_max_ps(v, lo), hi);
        const __m256i r = _mm256_cvttps_epi32(_mm256_sub_ps(_mm256_add_ps(v, magic), magic));
        const __m128i q = _mm_packus_epi32(_mm256_castsi256_si128(r), _mm256_extracti128_si256(r, 1));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + e), _mm_packus_epi16(q, q));
    }
}
#endif

}  // namespace

void widen_rows(const Mat& src, int factor, Mat& dst) {
    const int w = src.cols, n = w * factor;
    dst.create(src.rows, n, ZN_8UC1);
    const WidenTaps& t = widen_taps(factor, n);
    const int* first = t.first.data();
    const float *w0 = t.w0.data(), *w1 = t.w1.data();
#if defined(__x86_64__)
    if (widen_avx2()) {
        // The blocks of eight inside the row, from the first one on while
        // they are (the same for every row); the outputs before and after
        // them one by one.
        int from = 0;
        while (from < n && !widen_block_inside(first, w, n, from)) from += 8;
        int to = from;
        while (to < n && widen_block_inside(first, w, n, to)) to += 8;
        from = std::min(from, n);
        to = std::min(to, n);
        // The whole blocks before and after them with their taps clamped
        // into the row, where they lie within eight pixels (rows of eight
        // pixels at least); the last outputs one by one.
        int head = 0, tail = to;
        if (w >= 8) {
            while (head < from && head + 8 <= n && widen_block_clamped(first, w, head) >= 0) head += 8;
            while (tail + 8 <= n && widen_block_clamped(first, w, tail) >= 0) tail += 8;
        }
        for (int y = 0; y < src.rows; ++y) {
            const uchar* p = src.ptr(y);
            uchar* out = dst.ptr(y);
            widen_ends_avx2(p, w, first, w0, w1, 0, head, out);
            for (int i = head; i < from; ++i) out[i] = widened(p, w, first, w0, w1, i);
            widen_row_avx2(p, first, w0, w1, from, to, out);
            widen_ends_avx2(p, w, first, w0, w1, to, tail, out);
            for (int i = tail; i < n; ++i) out[i] = widened(p, w, first, w0, w1, i);
        }
        return;
    }
#endif
    for (int y = 0; y < src.rows; ++y) {
        const uchar* p = src.ptr(y);
        uchar* out = dst.ptr(y);
        for (int i = 0; i < n; ++i) out[i] = widened(p, w, first, w0, w1, i);
    }
}

void set_widen_avx2(bool on) { widen_avx2() = on && has_avx2(); }

namespace {

#if defined(__SSE2__)
// Where the processor has AVX2 (picked once per process; set_binarize_avx2).
bool& binarize_avx2() {
    static bool on = has_avx2();
    return on;
}

// column_extremes8 below 32 columns at a time while 32 remain; returns the
// first column left.
__attribute__((target("avx2"))) int column_extremes8_avx2(const uchar* const* rows, int w, uchar* __restrict lo,
                                                          uchar* __restrict hi) {
    int x = 0;
    for (; x + 32 <= w; x += 32) {
        __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(rows[0] + x)), b = a;
        for (int k = 1; k < 8; ++k) {
            const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(rows[k] + x));
            a = _mm256_min_epu8(a, v);
            b = _mm256_max_epu8(b, v);
        }
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(lo + x), a);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(hi + x), b);
    }
    return x;
}

// Black (0) where a pixel is at most its threshold, else 255, 32 pixels at
// a time while 32 remain; returns the first pixel left.
__attribute__((target("avx2"))) int threshold_row_avx2(const uchar* __restrict src, const uchar* __restrict t,
                                                       uchar* __restrict dst, int w) {
    int x = 0;
    const __m256i all = _mm256_set1_epi8(-1);
    for (; x + 32 <= w; x += 32) {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + x));
        const __m256i at_most = _mm256_cmpeq_epi8(_mm256_min_epu8(v, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(t + x))), v);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + x), _mm256_xor_si256(at_most, all));
    }
    return x;
}
#endif

// The smoothed thresholds of `count` blocks of a block row whose windows lie
// whole inside the grid (own[k]'s window sums and counts at win_sum[k],
// win_n[k]), 8 at a time while 8 remain; returns the blocks done. The
// mean's integer part by a division in single precision: exact here (sums
// up to 27 * 255, counts up to 27: a quotient a 27th or more below the next
// integer stays below it).
__attribute__((target("avx2"))) int smooth_blocks_avx2(const uchar* own, const int* win_sum, const int* win_n,
                                                       int count, uchar* __restrict out) {
    int k = 0;
    const __m256i zero = _mm256_setzero_si256();
    for (; k + 8 <= count; k += 8) {
        const __m256i o = _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(own + k)));
        const __m256i sum = _mm256_add_epi32(_mm256_add_epi32(o, o),
                                             _mm256_loadu_si256(reinterpret_cast<const __m256i*>(win_sum + k)));
        const __m256i counted = _mm256_andnot_si256(_mm256_cmpeq_epi32(o, zero), _mm256_set1_epi32(2));
        const __m256i n = _mm256_add_epi32(counted, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(win_n + k)));
        const __m256i q = _mm256_cvttps_epi32(_mm256_div_ps(_mm256_cvtepi32_ps(sum), _mm256_cvtepi32_ps(n)));
        // None counted: 0.
        const __m256i v = _mm256_andnot_si256(_mm256_cmpeq_epi32(n, zero), q);
        const __m128i w = _mm_packus_epi32(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + k), _mm_packus_epi16(w, w));
    }
    return k;
}

// The lowest and highest of eight rows' values per column.
void column_extremes8(const uchar* const* rows, int w, uchar* __restrict lo, uchar* __restrict hi) {
    const uchar *__restrict r0 = rows[0], *__restrict r1 = rows[1], *__restrict r2 = rows[2], *__restrict r3 = rows[3],
                            *__restrict r4 = rows[4], *__restrict r5 = rows[5], *__restrict r6 = rows[6],
                            *__restrict r7 = rows[7];
    int first = 0;
#if defined(__SSE2__)
    if (binarize_avx2()) first = column_extremes8_avx2(rows, w, lo, hi);
#endif
    for (int x = first; x < w; ++x) {
        const uchar a = std::min(std::min(r0[x], r1[x]), std::min(r2[x], r3[x]));
        const uchar b = std::min(std::min(r4[x], r5[x]), std::min(r6[x], r7[x]));
        const uchar c = std::max(std::max(r0[x], r1[x]), std::max(r2[x], r3[x]));
        const uchar d = std::max(std::max(r4[x], r5[x]), std::max(r6[x], r7[x]));
        lo[x] = std::min(a, b);
        hi[x] = std::max(c, d);
    }
}

#if defined(__x86_64__)
__attribute__((target("avx2"))) inline __m128i widened8(const uchar* p) {
    return _mm_cvtepu8_epi16(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)));
}

// shrink3_row eight pixels at a time from the start, as far as whole groups
// of eight go (returns where they stop): a group's 24 column sums of the
// three rows, eight to a register in 16 bits, each pixel's three of them
// moved into its lane by byte shuffles, and the rounded ninth taken as the
// high half of the product by 7282 (the same values).
__attribute__((target("avx2"))) int shrink3_row_avx2(const uchar* r0, const uchar* r1, const uchar* r2, int w,
                                                     uchar* d) {
    // Per column j of a pixel's three and per register k of a group's
    // column sums, the shuffle that moves the sums of those columns held in
    // register k to their pixels' lanes (0x80: none).
    struct Picks {
        alignas(16) uchar m[3][3][16];
        Picks() {
            for (int j = 0; j < 3; ++j)
                for (int k = 0; k < 3; ++k)
                    for (int x = 0; x < 8; ++x) {
                        const int c = 3 * x + j;
                        m[j][k][2 * x] = c / 8 == k ? uchar(2 * (c % 8)) : uchar(0x80);
                        m[j][k][2 * x + 1] = c / 8 == k ? uchar(2 * (c % 8) + 1) : uchar(0x80);
                    }
        }
    };
    static const Picks picks;
    const __m128i four = _mm_set1_epi16(4), ninth = _mm_set1_epi16(7282);
    int x = 0;
    for (; x + 8 <= w; x += 8) {
        __m128i c[3];
        for (int k = 0; k < 3; ++k) {
            const int at = 3 * x + 8 * k;
            c[k] = _mm_add_epi16(_mm_add_epi16(widened8(r0 + at), widened8(r1 + at)), widened8(r2 + at));
        }
        __m128i v = four;
        for (int j = 0; j < 3; ++j)
            for (int k = 0; k < 3; ++k)
                v = _mm_add_epi16(v, _mm_shuffle_epi8(c[k], _mm_load_si128(reinterpret_cast<const __m128i*>(picks.m[j][k]))));
        const __m128i q = _mm_mulhi_epu16(v, ninth);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(d + x), _mm_packus_epi16(q, q));
    }
    return x;
}
#endif

// One row of shrink3's copy (w pixels into d) from the three rows r0, r1, r2;
// `sums` and `ninths` hold 3 w values each.
void shrink3_row(const uchar* __restrict r0, const uchar* __restrict r1, const uchar* __restrict r2, int w,
                 uchar* __restrict d, std::uint16_t* __restrict sums, std::uint16_t* __restrict ninths) {
#if defined(__x86_64__)
    static const bool avx2 = __builtin_cpu_supports("avx2");
    if (avx2) {
        const int x = shrink3_row_avx2(r0, r1, r2, w, d);
        r0 += 3 * x;
        r1 += 3 * x;
        r2 += 3 * x;
        d += x;
        w -= x;
    }
#endif
    // The three rows' sums per column first, then the rounded ninth of
    // three of them at every place (v / 9 is (v * 7282) >> 16 exactly for v
    // below 32768, and v stays below 2300); every third place is a pixel.
    for (int i = 0; i < 3 * w; ++i) sums[i] = std::uint16_t(r0[i] + r1[i] + r2[i]);
    const int places = 3 * w - 2;
    for (int i = 0; i < places; ++i)
        ninths[i] =
            std::uint16_t((std::uint32_t(std::uint16_t(4 + sums[i] + sums[i + 1] + sums[i + 2])) * 7282u) >> 16);
    for (int x = 0; x < w; ++x) d[x] = uchar(ninths[3 * x]);
}

}  // namespace

bool binarize_blocks(const Mat& gray, Mat& bin, Mat* third, const Deadline* deadline) {
    constexpr int kB = 8, kR = 2, kRange = kBlockRange;
    const int w = gray.cols, h = gray.rows;
    if (w < kB * (2 * kR + 1) || h < kB * (2 * kR + 1)) return false;
    const int sw = (w + kB - 1) / kB, sh = (h + kB - 1) / kB;
    // One pass down the image: a block row's extremes, the thresholds of the
    // block row two above it, and the pixels of the block rows whose
    // thresholds are final (while their rows are still at hand).
    std::vector<uchar> thr(std::size_t(sw) * sh), lo(static_cast<std::size_t>(w)), hi(static_cast<std::size_t>(w));
    // Per block (the last column and row of blocks flush with the image's
    // edges): the midpoint of its extremes where they differ by more than
    // the range, else none (0).
    // (Sizes taken by value: a byte stored may alias anything referred to.)
    const auto extremes = [&, w, h, sw](int by) {
        const int y0 = std::min(by * kB, h - kB);
        // The block row's eight rows at once, column by column.
        const uchar* rows[kB];
        for (int k = 0; k < kB; ++k) rows[k] = gray.ptr(y0 + k);
        column_extremes8(rows, w, lo.data(), hi.data());
        uchar* t = &thr[std::size_t(by) * sw];
        int bx = 0;
#if defined(__SSE2__)
        // Two blocks at a time where both lie whole before the image's
        // right edge: each 8 bytes' extremes gathered into their first.
        for (; 8 * (bx + 2) <= w; bx += 2) {
            __m128i l = _mm_loadu_si128(reinterpret_cast<const __m128i*>(lo.data() + 8 * bx));
            __m128i u = _mm_loadu_si128(reinterpret_cast<const __m128i*>(hi.data() + 8 * bx));
            for (int shift : {32, 16, 8}) {
                l = _mm_min_epu8(l, _mm_srli_epi64(l, shift));
                u = _mm_max_epu8(u, _mm_srli_epi64(u, shift));
            }
            const int mn0 = _mm_extract_epi16(l, 0) & 0xff, mx0 = _mm_extract_epi16(u, 0) & 0xff;
            const int mn1 = _mm_extract_epi16(l, 4) & 0xff, mx1 = _mm_extract_epi16(u, 4) & 0xff;
            t[bx] = uchar(mx0 - mn0 > kRange ? (mx0 + mn0) / 2 : 0);
            t[bx + 1] = uchar(mx1 - mn1 > kRange ? (mx1 + mn1) / 2 : 0);
        }
#endif
        for (; bx < sw; ++bx) {
            const int x0 = std::min(bx * kB, w - kB);
            uchar mn = 255, mx = 0;
            for (int k = 0; k < kB; ++k) {
                mn = std::min(mn, lo[std::size_t(x0 + k)]);
                mx = std::max(mx, hi[std::size_t(x0 + k)]);
            }
            t[bx] = uchar(mx - mn > kRange ? (int(mx) + mn) / 2 : 0);
        }
    };
    // Each block's threshold: the mean of the nonzero ones of the 5 x 5
    // blocks around it (the window kept inside the grid), its own counted
    // twice; blocks left without one take the next one's in raster order
    // (the last ones the last one's). The window's sums and counts depend
    // on its place alone: summed separably, over columns, then rows.
    const int nx = sw - 2 * kR;  // window places along a row
    std::vector<int> col_sum(static_cast<std::size_t>(sw)), col_n(static_cast<std::size_t>(sw));
    std::vector<int> win_sum(static_cast<std::size_t>(nx)), win_n(static_cast<std::size_t>(nx));
    const auto windows = [&, sw, nx](int ty) {
        for (int x = 0; x < sw; ++x) col_sum[std::size_t(x)] = col_n[std::size_t(x)] = 0;
        for (int dy = 0; dy <= 2 * kR; ++dy) {
            const uchar* r = &thr[std::size_t(ty + dy) * sw];
            for (int x = 0; x < sw; ++x) {
                col_sum[std::size_t(x)] += r[x];
                col_n[std::size_t(x)] += r[x] > 0;
            }
        }
        for (int tx = 0; tx < nx; ++tx) {
            int a = 0, b = 0;
            for (int dx = 0; dx <= 2 * kR; ++dx) {
                a += col_sum[std::size_t(tx + dx)];
                b += col_n[std::size_t(tx + dx)];
            }
            win_sum[std::size_t(tx)] = a;
            win_n[std::size_t(tx)] = b;
        }
    };
    // sum / n by a multiplication: (sum * ceil(2^32 / n)) >> 32 is exact
    // for every sum up to 27 * 255 and n up to 27 (the window's 25 and the
    // own block's second count).
    constexpr int kMostCounted = (2 * kR + 1) * (2 * kR + 1) + 2;
    std::uint64_t reciprocal[kMostCounted + 1] = {0};
    for (int n = 1; n <= kMostCounted; ++n)
        reciprocal[n] = ((std::uint64_t(1) << 32) + std::uint64_t(n) - 1) / std::uint64_t(n);
    std::vector<uchar> smooth(thr.size());
    // Black (0) where a pixel is at most its block's threshold; the copy at a
    // third from every third row's three (still at hand). Made once a first
    // threshold is final (without one, `bin` stays untouched).
    std::vector<uchar> t(static_cast<std::size_t>(w));
    const int tw = w / 3, th = third ? h / 3 : 0;
    std::vector<std::uint16_t> sums, ninths;
    const auto pixels = [&, w, h, sw, sh, tw, th](int by) {
        if (by == 0) {
            bin.create(h, w, ZN_8UC1);
            if (third) {
                third->create(th, tw, ZN_8UC1);
                sums.resize(static_cast<std::size_t>(3) * tw);
                ninths.resize(static_cast<std::size_t>(3) * tw);
            }
        }
        const uchar* sm = &smooth[std::size_t(by) * sw];
        for (int bx = 0; bx + 1 < sw; ++bx) std::memset(&t[std::size_t(bx) * kB], sm[bx], kB);
        std::memset(&t[std::size_t(w - kB)], sm[sw - 1], kB);
        // The rows of the block row: the last one flush with the image's
        // bottom, the others before it.
        const int y0 = by == sh - 1 ? h - kB : by * kB, y1 = by == sh - 1 ? h : std::min(by * kB + kB, h - kB);
        for (int y = y0; y < y1; ++y) {
            const uchar* __restrict src = gray.ptr(y);
            const uchar* __restrict tt = t.data();
            uchar* __restrict dst = bin.ptr(y);
            int first = 0;
#if defined(__SSE2__)
            if (binarize_avx2()) first = threshold_row_avx2(src, tt, dst, w);
#endif
            for (int x = first; x < w; ++x) dst[x] = src[x] <= tt[x] ? 0 : 255;
            if (y % 3 == 2 && y / 3 < th)
                shrink3_row(gray.ptr(y - 2), gray.ptr(y - 1), src, tw, third->ptr(y / 3), sums.data(), ninths.data());
        }
    };
    int measured = 0, window = -1, done = 0;
    std::ptrdiff_t last = -1;  // the last nonzero threshold so far
    for (int y = 0; y < sh; ++y) {
        // (A block row of a large image takes tens of microseconds.)
        if (deadline && deadline->passed()) return false;
        const int ty = std::min(std::max(y, kR), sh - kR - 1) - kR;
        while (measured <= ty + 2 * kR) extremes(measured++);
        if (ty != window) windows(window = ty);
        uchar* row = &smooth[std::size_t(y) * sw];
        const uchar* own_row = &thr[std::size_t(y) * sw];
        const auto one = [&](int x) {
            const int tx = std::min(std::max(x, kR), sw - kR - 1) - kR;
            const int own = own_row[x];
            const int sum = 2 * own + win_sum[std::size_t(tx)];
            const int n = (own > 0) * 2 + win_n[std::size_t(tx)];
            row[x] = uchar(n > 0 ? (std::uint64_t(sum) * reciprocal[n]) >> 32 : 0);
        };
        int x = 0;
        for (; x < kR; ++x) one(x);
#if defined(__SSE2__)
        if (binarize_avx2()) x = kR + smooth_blocks_avx2(own_row + kR, win_sum.data(), win_n.data(), nx, row + kR);
#endif
        for (; x < sw; ++x) one(x);
        const std::size_t row_start = std::size_t(y) * sw;
        if (!std::memchr(row, 0, std::size_t(sw))) {
            // Every block of the row has a threshold: only the gap before
            // it (if any) to fill.
            if (last != std::ptrdiff_t(row_start) - 1)
                std::fill(smooth.begin() + (last + 1), smooth.begin() + std::ptrdiff_t(row_start), row[0]);
            last = std::ptrdiff_t(row_start + std::size_t(sw)) - 1;
        } else {
            for (std::size_t i = row_start; i < row_start + std::size_t(sw); ++i) {
                if (!smooth[i]) continue;
                if (last != std::ptrdiff_t(i) - 1)
                    std::fill(smooth.begin() + (last + 1), smooth.begin() + std::ptrdiff_t(i), smooth[i]);
                last = std::ptrdiff_t(i);
            }
        }
        // The block rows up to the last nonzero threshold are final.
        while (done < sh && std::ptrdiff_t(done + 1) * sw - 1 <= last) pixels(done++);
    }
    if (last < 0) return false;  // no contrast anywhere
    std::fill(smooth.begin() + (last + 1), smooth.end(), smooth[std::size_t(last)]);
    while (done < sh) pixels(done++);
    return true;
}

void set_binarize_avx2(bool on) { binarize_avx2() = on && has_avx2(); }

void shrink3(const Mat& src, Mat& dst) {
    const int w = src.cols / 3, h = src.rows / 3;
    dst.create(h, w, ZN_8UC1);
    std::vector<std::uint16_t> sums(static_cast<std::size_t>(3) * w), ninths(static_cast<std::size_t>(3) * w);
    for (int y = 0; y < h; ++y)
        shrink3_row(src.ptr(3 * y), src.ptr(3 * y + 1), src.ptr(3 * y + 2), w, dst.ptr(y), sums.data(), ninths.data());
}

void shrink3_row_of(const Mat& src, int y, uchar* dst) {
    struct Sums {
        std::vector<std::uint16_t> sums, ninths;
    };
    Sums& kept = kept_per_thread<Sums>();
    const int w = src.cols / 3;
    kept.sums.resize(static_cast<std::size_t>(3) * w);
    kept.ninths.resize(static_cast<std::size_t>(3) * w);
    shrink3_row(src.ptr(3 * y), src.ptr(3 * y + 1), src.ptr(3 * y + 2), w, dst, kept.sums.data(), kept.ninths.data());
}

void shrink3_column_of(const Mat& src, int x, uchar* dst) {
    const int h = src.rows / 3;
    const uchar* p = src.ptr(0) + 3 * x;
    const std::ptrdiff_t step = static_cast<std::ptrdiff_t>(src.step[0]);
    for (int y = 0; y < h; ++y, p += 3 * step) {
        const uchar* q = p + step;
        const uchar* r = q + step;
        const unsigned v = 4u + p[0] + p[1] + p[2] + q[0] + q[1] + q[2] + r[0] + r[1] + r[2];
        dst[y] = uchar((v * 7282u) >> 16);
    }
}

double module_width_of_row(const Mat& image, int row, int x0, int x1) {
    if (row < 0 || row >= image.rows) return 0;
    x0 = std::max(0, x0);
    x1 = std::min(image.cols, x1);
    if (x1 - x0 < 4) return 0;
    const uchar* p = image.ptr(row);
    int lo = 255, hi = 0;
    for (int x = x0; x < x1; ++x) {
        lo = std::min(lo, int(p[x]));
        hi = std::max(hi, int(p[x]));
    }
    if (hi - lo < 16) return 0;
    const int t = (lo + hi) / 2;
    // (Kept per thread, emptied first.)
    thread_local std::vector<int> runs;
    runs.clear();
    bool dark = p[x0] <= t;
    int start = x0;
    for (int x = x0 + 1; x < x1; ++x) {
        const bool d = p[x] <= t;
        if (d != dark) {
            if (start > x0) runs.push_back(x - start);  // the first run may be cut
            start = x;
            dark = d;
        }
    }
    if (runs.size() < 4) return 0;
    std::nth_element(runs.begin(), runs.begin() + runs.size() / 4, runs.end());
    // The mean of the runs up to one and a half times the first quartile:
    // the one-module runs, whose pixel lengths straddle a fractional width.
    const int q = runs[runs.size() / 4];
    double sum = 0;
    int n = 0;
    for (int r : runs)
        if (2 * r <= 3 * q) {
            sum += r;
            ++n;
        }
    return sum / n;
}

Deadline::Deadline(long limit_ms) : active_(limit_ms > 0) {
    if (active_) end_ = std::chrono::steady_clock::now() + std::chrono::milliseconds(limit_ms);
}

bool Deadline::passed() const { return active_ && std::chrono::steady_clock::now() >= end_; }

double Deadline::left_ms() const {
    if (!active_) return std::numeric_limits<double>::max();
    return std::max(0.0, std::chrono::duration<double, std::milli>(end_ - std::chrono::steady_clock::now()).count());
}

}  // namespace codes
}  // namespace zenv
