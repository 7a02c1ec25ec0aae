// The search of shape-based template matching (shape_search.h).

#include "inspection/matching/shape_search.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <mutex>

#include <Eigen/Dense>

#include "core/parallel/parallel.h"
#include "inspection/matching/edges.h"
#include "inspection/matching/match_kernel.h"
#include "inspection/matching/pyramid.h"
#include "inspection/matching/suppress.h"
#include "inspection/matching/turns.h"
#include "zenv/core/base_defs.h"
#include "zenv/core/exports.h"

namespace zenv {
namespace matching {
namespace {

constexpr double kPi = 3.14159265358979323846;

// A model feature: position in the model frame (pixels of level 0), unit
// gradient direction, weight and magnitude.
struct Feat {
    double x, y, ux, uy, w, mag;
};

struct LevelModel {
    std::vector<Feat> f;
    double weight = 0;  // sum of the weights
    double radius = 1;  // largest distance of a feature from the origin, pixels of level 0
};

struct Pose {
    double x = 0, y = 0, a = 0, s = 1, sx = 1, sy = 1;

    void matrix(double m[6]) const {
        const double c = std::cos(a), sn = std::sin(a), ax = s * sx, ay = s * sy;
        m[0] = c * ax, m[1] = -sn * ay, m[2] = x;
        m[3] = sn * ax, m[4] = c * ay, m[5] = y;
    }
};

// The posed position (pixels of level `k`) and gradient direction of a
// feature.
struct Posed {
    double m[6];
    double nx[2], ny[2];  // direction map: (ux, uy) -> (nx0 ux + nx1 uy, ny0 ux + ny1 uy), then normalised
    int k;
    explicit Posed(const Pose& p, int level) : k(level) {
        p.matrix(m);
        const double c = std::cos(p.a), sn = std::sin(p.a);
        const double ix = 1.0 / (p.s * p.sx), iy = 1.0 / (p.s * p.sy);
        nx[0] = c * ix, nx[1] = -sn * iy;
        ny[0] = sn * ix, ny[1] = c * iy;
    }
    void at(const Feat& f, double* x, double* y, double* dx, double* dy) const {
        const double bx = m[0] * f.x + m[1] * f.y + m[2], by = m[3] * f.x + m[4] * f.y + m[5];
        *x = base_to_level(bx, k), *y = base_to_level(by, k);
        double u = nx[0] * f.ux + nx[1] * f.uy, v = ny[0] * f.ux + ny[1] * f.uy;
        const double n = std::sqrt(u * u + v * v);
        *dx = u / n, *dy = v / n;
    }
};

struct Level {
    Gradients g;
};

bool sample_gradient(const Gradients& g, double x, double y, bool bilinear, double* gx, double* gy) {
    x -= g.x0, y -= g.y0;
    if (bilinear) return sample_bilinear(g.gx, x, y, gx) && sample_bilinear(g.gy, x, y, gy);
    const long ix = std::lround(x), iy = std::lround(y);
    if (ix < 0 || iy < 0 || ix >= g.gx.cols || iy >= g.gx.rows) return false;
    *gx = row<float>(g.gx, static_cast<int>(iy))[ix];
    *gy = row<float>(g.gy, static_cast<int>(iy))[ix];
    return true;
}

// Σ w cos Δφ / Σ w at a pose; features without an edge count 0. With
// `floor` set, stops (returning -inf) once the score can no longer reach it.
double score_at(const LevelModel& lm, const Gradients& g, int k, const Pose& p, bool ignore_polarity, double noise,
                bool bilinear, double floor = -std::numeric_limits<double>::infinity()) {
    if (lm.weight <= 0) return 0;
    const Posed posed(p, k);
    double sum = 0, rest = lm.weight;
    const double need = floor * lm.weight;
    for (const Feat& f : lm.f) {
        double x, y, dx, dy, gx, gy;
        posed.at(f, &x, &y, &dx, &dy);
        rest -= f.w;
        if (sample_gradient(g, x, y, bilinear, &gx, &gy)) {
            const double m = std::sqrt(gx * gx + gy * gy);
            if (m >= noise) {
                double c = (gx * dx + gy * dy) / m;
                if (ignore_polarity) c = std::fabs(c);
                sum += f.w * c;
            }
        }
        if (sum + rest < need) return -std::numeric_limits<double>::infinity();
    }
    return sum / lm.weight;
}

// ---- response maps of the coarse level -----------------------------------

constexpr int kBins = 8;
// round(8 |cos(k 22.5 deg)|): the response of an orientation k bins away.
constexpr std::uint8_t kResponse[kBins] = {8, 7, 6, 3, 0, 3, 6, 7};

int orientation_bin(double angle) {
    double a = std::fmod(angle, kPi);
    if (a < 0) a += kPi;
    return static_cast<int>(std::floor(a / (kPi / kBins) + 0.5)) % kBins;
}

struct ResponseMaps {
    int w = 0, h = 0, pad = 0, stride = 0;
    std::vector<std::uint8_t> maps[kBins];
    const std::uint8_t* at(int bin, int x, int y) const {
        return maps[bin].data() + static_cast<size_t>(y + pad) * stride + (x + pad);
    }
};

// Orientations (modulo 180 degrees) of the pixels with an edge, spread over
// their 3 x 3 neighbourhood, then one map per orientation of the best
// response among the orientations present.
ResponseMaps response_maps(const Gradients& g, double noise, int pad) {
    ResponseMaps r;
    r.w = g.mag.cols, r.h = g.mag.rows, r.pad = pad, r.stride = r.w + 2 * pad;
    const int w = r.w, h = r.h;
    std::vector<std::uint8_t> bits(static_cast<size_t>(w) * h, 0), spread(bits.size(), 0);
    for (int y = 0; y < h; ++y) {
        const float* gx = row<float>(g.gx, y);
        const float* gy = row<float>(g.gy, y);
        const float* m = row<float>(g.mag, y);
        for (int x = 0; x < w; ++x)
            if (m[x] >= noise) bits[static_cast<size_t>(y) * w + x] = static_cast<std::uint8_t>(1u << orientation_bin(std::atan2(gy[x], gx[x])));
    }
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            std::uint8_t b = 0;
            for (int v = std::max(0, y - 1); v <= std::min(h - 1, y + 1); ++v)
                for (int u = std::max(0, x - 1); u <= std::min(w - 1, x + 1); ++u) b |= bits[static_cast<size_t>(v) * w + u];
            spread[static_cast<size_t>(y) * w + x] = b;
        }
    std::uint8_t table[kBins][256];
    for (int o = 0; o < kBins; ++o)
        for (int b = 0; b < 256; ++b) {
            std::uint8_t best = 0;
            for (int k = 0; k < kBins; ++k)
                if (b & (1 << k)) best = std::max(best, kResponse[(o - k + kBins) % kBins]);
            table[o][b] = best;
        }
    for (int o = 0; o < kBins; ++o) {
        r.maps[o].assign(static_cast<size_t>(r.stride) * (h + 2 * pad), 0);
        for (int y = 0; y < h; ++y) {
            std::uint8_t* dst = r.maps[o].data() + static_cast<size_t>(y + pad) * r.stride + pad;
            const std::uint8_t* src = spread.data() + static_cast<size_t>(y) * w;
            for (int x = 0; x < w; ++x) dst[x] = table[o][src[x]];
        }
    }
    return r;
}

struct Candidate {
    double score;
    Pose pose;
    int tmpl;  // template index of the coarse grid (its rotation step)
    int y, x;  // coarse position, for a fixed order
};

struct Template {
    Pose pose;  // x, y unused
    int rot;    // rotation index
};

// The steps of a zone's grid at most (a model far larger than any image
// would otherwise ask for millions): the climb and the fit refine between
// them.
constexpr double kMaxSteps = 4096;
constexpr double kGridRadius = 512;

// The values of a zone: nominal times low … high in geometric steps no
// larger than min(step_limit, 1 + 1/radius), kMaxSteps at most.
std::vector<double> zone_values(const Zone& z, double radius) {
    const double lo = z.nominal * z.low, hi = z.nominal * z.high;
    if (!(hi > lo)) return {lo};
    const double step = std::min(z.step_limit, 1.0 + 1.0 / std::max(radius, 1.0));
    const int n = static_cast<int>(std::min(std::ceil(std::log(hi / lo) / std::log(step)), kMaxSteps)) + 1;
    std::vector<double> v;
    for (int i = 0; i < n; ++i) v.push_back(lo * std::pow(hi / lo, static_cast<double>(i) / (n - 1)));
    return v;
}

// Angles of the rotation zone at steps no larger than `step` (kMaxSteps at
// most); a zone of a whole period or more covers [low, low + period) once.
std::vector<double> rotation_values(const SearchRanges& r, double step, double* used_step) {
    const double lo = r.rot_nominal + r.rot_low, hi = r.rot_nominal + r.rot_high;
    *used_step = step;
    if (!(hi > lo)) return {lo};
    step = std::max(step, std::min(hi - lo, r.rot_period) / kMaxSteps);
    std::vector<double> v;
    if (hi - lo >= r.rot_period - 1e-6) {
        const int n = std::max(1, static_cast<int>(std::ceil(r.rot_period / step)));
        *used_step = r.rot_period / n;
        for (int i = 0; i < n; ++i) v.push_back(lo + r.rot_period * i / n);
    } else {
        const int n = static_cast<int>(std::ceil((hi - lo) / step)) + 1;
        *used_step = (hi - lo) / (n - 1);
        for (int i = 0; i < n; ++i) v.push_back(lo + (hi - lo) * i / (n - 1));
    }
    return v;
}

// The region one level down: a pixel is allowed when any of its four parents
// is.
Mat reduce_region(const Mat& region, int w, int h) {
    Mat out(h, w, ZN_8UC1);
    for (int y = 0; y < h; ++y) {
        uchar* o = out.ptr(y);
        for (int x = 0; x < w; ++x) {
            uchar v = 0;
            for (int dy = 0; dy < 2; ++dy)
                for (int dx = 0; dx < 2; ++dx) {
                    const int sy = std::min(2 * y + dy, region.rows - 1), sx = std::min(2 * x + dx, region.cols - 1);
                    v |= region.ptr(sy)[sx];
                }
            o[x] = v ? 255 : 0;
        }
    }
    return out;
}

// Dilation by one pixel (the coarse grid's origin may lie a little outside
// a region that the refined origin lies in).
Mat dilate_region(const Mat& m) {
    Mat out(m.rows, m.cols, ZN_8UC1);
    for (int y = 0; y < m.rows; ++y) {
        uchar* o = out.ptr(y);
        for (int x = 0; x < m.cols; ++x) {
            uchar v = 0;
            for (int j = std::max(0, y - 1); j <= std::min(m.rows - 1, y + 1) && !v; ++j)
                for (int i = std::max(0, x - 1); i <= std::min(m.cols - 1, x + 1); ++i) v |= m.ptr(j)[i];
            o[x] = v ? 255 : 0;
        }
    }
    return out;
}

// A coordinate as an index within [lo, hi] (NaN: lo), clamped before it
// becomes an int.
int clamp_index(double v, int lo, int hi) {
    return static_cast<int>(v >= lo ? (v <= hi ? v : static_cast<double>(hi)) : static_cast<double>(lo));
}

using Clock = std::chrono::steady_clock;

std::mutex g_stage_lock;
double g_stage_ms[4] = {0, 0, 0, 0};

double ms_since(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

// Gauss-Newton on the distances of the posed features to the edges found
// across them: translation always, rotation and scale where their zones
// allow. Robust: Tukey's biweight on the distances.
bool fit_pose(const LevelModel& lm, const Gradients& g, int k, Pose& pose, const TurnRange& turns, bool fit_rot,
              bool fit_scale, bool ignore_polarity, double noise, bool robust) {
    const double unit = static_cast<double>(1 << k);
    bool moved = false;
    for (int iter = 0; iter < 10; ++iter) {
        const Posed posed(pose, k);
        std::vector<double> res;
        std::vector<Eigen::Vector4d> rows;
        std::vector<double> ws;
        const double c = std::cos(pose.a), sn = std::sin(pose.a);
        for (const Feat& f : lm.f) {
            double x, y, dx, dy;
            posed.at(f, &x, &y, &dx, &dy);
            const EdgeHit e = edge_across(g, x, y, dx, dy, 2.0, ignore_polarity, noise);
            if (!e.ok) continue;
            // The edge lies t along the direction from the posed point
            // (pixels of the level): the step must move the point by t * unit
            // along it.
            const double r = e.t * unit;
            const double px = pose.s * pose.sx * f.x, py = pose.s * pose.sy * f.y;
            // d(posed point)/d(angle) and /d(scale), level 0.
            const double da_x = -sn * px - c * py, da_y = c * px - sn * py;
            const double ds_x = c * pose.sx * f.x - sn * pose.sy * f.y, ds_y = sn * pose.sx * f.x + c * pose.sy * f.y;
            Eigen::Vector4d j(dx, dy, dx * da_x + dy * da_y, dx * ds_x + dy * ds_y);
            rows.push_back(j);
            res.push_back(r);
            ws.push_back(f.w);
        }
        const size_t n = rows.size();
        if (n < 4) return moved;
        std::vector<double> wt(ws);
        if (robust) {
            std::vector<double> a(n);
            for (size_t i = 0; i < n; ++i) a[i] = std::fabs(res[i]);
            std::nth_element(a.begin(), a.begin() + n / 2, a.end());
            const double cut = 4.685 * std::max(1.4826 * a[n / 2], 0.1 * unit);
            for (size_t i = 0; i < n; ++i) {
                const double u = res[i] / cut;
                wt[i] *= std::fabs(u) < 1 ? (1 - u * u) * (1 - u * u) : 0.0;
            }
        } else {
            for (size_t i = 0; i < n; ++i)
                if (std::fabs(res[i]) > 1.5 * unit) wt[i] = 0;
        }
        const int np = 2 + (fit_rot ? 1 : 0) + (fit_scale ? 1 : 0);
        Eigen::MatrixXd A = Eigen::MatrixXd::Zero(np, np);
        Eigen::VectorXd b = Eigen::VectorXd::Zero(np);
        for (size_t i = 0; i < n; ++i) {
            if (wt[i] <= 0) continue;
            Eigen::VectorXd j(np);
            int q = 0;
            j(q++) = rows[i](0);
            j(q++) = rows[i](1);
            if (fit_rot) j(q++) = rows[i](2);
            if (fit_scale) j(q++) = rows[i](3);
            A += wt[i] * j * j.transpose();
            b += wt[i] * res[i] * j;
        }
        // Least squares of J delta = r.
        Eigen::LDLT<Eigen::MatrixXd> solver(A);
        if (solver.info() != Eigen::Success) return moved;
        const Eigen::VectorXd d = solver.solve(b);
        if (!d.allFinite()) return moved;
        int q = 0;
        pose.x += d(q++);
        pose.y += d(q++);
        double turned = 0;
        if (fit_rot) {
            const double a = turns.bound(pose.a + d(q++));
            turned = a - pose.a, pose.a = a;
        }
        if (fit_scale) pose.s += d(q++);
        moved = true;
        double size = std::fabs(d(0)) + std::fabs(d(1));
        if (fit_rot) size += std::fabs(turned) * lm.radius;
        if (fit_scale) size += std::fabs(d(np - 1)) * lm.radius;
        if (size < 1e-4) break;
    }
    return moved;
}

// Hill-climbing on the grid of one level: one pixel, one rotation step, one
// scale step about the pose, until the centre is best.
void climb(const LevelModel& lm, const Gradients& g, int k, Candidate& c, const TurnRange& turns, double rot_step,
           double scale_step, bool ignore_polarity, double noise) {
    const double px = static_cast<double>(1 << k);
    c.score = score_at(lm, g, k, c.pose, ignore_polarity, noise, false);
    for (int iter = 0; iter < 6; ++iter) {
        Pose best = c.pose;
        double best_score = c.score;
        const int nr = rot_step > 0 ? 1 : 0, ns = scale_step > 0 ? 1 : 0;
        for (int ds = -ns; ds <= ns; ++ds)
            for (int dr = -nr; dr <= nr; ++dr)
                for (int dy = -1; dy <= 1; ++dy)
                    for (int dx = -1; dx <= 1; ++dx) {
                        if (!dx && !dy && !dr && !ds) continue;
                        Pose p = c.pose;
                        p.x += dx * px, p.y += dy * px, p.a = turns.bound(p.a + dr * rot_step), p.s *= 1.0 + ds * scale_step;
                        const double s = score_at(lm, g, k, p, ignore_polarity, noise, false, best_score);
                        if (s > best_score) best_score = s, best = p;
                    }
        if (best_score <= c.score) break;
        c.score = best_score, c.pose = best;
    }
}

}  // namespace

void shape_search(const SearchModel& sm, const SearchRanges& ranges, const SearchSettings& st, const Mat& image,
                  const Mat& region, std::vector<MatchData>& out) {
    out.clear();
    const TrainedModel& tm = sm.model;
    const Clock::time_point start = Clock::now();
    auto timed_out = [&] {
        return st.time_limit_ms > 0 &&
               std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count() >= st.time_limit_ms;
    };
    const double noise = sm.noise;
    // The model's features by level.
    const int model_levels = static_cast<int>(tm.levels.size());
    std::vector<LevelModel> lms(static_cast<size_t>(model_levels));
    for (int k = 0; k < model_levels; ++k) {
        LevelModel& lm = lms[static_cast<size_t>(k)];
        for (const auto& chain : tm.levels[static_cast<size_t>(k)].point_features)
            for (const PointFeat& p : chain) {
                const double a = p.angle * kPi / 180.0;
                lm.f.push_back({p.pt.x, p.pt.y, std::cos(a), std::sin(a), p.weight, p.magnitude});
                lm.weight += p.weight;
                lm.radius = std::max(lm.radius, std::hypot(static_cast<double>(p.pt.x), static_cast<double>(p.pt.y)));
            }
    }
    // Image pyramid down to the coarse level (fewer levels for small images).
    std::vector<Mat> pyr = build_pyramid(image, tm.coarse_level + 1);
    const int top = std::min(tm.coarse_level, static_cast<int>(pyr.size()) - 1);
    const int fine = std::min(tm.fine_level, top);
    std::vector<Level> levels(pyr.size());
    // The coarse level's gradients over the whole image; the levels below
    // only around the candidates, once they are known.
    levels[static_cast<size_t>(top)].g = gradients(pyr[static_cast<size_t>(top)]);
    std::vector<Mat> regions{region};
    for (int k = 1; k <= top; ++k)
        regions.push_back(reduce_region(regions.back(), pyr[static_cast<size_t>(k)].cols, pyr[static_cast<size_t>(k)].rows));

    // Coarse grid: rotations and sizes (steps as fine as a model of at most
    // kGridRadius pixels needs: a larger one is placed by the climb and the
    // fit between them).
    const LevelModel& ltop = lms[static_cast<size_t>(top)];
    const double rtop = std::max(ltop.radius / (1 << top), 1.0);
    const double rgrid = std::min(rtop, kGridRadius);
    double rot_step;
    const std::vector<double> rots = rotation_values(ranges, std::atan(1.0 / rgrid), &rot_step);
    const TurnRange turns(ranges.rot_nominal + ranges.rot_low, ranges.rot_nominal + ranges.rot_high, ranges.rot_period);
    const std::vector<double> ss = zone_values(ranges.size, rgrid), sxs = zone_values(ranges.size_x, rgrid),
                              sys = zone_values(ranges.size_y, rgrid);
    std::vector<Template> templates;
    for (double s : ss)
        for (double sx : sxs)
            for (double sy : sys)
                for (size_t r = 0; r < rots.size(); ++r) {
                    Template t;
                    t.pose.a = rots[r], t.pose.s = s, t.pose.sx = sx, t.pose.sy = sy;
                    t.rot = static_cast<int>(r);
                    templates.push_back(t);
                }
    const bool fit_rot = rots.size() > 1, fit_scale = ss.size() > 1;
    double max_scale = 1;
    for (const Template& t : templates) max_scale = std::max(max_scale, t.pose.s * std::max(t.pose.sx, t.pose.sy));

    const double t_pyramid = ms_since(start);
    const Clock::time_point t1 = Clock::now();
    const Gradients& gtop = levels[static_cast<size_t>(top)].g;
    const int W = gtop.mag.cols, H = gtop.mag.rows;
    // The padding of the response maps: the reach of the posed features
    // (every feature offset lies within it), at most the image's larger
    // extent (a feature beyond that lies off the image at every position and
    // is left out of the sums; it still counts in the score's denominator).
    const double reach_top = std::ceil(rtop * max_scale) + 2.0, pad_cap = std::max(W, H) + 2.0;
    const int pad = static_cast<int>(reach_top < pad_cap ? reach_top : pad_cap);
    const ResponseMaps maps = response_maps(gtop, noise, pad);
    const Mat allowed = dilate_region(regions[static_cast<size_t>(top)]);
    std::vector<char> row_allowed(static_cast<size_t>(H), 0);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W && !row_allowed[static_cast<size_t>(y)]; ++x) row_allowed[static_cast<size_t>(y)] = allowed.ptr(y)[x] != 0;
    const double cand_frac = 0.8 * st.accept;
    const double t_maps = ms_since(t1);
    const Clock::time_point t2 = Clock::now();

