// Region search: settings, training and the search (rules in
// docs/architecture/matching.md, "Region search").

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <stdexcept>

#include <Eigen/Dense>

#include "core/mat/dest.h"
#include "core/parallel/parallel.h"
#include "imgproc/sampling/sampling.h"
#include "inspection/matching/correlate.h"
#include "inspection/matching/edges.h"
#include "inspection/matching/match_kernel.h"
#include "inspection/matching/pyramid.h"
#include "inspection/matching/region_data.h"
#include "inspection/matching/suppress.h"
#include "inspection/matching/turns.h"
#include "zenv/core/base_defs.h"
#include "zenv/imgproc/defs.h"
#include "zenv/inspection/match_template.h"

namespace zenv {

using matching::RegionAccess;
using matching::RegionMatchData;
using matching::RegionSearchData;
using matching::RegionSetData;
using matching::RegionSettings;

namespace matching {
namespace {

// Finds a trained image region in other images under shift, turn and size, scored by normalised
// correlation. Training clips and copies the region; execute copies settings and model under the
// lock, then searches without it. The search tries each angle and size at the coarsest pyramid
// level, keeps the best peaks, climbs each down the levels, may refine it below a pixel, and drops
// overlapping matches. Poses stay in level-0 pixels throughout and are converted where a level is
// sampled. The public classes at the end guard their shared data with one mutex each.
constexpr double kPi = 3.14159265358979323846;
constexpr double kScaleLow = 0.9, kScaleHigh = 1.1;  // the sizes searched when scale is enabled
// Bounds both the automatic choice of levels in region_search and what set_pyramid_layers accepts.
// With 8 levels the top is level 7, where one pixel spans 128 pixels of level 0.
constexpr int kMaxLayers = 8;

// A pose: where the model origin lands (pixels of level 0), the angle and
// the size. A model pixel u lands at (x, y) + s R(a) (u - o).
struct RPose {
    // Between levels x and y alone need converting: model and image are halved alike, so a
    // (radians) and s hold unchanged on every level.
    double x = 0, y = 0, a = 0, s = 1;
};

// The model at one level: 32F values, 32F weights (1 where the model
// counts), the origin in the level's pixels.
struct ModelLevel {
    // img and mask have the same size; a mask value is exactly 0 or 1, so later code can test it
    // as a flag.
    Mat img, mask;
    double ox = 0, oy = 0;
    // Distance from the origin to the farthest outer corner, in this level's pixels and never
    // below 1. It turns an angle or size step into pixels of movement at the model's rim.
    double radius = 1;
    bool full = true;  // every pixel counts
};

// Builds the image and mask pyramids side by side and pairs them by level. It relies on the mask
// having the model's size, as train_region ensures, so that both pyramids end at the same level.
std::vector<ModelLevel> model_levels(const RegionModel& m, int levels) {
    std::vector<Mat> imgs = build_pyramid(m.model, levels);
    std::vector<Mat> masks = build_pyramid(m.mask, levels);
    std::vector<ModelLevel> out;
    for (size_t k = 0; k < imgs.size(); ++k) {
        ModelLevel l;
        l.img = imgs[k];
        l.mask.create(imgs[k].rows, imgs[k].cols, ZN_32FC1);
        for (int y = 0; y < l.mask.rows; ++y) {
            const float* s = row<float>(masks[k], y);
            float* d = row<float>(l.mask, y);
            for (int x = 0; x < l.mask.cols; ++x) {
                // A coarse pixel should count when the pixels it averages count. At level 1, one
                // masked-out pixel among four gives 0.75 * 255 = 191.25, below 254.5, so the
                // weight is 0; four counting ones give 255 and weight 1.
                d[x] = s[x] >= 254.5f ? 1.0f : 0.0f;
                if (!d[x]) l.full = false;
            }
        }
        const int kk = static_cast<int>(k);
        // The origin is given in the training image, so the region's corner is subtracted first.
        // An origin 20 pixels into the region lies at 20.5 / 4 - 0.5 = 4.625 on level 2. It may
        // lie outside the region.
        l.ox = base_to_level(m.origin.x - m.rect.x, kk);
        l.oy = base_to_level(m.origin.y - m.rect.y, kk);
        const double w = l.img.cols, h = l.img.rows;
        // The corners are taken at the outer pixel edges, -0.5 and size - 0.5, not at pixel
        // centres.
        for (double cx : {-0.5, w - 0.5})
            for (double cy : {-0.5, h - 0.5}) l.radius = std::max(l.radius, std::hypot(cx - l.ox, cy - l.oy));
        out.push_back(l);
    }
    return out;
}

// The model posed at angle a and size s, as an upright template with its
// weights (1 inside the posed model where it counts) and the template
// pixel where the origin lands.
struct Posed {
    Mat t, w;
    double cx = 0, cy = 0;
    bool full = false;
};

// Turns a pose into an upright template that plain correlation can slide over the image. It finds
// the bounding box of the turned model, samples the model backwards into it, and marks which
// template pixels are fully covered.
Posed pose_template(const ModelLevel& ml, double a, double s) {
    Posed p;
    const double c = std::cos(a), sn = std::sin(a);
    // The exact comparison is enough, since the unrotated, unscaled case is seeded with the
    // literals 0 and 1. The level is then used without resampling, and cx and cy may be
    // fractional, unlike in the general case.
    if (a == 0 && s == 1) {
        p.t = ml.img, p.w = ml.mask, p.cx = ml.ox, p.cy = ml.oy, p.full = ml.full;
        return p;
    }
    // Bounding box of the posed model rectangle about the origin.
    double x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
    for (double u : {-0.5, ml.img.cols - 0.5})
        for (double v : {-0.5, ml.img.rows - 0.5}) {
            // Forward mapping s * R(a) of a model corner, relative to the origin.
            const double dx = s * (c * (u - ml.ox) - sn * (v - ml.oy)), dy = s * (sn * (u - ml.ox) + c * (v - ml.oy));
            x0 = std::min(x0, dx), x1 = std::max(x1, dx), y0 = std::min(y0, dy), y1 = std::max(y1, dy);
        }
    // The box is widened by half a pixel and cut to whole offsets from the origin. For 4 columns
    // with ox = 1.5, a = 0 and s = 1.1, x runs from -2.2 to 2.2, so tx0 = ceil(-2.7) = -2 and tw =
    // 2 + 2 + 1 = 5.
    const int tx0 = static_cast<int>(std::ceil(x0 - 0.5)), ty0 = static_cast<int>(std::ceil(y0 - 0.5));
    const int tw = static_cast<int>(std::floor(x1 + 0.5)) - tx0 + 1, th = static_cast<int>(std::floor(y1 + 0.5)) - ty0 + 1;
    // Since the box starts at a whole offset from the origin, the origin falls exactly on a
    // template pixel; in the example above cx is 2.
    p.cx = -tx0, p.cy = -ty0;
    // Template pixel (i, j) is the offset (i + tx0, j + ty0) from the
    // origin; back in the model: o + R(-a) / s * offset.
    const double m[6] = {c / s, sn / s, ml.ox + (c * tx0 + sn * ty0) / s,
                         -sn / s, c / s, ml.oy + (-sn * tx0 + c * ty0) / s};
    // Replicating the border keeps values near the model's edge from being mixed with a foreign
    // constant. Which of them count is decided by the weights.
    detail::sample_affine(ml.img, p.t, tw, th, m, kInterLinear, kBorderReplicate, Scalar());
    Mat w;
    // Outside the model the weight is 0, so a sample that reaches over the edge gets less than 1
    // and fails the test below.
    detail::sample_affine(ml.mask, w, tw, th, m, kInterLinear, kBorderConstant, Scalar(0));
    p.w.create(th, tw, ZN_32FC1);
    for (int j = 0; j < th; ++j) {
        const float* sw = row<float>(w, j);
        float* d = row<float>(p.w, j);
        for (int i = 0; i < tw; ++i) {
            // Inside the model (the sample's footprint wholly on it).
            const double u = m[0] * i + m[1] * j + m[2], v = m[3] * i + m[4] * j + m[5];
            const bool in = u >= 0 && v >= 0 && u <= ml.img.cols - 1 && v <= ml.img.rows - 1;
            // Interpolated weights are made hard again. A sample a quarter of the way towards a
            // masked-out pixel has weight 0.75 and is dropped; 0.999 rather than 1 leaves room for
            // rounding. p.full stays false here, so the caller passes the weights to the matcher.
            d[i] = in && sw[i] >= 0.999f ? 1.0f : 0.0f;
        }
    }
    return p;
}

// The NCC of n pairs (T, I) from their sums: 0 for fewer than 4 pairs or a
// flat side; |NCC| when ignoring polarity.
double ncc_value(double n, double st, double si, double stt, double sii, double sti, bool ignore_polarity) {
    // With T = 1, 2, 3, 4 and I = 2, 4, 6, 8 the sums give vt = 30 - 100 / 4 = 5, vi = 120 - 400 /
    // 4 = 20 and cv = 60 - 200 / 4 = 10, so r = 10 / sqrt(100) = 1. The three are n times the
    // variances and covariance; n cancels in the quotient.
    if (n < 4) return 0;
    const double vt = stt - st * st / n, vi = sii - si * si / n, cv = sti - st * si / n;
    // The limits grow with the sums of squares, because the differences above lose digits in
    // proportion to them. They also catch a variance that rounding made slightly negative, before
    // the square root.
    if (vt <= 1e-12 * std::max(1.0, stt) || vi <= 1e-9 * std::max(1.0, sii)) return 0;
    const double r = cv / std::sqrt(vt * vi);
    return ignore_polarity ? std::fabs(r) : r;
}

// The NCC under each of `count` poses (out[i] for poses[i]), the model's
// pixels visited once for all of them: each pose's sums take the pixels in
// the model's order, as one pose alone would. Groups of poses run on the
// pool.
void ncc_poses(const ModelLevel& ml, const Mat& img, const RPose* poses, int count, int k, bool ignore_polarity,
               double* out) {
    // Sums for up to 8 poses are kept side by side, so each model row is read once per group
    // instead of once per pose. The result does not depend on the group size.
    constexpr int kGroup = 8;
    const int cols = ml.img.cols;
    const size_t sc = static_cast<size_t>(cols);
    const double px_count = static_cast<double>(ml.img.total());
    detail::parallel_run(0, count, detail::Work::ops(12.0 * px_count * count).min_stripe(2),
                         [&](std::int64_t lo, std::int64_t hi) {
        // Per pose of a group: where a model row lands, the samples there.
        std::vector<double> xs(sc), ys(sc), iv(kGroup * sc);
        std::vector<unsigned char> in(kGroup * sc);
        const float* data = reinterpret_cast<const float*>(img.data);
        // The step is turned from bytes into floats; img has to be 32F, as build_pyramid delivers
        // it.
        const size_t step = img.step.p[0] / sizeof(float);
        for (std::int64_t g0 = lo; g0 < hi; g0 += kGroup) {
            const int m = static_cast<int>(std::min<std::int64_t>(kGroup, hi - g0));
            struct Lane {
                double c, sn, s, px, py;
                double n = 0, st = 0, si = 0, stt = 0, sii = 0, sti = 0;
            } lane[kGroup];
            for (int i = 0; i < m; ++i) {
                const RPose& p = poses[g0 + i];
                lane[i].c = std::cos(p.a), lane[i].sn = std::sin(p.a), lane[i].s = p.s;
                // Poses arrive in level-0 pixels while the sampling works in pixels of level k. At
                // k = 2 a pose at x = 49.5 lands at 50 / 4 - 0.5 = 12.
                lane[i].px = base_to_level(p.x, k), lane[i].py = base_to_level(p.y, k);
            }
            for (int v = 0; v < ml.img.rows; ++v) {
                const float* t = row<float>(ml.img, v);
                const float* w = row<float>(ml.mask, v);
                const double dv = v - ml.oy;
                for (int i = 0; i < m; ++i) {
                    const Lane& l = lane[i];
                    pose_row(l.px, l.py, l.s, l.c, l.sn, ml.ox, dv, xs.data(), ys.data(), nullptr, nullptr, sc);
                    bilinear_f32(data, step, nullptr, 0, img.cols, img.rows, xs.data(), ys.data(), iv.data() + i * sc,
                                 nullptr, in.data() + i * sc, sc);
                }
                // Each pose's sums in the model's order.
                for (int u = 0; u < cols; ++u) {
                    // Masked-out model pixels are skipped for the whole group; pixels that land
                    // outside the image are skipped per pose. Poses in one group can therefore end
                    // with different n.
                    if (!w[u]) continue;
                    const double tv = t[u];
                    for (int i = 0; i < m; ++i) {
                        if (!in[i * sc + static_cast<size_t>(u)]) continue;
                        Lane& l = lane[i];
                        const double x = iv[i * sc + static_cast<size_t>(u)];
                        // T is summed per pose as well, since its mean and variance must cover the
                        // same pixels as those of I.
                        l.n += 1, l.st += tv, l.si += x, l.stt += tv * tv, l.sii += x * x, l.sti += tv * x;
                    }
                }
            }
            for (int i = 0; i < m; ++i) {
                const Lane& l = lane[i];
                out[g0 + i] = ncc_value(l.n, l.st, l.si, l.stt, l.sii, l.sti, ignore_polarity);
            }
        }
    });
}

// NCC of the model with the image under a pose, the model's pixels mapped
// into the level's image (bilinear); pixels falling outside count as
// missing.
double ncc_at(const ModelLevel& ml, const Mat& img, const RPose& p, int k, bool ignore_polarity) {
    double v;
    ncc_poses(ml, img, &p, 1, k, ignore_polarity, &v);
    return v;
}

// Masked NCC over every position of the level image, pruned by bounded
// partial sums (Cauchy-Schwarz over the rows not yet summed): a position
// that can no longer reach `floor` is left at 0.
Mat ncc_pruned(const Mat& img, const Posed& pt, double floor, bool ignore_polarity) {
    // The template has to fit into the image, or oh and ow drop below 1; region_search skips
    // larger templates before calling.
    const int th = pt.t.rows, tw = pt.t.cols, oh = img.rows - th + 1, ow = img.cols - tw + 1;
    // Centred template over its weights.
    double n = 0, st = 0;
    for (int j = 0; j < th; ++j)
        for (int i = 0; i < tw; ++i) {
            const double w = row<float>(pt.w, j)[i];
            n += w, st += w * row<float>(pt.t, j)[i];
        }
    Mat tc(th, tw, ZN_32FC1);
    // One entry more than there are rows: rest[th] stays 0, the energy left after the last row.
    std::vector<double> rest(static_cast<size_t>(th) + 1, 0.0);  // sum of tc^2 over rows j and below
    for (int j = th - 1; j >= 0; --j) {
        double r = 0;
        for (int i = 0; i < tw; ++i) {
            const double w = row<float>(pt.w, j)[i];
            const double v = w ? row<float>(pt.t, j)[i] - st / n : 0.0;
            row<float>(tc, j)[i] = static_cast<float>(v);
            r += v * v;
        }
        rest[static_cast<size_t>(j)] = rest[static_cast<size_t>(j) + 1] + r;
    }
    const double tnorm = std::sqrt(rest[0]);
    // Window sums of I and I^2 over the weights.
    Mat sq(img.rows, img.cols, ZN_32FC1);
    for (int y = 0; y < img.rows; ++y)
        for (int x = 0; x < img.cols; ++x) row<float>(sq, y)[x] = row<float>(img, y)[x] * row<float>(img, y)[x];
    const Mat s1 = correlate({img}, {pt.w}), s2 = correlate({sq}, {pt.w});
    // Row sums of I^2 under the weights, per template row, for the bounds:
    // the rows below j of the window at (x, y).
    Mat out(oh, ow, ZN_32FC1, Scalar(0));
    // A position sums template rows until its bound fails: a few rows at least.
    detail::parallel_run(0, oh, detail::Work::ops(4.0 * oh * ow * std::min(th, 8) * tw), [&](std::int64_t lo, std::int64_t hi) {
        for (std::int64_t yy = lo; yy < hi; ++yy) {
            const int y = static_cast<int>(yy);
            for (int x = 0; x < ow; ++x) {
                const double a = row<float>(s1, y)[x], b = row<float>(s2, y)[x];
                const double vi = b - a * a / n;
                // Flat windows and a flat template keep the score 0. The negated comparisons also
                // send NaN this way, which arises from a * a / n when no weight is set.
                if (!(vi > 1e-9 * std::max(1.0, b)) || !(tnorm > 0)) continue;
                const double denom = tnorm * std::sqrt(vi);
                // Rows of I^2 left below the summed ones, bounded by the
                // window's whole sum of squares less what was summed.
                double cross = 0, used = 0;
                bool pruned = false;
                for (int j = 0; j < th; ++j) {
                    const float* ir = row<float>(img, y + j) + x;
                    const float* tr = row<float>(tc, j);
                    const float* wr = row<float>(pt.w, j);
                    for (int i = 0; i < tw; ++i) {
                        // tc is 0 wherever the weight is 0, so the cross sum needs no weight of
                        // its own; the energy in used does.
                        cross += tr[i] * static_cast<double>(ir[i]);
                        used += wr[i] * static_cast<double>(ir[i]) * ir[i];
                    }
                    // The bound is tested after rows 3, 7, 11 and so on, as its square root would
                    // cost too much on each row, and not after the last row, where the exact score
                    // is known.
                    if ((j & 3) == 3 && j + 1 < th) {
                        // The rows left can add at most the root of the product of both remaining
                        // energies. With rest 4 and b - used = 9 the bound is 6; if cross is 2,
                        // denom 20 and floor 0.64, then 8 < 12.8 and the position is given up. The
                        // max keeps rounding from putting a negative number under the root.
                        const double bound = std::sqrt(rest[static_cast<size_t>(j) + 1] * std::max(0.0, b - used));
                        const double best = ignore_polarity ? std::fabs(cross) + bound : cross + bound;
                        if (best < floor * denom) {
                            pruned = true;
                            break;
                        }
                    }
                }
                if (pruned) continue;
                const double r = cross / denom;
                row<float>(out, y)[x] = static_cast<float>(ignore_polarity ? std::fabs(r) : r);
            }
        }
    });
    return out;
}

// A peak of one template's score map. pose is in level-0 pixels; tmpl, y and x are its place in
// the search grid and serve to break ties when sorting.
struct Cand {
    double score;
    RPose pose;
    int tmpl, y, x;
};

// Offset of the peak of a parabola through three scores at -1, 0 and 1. For 0.8, 0.9 and 0.86, den
// is -0.14 and the offset 0.5 * -0.06 / -0.14 = 0.21. Without a maximum (den not negative, or NaN)
// it returns 0, and the result is held within half a step.
double parabola(double a, double b, double c) {
    const double den = a - 2 * b + c;
    if (!(den < 0)) return 0;
    return std::max(-0.5, std::min(0.5, 0.5 * (a - c) / den));
}

// The sums of the alignment over the model pixels that land (in[], in the
// model's order): of T, I, T^2 and T I, and of J J^T for the NP parameters
// fitted (J: their derivatives, the fitted ones first in j[0 ..]).
struct Sums {
    // The sums are added to, not set, so each iteration of align starts from a fresh Sums. Entries
    // of a beyond the fitted parameters stay 0.
    size_t n = 0;
    double st = 0, si = 0, stt = 0, sti = 0;
    double a[4][4] = {};
};

// NP is a template argument so that the inner loops have a fixed length. Callers choose 2, 3 or 4
// to match the number of derivative arrays filled.
template <int NP>
void normal_sums(const ModelLevel& ml, const char* in, const double* iv, const double* const* j, Sums& sm) {
    const int rows = ml.img.rows, cols = ml.img.cols;
    double a[NP][NP] = {};
    for (int v = 0; v < rows; ++v) {
        const float* tr = row<float>(ml.img, v);
        const size_t at0 = static_cast<size_t>(v) * static_cast<size_t>(cols);
        for (int u = 0; u < cols; ++u) {
            const size_t at = at0 + static_cast<size_t>(u);
            if (!in[at]) continue;
            const double t = tr[u];
            ++sm.n, sm.st += t, sm.si += iv[at], sm.stt += t * t, sm.sti += t * iv[at];
            // The matrix is symmetric: the upper half is summed.
            for (int q = 0; q < NP; ++q)
                for (int o = q; o < NP; ++o) a[q][o] += j[q][at] * j[o][at];
        }
    }
    // Mirrors the summed upper half into the lower one: entry (2, 0) is taken from a[0][2].
    for (int q = 0; q < NP; ++q)
        for (int o = 0; o < NP; ++o) sm.a[q][o] = o >= q ? a[q][o] : a[o][q];
}

// r = sum (g T + b - I) J over the same pixels.
template <int NP>
void residual_sums(const ModelLevel& ml, const char* in, const double* iv, const double* const* j, double g, double b,
                   double* r) {
    const int rows = ml.img.rows, cols = ml.img.cols;
    double acc[NP] = {};
    for (int v = 0; v < rows; ++v) {
        const float* tr = row<float>(ml.img, v);
        const size_t at0 = static_cast<size_t>(v) * static_cast<size_t>(cols);
        for (int u = 0; u < cols; ++u) {
            const size_t at = at0 + static_cast<size_t>(u);
            if (!in[at]) continue;
            // Model minus image, with the gain and offset already found. This sign makes the
            // solution of the normal equations a step to add to the pose.
            const double res = g * tr[u] + b - iv[at];
            for (int q = 0; q < NP; ++q) acc[q] += res * j[q][at];
        }
    }
    for (int q = 0; q < NP; ++q) r[q] = acc[q];
}

// Gauss-Newton alignment of intensities in (x, y, angle, size) with a gain
// and offset: minimises sum (I(W(u)) - g T(u) - b)^2 over the model's
// pixels at level 0.
void align(const ModelLevel& ml, const Mat& img, const Gradients& gr, RPose& p, bool fit_rot, bool fit_scale) {
    // Per model pixel: whether it lands inside, the image there and the
    // derivatives of the residual (sampled on the pool, summed in the
    // model's order); the normal equations at most 4 x 4.
    using Small = Eigen::Matrix<double, Eigen::Dynamic, Eigen::Dynamic, 0, 4, 4>;
    using SmallVec = Eigen::Matrix<double, Eigen::Dynamic, 1, 0, 4, 1>;
    const int rows = ml.img.rows, cols = ml.img.cols;
    const size_t total = ml.img.total();
    std::vector<char> in(total);
    // Per parameter its derivatives (x, y, then the turn and the size as
    // fitted), per pixel.
    std::vector<double> iv(total), jx(total), jy(total), j2(total), j3(total);
    const double* const js[4] = {jx.data(), jy.data(), j2.data(), j3.data()};
    // Position is fitted in each case; turn and size join in when the caller searched them.
    const int np = 2 + (fit_rot ? 1 : 0) + (fit_scale ? 1 : 0);
    for (int iter = 0; iter < 12; ++iter) {
        const double c = std::cos(p.a), sn = std::sin(p.a);
        const detail::Work work = detail::Work::ops(12.0 * static_cast<double>(total));
        detail::parallel_run(0, rows, work, [&](std::int64_t lo, std::int64_t hi) {
            const size_t sc = static_cast<size_t>(cols);
            std::vector<double> xs(sc), ys(sc), rx(sc), ry(sc), gxs(sc), gys(sc);
            std::vector<unsigned char> in_img(sc), in_grad(sc);
            const float* data = reinterpret_cast<const float*>(img.data);
            for (std::int64_t vv = lo; vv < hi; ++vv) {
                const int v = static_cast<int>(vv);
                const size_t at = static_cast<size_t>(v) * sc;
                pose_row(p.x, p.y, p.s, c, sn, ml.ox, v - ml.oy, xs.data(), ys.data(), rx.data(), ry.data(), sc);
                bilinear_f32(data, img.step.p[0] / sizeof(float), nullptr, 0, img.cols, img.rows, xs.data(), ys.data(),
                             iv.data() + at, nullptr, in_img.data(), sc);
                // The gradients cover just a window of the image, so positions are shifted by its
                // corner before sampling them.
                for (size_t u = 0; u < sc; ++u) gxs[u] = xs[u] - gr.x0, gys[u] = ys[u] - gr.y0;
                // The derivatives are of the image smoothed by Sobel's taps:
                // the slope per pixel.
                bilinear_f32(reinterpret_cast<const float*>(gr.gx.data), gr.gx.step.p[0] / sizeof(float),
                             reinterpret_cast<const float*>(gr.gy.data), gr.gy.step.p[0] / sizeof(float), gr.gx.cols,
                             gr.gx.rows, gxs.data(), gys.data(), jx.data() + at, jy.data() + at, in_grad.data(), sc);
                slopes_row(jx.data() + at, jy.data() + at, rx.data(), ry.data(), p.s, fit_rot, j2.data() + at,
                           j3.data() + at, sc);
                const float* mr = row<float>(ml.mask, v);
                // A pixel takes part only if its model weight is set and both the image and the
                // gradients could be sampled there. The sums below rely on this flag, so the other
                // entries of iv and the derivatives are not read.
                for (size_t u = 0; u < sc; ++u) in[at + u] = mr[u] && in_img[u] && in_grad[u];
            }
        });
        // Gain and offset by least squares of I on T, and the normal
        // equations' matrix; then their right side.
        Sums sm;
        if (np == 2) normal_sums<2>(ml, in.data(), iv.data(), js, sm);
        else if (np == 3) normal_sums<3>(ml, in.data(), iv.data(), js, sm);
        else normal_sums<4>(ml, in.data(), iv.data(), js, sm);
        const size_t n = sm.n;
        const double st = sm.st, si = sm.si, stt = sm.stt, sti = sm.sti;
        // Too few pixels to fix up to six unknowns: four of the pose, the gain and the offset.
        // Each early return leaves p at the steps already taken, so the pose stays usable.
        if (n < 8) return;
        const double vt = stt - st * st / n;
        if (!(vt > 0)) return;
        const double g = (sti - st * si / n) / vt, b = (si - g * st) / n;
        double r[4] = {};
        if (np == 2) residual_sums<2>(ml, in.data(), iv.data(), js, g, b, r);
        else if (np == 3) residual_sums<3>(ml, in.data(), iv.data(), js, g, b, r);
        else residual_sums<4>(ml, in.data(), iv.data(), js, g, b, r);
        const double (&a)[4][4] = sm.a;
        Small A(np, np);
        SmallVec rhs(np);
        for (int q = 0; q < np; ++q) {
            for (int o = 0; o < np; ++o) A(q, o) = a[q][o];
            rhs(q) = r[q];
        }
        Eigen::LDLT<Small> solver(A);
        if (solver.info() != Eigen::Success) return;
        const SmallVec d = solver.solve(rhs);
        // A matrix close to singular, as from an image with edges in one direction only, can yield
        // infinite or NaN steps; these must not reach the pose.
        if (!d.allFinite()) return;
        int q = 0;
        const double step_x = d(q++), step_y = d(q++);
        const double step_a = fit_rot ? d(q++) : 0.0, step_s = fit_scale ? d(q++) : 0.0;
        // A step beyond a pixel is no refinement: stay on the grid's pose.
        if (std::fabs(step_x) > 1 || std::fabs(step_y) > 1) return;
        p.x += step_x, p.y += step_y, p.a += step_a, p.s += step_s;
        // Turn and size steps are multiplied by the radius to express them as movement at the rim
        // in pixels. Iteration ends once the whole step is below 1e-4 pixel.
        if (std::fabs(step_x) + std::fabs(step_y) + (std::fabs(step_a) + std::fabs(step_s)) * ml.radius < 1e-4) break;
    }
}

}  // namespace

// The search (settings and model copied out under the lock).
void region_search(const RegionSettings& st, const RegionModel& model, const Mat& image, const Rect& rect,
                   std::vector<RegionMatchData>& out) {
    out.clear();
    // With the automatic choice, a model whose shorter side is 100 pixels gives 50, 25 and then 12
    // on the next levels; 12 is below 16, so 3 levels are used and the top one sees 25 pixels.
    // This keeps enough model pixels for a telling score.
    int levels = st.pyramid_layers;
    if (st.auto_pyramid) {
        levels = 1;
        while (levels < kMaxLayers && (std::min(model.rect.width, model.rect.height) >> levels) >= 16) ++levels;
    }
    // The whole image goes into the pyramid: the rectangle limits where the origin may land, not
    // which pixels the model may cover.
    std::vector<Mat> pyr = build_pyramid(image, levels);
    std::vector<ModelLevel> mls = model_levels(model, static_cast<int>(pyr.size()));
    // Both pyramids can stop early for small images or models, so the coarsest level common to
    // both is the start. The image must not be empty, or top would be -1; execute checks that.
    const int top = static_cast<int>(std::min(pyr.size(), mls.size())) - 1;
    const ModelLevel& mt = mls[static_cast<size_t>(top)];
    const double rtop = std::max(mt.radius, 1.0);
    // Angles and sizes of the top level.
    std::vector<double> angles{0.0}, scales{1.0};
    // An automatic step moves the rim by about one pixel of the top level. A step set by the user
    // is meant for level 0 and doubles with each level above it.
    double rot_step = st.auto_rotate_step ? std::atan(1.0 / rtop) : st.rotate_step * static_cast<double>(1 << top);
    const bool rotating = st.rotate_low != 0.0f || st.rotate_high != 0.0f;
    if (rotating) {
        const double lo = st.rotate_low, hi = st.rotate_high;
        // Both ends are sampled and the step shrinks to fit. An extent of 0.25 with step 0.1 gives
        // ceil(2.5) + 1 = 4 angles, 0.25 / 3 = 0.083 apart. Equal non-zero ends give the one angle
        // lo.
        const int n = std::max(1, static_cast<int>(std::ceil((hi - lo) / rot_step)) + 1);
        angles.clear();
        const bool whole = hi - lo >= 2 * kPi - 1e-6;
        // Over a whole turn the last angle would repeat the first, so it is left out.
        const int count = whole ? n - 1 : n;
        for (int i = 0; i < std::max(count, 1); ++i) angles.push_back(n > 1 ? lo + (hi - lo) * i / (n - 1) : lo);
        rot_step = n > 1 ? (hi - lo) / (n - 1) : rot_step;
    }
    // The turns reported: a whole turn folded into [low, low + 2 pi), a
    // narrower extent's refinement held within [low, high].
    const matching::TurnRange turns(st.rotate_low, st.rotate_high, 2 * kPi);
    double scale_step = st.auto_scale_step ? 1.0 / rtop : st.scale_step * static_cast<double>(1 << top);
    if (st.scale_enabled) {
        // At least two sizes, 0.9 and 1.1. With a step of 0.02 and top = 2 the coarse step is
        // 0.08, so ceil(2.5) + 1 = 4 sizes are tried: 0.9, 0.967, 1.033 and 1.1. Size 1 need not
        // be among them; the refinement closes the gap.
        const int n = std::max(1, static_cast<int>(std::ceil((kScaleHigh - kScaleLow) / scale_step))) + 1;
        scales.clear();
        for (int i = 0; i < n; ++i) scales.push_back(kScaleLow + (kScaleHigh - kScaleLow) * i / (n - 1));
        scale_step = (kScaleHigh - kScaleLow) / (n - 1);
    }
    // The origins allowed: the search rectangle at the top level.
    const Rect r = rect;
    auto allowed = [&](double x0, double y0) {
        // Pixels reach half a pixel beyond their centres, so a rectangle with x = 10 and width 5
        // admits origins from 9.5 to 14.5.
        return x0 >= r.x - 0.5 && y0 >= r.y - 0.5 && x0 <= r.x + r.width - 0.5 && y0 <= r.y + r.height - 0.5;
    };
    const Mat& itop = pyr[static_cast<size_t>(top)];
    // Candidates may score below the accept threshold, since the coarse grid seldom hits the true
    // pose. With accept = 0.8 they need 0.64 here and on each level of the climb; the full
    // threshold applies to the final score.
    const double cand = 0.8 * st.accept;
    struct Tmpl {
        double a, s;
    };
    std::vector<Tmpl> tmpls;
    for (double s : scales)
        for (double a : angles) tmpls.push_back({a, s});
    std::vector<std::vector<Cand>> found(tmpls.size());
    // One pixel of the top level, measured in pixels of level 0.
    const double slack = static_cast<double>(1 << top);
    for (size_t ti = 0; ti < tmpls.size(); ++ti) {
        const Posed pt = pose_template(mt, tmpls[ti].a, tmpls[ti].s);
        // A template that does not fit has no position to score, so this angle and size add no
        // candidates.
        if (pt.t.rows > itop.rows || pt.t.cols > itop.cols) continue;
        Mat map;
        if (st.algorithm == RegionSearch::AlgorithmLinearCNLPAS) {
            // cand is the pruning floor, so positions given up by the bound are ones that could
            // not have become candidates.
            map = ncc_pruned(itop, pt, cand, st.ignore_polarity);
        } else {
            match_template(itop, pt.t, map, kTMCCoeffNormed, pt.full ? Mat() : pt.w);
            if (st.ignore_polarity)
                for (int y = 0; y < map.rows; ++y)
                    for (int x = 0; x < map.cols; ++x) row<float>(map, y)[x] = std::fabs(row<float>(map, y)[x]);
        }
        for (int y = 0; y < map.rows; ++y)
            for (int x = 0; x < map.cols; ++x) {
                const float v = row<float>(map, y)[x];
                if (v < cand) continue;
                // The template's corner plus its origin pixel is where the origin lands. For x =
                // 10, cx = 2 and top = 2 this is 12.5 * 4 - 0.5 = 49.5.
                const double ox = level_to_base(x + pt.cx, top), oy = level_to_base(y + pt.cy, top);
                // An origin slightly outside the rectangle is kept if a point one coarse pixel
                // away along the diagonal is inside, because refinement may move it in. The
                // refined origin is tested strictly before a match is reported.
                if (!allowed(ox + slack, oy + slack) && !allowed(ox - slack, oy - slack) && !allowed(ox, oy)) continue;
                bool peak = true;
                for (int j = -1; j <= 1 && peak; ++j)
                    for (int i = -1; i <= 1; ++i) {
                        if (!i && !j) continue;
                        const int u = x + i, w = y + j;
                        if (u < 0 || w < 0 || u >= map.cols || w >= map.rows) continue;
                        const float nv = row<float>(map, w)[u];
                        // On a plateau of equal scores the neighbour above or to the left wins, so
                        // of two equal neighbours just one remains a peak.
                        if (nv > v || (nv == v && (j < 0 || (j == 0 && i < 0)))) {
                            peak = false;
                            break;
                        }
                    }
                if (!peak) continue;
                Cand c;
                c.score = v;
                c.pose.x = ox, c.pose.y = oy, c.pose.a = tmpls[ti].a, c.pose.s = tmpls[ti].s;
                c.tmpl = static_cast<int>(ti), c.y = y, c.x = x;
                found[ti].push_back(c);
            }
    }
    std::vector<Cand> cands;
    for (auto& v : found) cands.insert(cands.end(), v.begin(), v.end());
    // Template, row and column make each key unique, so the order, and with it the choice of
    // candidates, does not vary although std::sort is not stable.
    std::sort(cands.begin(), cands.end(), [](const Cand& a, const Cand& b) {
        if (a.score != b.score) return a.score > b.score;
        if (a.tmpl != b.tmpl) return a.tmpl < b.tmpl;
        if (a.y != b.y) return a.y < b.y;
        return a.x < b.x;
    });
    // Some candidates are lost to refinement or overlap, so more are kept than asked for: 12 for
    // one match, and at most 4096 however many are wanted.
    const size_t limit = static_cast<size_t>(std::min<std::int64_t>(8 + 4 * st.num_to_find, 4096));
    std::vector<Cand> kept;
    // Half the model's radius, at least 2 coarse pixels, in level-0 pixels. With a radius of 10
    // and top = 2 candidates within 20 pixels are compared by angle too. Size is not compared, so
    // the best-scoring size stands for the others nearby.
    const double near = std::max(2.0, 0.5 * rtop) * slack;
    for (const Cand& c : cands) {
        if (kept.size() >= limit) break;
        bool dup = false;
        for (const Cand& k : kept)
            if (std::hypot(c.pose.x - k.pose.x, c.pose.y - k.pose.y) <= near &&
                std::fabs(c.pose.a - k.pose.a) <= 2.5 * rot_step + 1e-9) {
                dup = true;
                break;
            }
        if (!dup) kept.push_back(c);
    }
    // Refinement level by level: +-1 pixel, +-1 angle step, +-1 size step.
    Gradients g0;
    const bool very_fine = st.accuracy == RegionSearch::AccuracyVeryFine;
    const bool coarse = st.accuracy == RegionSearch::AccuracyCoarse;
    // The level-0 gradients of the alignment, over the windows of the
    // candidates alone (the model's reach and a margin).
    if (very_fine && !kept.empty()) {
        // The climb may move a candidate, and the largest size reaches 1.1 times the radius; 8
        // pixels are added as a margin.
        const double reach = mls[0].radius * kScaleHigh + 8.0;
        double x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
        for (const Cand& c : kept) {
            x0 = std::fmin(x0, c.pose.x - reach), x1 = std::fmax(x1, c.pose.x + reach);
            y0 = std::fmin(y0, c.pose.y - reach), y1 = std::fmax(y1, c.pose.y + reach);
        }
        const Mat& img = pyr[0];
        const int ix0 = std::max(0, static_cast<int>(std::floor(x0))), iy0 = std::max(0, static_cast<int>(std::floor(y0)));
        // The right and lower ends are exclusive, hence the extra 1; both are cut to the image.
        const int ix1 = std::min(img.cols, static_cast<int>(std::ceil(x1)) + 1);
        const int iy1 = std::min(img.rows, static_cast<int>(std::ceil(y1)) + 1);
        if (ix1 > ix0 && iy1 > iy0) g0 = gradients(img, Rect(ix0, iy0, ix1 - ix0, iy1 - iy0));
    }
    std::vector<RegionMatchData> matches(kept.size());
    // A char per candidate rather than vector<bool>, whose packed bits would let tasks writing
    // neighbouring entries disturb each other. An entry left at 0 marks a candidate dropped on the
    // way.
    std::vector<char> ok(kept.size(), 0);
    // A candidate: some tens of correlations of a level's model pixels (about
    // 30 operations each) on every level it climbs.
    double model_px = 0;
    // Feeds the work estimate for the parallel run below; it does not affect the results.
    for (const ModelLevel& ml : mls) model_px += static_cast<double>(ml.img.total());
    // Takes candidates lo to hi - 1 and writes only the matches and ok entries of their own index,
    // so it can run on several threads without a lock.
    auto refine = [&](std::int64_t lo, std::int64_t hi) {
        for (std::int64_t ci = lo; ci < hi; ++ci) {
            Cand c = kept[static_cast<size_t>(ci)];
            RPose p = c.pose;
            double score = 0;
            // Coarse accuracy stays on the top level; the other two climb down to level 0.
            const int last = coarse ? top : 0;
            double da = 0, ds = 0;
            // The last batch of poses evaluated: the pose and its neighbours.
            std::vector<RPose> qs;
            std::vector<double> vs;
            bool around_p = false;  // qs holds p's neighbours, vs their NCC
            for (int k = top; k >= last; --k) {
                const ModelLevel& ml = mls[static_cast<size_t>(k)];
                const Mat& img = pyr[static_cast<size_t>(k)];
                const double px = static_cast<double>(1 << k);
                // The steps are worked out anew for each level. As the radius in pixels grows
                // towards level 0, the automatic angle step shrinks with it.
                da = rotating ? (st.auto_rotate_step ? std::atan(1.0 / std::max(ml.radius, 1.0)) : st.rotate_step * px) : 0.0;
                ds = st.scale_enabled ? (st.auto_scale_step ? 1.0 / std::max(ml.radius, 1.0) : st.scale_step * px) : 0.0;
                // Hill-climbing: the neighbours of p (the pose itself first
                // on a level's first step), the first best that beats it.
                around_p = false;
                for (int iter = 0; iter < 8; ++iter) {
                    qs.clear();
                    // Scores of different levels are not comparable, so the pose is scored again
                    // on entering a level. With turn and size searched the first batch holds 81
                    // poses, 1 plus 80 neighbours; without them it holds 9.
                    if (iter == 0) qs.push_back(p);
                    for (int sj = (ds > 0 ? -1 : 0); sj <= (ds > 0 ? 1 : 0); ++sj)
                        for (int aj = (da > 0 ? -1 : 0); aj <= (da > 0 ? 1 : 0); ++aj)
                            for (int dy = -1; dy <= 1; ++dy)
                                for (int dx = -1; dx <= 1; ++dx) {
                                    if (!dx && !dy && !aj && !sj) continue;
                                    RPose q = p;
                                    // Shifts are px level-0 pixels, which is one pixel of level k;
                                    // the angle is kept inside the permitted range.
                                    q.x += dx * px, q.y += dy * px, q.a = turns.bound(q.a + aj * da), q.s += sj * ds;
                                    qs.push_back(q);
                                }
                    vs.resize(qs.size());
                    ncc_poses(ml, img, qs.data(), static_cast<int>(qs.size()), k, st.ignore_polarity, vs.data());
                    if (iter == 0) {
                        score = vs[0];
                        // Once p itself is removed, vs holds neighbours alone on every iteration.
                        // The index arithmetic in neighbour relies on that.
                        qs.erase(qs.begin()), vs.erase(vs.begin());
                    }
                    RPose best = p;
                    double bs = score;
                    for (size_t i = 0; i < qs.size(); ++i)
                        if (vs[i] > bs) bs = vs[i], best = qs[i];
                    // No neighbour is better, so qs and vs still surround the current p. If the
                    // climb runs out of its 8 iterations instead, p has just moved, the stored
                    // scores belong to the old pose, and around_p stays false.
                    if (bs <= score) {
                        around_p = true;
                        break;
                    }
                    score = bs, p = best;
                }
                // A candidate that falls below the looser threshold on any level is dropped; the
                // test after the loop skips it, and its ok entry stays 0.
                if (score < cand) break;
            }
            if (score < cand) continue;
            if (very_fine) {
                const ModelLevel& ml = mls[0];
                const Mat& img = pyr[0];
                // The neighbours one step away along each axis: from the last
                // climb at level 0 where it ended at p, else evaluated.
                auto neighbour = [&](int dx, int dy, int aj, int sj) {
                    RPose q = p;
                    q.x += dx, q.y += dy, q.a = turns.bound(q.a + aj * da), q.s += sj * ds;
                    if (around_p && last == 0) {
                        // Index of (dx, dy, aj, sj) in the climb's order, the
                        // pose itself left out.
                        const int na = da > 0 ? 3 : 1, a0 = da > 0 ? 1 : 0, s0 = ds > 0 ? 1 : 0;
                        // Mirrors the loop nesting above: size, turn, dy, then dx fastest. With
                        // turn and size searched, dx = 1 alone gives 41 and the centre is 40; as
                        // the centre was removed, the score sits at index 40. A change to the
                        // loops has to be made here as well.
                        const int at = (((sj + s0) * na + aj + a0) * 3 + dy + 1) * 3 + dx + 1;
                        const int centre = ((s0 * na + a0) * 3 + 1) * 3 + 1;
                        return vs[static_cast<size_t>(at < centre ? at : at - 1)];
                    }
                    return ncc_at(ml, img, q, 0, st.ignore_polarity);
                };
                RPose q = p;
                // One parabola per axis gives the alignment a start below the grid step. The
                // least-squares fit then adjusts all parameters together.
                q.x += parabola(neighbour(-1, 0, 0, 0), score, neighbour(1, 0, 0, 0));
                q.y += parabola(neighbour(0, -1, 0, 0), score, neighbour(0, 1, 0, 0));
                if (da > 0) q.a = turns.bound(q.a + da * parabola(neighbour(0, 0, -1, 0), score, neighbour(0, 0, 1, 0)));
                if (ds > 0) q.s += ds * parabola(neighbour(0, 0, 0, -1), score, neighbour(0, 0, 0, 1));
                align(ml, img, g0, q, da > 0, ds > 0);
                q.a = turns.bound(q.a);
                const double v = ncc_at(ml, img, q, 0, st.ignore_polarity);
                // Alignment minimises a squared difference, not the score itself, so its result
                // replaces the climbed pose only when the score is no worse.
                if (v >= score) p = q, score = v;
            }
            if (rotating) p.a = turns.report(p.a);
            RegionMatchData m;
            m.x = p.x, m.y = p.y, m.angle = p.a, m.scale = p.s, m.score = score;
            m.accepted = score >= st.accept;
            const double cs = std::cos(p.a) * p.s, sn = std::sin(p.a) * p.s;
            const double ox = model.origin.x - model.rect.x, oy = model.origin.y - model.rect.y;
            // The translation makes the model's origin land on (p.x, p.y). With no turn and size
            // 1, an origin at ox = 5 found at x = 50 gives m[2] = 45, the place of the region's
            // left column.
            m.m[0] = cs, m.m[1] = -sn, m.m[2] = p.x - cs * ox + sn * oy;
            m.m[3] = sn, m.m[4] = cs, m.m[5] = p.y - sn * ox - cs * oy;
            matches[static_cast<size_t>(ci)] = m;
            ok[static_cast<size_t>(ci)] = 1;
        }
    };
    // Candidates on the pool; a single one takes the pool for its own loops.
    if (kept.size() == 1)
        refine(0, 1);
    else
        detail::parallel_run(0, static_cast<std::int64_t>(kept.size()), static_cast<std::int64_t>(kept.size()),
                             detail::Work::ops(static_cast<double>(kept.size()) * model_px * 30 * 20), refine);
    // Accepted matches with their origin in the search rectangle, best first;
    // the first reaching the confusion threshold ends the search; IoU
    // suppression of the posed model rectangles.
    std::vector<int> order;
    // Indexed like matches, not like order, so the indices in order serve both vectors. Entries of
    // rejected matches stay unset and are not looked up.
    std::vector<Quad> quads(matches.size());
    const double w = model.rect.width, h = model.rect.height;
    for (size_t i = 0; i < matches.size(); ++i) {
        if (!ok[i] || !matches[i].accepted || !allowed(matches[i].x, matches[i].y)) continue;
        // The rectangle runs along the outer pixel edges, so a model of width w keeps its full
        // width w rather than w - 1.
        quads[i] = posed_rect(-0.5, -0.5, w - 0.5, h - 0.5, matches[i].m);
        order.push_back(static_cast<int>(i));
    }
    // Equal scores are ordered by position, and full ties keep the candidates' order, so the
    // output is repeatable.
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
        const RegionMatchData &p = matches[static_cast<size_t>(a)], &q = matches[static_cast<size_t>(b)];
        if (p.score != q.score) return p.score > q.score;
        if (p.y != q.y) return p.y < q.y;
        return p.x < q.x;
    });
    for (size_t k = 0; k < order.size(); ++k)
        if (matches[static_cast<size_t>(order[k])].score >= st.confusion) {
            // Scores descend, so if any match reaches the threshold the best one does, and the
            // list shrinks to that single match.
            order.resize(k + 1);
            break;
        }
    const std::vector<int> keep = suppress_overlaps(quads, order, st.overlap, static_cast<int>(st.num_to_find));
    for (int i : keep) {
        RegionMatchData& m = matches[static_cast<size_t>(i)];
        int bx = 0, by = 0;
        // Drawn for the surviving matches alone. The box corner in bx and by is not stored, so the
        // region comes without its place in the image.
        m.region = quad_mask(quads[static_cast<size_t>(i)], bx, by);
        out.push_back(m);
    }
}

}  // namespace matching

