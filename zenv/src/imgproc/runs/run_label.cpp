// The region engine's one labeller (union-find over the runs of adjacent
// rows, row bands in parallel), the holes of a set, and thresholds of images
// into runs.

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "core/mat/mat_internal.h"
#include "core/parallel/parallel.h"
#include "zenv/imgproc/detail/pixel_runs.h"

namespace zenv {
namespace runs {

namespace {

constexpr char kFile[] = "zenv/src/imgproc/runs/run_label.cpp";

// Roots are the smallest run index of their tree, so a component's root is
// its first run in raster order.
inline int find(std::vector<int>& parent, int i) {
    while (parent[size_t(i)] != i) {
        parent[size_t(i)] = parent[size_t(parent[size_t(i)])];
        i = parent[size_t(i)];
    }
    return i;
}

inline void join(std::vector<int>& parent, int a, int b) {
    a = find(parent, a);
    b = find(parent, b);
    if (a < b) parent[size_t(b)] = a;
    else if (b < a) parent[size_t(a)] = b;
}

// Joins the runs of row [a0, a1) with the touching runs of the next row
// [b0, b1) (slack 1 for 8-connectivity, 0 for 4).
inline void link_rows(const Run* runs, std::vector<int>& parent, int a0, int a1, int b0, int b1, int slack) {
    int i = a0, j = b0;
    while (i < a1 && j < b1) {
        const Run& a = runs[i];
        const Run& b = runs[j];
        if (a.x0 < b.x1 + slack && b.x0 < a.x1 + slack) join(parent, i, j);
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
    detail::parallel_run(0, bands, bands, [&](std::int64_t lo, std::int64_t hi) {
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

// 8-bit rows: a table of the inside values, and eight bytes at a time over
// stretches where every byte is outside (or every byte inside).
void threshold_rows_8u(const Mat& image, const bool* inside, int y0, int y1, std::vector<Run>& out) {
    for (int y = y0; y < y1; ++y) {
        const uchar* row = image.ptr(y);
        const int w = image.cols;
        int x = 0;
        while (x < w) {
            // Skip outside bytes, eight at a time while a whole word is out.
            for (;;) {
                while (x + 8 <= w && !inside[row[x]] && !inside[row[x + 1]] && !inside[row[x + 2]] &&
                       !inside[row[x + 3]] && !inside[row[x + 4]] && !inside[row[x + 5]] && !inside[row[x + 6]] &&
                       !inside[row[x + 7]])
                    x += 8;
                while (x < w && !inside[row[x]]) ++x;
                break;
            }
            if (x == w) break;
            const int x0 = x;
            while (x + 8 <= w && inside[row[x]] && inside[row[x + 1]] && inside[row[x + 2]] && inside[row[x + 3]] &&
                   inside[row[x + 4]] && inside[row[x + 5]] && inside[row[x + 6]] && inside[row[x + 7]])
                x += 8;
            while (x < w && inside[row[x]]) ++x;
            out.push_back(Run{y, x0, x});
        }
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
    bool table[256];
    if (depth == ZN_8U)
        for (int v = 0; v < 256; ++v) table[v] = (v >= lo && v <= hi) != invert;
    const int rows = image.rows;
    const std::int64_t stripes = std::max(1, std::min(rows / 16, 256));
    std::vector<std::vector<Run>> parts(static_cast<size_t>(stripes));
    detail::parallel_run(0, stripes, stripes, [&](std::int64_t a, std::int64_t b) {
        for (std::int64_t s = a; s < b; ++s) {
            const int y0 = int(s * rows / stripes), y1 = int((s + 1) * rows / stripes);
            std::vector<Run>& out = parts[size_t(s)];
            switch (depth) {
                case ZN_8U: threshold_rows_8u(image, table, y0, y1, out); break;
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
