// The region engine's one labeller (union-find over the runs of adjacent
// rows, row bands in parallel), the holes of a set, and thresholds of images
// into runs.

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include <emmintrin.h>

#include "core/mat/mat_internal.h"
#include "core/parallel/parallel.h"
#include "zenv/imgproc/detail/pixel_runs.h"

namespace zenv {
namespace runs {

namespace {

constexpr char kFile[] = ZN_SOURCE_FILE;

// Roots are the smallest run index of their tree, so a component's root is
// its first run in raster order.
inline int find(std::vector<int>& parent, int i) {
    while (parent[size_t(i)] != i) {
        parent[size_t(i)] = parent[size_t(parent[size_t(i)])];
        i = parent[size_t(i)];
    }
    return i;
}

// Joins the runs of row [a0, a1) with the touching runs of the next row
// [b0, b1) (slack 1 for 8-connectivity, 0 for 4).
inline void link_rows(const Run* runs, std::vector<int>& parent, int a0, int a1, int b0, int b1, int slack) {
    int i = a0, j = b0;
    // The root of run j, once it has met a run above (j's own index before).
    int rj = -1, seen = -1;
    while (i < a1 && j < b1) {
        const Run& a = runs[i];
        const Run& b = runs[j];
        if (a.x0 < b.x1 + slack && b.x0 < a.x1 + slack) {
            const int ra = find(parent, i);
            if (seen != j) {
                rj = find(parent, j);
                seen = j;
            }
            if (ra < rj) {
                parent[size_t(rj)] = ra;
                rj = ra;
            } else if (rj < ra) {
                parent[size_t(ra)] = rj;
            }
        }
        if (a.x1 < b.x1) ++i;
        else ++j;
    }
}

}  // namespace

int label_runs(const PixelSet& set, int connectivity, std::vector<int>& labels) {
    if (connectivity != 4 && connectivity != 8)
        detail::bad_argument("The connectivity must be 4 or 8", "zenv::runs::label_runs", kFile, __LINE__);
    const int n = int(set.runs.size());
    labels.assign(size_t(n), 0);
    if (n == 0) return 0;
    const Run* runs = set.runs.data();
    const int slack = connectivity == 8 ? 1 : 0;
    // Row starts.
    std::vector<int> rows;
    rows.reserve(size_t(n) / 2 + 2);
    for (int i = 0; i < n; ++i)
        if (i == 0 || runs[i].y != runs[i - 1].y) rows.push_back(i);
    rows.push_back(n);
    const int nrows = int(rows.size()) - 1;
    std::vector<int> parent(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) parent[size_t(i)] = i;
    // Bands of rows: each joins its own rows; the seams are joined after.
    const std::int64_t bands = std::max<std::int64_t>(1, std::min<std::int64_t>(nrows / 64, 64));
    // Each run met about twice in the merge of two rows, a find of its root each.
    detail::parallel_run(0, bands, bands, detail::Work::ops(20.0 * n), [&](std::int64_t lo, std::int64_t hi) {
        for (std::int64_t band = lo; band < hi; ++band) {
            const int r0 = int(band * nrows / bands), r1 = int((band + 1) * nrows / bands);
            for (int r = r0; r + 1 < r1; ++r)
                if (runs[rows[size_t(r) + 1]].y == runs[rows[size_t(r)]].y + 1)
                    link_rows(runs, parent, rows[size_t(r)], rows[size_t(r) + 1], rows[size_t(r) + 1],
                              rows[size_t(r) + 2], slack);
        }
    });
    for (std::int64_t band = 1; band < bands; ++band) {
        const int r = int(band * nrows / bands) - 1;
        if (r < 0 || r + 1 >= nrows) continue;
        if (runs[rows[size_t(r) + 1]].y == runs[rows[size_t(r)]].y + 1)
            link_rows(runs, parent, rows[size_t(r)], rows[size_t(r) + 1], rows[size_t(r) + 1], rows[size_t(r) + 2],
                      slack);
    }
    int count = 0;
    for (int i = 0; i < n; ++i) {
        const int root = find(parent, i);
        labels[size_t(i)] = root == i ? count++ : labels[size_t(root)];
    }
    return count;
}

std::vector<PixelSet> components(const PixelSet& set, int connectivity) {
    std::vector<int> labels;
    const int count = label_runs(set, connectivity, labels);
    std::vector<PixelSet> out(static_cast<size_t>(count));
    std::vector<size_t> sizes(static_cast<size_t>(count), 0);
    for (int l : labels) ++sizes[size_t(l)];
    for (int k = 0; k < count; ++k) out[size_t(k)].runs.reserve(sizes[size_t(k)]);
    for (size_t i = 0; i < labels.size(); ++i) out[size_t(labels[i])].runs.push_back(set.runs[i]);
    return out;
}

std::vector<PixelSet> holes(const PixelSet& set) {
    if (set.empty()) return {};
    const Rect b = set.bounds();
    // The background of the box grown by one pixel: its first component is
    // the outside (it holds the frame), every other one a hole.
    const Rect frame(b.x - 1, b.y - 1, b.width + 2, b.height + 2);
    std::vector<PixelSet> parts = components(complement(set, frame), 4);
    if (!parts.empty()) parts.erase(parts.begin());
    return parts;
}

namespace {

template <class T>
void threshold_rows(const Mat& image, double lo, double hi, bool invert, int y0, int y1, std::vector<Run>& out) {
    // Bounds as the element type's closed range: v in [lo, hi] for integer
    // types is v in [ceil(lo), floor(hi)].
    for (int y = y0; y < y1; ++y) {
        const T* row = reinterpret_cast<const T*>(image.ptr(y));
        const int w = image.cols;
        // NaN is never selected, inverted or not.
        auto in = [&](T v) { return v == v && ((double(v) >= lo && double(v) <= hi) != invert); };
        int x = 0;
        while (x < w) {
            while (x < w && !in(row[x])) ++x;
            if (x == w) break;
            const int x0 = x;
            while (x < w && in(row[x])) ++x;
            out.push_back(Run{y, x0, x});
        }
    }
}

// 8-bit rows: sixteen bytes at a time compared with the closed range [lo,
// hi] (SSE2), packed into a bit per pixel; runs start and end where the
// bits change, found a word at a time, and go to the list a row at a time.
void threshold_rows_8u(const Mat& image, int lo, int hi, bool invert, int y0, int y1, std::vector<Run>& out) {
    const int w = image.cols;
    const size_t words = (size_t(w) + 63) / 64;
    std::vector<std::uint64_t> bits(words + 1);
    std::vector<int> pos(size_t(w) + 2);
    const __m128i vlo = _mm_set1_epi8(char(lo)), vspan = _mm_set1_epi8(char(hi - lo));
    // v - lo <= hi - lo, unsigned: max(v - lo, span) == span.
    const auto in16 = [&](const uchar* p) {
        const __m128i v = _mm_sub_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), vlo);
        return std::uint64_t(unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_max_epu8(v, vspan), vspan))));
    };
    const std::uint64_t flip = invert ? ~std::uint64_t(0) : 0;
    for (int y = y0; y < y1; ++y) {
        const uchar* row = image.ptr(y);
        int x = 0;
        for (; x + 64 <= w; x += 64)
            bits[size_t(x) >> 6] = (in16(row + x) | in16(row + x + 16) << 16 | in16(row + x + 32) << 32 |
                                    in16(row + x + 48) << 48) ^ flip;
        if (x < w) {
            std::uint64_t b = 0;
            const int x0 = x;
            for (; x + 16 <= w; x += 16) b |= in16(row + x) << (x - x0);
            for (; x < w; ++x)
                if (unsigned(row[x] - lo) <= unsigned(hi - lo)) b |= std::uint64_t(1) << (x - x0);
            bits[words - 1] = (b ^ flip) & ((std::uint64_t(1) << (w - x0)) - 1);
        }
        bits[words] = 0;
        // Transitions: bit i set where pixel i differs from pixel i - 1;
        // starts and ends alternate.
        std::uint64_t carry = 0;
        int m = 0;
        for (size_t k = 0; k <= words; ++k) {
            const std::uint64_t b = bits[k];
            std::uint64_t edges = b ^ ((b << 1) | carry);
            carry = b >> 63;
            while (edges) {
                pos[size_t(m++)] = int(k * 64) + __builtin_ctzll(edges);
                edges &= edges - 1;
            }
        }
        const size_t n = out.size(), k = size_t(m / 2);
        out.resize(n + k);
        Run* r = out.data() + n;
        for (size_t q = 0; q < k; ++q) r[q] = Run{y, pos[2 * q], pos[2 * q + 1]};
    }
}

}  // namespace