// ---- RegionSearchResult and RegionSearchResultSet ------------------------

RegionSearchResult::RegionSearchResult() : impl_(std::make_shared<RegionMatchData>()) {}
RegionSearchResult::~RegionSearchResult() = default;
Point2f RegionSearchResult::get_position() const {
    return Point2f(static_cast<float>(impl_->x), static_cast<float>(impl_->y));
}
lumenfold::geometry::Radian RegionSearchResult::get_rotate() const {
    return lumenfold::geometry::Radian(static_cast<float>(impl_->angle));
}
double RegionSearchResult::get_size() const { return impl_->scale; }
double RegionSearchResult::get_score() const { return impl_->score; }
Mat RegionSearchResult::get_match_region() const { return impl_->region; }
Mat RegionSearchResult::get_transform() const {
    Mat m(2, 3, ZN_64FC1);
    // m is stored row by row: i = 4 goes to row 1, column 1. The matrix maps pixels of the cropped
    // model, not of the training image, into the searched image.
    for (int i = 0; i < 6; ++i) matching::row<double>(m, i / 3)[i % 3] = impl_->m[i];
    return m;
}
bool RegionSearchResult::is_accepted() const { return impl_->accepted; }

RegionSearchResultSet::RegionSearchResultSet() : impl_(std::make_shared<RegionSetData>()) {}
RegionSearchResultSet::~RegionSearchResultSet() = default;
void RegionSearchResultSet::reset() {
    std::lock_guard<std::mutex> hold(impl_->lock);
    impl_->results.clear();
}
long RegionSearchResultSet::get_results_num() const {
    std::lock_guard<std::mutex> hold(impl_->lock);
    return static_cast<long>(impl_->results.size());
}
std::vector<RegionSearchResult> RegionSearchResultSet::get_results() const {
    std::lock_guard<std::mutex> hold(impl_->lock);
    return impl_->results;
}
RegionSearchResult RegionSearchResultSet::get_result(long index) const {
    std::lock_guard<std::mutex> hold(impl_->lock);
    // The negative case is tested first, because the cast would turn -1 into a huge unsigned
    // number. An empty set throws for every index.
    if (index < 0 || static_cast<unsigned long>(index) >= impl_->results.size())
        throw std::out_of_range("the result index is outside the result set");
    return impl_->results[static_cast<size_t>(index)];
}