    const std::int64_t nt = static_cast<std::int64_t>(templates.size());
    const std::int64_t stripes = std::min<std::int64_t>(nt, 64);
    std::vector<std::vector<Candidate>> found(static_cast<size_t>(stripes));
    // A template: a row of responses added per feature and row of the map
    // (sixteen lanes at a time), then the peaks.
    const double work = static_cast<double>(nt) * W * H * (static_cast<double>(ltop.f.size()) / 16 + 2);
    detail::parallel_run(0, stripes, stripes, detail::Work::ops(work), [&](std::int64_t lo, std::int64_t hi) {
        std::vector<std::uint16_t> acc(static_cast<size_t>(W) * H);
        for (std::int64_t sidx = lo; sidx < hi; ++sidx) {
            std::vector<Candidate>& mine = found[static_cast<size_t>(sidx)];
            for (std::int64_t ti = sidx * nt / stripes; ti < (sidx + 1) * nt / stripes; ++ti) {
                if (timed_out()) return;
                const Template& t = templates[static_cast<size_t>(ti)];
                Pose p = t.pose;
                p.x = p.y = 0;
                const Posed posed(p, top);
                struct Off {
                    int dx, dy, bin;
                };
                std::vector<Off> offs;
                const double o0 = base_to_level(0, top);
                for (const Feat& f : ltop.f) {
                    double x, y, dx, dy;
                    posed.at(f, &x, &y, &dx, &dy);
                    const double ox = std::round(x - o0), oy = std::round(y - o0);
                    if (!(std::fabs(ox) <= pad && std::fabs(oy) <= pad)) continue;
                    offs.push_back({static_cast<int>(ox), static_cast<int>(oy), orientation_bin(std::atan2(dy, dx))});
                }
                const int n = static_cast<int>(ltop.f.size()), used = static_cast<int>(offs.size());
                if (!used) continue;
                const int need = static_cast<int>(std::ceil(cand_frac * kResponse[0] * n));
                std::fill(acc.begin(), acc.end(), 0);
                for (int y = 0; y < H; ++y) {
                    if (!row_allowed[static_cast<size_t>(y)]) continue;
                    std::uint16_t* a = acc.data() + static_cast<size_t>(y) * W;
                    for (int i = 0; i < used; ++i) {
                        const Off& o = offs[static_cast<size_t>(i)];
                        add_u8(a, maps.at(o.bin, o.dx, y + o.dy), static_cast<size_t>(W));
                        // Out of reach: the best position of the row cannot
                        // make up the rest.
                        if ((i + 1) % 16 == 0 && i + 1 < used &&
                            max_u16(a, static_cast<size_t>(W)) + kResponse[0] * (used - i - 1) < need) {
                            std::fill(a, a + W, 0);
                            break;
                        }
                    }
                }
                for (int y = 0; y < H; ++y) {
                    if (!row_allowed[static_cast<size_t>(y)]) continue;
                    const std::uint16_t* a = acc.data() + static_cast<size_t>(y) * W;
                    const uchar* al = allowed.ptr(y);
                    for (int x = 0; x < W; ++x) {
                        const int v = a[x];
                        if (v < need || !al[x]) continue;
                        bool peak = true;
                        for (int j = -1; j <= 1 && peak; ++j)
                            for (int i = -1; i <= 1; ++i) {
                                if (!i && !j) continue;
                                const int u = x + i, w = y + j;
                                if (u < 0 || w < 0 || u >= W || w >= H) continue;
                                const int nv = acc[static_cast<size_t>(w) * W + u];
                                if (nv > v || (nv == v && (j < 0 || (j == 0 && i < 0)))) {
                                    peak = false;
                                    break;
                                }
                            }
                        if (!peak) continue;
                        Candidate c;
                        c.score = static_cast<double>(v) / (kResponse[0] * n);
                        c.pose = t.pose;
                        c.pose.x = level_to_base(x, top), c.pose.y = level_to_base(y, top);
                        c.tmpl = static_cast<int>(ti);
                        c.x = x, c.y = y;
                        mine.push_back(c);
                    }
                }
            }
        }
    });
    std::vector<Candidate> cands;
    for (auto& v : found) cands.insert(cands.end(), v.begin(), v.end());
    std::sort(cands.begin(), cands.end(), [](const Candidate& a, const Candidate& b) {
        if (a.score != b.score) return a.score > b.score;
        if (a.tmpl != b.tmpl) return a.tmpl < b.tmpl;
        if (a.y != b.y) return a.y < b.y;
        return a.x < b.x;
    });
    // One candidate per neighbourhood of position and rotation.
    const size_t limit = st.num_to_find > 0 ? static_cast<size_t>(std::min<std::int64_t>(8 + 4 * st.num_to_find, 4096))
                                            : 4096;
    std::vector<Candidate> kept;
    const double near = std::max(2.0, 0.5 * rtop);
    for (const Candidate& c : cands) {
        if (kept.size() >= limit) break;
        bool dup = false;
        for (const Candidate& k : kept) {
            double da = std::fabs(c.pose.a - k.pose.a);
            da = std::fmin(da, std::fabs(ranges.rot_period - da));
            if (std::hypot(c.x - k.x, c.y - k.y) <= near && da <= 2.5 * rot_step) {
                dup = true;
                break;
            }
        }
        if (!dup) kept.push_back(c);
    }

