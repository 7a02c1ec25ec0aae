// Candidates of codes: blocks of strong gradient whose orientations are
// coherent (the bars of a 1-D code) or fall into two perpendicular families
// (the modules of a 2-D code), closed into regions, boxed in the regions'
// own orientation.
//
// Per block of kBlock x kBlock samples (the image's pixels, or for large
// images every second pixel of every second row) the sums over them of
// a = gx^2, b = gy^2, c = gx gy (Sobel derivatives) give the structure
// tensor: the energy a + b, the coherence |(a - b) + 2ic| / (a + b) and the
// orientation arg((a - b) + 2ic) / 2 of the gradient; the fourth-order sums
// (a - b)^2 - 4c^2, 4c(a - b) and (a + b)^2 give the same for the angle
// taken four times, which is high for two perpendicular families as for one.

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "inspection/codes/engine.h"
#include "kernels/kernels.h"
#include "zenv/imgproc/detail/pixel_runs.h"
#include "zenv/imgproc/morphology.h"

namespace zenv {
namespace codes {

namespace {

constexpr int kBlock = 8;
// Images above this many pixels are sampled at every second pixel and row.
constexpr std::int64_t kFullSizeLimit = 640 * 512;
// Orientation bins of 1-D blocks; a block joins the bins within one bin
// width of its orientation.
constexpr int kBins = 12;
// Mean squared gradient (Sobel units) below which a block is flat.
constexpr double kMinEnergy = 400;

struct BlockStats {
    std::int64_t a = 0, b = 0, c = 0;  // tensor sums
    double r4 = 0, i4 = 0, n4 = 0;     // fourth-order sums
    bool in_mask = true;

