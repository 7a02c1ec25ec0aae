// The raster core: gathering per row and the one blend step.

#include "imgproc/draw/canvas.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/parallel/parallel.h"
#include "core/elementwise/saturate.h"
#include "zenv/core/detail/mat_kernels.h"

namespace zenv {
namespace draw_detail {

// Collects what one drawing call covers, row by row, and then writes it to the image in a single
// blend. span() and pixel() clip to the canvas, append to the lists of their row and set a shared
// flag; blend() takes those lists over, and blend_rows sorts, merges and applies them. Overlaps
// are resolved before any pixel is written, so a translucent colour is not applied twice where
// strokes cross. All gathering has to be finished before blend() starts. The small checks next to
// it screen the image, pen and opacity for the drawing calls.
bool finite(double v) { return std::isfinite(v); }

// A filled pen is stored with thickness 1, so it reports 0.5 here; thickness 3 gives 1.5.
double Pen::radius() const { return std::min(0.5 * static_cast<double>(thickness), kMaxPenRadius); }

bool usable_image(const Mat& image) {
    if (image.empty() || image.data == nullptr) return false;
    // The limit of four channels matches the fixed pix[4] and cval[4] arrays in blend_rows;
    // raising one means raising the other.
    if (image.own_dims() > 2 || image.channels() > 4) return false;
    if (image.rows <= 0 || image.cols <= 0) return false;
    return true;
}

bool make_pen(int thickness, int line_type, Pen* pen) {
    // Both checks come before the first write, so a refused call leaves *pen as it was.
    if (line_type != 4 && line_type != 8 && line_type != 16) return false;
    if (thickness == 0 || thickness < -1) return false;
    pen->line_type = line_type;
    pen->filled = thickness == -1;
    pen->thickness = thickness == -1 ? 1 : thickness;
    return true;
}

// Only NaN is refused; values outside 0 to 1, infinities included, are clamped in blend().
bool usable_opacity(float opacity) { return !std::isnan(opacity); }

Canvas::Canvas(int width, int height) : width_(width), height_(height), rows_(static_cast<size_t>(height)) {}

void Canvas::span(int y, int x0, int x1) {
    if (y < 0 || y >= height_) return;
    // After clipping, a run that lies wholly outside has x0 >= x1: with width 100, (-9, -3)
    // becomes (0, -3) and is dropped, while (-5, 120) becomes (0, 100).
    x0 = std::max(x0, 0);
    x1 = std::min(x1, width_);
    if (x0 >= x1) return;
    rows_[static_cast<size_t>(y)].spans.emplace_back(x0, x1);
    // Relaxed order is enough for concurrent rows because the flag only says that something was
    // gathered; it does not publish the lists to another thread.
    touched_.store(true, std::memory_order_relaxed);
}

void Canvas::pixel(int y, int x, float c) {
    // Written as !(c > 0) so that a NaN coverage is dropped too.
    if (y < 0 || y >= height_ || x < 0 || x >= width_ || !(c > 0.0f)) return;
    if (c >= 1.0f) {
        // Full coverage is stored as a run of one pixel, so it merges with other runs and hides
        // partial entries at the same place.
        rows_[static_cast<size_t>(y)].spans.emplace_back(x, x + 1);
    } else {
        rows_[static_cast<size_t>(y)].partial.emplace_back(x, c);
    }
    touched_.store(true, std::memory_order_relaxed);
}

namespace {

template <class T>
void blend_rows(Mat& image, const Scalar& colour, double a, std::vector<std::vector<std::pair<int, int> > >& spans,
                std::vector<std::vector<std::pair<int, float> > >& partial) {
    const int cn = image.channels();
    T pix[4];
    double cval[4];
    for (int c = 0; c < cn; ++c) {
        // The colour is brought into the range of the depth before blending, so a half-opaque
        // stroke moves towards a value the pixel can hold.
        pix[c] = detail::saturate<T>(colour.val[c]);
        cval[c] = detail::to_double(pix[c]);
    }
    const int rows = image.rows;
    const std::int64_t per_stripe = 16;
    // Rounds up: 100 rows make 7 stripes, the last with 4 rows. Each row belongs to one stripe, so
    // its lists can be sorted in place without a lock.
    const std::int64_t stripes = (rows + per_stripe - 1) / per_stripe;
    // The pixels the runs cover (at most), each blended channel by channel.
    double covered = 0;
    for (const auto& row : spans)
        for (const auto& s : row) covered += s.second - s.first;
    for (const auto& row : partial) covered += static_cast<double>(row.size());
    const detail::Work work = detail::Work::ops(covered * cn * 4 + static_cast<double>(rows));
    detail::parallel_run(0, stripes, stripes, work, [&](std::int64_t lo, std::int64_t hi) {
        for (std::int64_t y = lo * per_stripe; y < std::min<std::int64_t>(rows, hi * per_stripe); ++y) {
            auto& sp = spans[static_cast<size_t>(y)];
            auto& pa = partial[static_cast<size_t>(y)];
            if (sp.empty() && pa.empty()) continue;
            T* row = reinterpret_cast<T*>(image.data + static_cast<size_t>(y) * image.step.buf[0]);
            // Runs: sorted and merged.
            std::sort(sp.begin(), sp.end());
            size_t n = 0;
            for (const auto& s : sp) {
                // Touching runs join as well as overlapping ones: (2,5), (5,9), (7,8) become
                // (2,9). The write index n never passes the read position, so this works in place.
                if (n && s.first <= sp[n - 1].second) sp[n - 1].second = std::max(sp[n - 1].second, s.second);
                else sp[n++] = s;
            }
            sp.resize(n);
            // Partial pixels: largest coverage per pixel, none under a run.
            std::sort(pa.begin(), pa.end(), [](const std::pair<int, float>& p, const std::pair<int, float>& q) {
                // Larger coverage sorts first within a pixel, so keeping the first entry keeps the
                // largest.
                return p.first < q.first || (p.first == q.first && p.second > q.second);
            });
            size_t m = 0, k = 0;
            for (size_t i = 0; i < pa.size(); ++i) {
                if (m && pa[m - 1].first == pa[i].first) continue;
                while (k < sp.size() && sp[k].second <= pa[i].first) ++k;
                // Run ends are exclusive: beside the run (2,9) an entry at x = 4 is dropped and
                // one at x = 9 stays. Since pa is sorted by x, k only moves forward.
                if (k < sp.size() && sp[k].first <= pa[i].first) continue;
                pa[m++] = pa[i];
            }
            pa.resize(m);
            // At opacity 1 the blend formula reduces to the colour itself, so runs need no read of
            // the destination.
            if (a == 1.0 && cn == 1) {
                for (const auto& s : sp) std::fill(row + s.first, row + s.second, pix[0]);
            } else if (a == 1.0) {
                for (const auto& s : sp)
                    for (int x = s.first; x < s.second; ++x)
                        for (int c = 0; c < cn; ++c) row[x * cn + c] = pix[c];
            } else {
                for (const auto& s : sp)
                    for (int x = s.first; x < s.second; ++x)
                        for (int c = 0; c < cn; ++c) {
                            const double d = detail::to_double(row[x * cn + c]);
                            row[x * cn + c] = detail::saturate<T>(d + a * (cval[c] - d));
                        }
            }
            for (const auto& p : pa) {
                // Opacity and coverage multiply: 0.5 and 0.5 give 0.25, which takes a pixel of 100
                // to 125 for a colour of 200.
                const double k2 = a * static_cast<double>(p.second);
                for (int c = 0; c < cn; ++c) {
                    const double d = detail::to_double(row[p.first * cn + c]);
                    row[p.first * cn + c] = detail::saturate<T>(d + k2 * (cval[c] - d));
                }
            }
        }
    });
}

}  // namespace

void Canvas::blend(Mat& image, const Scalar& colour, float opacity) {
    if (!touched()) return;
    const double a = std::min(1.0, std::max(0.0, static_cast<double>(opacity)));
    if (a == 0.0) return;
    detail::check_storage(image, "zenv::draw");
    std::vector<std::vector<std::pair<int, int> > > spans(rows_.size());
    std::vector<std::vector<std::pair<int, float> > > partial(rows_.size());
    for (size_t y = 0; y < rows_.size(); ++y) {
        // Swapping hands the lists over without copying and leaves the canvas rows empty.
        spans[y].swap(rows_[y].spans);
        partial[y].swap(rows_[y].partial);
    }
    detail::with_depth(image.depth(), [&](auto tag) {
        using T = decltype(tag);
        blend_rows<T>(image, colour, a, spans, partial);
    });
}

}  // namespace draw_detail
}  // namespace zenv