namespace {
// Sorts in place under the set's lock, ascending by key, so later calls of get_result see the new
// order. Results with equal keys keep their order, which lets two sorts be chained: the last one
// called is the main criterion.
template <class Key>
void order_by(RegionSetData& d, Key key) {
    std::lock_guard<std::mutex> hold(d.lock);
    std::stable_sort(d.results.begin(), d.results.end(), [&](const RegionSearchResult& a, const RegionSearchResult& b) {
        return key(*RegionAccess::data(a)) < key(*RegionAccess::data(b));
    });
}
}  // namespace

// The negated score puts the best match first; order_by_size uses the same device for the largest
// first, while position and angle ascend.
void RegionSearchResultSet::order_by_score() { order_by(*impl_, [](const RegionMatchData& m) { return -m.score; }); }
void RegionSearchResultSet::order_by_positonX() { order_by(*impl_, [](const RegionMatchData& m) { return m.x; }); }
void RegionSearchResultSet::order_by_positonY() { order_by(*impl_, [](const RegionMatchData& m) { return m.y; }); }
void RegionSearchResultSet::order_by_angle() { order_by(*impl_, [](const RegionMatchData& m) { return m.angle; }); }
void RegionSearchResultSet::order_by_size() { order_by(*impl_, [](const RegionMatchData& m) { return -m.scale; }); }