    double energy() const { return double(a + b); }
    double coherence() const {
        const double e = energy();
        return e > 0 ? std::hypot(double(a - b), 2.0 * double(c)) / e : 0;
    }
    double angle() const { return 0.5 * std::atan2(2.0 * double(c), double(a - b)); }
    double coherence4() const { return n4 > 0 ? std::hypot(r4, i4) / n4 : 0; }
    double angle4() const { return 0.25 * std::atan2(i4, r4); }
};

struct Grid {
    int cols = 0, rows = 0;
    std::vector<BlockStats> blocks;
    BlockStats& at(int x, int y) { return blocks[std::size_t(y) * cols + x]; }
};

// Sobel derivatives of the 8-bit image at every STEP-th pixel of every
// STEP-th row (the borders replicated), summed per block of kBlock x kBlock
// samples (the fourth-order sums come later, for the blocks that need them).
// One pass over the image, no derivative images, each row's vertical sums
// and differences first (the loops the compiler vectorises), integer sums
// exact.
template <int STEP>
Grid block_stats(const Mat& gray, const Mat& mask) {
    Grid g;
    const int span = kBlock * STEP;
    g.cols = gray.cols / span;
    g.rows = gray.rows / span;
    g.blocks.assign(std::size_t(g.cols) * g.rows, BlockStats());
    const int w = gray.cols;
    const int n = g.cols * kBlock;  // samples per row
    const std::size_t wn = static_cast<std::size_t>(w), ns = static_cast<std::size_t>(n);
    std::vector<int> vs(wn), vd(wn), gx(ns), gy(ns);
    for (int by = 0; by < g.rows; ++by) {
        for (int k = 0; k < kBlock; ++k) {
            const int y = (by * kBlock + k) * STEP;
            const uchar* r0 = gray.ptr(std::max(0, y - 1));
            const uchar* r1 = gray.ptr(y);
            const uchar* r2 = gray.ptr(std::min(gray.rows - 1, y + 1));
            int* s = vs.data();
            int* d = vd.data();
            for (int x = 0; x < w; ++x) {
                s[x] = r0[x] + 2 * r1[x] + r2[x];
                d[x] = r2[x] - r0[x];
            }
            int* px = gx.data();
            int* py = gy.data();
            // Sample 0 and a last sample at the right edge take the edge
            // column as their missing neighbour.
            px[0] = s[std::min(1, w - 1)] - s[0];
            py[0] = 3 * d[0] + d[std::min(1, w - 1)];
            const int last = std::min(n, (w - 2) / STEP + 1);
            for (int i = 1; i < last; ++i) {
                const int x = i * STEP;
                px[i] = s[x + 1] - s[x - 1];
                py[i] = d[x - 1] + 2 * d[x] + d[x + 1];
            }
            for (int i = std::max(1, last); i < n; ++i) {
                const int x = i * STEP, xr = std::min(w - 1, x + 1);
                px[i] = s[xr] - s[x - 1];
                py[i] = d[x - 1] + 2 * d[x] + d[xr];
            }
            for (int bx = 0; bx < g.cols; ++bx) {
                BlockStats& st = g.at(bx, by);
                std::int64_t ta = 0, tb = 0, tc = 0;
                for (int i = bx * kBlock; i < (bx + 1) * kBlock; ++i) {
                    ta += px[i] * px[i];
                    tb += py[i] * py[i];
                    tc += px[i] * py[i];
                }
                st.a += ta;
                st.b += tb;
                st.c += tc;
            }
        }
        if (!mask.empty()) {
            for (int bx = 0; bx < g.cols; ++bx) {
                const int mx = std::min(mask.cols - 1, bx * span + span / 2);
                const int my = std::min(mask.rows - 1, by * span + span / 2);
                g.at(bx, by).in_mask = mask.ptr(my)[mx] != 0;
            }
        }
    }
    return g;
}

// The fourth-order sums of block (bx, by), from the same derivatives.
void fourth_order(const Mat& gray, int step, int bx, int by, BlockStats& st) {
    const int w = gray.cols, h = gray.rows;
    double tr = 0, ti = 0, tn = 0;
    for (int k = 0; k < kBlock; ++k) {
        const int y = (by * kBlock + k) * step;
        const uchar* r0 = gray.ptr(std::max(0, y - 1));
        const uchar* r1 = gray.ptr(y);
        const uchar* r2 = gray.ptr(std::min(h - 1, y + 1));
        for (int i = 0; i < kBlock; ++i) {
            const int x = (bx * kBlock + i) * step, xl = std::max(0, x - 1), xr = std::min(w - 1, x + 1);
            const int gx = (r0[xr] + 2 * r1[xr] + r2[xr]) - (r0[xl] + 2 * r1[xl] + r2[xl]);
            const int gy = (r2[xl] + 2 * r2[x] + r2[xr]) - (r0[xl] + 2 * r0[x] + r0[xr]);
            const double a = double(gx * gx), b = double(gy * gy), c = double(gx * gy);
            tr += (a - b) * (a - b) - 4 * c * c;
            ti += 4 * c * (a - b);
            tn += (a + b) * (a + b);
        }
    }
    st.r4 = tr;
    st.i4 = ti;
    st.n4 = tn;
}

double wrap_pi(double a) {
    while (a < 0) a += M_PI;
    while (a >= M_PI) a -= M_PI;
    return a;
}

double angle_distance(double a, double b, double period) {
    double d = std::fmod(std::fabs(a - b), period);
    return std::min(d, period - d);
}

// Regions of the marked blocks of one mask (8UC1 over the grid), closed by a
// 3 x 3 square; for each, the marked blocks it holds and its hull.
struct Region {
    BlockStats sum;
    int count = 0;
    std::vector<lumenfold::geometry::detail::Pt> corners;
};

std::vector<Region> regions_of(const Mat& marks, Grid& grid) {
    Mat closed;
    morphology(marks, closed, kMorphologyClose, get_structuring_element(kMorphologyRect, Size(3, 3)));
    std::vector<Region> out;
    const runs::PixelSet set = runs::from_mask(closed);
    if (set.empty()) return out;
    const lumenfold::geometry::MultiPolygon2i polygons = runs::to_polygons(set);
    for (const lumenfold::geometry::Polygon2i& poly : polygons) {
        lumenfold::geometry::MultiPolygon2i one;
        one.push_back(poly);
        const runs::PixelSet members = runs::rasterise(one, "region");
        Region r;
        for (const runs::Run& run : members.runs) {
            for (int x = run.x0; x < run.x1; ++x) {
                if (run.y < 0 || run.y >= grid.rows || x < 0 || x >= grid.cols) continue;
                r.corners.push_back({double(x), double(run.y)});
                r.corners.push_back({double(x + 1), double(run.y)});
                r.corners.push_back({double(x), double(run.y + 1)});
                r.corners.push_back({double(x + 1), double(run.y + 1)});
                if (!marks.ptr(run.y)[x]) continue;
                const BlockStats& s = grid.at(x, run.y);
                r.sum.a += s.a;
                r.sum.b += s.b;
                r.sum.c += s.c;
                r.sum.r4 += s.r4;
                r.sum.i4 += s.i4;
                r.sum.n4 += s.n4;
                ++r.count;
            }
        }
        if (r.count > 0) out.push_back(std::move(r));
    }
    return out;
}

// The box of a region (grid units) in the frame of `angle`, in image pixels.
Box box_of(const Region& r, double angle, double block_px) {
    namespace kernels = lumenfold::geometry::kernels;
    const std::vector<std::size_t> hull = kernels::convex_hull(r.corners.data(), r.corners.size());
    const double c = std::cos(angle), s = std::sin(angle);
    double umin = HUGE_VAL, umax = -HUGE_VAL, vmin = HUGE_VAL, vmax = -HUGE_VAL;
    for (std::size_t i : hull) {
        const double x = r.corners[i].x * block_px, y = r.corners[i].y * block_px;
        const double u = x * c + y * s, v = -x * s + y * c;
        umin = std::min(umin, u);
        umax = std::max(umax, u);
        vmin = std::min(vmin, v);
        vmax = std::max(vmax, v);
    }
    Box b;
    const double um = 0.5 * (umin + umax), vm = 0.5 * (vmin + vmax);
    // Pixel centres are integers: block edges lie half a pixel before them.
    b.cx = um * c - vm * s - 0.5;
    b.cy = um * s + vm * c - 0.5;
    b.length = umax - umin;
    b.across = vmax - vmin;
    b.angle = angle;
    return b;
}

void sort_and_merge(std::vector<Candidate>& found) {
    std::stable_sort(found.begin(), found.end(),
                     [](const Candidate& p, const Candidate& q) { return p.strength > q.strength; });
    std::vector<Candidate> kept;
    for (const Candidate& c : found) {
        bool same = false;
        for (const Candidate& k : kept) {
            const double d = std::hypot(c.box.cx - k.box.cx, c.box.cy - k.box.cy);
            if (d < 0.35 * std::min(std::max(k.box.length, k.box.across), std::max(c.box.length, c.box.across))) {
                same = true;
                break;
            }
        }
        if (!same) kept.push_back(c);
    }
    found.swap(kept);
}

}  // namespace

std::vector<Candidate> locate(const Mat& gray, Pattern pattern, const Mat& mask) {
    std::vector<Candidate> found;
    if (gray.empty()) return found;
    // Large images are sampled at every second pixel and row.
    const int step = std::int64_t(gray.cols) * gray.rows > kFullSizeLimit ? 2 : 1;
    if (gray.cols < 2 * kBlock * step || gray.rows < 2 * kBlock * step) return found;
    Grid grid = step == 2 ? block_stats<2>(gray, mask) : block_stats<1>(gray, mask);
    const double area = double(kBlock) * kBlock;
    const double block_px = kBlock * step;
    // Flat blocks: below the fixed floor, or below four times the median
    // block energy (the image's noise, where codes cover less than half of
    // it).
    double min_energy = kMinEnergy * area;
    {
        std::vector<double> energies;
        energies.reserve(grid.blocks.size());
        for (const BlockStats& s : grid.blocks) energies.push_back(s.energy());
        if (!energies.empty()) {
            std::nth_element(energies.begin(), energies.begin() + energies.size() / 2, energies.end());
            min_energy = std::max(min_energy, 4 * energies[energies.size() / 2]);
        }
    }

    if (pattern == Pattern::kLinear) {
        for (int bin = 0; bin < kBins; ++bin) {
            const double centre = (bin + 0.5) * M_PI / kBins;
            Mat marks(grid.rows, grid.cols, ZN_8UC1, Scalar(0));
            bool any = false;
            for (int y = 0; y < grid.rows; ++y) {
                uchar* row = marks.ptr(y);
                for (int x = 0; x < grid.cols; ++x) {
                    const BlockStats& s = grid.at(x, y);
                    if (!s.in_mask || s.energy() < min_energy || s.coherence() < 0.6) continue;
                    if (angle_distance(wrap_pi(s.angle()), centre, M_PI) > M_PI / kBins) continue;
                    row[x] = 1;
                    any = true;
                }
            }
            if (!any) continue;
            for (const Region& r : regions_of(marks, grid)) {
                if (r.count < 3 || r.sum.coherence() < 0.7) continue;
                Candidate cand;
                cand.box = box_of(r, r.sum.angle(), block_px);
                cand.strength = r.sum.energy();
                // A code has several bars along its reading direction and some
                // height across them.
                if (cand.box.length < 3 * block_px || cand.box.across < 1.5 * block_px) continue;
                found.push_back(cand);
            }
        }
    } else {
        Mat marks(grid.rows, grid.cols, ZN_8UC1, Scalar(0));
        bool any = false;
        for (int y = 0; y < grid.rows; ++y) {
            uchar* row = marks.ptr(y);
            for (int x = 0; x < grid.cols; ++x) {
                BlockStats& s = grid.at(x, y);
                if (!s.in_mask || s.energy() < min_energy) continue;
                fourth_order(gray, step, x, y, s);
                if (s.coherence4() < 0.35) continue;
                row[x] = 1;
                any = true;
            }
        }
        if (any) {
            for (const Region& r : regions_of(marks, grid)) {
                if (r.count < 4 || r.sum.coherence4() < 0.45 || r.sum.coherence() > 0.6) continue;
                Candidate cand;
                cand.box = box_of(r, r.sum.angle4(), block_px);
                cand.strength = r.sum.energy();
                if (cand.box.length < 1.5 * block_px || cand.box.across < 1.5 * block_px) continue;
                found.push_back(cand);
            }
        }
    }
    sort_and_merge(found);
    return found;
}

}  // namespace codes
}  // namespace zenv
