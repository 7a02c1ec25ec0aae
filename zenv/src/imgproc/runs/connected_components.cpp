// Connected-component labelling of images: the nonzero pixels as runs, the
// engine's one labeller, labels written row stripes at a time, statistics
// and centroids from the runs.

#include "zenv/imgproc/connected_components.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "core/mat/dest.h"
#include "core/mat/mat_internal.h"
#include "core/parallel/parallel.h"
#include "zenv/imgproc/detail/pixel_runs.h"

namespace zenv {

namespace {

constexpr char kFile[] = ZN_SOURCE_FILE;

struct Labelled {
    runs::PixelSet set;
    std::vector<int> labels;
    int count = 0;
};

// One row of labels, written once: the background gaps 0, each run its
// component + 1.
template <class T>
void write_row(T* row, int cols, const Labelled& l, size_t a, size_t b) {
    int x = 0;
    for (size_t i = a; i < b; ++i) {
        const runs::Run& r = l.set.runs[i];
        std::fill(row + x, row + r.x0, T(0));
        std::fill(row + r.x0, row + r.x1, T(l.labels[i] + 1));
        x = r.x1;
    }
    std::fill(row + x, row + cols, T(0));
}

Labelled label_image(const Mat& image, Mat& labels, int connectivity, int ltype, int ccltype, const char* func) {
    if (image.dims > 2 || (!image.empty() && image.channels() != 1))
        detail::bad_argument("The image must be a two-dimensional one-channel array", func, kFile, __LINE__);
    if (connectivity != 4 && connectivity != 8)
        detail::bad_argument("The connectivity must be 4 or 8", func, kFile, __LINE__);
    if (ltype != ZN_32S && ltype != ZN_16U)
        detail::bad_argument("The label type must be ZN_32S or ZN_16U", func, kFile, __LINE__);
    if (ccltype < kCCLDefault || ccltype > kCCLSpaghetti)
        detail::bad_argument("Unknown labelling algorithm", func, kFile, __LINE__);
    Labelled out;
    if (!image.empty()) out.set = runs::threshold(image, 0, 0, true);
    out.count = runs::label_runs(out.set, connectivity, out.labels);
    if (ltype == ZN_16U && out.count > 65535)
        detail::bad_argument("More than 65535 components do not fit 16-bit labels", func, kFile, __LINE__);
    detail::Destination dest(labels, detail::shares_bytes(image, labels), image.rows, image.cols, ltype);
    Mat& dst = dest.out();
    if (!image.empty()) {
        // Row starts of the runs, then stripes of rows: clear, then fill.
        const int rows = image.rows;
        std::vector<size_t> start(static_cast<size_t>(rows) + 1, out.set.runs.size());
        for (size_t i = out.set.runs.size(); i-- > 0;) start[size_t(out.set.runs[i].y)] = i;
        for (int y = rows - 1; y >= 0; --y) start[size_t(y)] = std::min(start[size_t(y)], start[size_t(y) + 1]);
        const std::int64_t stripes = std::max(1, std::min(rows / 32, 256));
        // Every label written, and each run's label looked up.
        const detail::Work work = detail::Work::bytes(double(rows) * dst.cols * double(dst.elem_size())) +
                                  detail::Work::ops(4.0 * double(out.set.runs.size()));
        detail::parallel_run(0, stripes, stripes, work, [&](std::int64_t a, std::int64_t b) {
            for (std::int64_t s = a; s < b; ++s) {
                const int y0 = int(s * rows / stripes), y1 = int((s + 1) * rows / stripes);
                for (int y = y0; y < y1; ++y) {
                    if (ltype == ZN_32S) write_row(reinterpret_cast<int*>(dst.ptr(y)), dst.cols, out, start[size_t(y)], start[size_t(y) + 1]);
                    else write_row(reinterpret_cast<ushort*>(dst.ptr(y)), dst.cols, out, start[size_t(y)], start[size_t(y) + 1]);
                }
            }
        });
    }
    dest.finish();
    return out;
}

void write_stats(const Mat& image, const Labelled& l, OutputArray stats, OutputArray centroids) {
    const int n = l.count + 1;
    struct Acc {
        long long x0 = LLONG_MAX, y0 = LLONG_MAX, x1 = LLONG_MIN, y1 = LLONG_MIN, area = 0;
        double sx = 0, sy = 0;
    };
    std::vector<Acc> acc(static_cast<size_t>(n));
    for (size_t i = 0; i < l.set.runs.size(); ++i) {
        const runs::Run& r = l.set.runs[i];
        Acc& a = acc[size_t(l.labels[i]) + 1];
        const double len = double(r.x1) - r.x0;
        a.x0 = std::min<long long>(a.x0, r.x0);
        a.x1 = std::max<long long>(a.x1, r.x1 - 1);
        a.y0 = std::min<long long>(a.y0, r.y);
        a.y1 = std::max<long long>(a.y1, r.y);
        a.area += r.x1 - r.x0;
        a.sx += len * (double(r.x0) + double(r.x1) - 1) * 0.5;
        a.sy += len * r.y;
    }
    // The background: every pixel not in a run.
    Acc& bg = acc[0];
    const int rows = image.rows, cols = image.cols;
    double tx = 0, ty = 0, fx = 0, fy = 0;
    long long fg = 0;
    size_t i = 0;
    for (int y = 0; y < rows; ++y) {
        size_t j = i;
        long long covered = 0;
        while (j < l.set.runs.size() && l.set.runs[j].y == y) {
            covered += l.set.runs[j].x1 - l.set.runs[j].x0;
            ++j;
        }
        if (covered < cols) {
            int first = 0, last = cols - 1;
            if (j > i) {
                const runs::Run& a = l.set.runs[i];
                const runs::Run& b = l.set.runs[j - 1];
                first = a.x0 > 0 ? 0 : a.x1;
                last = b.x1 < cols ? cols - 1 : b.x0 - 1;
            }
            bg.x0 = std::min<long long>(bg.x0, first);
            bg.x1 = std::max<long long>(bg.x1, last);
            bg.y0 = std::min<long long>(bg.y0, y);
            bg.y1 = y;
        }
        fg += covered;
        i = j;
    }
    for (int k = 1; k < n; ++k) {
        fx += acc[size_t(k)].sx;
        fy += acc[size_t(k)].sy;
    }
    const double w = cols, h = rows;
    tx = h * w * (w - 1) * 0.5;
    ty = w * h * (h - 1) * 0.5;
    bg.area = (long long)rows * cols - fg;
    bg.sx = tx - fx;
    bg.sy = ty - fy;
    if (stats.needed()) {
        stats.create(n, int(kCCStatMax), ZN_32S);
        Mat s = stats.get_mat();
        for (int k = 0; k < n; ++k) {
            const Acc& a = acc[size_t(k)];
            int* row = reinterpret_cast<int*>(s.ptr(k));
            const bool none = a.area == 0;
            row[kCCStatLeft] = none ? 0 : int(a.x0);
            row[kCCStatTop] = none ? 0 : int(a.y0);
            row[kCCStatWidth] = none ? 0 : int(a.x1 - a.x0 + 1);
            row[kCCStatHeight] = none ? 0 : int(a.y1 - a.y0 + 1);
            row[kCCStatAera] = int(a.area);
        }
    }
    if (centroids.needed()) {
        centroids.create(n, 2, ZN_64F);
        Mat c = centroids.get_mat();
        for (int k = 0; k < n; ++k) {
            const Acc& a = acc[size_t(k)];
            double* row = reinterpret_cast<double*>(c.ptr(k));
            const double nan = std::numeric_limits<double>::quiet_NaN();
            row[0] = a.area ? a.sx / double(a.area) : nan;
            row[1] = a.area ? a.sy / double(a.area) : nan;
        }
    }
}

}  // namespace

int connected_components(const Mat& image, Mat& labels, int connectivity, int ltype,
                         ConnectedComponentsAlgorithmsTypes ccltype) {
    return label_image(image, labels, connectivity, ltype, ccltype, "zenv::connected_components").count + 1;
}

int connected_components(const Mat& image, Mat& labels, int connectivity, int ltype) {
    return connected_components(image, labels, connectivity, ltype, kCCLDefault);
}

int connected_components_with_stats(const Mat& image, Mat& labels, OutputArray stats, OutputArray centroids,
                                    int connectivity, int ltype, ConnectedComponentsAlgorithmsTypes ccltype) {
    const Labelled l =
        label_image(image, labels, connectivity, ltype, ccltype, "zenv::connected_components_with_stats");
    write_stats(image, l, stats, centroids);
    return l.count + 1;
}

int connected_components_with_stats(const Mat& image, Mat& labels, OutputArray stats, OutputArray centroids,
                                    int connectivity, int ltype) {
    return connected_components_with_stats(image, labels, stats, centroids, connectivity, ltype, kCCLDefault);
}

}  // namespace zenv