// ---- RegionSearch --------------------------------------------------------

RegionSearch::RegionSearch() : impl_(std::make_shared<RegionSearchData>()) {}
RegionSearch::~RegionSearch() = default;

namespace {
// The common path of the setters. The caller's check comes in as ok, and a refused value leaves
// the settings as they were; f runs under the lock, so settings changed together are seen
// together.
template <class F>
bool store(RegionSearchData& d, bool ok, F f) {
    if (!ok) return false;
    std::lock_guard<std::mutex> hold(d.lock);
    f(d.settings);
    return true;
}
// Returns by value, so nothing refers to the settings once the lock is released.
template <class T, class F>
T read(const RegionSearchData& d, F f) {
    std::lock_guard<std::mutex> hold(d.lock);
    return f(d.settings);
}
// NaN fails both comparisons and is refused.
bool unit(double v) { return v >= 0.0 && v <= 1.0; }
}  // namespace

bool RegionSearch::set_algorithm(Algorithm a) {
    return store(*impl_, a == AlgorithmLinearSearch || a == AlgorithmLinearCNLPAS,
                 [&](RegionSettings& s) { s.algorithm = a; });
}
RegionSearch::Algorithm RegionSearch::get_algorithm() const {
    return read<Algorithm>(*impl_, [](const RegionSettings& s) { return static_cast<Algorithm>(s.algorithm); });
}
bool RegionSearch::set_accuracy(Accuracy a) {
    return store(*impl_, a == AccuracyVeryFine || a == AccuracyFine || a == AccuracyCoarse,
                 [&](RegionSettings& s) { s.accuracy = a; });
}
RegionSearch::Accuracy RegionSearch::get_accuracy() const {
    return read<Accuracy>(*impl_, [](const RegionSettings& s) { return static_cast<Accuracy>(s.accuracy); });
}
bool RegionSearch::set_pyramid_layers(int layers) {
    // Setting a number by hand also switches the automatic choice off in the same locked step.
    // Switching it on again keeps the stored number, which region_search then ignores.
    return store(*impl_, layers >= 1 && layers <= matching::kMaxLayers, [&](RegionSettings& s) {
        s.pyramid_layers = layers;
        s.auto_pyramid = false;
    });
}
int RegionSearch::get_pyramid_layers() const {
    return read<int>(*impl_, [](const RegionSettings& s) { return s.pyramid_layers; });
}
void RegionSearch::set_auto_pyramid_layers(bool on) {
    store(*impl_, true, [&](RegionSettings& s) { s.auto_pyramid = on; });
}
bool RegionSearch::get_auto_pyramid_layers() const {
    return read<bool>(*impl_, [](const RegionSettings& s) { return s.auto_pyramid; });
}
bool RegionSearch::set_rotate_extent(const lumenfold::geometry::Radian& low, const lumenfold::geometry::Radian& high) {
    const double l = low.radian, h = high.radian;
    // Low must not exceed high, the span may be a whole turn at most, and both ends lie within two
    // turns of zero. The 1e-6 is needed because 2 pi as a float is slightly more than as a double.
    // Two zeros are valid and switch rotation off.
    const bool ok = std::isfinite(l) && std::isfinite(h) && l <= h && h - l <= 2 * matching::kPi + 1e-6 &&
                    std::fabs(l) <= 4 * matching::kPi && std::fabs(h) <= 4 * matching::kPi;
    return store(*impl_, ok, [&](RegionSettings& s) { s.rotate_low = low.radian, s.rotate_high = high.radian; });
}
void RegionSearch::get_rotate_extent(lumenfold::geometry::Radian& low, lumenfold::geometry::Radian& high) const {
    // Both ends are read under one lock, so they come from the same call of set_rotate_extent.
    std::lock_guard<std::mutex> hold(impl_->lock);
    low.radian = impl_->settings.rotate_low;
    high.radian = impl_->settings.rotate_high;
}
bool RegionSearch::set_rotate_step(const lumenfold::geometry::Radian& step) {
    const double v = step.radian;
    // The lower limit bounds the number of templates: at 1e-4 a whole turn already takes about
    // 62,800 angles on level 0.
    return store(*impl_, std::isfinite(v) && v >= 1e-4 && v <= matching::kPi, [&](RegionSettings& s) {
        s.rotate_step = step.radian;
        s.auto_rotate_step = false;
    });
}
lumenfold::geometry::Radian RegionSearch::get_rotate_step() const {
    return lumenfold::geometry::Radian(read<float>(*impl_, [](const RegionSettings& s) { return s.rotate_step; }));
}
void RegionSearch::set_auto_rotate_step(bool on) {
    store(*impl_, true, [&](RegionSettings& s) { s.auto_rotate_step = on; });
}
bool RegionSearch::get_auto_rotate_step() const {
    return read<bool>(*impl_, [](const RegionSettings& s) { return s.auto_rotate_step; });
}
void RegionSearch::set_scale_enabled(bool on) {
    store(*impl_, true, [&](RegionSettings& s) { s.scale_enabled = on; });
}
bool RegionSearch::get_scale_enabled() const {
    return read<bool>(*impl_, [](const RegionSettings& s) { return s.scale_enabled; });
}
bool RegionSearch::set_scale_step(double step) {
    // The sizes span 0.2, so a larger step would have no use; 1e-4 keeps the list to about 2000
    // sizes.
    return store(*impl_, std::isfinite(step) && step >= 1e-4 && step <= 0.2, [&](RegionSettings& s) {
        s.scale_step = step;
        s.auto_scale_step = false;
    });
}
double RegionSearch::get_scale_step() const {
    return read<double>(*impl_, [](const RegionSettings& s) { return s.scale_step; });
}
void RegionSearch::set_auto_scale_step(bool on) {
    store(*impl_, true, [&](RegionSettings& s) { s.auto_scale_step = on; });
}
bool RegionSearch::get_auto_scale_step() const {
    return read<bool>(*impl_, [](const RegionSettings& s) { return s.auto_scale_step; });
}
bool RegionSearch::set_accept_threshold(double t) {
    return store(*impl_, unit(t), [&](RegionSettings& s) { s.accept = t; });
}
double RegionSearch::get_accept_threshold() const {
    return read<double>(*impl_, [](const RegionSettings& s) { return s.accept; });
}
bool RegionSearch::set_confusion_threshold(double t) {
    return store(*impl_, unit(t), [&](RegionSettings& s) { s.confusion = t; });
}
double RegionSearch::get_confusion_threshold() const {
    return read<double>(*impl_, [](const RegionSettings& s) { return s.confusion; });
}
bool RegionSearch::set_overlap_threshold(double t) {
    return store(*impl_, unit(t), [&](RegionSettings& s) { s.overlap = t; });
}
double RegionSearch::get_overlap_threshold() const {
    return read<double>(*impl_, [](const RegionSettings& s) { return s.overlap; });
}
bool RegionSearch::set_num_to_find(long num) {
    // The upper limit also lets region_search cast the number to int without loss.
    return store(*impl_, num >= 1 && num <= 65536, [&](RegionSettings& s) { s.num_to_find = num; });
}
long RegionSearch::get_num_to_find() const {
    return read<long>(*impl_, [](const RegionSettings& s) { return static_cast<long>(s.num_to_find); });
}
void RegionSearch::set_ignore_polarity(bool ignore) {
    store(*impl_, true, [&](RegionSettings& s) { s.ignore_polarity = ignore; });
}
bool RegionSearch::get_ignore_polarity() const {
    return read<bool>(*impl_, [](const RegionSettings& s) { return s.ignore_polarity; });
}
void RegionSearch::enable_full_image(bool on) {
    store(*impl_, true, [&](RegionSettings& s) { s.full_image = on; });
}
bool RegionSearch::get_is_full_image() const {
    return read<bool>(*impl_, [](const RegionSettings& s) { return s.full_image; });
}