PixelSet threshold(const Mat& image, double lo, double hi, bool invert) {
    static const char kFunc[] = "zenv::runs::threshold";
    if (image.dims > 2 || image.channels() != 1)
        detail::bad_argument("The image must be a two-dimensional one-channel array", kFunc, kFile, __LINE__);
    PixelSet set;
    if (image.empty()) return set;
    if (image.depth() == ZN_16F) {
        Mat wide;
        image.convert_to(wide, ZN_32F);
        return threshold(wide, lo, hi, invert);
    }
    const int depth = image.depth();
    // The 8-bit range as whole values; an empty one selects nothing (or all,
    // inverted).
    const double clo = std::max(std::ceil(lo), 0.0), chi = std::min(std::floor(hi), 255.0);
    const bool none8 = !(clo <= chi);
    const int lo8 = none8 ? 1 : int(clo), hi8 = none8 ? 0 : int(chi);
    const int rows = image.rows;
    const std::int64_t stripes = std::max(1, std::min(rows / 16, 256));
    std::vector<std::vector<Run>> parts(static_cast<size_t>(stripes));
    // A comparison per value (vectorised for 8-bit rows), then the runs.
    const double values = double(rows) * image.cols;
    const detail::Work work = detail::Work::bytes(values * double(image.elem_size())) +
                              detail::Work::ops(values * (depth == ZN_8U ? 0.25 : 2.0));
    detail::parallel_run(0, stripes, stripes, work, [&](std::int64_t a, std::int64_t b) {
        for (std::int64_t s = a; s < b; ++s) {
            const int y0 = int(s * rows / stripes), y1 = int((s + 1) * rows / stripes);
            std::vector<Run>& out = parts[size_t(s)];
            switch (depth) {
                case ZN_8U:
                    if (none8) {
                        if (invert)
                            for (int y = y0; y < y1; ++y) out.push_back(Run{y, 0, image.cols});
                    } else {
                        threshold_rows_8u(image, lo8, hi8, invert, y0, y1, out);
                    }
                    break;
                case ZN_8S: threshold_rows<schar>(image, lo, hi, invert, y0, y1, out); break;
                case ZN_16U: threshold_rows<ushort>(image, lo, hi, invert, y0, y1, out); break;
                case ZN_16S: threshold_rows<short>(image, lo, hi, invert, y0, y1, out); break;
                case ZN_32S: threshold_rows<int>(image, lo, hi, invert, y0, y1, out); break;
                case ZN_32F: threshold_rows<float>(image, lo, hi, invert, y0, y1, out); break;
                case ZN_64F: threshold_rows<double>(image, lo, hi, invert, y0, y1, out); break;
                default: threshold_rows<double>(image, lo, hi, invert, y0, y1, out); break;
            }
        }
    });
    size_t n = 0;
    for (const auto& p : parts) n += p.size();
    set.runs.reserve(n);
    for (const auto& p : parts) set.runs.insert(set.runs.end(), p.begin(), p.end());
    return set;
}

}  // namespace runs
}  // namespace zenv