    const double t_coarse = ms_since(t2);
    const Clock::time_point t3 = Clock::now();
    // Gradients of the finer levels over the windows of the candidates
    // (their model's reach, a margin for the steps and the edge search).
    if (!kept.empty())
        for (int k = fine; k < top; ++k) {
            const Mat& img = pyr[static_cast<size_t>(k)];
            const double reach = lms[static_cast<size_t>(k)].radius * max_scale / (1 << k) + 12.0;
            double x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
            for (const Candidate& c : kept) {
                const double cx = base_to_level(c.pose.x, k), cy = base_to_level(c.pose.y, k);
                x0 = std::fmin(x0, cx - reach), x1 = std::fmax(x1, cx + reach);
                y0 = std::fmin(y0, cy - reach), y1 = std::fmax(y1, cy + reach);
            }
            const int ix0 = clamp_index(std::floor(x0), 0, img.cols), iy0 = clamp_index(std::floor(y0), 0, img.rows);
            const int ix1 = clamp_index(std::ceil(x1) + 1, 0, img.cols), iy1 = clamp_index(std::ceil(y1) + 1, 0, img.rows);
            if (ix1 > ix0 && iy1 > iy0) levels[static_cast<size_t>(k)].g = gradients(img, Rect(ix0, iy0, ix1 - ix0, iy1 - iy0));
        }
    // Refinement down the pyramid, then the fit at the fine level.
    const bool quick = st.mode == 0;
    const bool robust = st.mode == 2;
    std::vector<MatchData> matches(kept.size());
    std::vector<char> done(kept.size(), 0);
    const double edge_count0 = [&] {
        double n = 0;
        for (const auto& chain : tm.edge_points.point_features) n += static_cast<double>(chain.size());
        return n;
    }();
    // A candidate: some tens of poses tried per level, each its edge points
    // looked up (about 20 operations each).
    detail::parallel_run(0, static_cast<std::int64_t>(kept.size()), static_cast<std::int64_t>(kept.size()),
                         detail::Work::ops(static_cast<double>(kept.size()) * (edge_count0 + 16) * 20 * 30 * (top - fine + 1)),
                         [&](std::int64_t lo, std::int64_t hi) {
        for (std::int64_t i = lo; i < hi; ++i) {
            if (timed_out()) return;
            Candidate c = kept[static_cast<size_t>(i)];
            for (int k = top; k >= fine; --k) {
                const LevelModel& lm = lms[static_cast<size_t>(k)];
                const double r = std::max(lm.radius / (1 << k), 1.0);
                climb(lm, levels[static_cast<size_t>(k)].g, k, c, turns, fit_rot ? std::atan(1.0 / r) : 0.0,
                      fit_scale ? 1.0 / r : 0.0, st.ignore_polarity, noise);
                if (c.score < cand_frac) break;
            }
            if (c.score < cand_frac) continue;
            const LevelModel& lf = lms[static_cast<size_t>(fine)];
            const Gradients& gf = levels[static_cast<size_t>(fine)].g;
            bool fitted = false;
            if (!quick)
                fitted = fit_pose(lf, gf, fine, c.pose, turns, fit_rot, fit_scale, st.ignore_polarity, noise, robust);
            c.pose.a = turns.report(c.pose.a);
            MatchData m;
            m.x = c.pose.x, m.y = c.pose.y, m.angle = c.pose.a;
            m.scale = c.pose.s, m.scale_x = c.pose.sx, m.scale_y = c.pose.sy;
            m.score = score_at(lf, gf, fine, c.pose, st.ignore_polarity, noise, true);
            m.fine_stage = fitted;
            std::copy(tm.rect, tm.rect + 4, m.rect);
            // Coverage, fit error, contrast and the magnitude-weighted score.
            const Posed posed(c.pose, fine);
            const double unit = static_cast<double>(1 << fine);
            double wsum = 0, wcov = 0, err = 0, contrast = 0, msum = 0, mscore = 0;
            int ncov = 0;
            for (const Feat& f : lf.f) {
                double x, y, dx, dy, gx, gy;
                posed.at(f, &x, &y, &dx, &dy);
                wsum += f.w;
                msum += f.mag;
                if (sample_gradient(gf, x, y, true, &gx, &gy)) {
                    const double mg = std::sqrt(gx * gx + gy * gy);
                    if (mg >= noise) {
                        double cs = (gx * dx + gy * dy) / mg;
                        if (st.ignore_polarity) cs = std::fabs(cs);
                        mscore += f.mag * cs;
                    }
                }
                const EdgeHit e = edge_across(gf, x, y, dx, dy, 2.0, st.ignore_polarity, noise);
                if (!e.ok || std::fabs(e.t) * unit > 1.0) continue;
                const double mg = std::hypot(e.gx, e.gy);
                double cs = mg > 0 ? (e.gx * dx + e.gy * dy) / mg : 0.0;
                if (st.ignore_polarity) cs = std::fabs(cs);
                if (cs < std::cos(22.5 * kPi / 180.0)) continue;
                wcov += f.w;
                err += (e.t * unit) * (e.t * unit);
                contrast += mg;
                ++ncov;
            }
            m.coverage = wsum > 0 ? wcov / wsum : 0;
            m.fit_error = ncov ? std::sqrt(err / ncov) : 0;
            m.contrast = ncov ? contrast / ncov : 0;
            m.weighted_score = msum > 0 ? mscore / msum : 0;
            // Clutter: edge pixels of the image (magnitude at least twice the
            // noise threshold, a maximum across the gradient) inside the
            // posed model rectangle and farther than 1.5 pixels from every
            // posed edge point of the model, over the model's edge points.
            {
                double t[6];
                m.transform(t);
                const Quad q = posed_rect(m.rect[0], m.rect[1], m.rect[2], m.rect[3], t);
                double x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
                for (int j = 0; j < 4; ++j) {
                    x0 = std::fmin(x0, base_to_level(q.xy[2 * j], fine)), x1 = std::fmax(x1, base_to_level(q.xy[2 * j], fine));
                    y0 = std::fmin(y0, base_to_level(q.xy[2 * j + 1], fine)), y1 = std::fmax(y1, base_to_level(q.xy[2 * j + 1], fine));
                }
                const int ix0 = clamp_index(std::ceil(x0), gf.x0 + 1, gf.x0 + gf.mag.cols);
                const int iy0 = clamp_index(std::ceil(y0), gf.y0 + 1, gf.y0 + gf.mag.rows);
                const int ix1 = clamp_index(std::floor(x1), gf.x0 - 1, gf.x0 + gf.mag.cols - 2);
                const int iy1 = clamp_index(std::floor(y1), gf.y0 - 1, gf.y0 + gf.mag.rows - 2);
                double nimg = 0;
                if (ix1 >= ix0 && iy1 >= iy0) {
                    const int bw = ix1 - ix0 + 1, bh = iy1 - iy0 + 1;
                    std::vector<char> near(static_cast<size_t>(bw) * bh, 0);
                    for (const auto& chain : tm.edge_points.point_features)
                        for (const PointFeat& p : chain) {
                            const double bx = t[0] * p.pt.x + t[1] * p.pt.y + t[2], by = t[3] * p.pt.x + t[4] * p.pt.y + t[5];
                            const double lx = base_to_level(bx, fine), ly = base_to_level(by, fine);
                            if (!(lx >= ix0 - 2 && lx <= ix1 + 2 && ly >= iy0 - 2 && ly <= iy1 + 2)) continue;
                            for (int v = static_cast<int>(std::ceil(ly - 1.5)); v <= static_cast<int>(std::floor(ly + 1.5)); ++v)
                                for (int u = static_cast<int>(std::ceil(lx - 1.5)); u <= static_cast<int>(std::floor(lx + 1.5)); ++u)
                                    if (u >= ix0 && u <= ix1 && v >= iy0 && v <= iy1)
                                        near[static_cast<size_t>(v - iy0) * bw + (u - ix0)] = 1;
                        }
                    double inv[6];
                    const double det = t[0] * t[4] - t[1] * t[3];
                    inv[0] = t[4] / det, inv[1] = -t[1] / det, inv[3] = -t[3] / det, inv[4] = t[0] / det;
                    inv[2] = -(inv[0] * t[2] + inv[1] * t[5]), inv[5] = -(inv[3] * t[2] + inv[4] * t[5]);
                    for (int y = iy0; y <= iy1; ++y)
                        for (int x = ix0; x <= ix1; ++x) {
                            if (near[static_cast<size_t>(y - iy0) * bw + (x - ix0)]) continue;
                            const int gy_ = y - gf.y0, gx_ = x - gf.x0;
                            const float mv = row<float>(gf.mag, gy_)[gx_];
                            if (mv < 2 * noise) continue;
                            const double bx = level_to_base(x, fine), by = level_to_base(y, fine);
                            const double u = inv[0] * bx + inv[1] * by + inv[2], v = inv[3] * bx + inv[4] * by + inv[5];
                            if (u < m.rect[0] || u > m.rect[2] || v < m.rect[1] || v > m.rect[3]) continue;
                            const float gx = row<float>(gf.gx, gy_)[gx_], gy = row<float>(gf.gy, gy_)[gx_];
                            const int ox = std::fabs(gx) >= std::fabs(gy) ? 1 : 0, oy = 1 - ox;
                            if (mv >= row<float>(gf.mag, gy_ - oy)[gx_ - ox] && mv >= row<float>(gf.mag, gy_ + oy)[gx_ + ox])
                                nimg += 1;
                        }
                }
                const double nmodel = edge_count0 / unit * std::sqrt(m.scale * m.scale_x * m.scale * m.scale_y);
                m.clutter = nmodel > 0 ? nimg / nmodel : 0.0;
            }
            m.eval = m.score * m.coverage / (1.0 + m.clutter);
            m.accepted = m.score >= st.accept;
            matches[static_cast<size_t>(i)] = std::move(m);
            done[static_cast<size_t>(i)] = 1;
        }
    });