namespace {

// Accepts 2-D single-channel images of the listed depths. Training and execute share this test, so
// both feed build_pyramid with the same kinds of image.
bool region_image_ok(const Mat& image) {
    if (image.empty() || image.dims != 2 || image.channels() != 1) return false;
    const int d = image.depth();
    return d == ZN_8U || d == ZN_16U || d == ZN_16S || d == ZN_32F || d == ZN_64F;
}

// The rectangle clipped to the image; empty when nothing is left.
Rect clip(const Rect& r, const Mat& image) {
    // Computed in 64 bits, as x + width can overflow an int. With x = -5, width 20 and 100 columns
    // the result runs from 0 to 15.
    const std::int64_t x0 = std::max<std::int64_t>(r.x, 0), y0 = std::max<std::int64_t>(r.y, 0);
    const std::int64_t x1 = std::min<std::int64_t>(static_cast<std::int64_t>(r.x) + r.width, image.cols);
    const std::int64_t y1 = std::min<std::int64_t>(static_cast<std::int64_t>(r.y) + r.height, image.rows);
    if (r.width <= 0 || r.height <= 0 || x1 <= x0 || y1 <= y0) return Rect(0, 0, 0, 0);
    return Rect(static_cast<int>(x0), static_cast<int>(y0), static_cast<int>(x1 - x0), static_cast<int>(y1 - y0));
}

bool train_region(RegionSearchData& d, const Mat& image, const Mat* mask, Rect rect, Point2f origin) {
    // Everything is checked and built before d is touched, so a failed training leaves the earlier
    // model in force. The origin must be finite but may lie outside the rectangle.
    if (!region_image_ok(image) || !std::isfinite(origin.x) || !std::isfinite(origin.y)) return false;
    if (mask && (mask->dims != 2 || mask->type() != ZN_8UC1 || mask->rows != image.rows || mask->cols != image.cols))
        return false;
    const Rect c = clip(rect, image);
    if (c.width <= 0 || c.height <= 0) return false;
    matching::RegionModel m;
    // Cloned, so the caller may change or release the image after training.
    m.src = image.clone();
    m.model = image(c).clone();
    m.mask = Mat(c.height, c.width, ZN_8UC1, Scalar(255));
    int counted = c.width * c.height;
    if (mask) {
        counted = 0;
        for (int y = 0; y < c.height; ++y) {
            // The mask covers the whole training image, so it is read at the clipped rectangle's
            // offset.
            const uchar* s = mask->ptr(c.y + y) + c.x;
            uchar* o = m.mask.ptr(y);
            // Any non-zero value counts and is stored as 255. model_levels depends on this, since
            // averages of smaller values would miss its threshold.
            for (int x = 0; x < c.width; ++x) counted += (o[x] = s[x] ? 255 : 0) != 0;
        }
    }
    // Fewer than 4 counting pixels could never score, as ncc_value gives 0 for them.
    if (counted < 4) return false;
    m.rect = c;
    m.origin = origin;
    // Held only for the swap; the cloning above runs without blocking other calls.
    std::lock_guard<std::mutex> hold(d.lock);
    d.model = std::move(m);
    d.trained = true;
    return true;
}

// member selects which of the model's images to read. The clone is made under the lock and
// delivered after it is released; without a trained model out is left untouched.
bool read_image(const RegionSearchData& d, Mat matching::RegionModel::*member, Mat& out) {
    Mat copy;
    {
        std::lock_guard<std::mutex> hold(d.lock);
        if (!d.trained) return false;
        copy = (d.model.*member).clone();
    }
    detail::deliver(copy, out);
    return true;
}

}  // namespace

bool RegionSearch::train(const Mat& image, Rect rect, Point2f origin) {
    return train_region(*impl_, image, nullptr, rect, origin);
}
bool RegionSearch::train(const Mat& image, const Mat& mask, Rect rect, Point2f origin) {
    return train_region(*impl_, image, &mask, rect, origin);
}
void RegionSearch::untrain() {
    std::lock_guard<std::mutex> hold(impl_->lock);
    // Settings, the last search rectangle and the last results are kept.
    impl_->trained = false;
    impl_->model = matching::RegionModel();
}
bool RegionSearch::is_trained() const {
    std::lock_guard<std::mutex> hold(impl_->lock);
    return impl_->trained;
}
bool RegionSearch::get_model_origin(Point2f& origin) const {
    std::lock_guard<std::mutex> hold(impl_->lock);
    if (!impl_->trained) return false;
    origin = impl_->model.origin;
    return true;
}
bool RegionSearch::get_train_src_image(Mat& image) const { return read_image(*impl_, &matching::RegionModel::src, image); }
bool RegionSearch::get_train_model_image(Mat& image) const {
    return read_image(*impl_, &matching::RegionModel::model, image);
}
bool RegionSearch::get_train_mask_image(Mat& image) const {
    return read_image(*impl_, &matching::RegionModel::mask, image);
}
bool RegionSearch::get_train_rect_region(Rect& rect) const {
    std::lock_guard<std::mutex> hold(impl_->lock);
    if (!impl_->trained) return false;
    rect = impl_->model.rect;
    return true;
}