    {
        std::lock_guard<std::mutex> hold(g_stage_lock);
        g_stage_ms[0] = t_pyramid, g_stage_ms[1] = t_maps, g_stage_ms[2] = t_coarse, g_stage_ms[3] = ms_since(t3);
    }
    // Accepted matches whose origin lies in the region, best first, then
    // IoU suppression of the posed model rectangles.
    std::vector<int> order;
    std::vector<Quad> quads(matches.size());
    for (size_t i = 0; i < matches.size(); ++i) {
        if (!done[i] || !matches[i].accepted) continue;
        const long ix = std::lround(matches[i].x), iy = std::lround(matches[i].y);
        if (ix < 0 || iy < 0 || ix >= region.cols || iy >= region.rows || !region.ptr(static_cast<int>(iy))[ix]) continue;
        double t[6];
        matches[i].transform(t);
        quads[i] = posed_rect(matches[i].rect[0], matches[i].rect[1], matches[i].rect[2], matches[i].rect[3], t);
        order.push_back(static_cast<int>(i));
    }
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
        const MatchData &p = matches[static_cast<size_t>(a)], &q = matches[static_cast<size_t>(b)];
        if (p.score != q.score) return p.score > q.score;
        if (p.y != q.y) return p.y < q.y;
        return p.x < q.x;
    });
    const std::vector<int> keep =
        suppress_overlaps(quads, order, st.iou, static_cast<int>(std::min<std::int64_t>(st.num_to_find, 1 << 30)));
    for (int i : keep) {
        MatchData& m = matches[static_cast<size_t>(i)];
        // The posed rectangle as a mask over its bounding box.
        int bx = 0, by = 0;
        m.region_mask = quad_mask(quads[static_cast<size_t>(i)], bx, by);
        if (!m.region_mask.empty()) m.region_x = bx, m.region_y = by;
        out.push_back(std::move(m));
    }
}

}  // namespace matching
}  // namespace zenv

// The stage times of the last shape search in milliseconds (pyramid and
// gradients, response maps, coarse grid, refinement and fit), for the
// benchmark's report; not part of the module.
extern "C" ZENV_EXPORTS void zn_matching_stage_ms(double* out) {
    std::lock_guard<std::mutex> hold(zenv::matching::g_stage_lock);
    for (int i = 0; i < 4; ++i) out[i] = zenv::matching::g_stage_ms[i];
}