Rect RegionSearch::get_search_rect() const {
    std::lock_guard<std::mutex> hold(impl_->lock);
    return impl_->search_rect;
}

// False (and an empty result set) without a model, for an image it cannot
// search or a search rectangle that holds no pixel of the image.
bool RegionSearch::execute(const Mat& image, const Rect& rect) {
    // The search works on copies taken under one lock, so training or setting changes made
    // meanwhile take effect with the next call.
    RegionSettings st;
    matching::RegionModel model;
    RegionSearchResultSet results;
    bool trained;
    {
        std::lock_guard<std::mutex> hold(impl_->lock);
        st = impl_->settings;
        trained = impl_->trained;
        if (trained) model = impl_->model;
        // A fresh empty set is installed before any check, so a failed call does not leave the
        // previous results visible.
        impl_->results = results;
    }
    if (!trained || !region_image_ok(image)) return false;
    // With full_image set the caller's rectangle is ignored. The rectangle in use is stored even
    // when it is empty, and get_search_rect then reports it.
    const Rect r = st.full_image ? Rect(0, 0, image.cols, image.rows) : clip(rect, image);
    {
        std::lock_guard<std::mutex> hold(impl_->lock);
        impl_->search_rect = r;
    }
    if (r.width <= 0 || r.height <= 0) return false;
    std::vector<RegionMatchData> found;
    matching::region_search(st, model, image, r, found);
    // Reaches the set installed in impl_->results above through the shared data, so filling it
    // here publishes the matches. Until then a reader sees an empty set.
    RegionSetData& set = *RegionAccess::data(results);
    std::lock_guard<std::mutex> hold(set.lock);
    for (RegionMatchData& m : found) {
        RegionSearchResult res;
        *RegionAccess::data(res) = std::move(m);
        set.results.push_back(res);
    }
    // True means that the search ran; it may have found no match.
    return true;
}

int RegionSearch::get_result_num() const {
    // Takes the search's lock and then, inside get_results_num, the set's. No function here takes
    // them in the opposite order, which would risk a deadlock.
    std::lock_guard<std::mutex> hold(impl_->lock);
    return static_cast<int>(impl_->results.get_results_num());
}

RegionSearchResultSet RegionSearch::get_result_set() const {
    std::lock_guard<std::mutex> hold(impl_->lock);
    return impl_->results;
}

}  // namespace zenv
