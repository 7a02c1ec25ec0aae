// The caliper engine (engine.h): sample grid, projection, derivative,
// edges and scoring ramps.

#include "inspection/caliper/engine.h"

#include <algorithm>
#include <cmath>
#include <mutex>

#include "imgproc/filter/kernels.h"
#include "imgproc/sampling/sampling.h"
#include "zenv/core/array_defs.h"
#include "zenv/core/detail/polygon_raster.h"

namespace zenv {
namespace caliper {

// ---- grey units of the depth ---------------------------------------------

DepthUnits depth_units(const Mat &image) {
    DepthUnits u;
    // A 16-bit image spreads the 255 grey levels over 65535, so one level is 257 of its steps.
    // Other depths use a unit of 1.
    u.unit = image.depth() == ZN_16U ? 65535.0 / 255.0 : 1.0;
    return u;
}

// Contrast as a share of full range, capped at 1: 51 in 8 bits and 13107 in 16 bits both give 0.2.
double DepthUnits::score(double contrast) const { return std::min(1.0, contrast / (255 * unit)); }

// ---- scoring -------------------------------------------------------------

double Ramp::at(double x) const {
    // The negated test sends NaN to y0 as well.
    if (!(x > x0)) return y0;
    if (x >= x1) return y1;
    // A ramp from (0, 0) to (255, 1) gives 0.2 at 51. The division relies on x0 < x1, which valid
    // demands of new limits.
    return y0 + (y1 - y0) * (x - x0) / (x1 - x0);
}

// Returns a converted copy and leaves the stored ramp alone, so the same settings can serve images
// of different depths.
Ramp Ramp::in(const DepthUnits &units) const {
    Ramp r = *this;
    if (grey) {
        r.x0 = units.level(x0);
        r.x1 = units.level(x1);
    }
    return r;
}

bool Ramp::valid(double nx0, double ny0, double nx1, double ny1, double nweight) {
    const bool finite = std::isfinite(nx0) && std::isfinite(ny0) && std::isfinite(nx1) && std::isfinite(ny1) &&
                        std::isfinite(nweight);
    // x0 < x1 keeps the slope in at() finite, and y within 0 to 1 keeps each ramp's value a valid
    // score.
    return finite && nx0 < nx1 && ny0 >= 0 && ny0 <= 1 && ny1 >= 0 && ny1 <= 1 && nweight >= 0;
}

// All or nothing: invalid limits change no field. The enabled flag is left as it is either way.
bool Ramp::set(double nx0, double ny0, double nx1, double ny1, double nweight) {
    if (!valid(nx0, ny0, nx1, ny1, nweight)) return false;
    x0 = nx0;
    y0 = ny0;
    x1 = nx1;
    y1 = ny1;
    weight = nweight;
    // Limits given by the caller are taken in the image's own values, so in() no longer scales
    // them.
    grey = false;
    return true;
}

void Ramp::get(double &ox0, double &oy0, double &ox1, double &oy1, double &oweight) const {
    ox0 = x0;
    oy0 = y0;
    ox1 = x1;
    oy1 = y1;
    oweight = weight;
}

// Builds a weighted geometric mean by summing logarithms. Values 0.25 and 1 with equal weights
// give exp((ln 0.25 + 0) / 2) = 0.5.
void Score::add(const Ramp &ramp, double x) {
    // A ramp that is off or has no weight is skipped entirely, so it cannot zero the score either.
    if (!ramp.enabled || !(ramp.weight > 0)) return;
    const double f = ramp.at(x);
    if (!(f > 0)) {
        // The logarithm of zero is not finite, so a flag records that the whole score is 0,
        // whatever the other rules give.
        zero_ = true;
        return;
    }
    log_sum_ += ramp.weight * std::log(f);
    weight_ += ramp.weight;
}

// Takes the value directly, without a ramp, and counts it with weight 1.
void Score::add_factor(bool enabled, double value) {
    if (!enabled) return;
    if (!(value > 0)) {
        zero_ = true;
        return;
    }
    log_sum_ += std::log(value);
    weight_ += 1;
}

double Score::value() const {
    if (zero_) return 0;
    // With no rule in force the score is 1, which also avoids dividing by zero.
    if (!(weight_ > 0)) return 1;
    // The cap matters because add_factor accepts values above 1.
    return std::min(1.0, std::exp(log_sum_ / weight_));
}

// ---- the sample grid --------------------------------------------------------

std::int64_t samples_along(double len) {
    // Also true for NaN, which then gives no samples.
    if (!(len > 0)) return 0;
    // Caps huge and infinite lengths before the cast, which would be undefined for values outside
    // the integer's range.
    if (len >= 2147483648.0) return std::int64_t(1) << 31;
    // Rounds half up: 2.5 gives 3 samples and 2.4 gives 2.
    return static_cast<std::int64_t>(std::floor(len + 0.5));
}

bool make_frame(const lumenfold::geometry::RotateRect2f &rect, Frame &frame, const char *what, const char *func) {
    const double w = rect.size.w, h = rect.size.h;
    const std::int64_t n = samples_along(w), m = samples_along(h);
    // Runs ahead of the finiteness test, so an infinite side reaches it as 2^31 samples.
    if (n >= 1 && m >= 1) detail::check_raster_size(n, m, what, func);
    if (!(std::isfinite(rect.center.x) && std::isfinite(rect.center.y) && std::isfinite(w) && std::isfinite(h) &&
          std::isfinite(rect.radian.radian)))
        return false;
    // Three samples are the least that give a column with a neighbour on both sides, which
    // find_edges needs.
    if (n < 3 || m < 1) return false;
    double c = 1, s = 0;
    raster::turn_of(rect.radian.radian, &c, &s);
    frame.cx = rect.center.x;
    frame.cy = rect.center.y;
    frame.ux = c;
    frame.uy = s;
    // The cross axis is the caliper's axis turned by a quarter, so the two stay perpendicular and
    // of unit length. apply_mask depends on that to invert the mapping.
    frame.vx = -s;
    frame.vy = c;
    frame.n = static_cast<int>(n);
    frame.m = static_cast<int>(m);
    // Centres the samples in unit cells: for w = 10 they run from -4.5 to 4.5.
    frame.s0 = -w / 2 + 0.5;
    frame.t0 = -h / 2 + 0.5;
    return true;
}

// Makes a grid whose sample (i, j) falls on pixel (i, j). With 5 columns, s0 = -2 and cx = 2, so
// sample 0 lies at x = 0.
Frame pixel_frame(int cols, int rows) {
    Frame f;
    f.n = cols;
    f.m = rows;
    f.ux = 1;
    f.uy = 0;
    f.vx = 0;
    f.vy = 1;
    f.s0 = -(cols - 1) / 2.0;
    f.t0 = -(rows - 1) / 2.0;
    f.cx = (cols - 1) / 2.0;
    f.cy = (rows - 1) / 2.0;
    return f;
}

bool image_ok(const Mat &image) {
    if (image.empty() || image.dims != 2 || image.channels() != 1) return false;
    const int d = image.depth();
    return d == ZN_8U || d == ZN_16U || d == ZN_32F;
}

// Compares the bounding box of the four corner samples with the image, so a rotated frame can pass
// although its samples all miss the image.
bool frame_meets(const Frame &f, const Mat &image) {
    double lo_x = HUGE_VAL, hi_x = -HUGE_VAL, lo_y = HUGE_VAL, hi_y = -HUGE_VAL;
    for (int k = 0; k < 4; ++k) {
        // The two low bits of k select the corner: bit 0 the end along the caliper, bit 1 the end
        // across it.
        const double s = f.s0 + ((k & 1) ? f.n - 1 : 0), t = f.t0 + ((k & 2) ? f.m - 1 : 0);
        const double x = f.x_at(s, t), y = f.y_at(s, t);
        lo_x = std::min(lo_x, x);
        hi_x = std::max(hi_x, x);
        lo_y = std::min(lo_y, y);
        hi_y = std::max(hi_y, y);
    }
    // Allows one pixel of margin on each side, as the last column is cols - 1.
    return hi_x >= -1 && lo_x <= image.cols && hi_y >= -1 && lo_y <= image.rows;
}

// ---- profile ----------------------------------------------------------------

void sample(const Mat &image, const Frame &f, Profile &p) {
    // Two rows of an affine map from sample (i, j) to image x and y; the third column is the
    // position of sample (0, 0).
    const double m[6] = {f.ux, f.vx, f.cx + f.s0 * f.ux + f.t0 * f.vx,
                         f.uy, f.vy, f.cy + f.s0 * f.uy + f.t0 * f.vy};
    detail::sample_patch(image, f.n, f.m, m, ZN_32F, p.patch);
}

void apply_mask(const lumenfold::geometry::MultiPolygon2f &mask, const Frame &f, Profile &p) {
    // Empty cells stand for no mask, and analyse branches on that. The call is therefore needed
    // without a mask too, when a profile is reused.
    p.masked.clear();
    if (mask.empty()) return;
    // The region in grid coordinates: sample (i, j) lies at (i, j).
    auto to_grid = [&f](const lumenfold::geometry::Ring2f &ring) {
        raster::RealRing out;
        out.reserve(ring.size());
        for (const auto &q : ring) {
            const double dx = q.x - f.cx, dy = q.y - f.cy;
            // Inverts the map used by sample. Projecting on the two unit axes is enough because
            // they are perpendicular.
            out.push_back({dx * f.ux + dy * f.uy - f.s0, dx * f.vx + dy * f.vy - f.t0});
        }
        return out;
    };
    raster::Area area;
    for (const auto &poly : mask) {
        raster::RealPolygon rp;
        rp.outer = to_grid(poly.outer);
        for (const auto &hole : poly.inners) rp.holes.push_back(to_grid(hole));
        area.real_polygons.push_back(std::move(rp));
    }
    // 0 keeps a sample and 1 cuts it out of the column means.
    p.masked.assign(static_cast<size_t>(f.n) * f.m, 0);
    unsigned char *cells = p.masked.data();
    const int n = f.n;
    raster::row_spans(area, f.n, f.m, [cells, n](int y, int x0, int x1) {
        std::fill(cells + static_cast<size_t>(y) * n + x0, cells + static_cast<size_t>(y) * n + x1, 1);
    });
}

// half must be 1 to 64, as half_size_ok ensures; it is used as an index without a check. The
// reference stays valid because the table is static and filled once.
const std::vector<double> &derivative_taps(int half) {
    static std::vector<double> table[65];
    static std::once_flag once;
    std::call_once(once, [] {
        const std::vector<double> diff = filter::derivative_kernel(1, 1);  // -1 0 1
        for (int h = 1; h <= 64; ++h) {
            const std::vector<double> g = filter::gaussian_weights(2 * h + 1, h / 2.0);
            // D_i = sum_j g_j (P_{i+j+1} - P_{i+j-1}) = sum_k P_{i+k} d_k,
            // k = -(h + 1) ... h + 1.
            std::vector<double> d(static_cast<size_t>(2 * h + 3), 0.0);
            for (int j = 0; j < 2 * h + 1; ++j)
                for (int t = 0; t < 3; ++t) d[static_cast<size_t>(j + t)] += g[static_cast<size_t>(j)] * diff[t];
            double ahead = 0;
            // Index h + 1 is the centre tap, so this sums the taps ahead of it.
            for (int k = h + 2; k < 2 * h + 3; ++k) ahead += d[static_cast<size_t>(k)];
            // After this scaling the forward taps add up to 1, so a sharp step of 40 grey levels
            // gives a derivative of 40 at its peak, and thresholds can be read as grey
            // differences.
            for (double &v : d) v /= ahead;
            table[h] = std::move(d);
        }
    });
    return table[half];
}

// Turns the patch into column means and their derivative. sample and apply_mask must have run for
// the same frame, since the mask cells are indexed by the patch's size.
bool analyse(Profile &p, int half) {
    const int n = p.patch.cols, m = p.patch.rows;
    p.half = half;
    std::vector<float> acc(static_cast<size_t>(n), 0.0f);
    // Without a mask every column averages all m rows; with one, the counts grow below as samples
    // are kept.
    p.count.assign(static_cast<size_t>(n), p.masked.empty() ? m : 0);
    float *a = acc.data();
    for (int j = 0; j < m; ++j) {
        const float *row = reinterpret_cast<const float *>(p.patch.ptr(j));
        if (p.masked.empty()) {
            for (int i = 0; i < n; ++i) a[i] += row[i];
            continue;
        }
        const unsigned char *cut = &p.masked[static_cast<size_t>(j) * n];
        for (int i = 0; i < n; ++i) {
            if (cut[i]) continue;
            a[i] += row[i];
            ++p.count[static_cast<size_t>(i)];
        }
    }
    p.proj.assign(static_cast<size_t>(n), 0.0f);
    int first = -1;
    for (int i = 0; i < n; ++i) {
        const int c = p.count[static_cast<size_t>(i)];
        if (c > 0) {
            p.proj[static_cast<size_t>(i)] = a[i] / static_cast<float>(c);
            if (first < 0) first = i;
        }
    }
    // Every sample is masked. The derivative is not computed in that case, so the caller must
    // stop.
    if (first < 0) return false;
    // Empty columns take the nearest column's mean (the earlier one on a tie).
    for (int i = 0; i < n; ++i) {
        // Filled columns keep a count of 0, so they never serve as a source for another column.
        if (p.count[static_cast<size_t>(i)] > 0) continue;
        int l = i - 1, r = i + 1;
        while (l >= 0 && p.count[static_cast<size_t>(l)] == 0) --l;
        while (r < n && p.count[static_cast<size_t>(r)] == 0) ++r;
        // At least one side has a source because first was found. With means at columns 2 and 6
        // only, column 4 takes column 2 on the tie and column 5 takes column 6.
        const int pick = l < 0 ? r : r >= n ? l : (i - l <= r - i ? l : r);
        p.proj[static_cast<size_t>(i)] = p.proj[static_cast<size_t>(pick)];
    }
    const std::vector<double> &d = derivative_taps(half);
    const int reach = half + 1;
    p.deriv.assign(static_cast<size_t>(n), 0.0);
    p.peakable.assign(static_cast<size_t>(n), 0);
    p.max_abs = 0;
    const float *proj = p.proj.data();
    for (int i = 0; i < n; ++i) {
        double v = 0;
        if (i >= reach && i + reach < n) {
            for (int k = -reach; k <= reach; ++k) v += d[static_cast<size_t>(k + reach)] * proj[i + k];
        } else {
            // Near the ends the index is clamped, which repeats the outermost column and avoids a
            // false step at the border.
            for (int k = -reach; k <= reach; ++k)
                v += d[static_cast<size_t>(k + reach)] * proj[std::min(std::max(i + k, 0), n - 1)];
        }
        p.deriv[static_cast<size_t>(i)] = v;
        // Columns filled from a neighbour hold a derivative but cannot become edges, nor raise the
        // maximum that sensitivity is measured against.
        if (p.count[static_cast<size_t>(i)] > 0) {
            p.peakable[static_cast<size_t>(i)] = 1;
            p.max_abs = std::max(p.max_abs, std::fabs(v));
        }
    }
    return true;
}

// ---- edges ------------------------------------------------------------------

std::vector<Edge> find_edges(const Profile &p, double threshold) {
    std::vector<Edge> out;
    const int n = static_cast<int>(p.deriv.size());
    const double *D = p.deriv.data();
    // The two end columns are left out because each test reads both neighbours.
    for (int i = 1; i + 1 < n; ++i) {
        if (!p.peakable[static_cast<size_t>(i)]) continue;
        const double b = D[i];
        int sign = 0;
        // Equality is allowed on the left only, so two equal neighbouring peaks give one edge, at
        // the later column.
        if (b > 0 && b >= D[i - 1] && b > D[i + 1]) sign = 1;
        if (b < 0 && b <= D[i - 1] && b < D[i + 1]) sign = -1;
        if (!sign || !(std::fabs(b) >= threshold)) continue;
        // Multiplying by the sign turns a falling edge into a peak, so one formula serves both
        // polarities and the contrast comes out positive.
        const double l = sign * D[i - 1], c = sign * b, r = sign * D[i + 1];
        const double den = l - 2 * c + r;
        // The vertex of the parabola through three points: 6, 10 and 8 give (6 - 8) / (2 * -6),
        // about 0.17 columns to the right. A sharp step peaks equally at two columns and lands
        // halfway between them.
        double delta = den < 0 ? (l - r) / (2 * den) : 0.0;
        delta = std::min(0.5, std::max(-0.5, delta));
        Edge e;
        e.peak = i;
        e.pos = i + delta;
        e.contrast = c;
        // A contrast of 30 against a maximum of 60 gives 50. The maximum can come from an end
        // column, so even the strongest edge may stay below 100.
        e.sensitivity = p.max_abs > 0 ? std::min(100.0, 100.0 * c / p.max_abs) : 0.0;
        e.polarity = sign > 0 ? EdgePolarityType::kDarkToLight : EdgePolarityType::kLightToDark;
        e.score = 0;
        out.push_back(e);
    }
    return out;
}

// Catches values cast from integers outside the enumeration.
bool polarity_known(EdgePolarityType p) {
    return p == EdgePolarityType::kDarkToLight || p == EdgePolarityType::kLightToDark ||
           p == EdgePolarityType::kBoth;
}

bool polarity_matches(EdgePolarityType want, EdgePolarityType got) {
    return want == EdgePolarityType::kBoth || want == got;
}

// Reads the grey level half + 1 columns away on either side of the peak. For half 4 and a dark to
// light edge at 20, light comes from column 25 and dark from 15; near the ends the index is
// clamped.
void sides(const Profile &p, const Edge &e, double &light, double &dark) {
    const int n = static_cast<int>(p.proj.size());
    const int sgn = e.polarity == EdgePolarityType::kDarkToLight ? 1 : -1;
    const int k = p.half + 1;
    light = p.proj[static_cast<size_t>(std::min(std::max(e.peak + sgn * k, 0), n - 1))];
    dark = p.proj[static_cast<size_t>(std::min(std::max(e.peak - sgn * k, 0), n - 1))];
}

// Returns the direction from dark to light in the image, in radians.
double gradient_angle(const Profile &p, const Frame &f, const Edge &e) {
    const int n = p.patch.cols, m = p.patch.rows;
    // The band of the edge: the columns the derivative's taps reach about it.
    // Summed over the whole band, the derivatives across the rows add up to
    // the step the edge's slant makes from the first row to the last, so the
    // angle keeps no bias of the sampling.
    const int c = std::min(std::max(static_cast<int>(std::floor(e.pos + 0.5)), 0), n - 1);
    const int lo = std::max(c - p.half - 1, 0), hi = std::min(c + p.half + 1, n - 1);
    auto at = [&p](int j, int i) { return static_cast<double>(reinterpret_cast<const float *>(p.patch.ptr(j))[i]); };
    double gs = 0, gt = 0;
    if (p.masked.empty()) {
        // Without a mask the sums close: over all rows, the vertical [1 2 1]
        // of a column adds up to 4 times its sum, and the vertical difference
        // to 2 (last row - first row).
        auto sum = [&p](int i) { return static_cast<double>(p.proj[static_cast<size_t>(i)]) * p.count[static_cast<size_t>(i)]; };
        auto rise = [&](int i) { return 2 * (at(m - 1, i) - at(0, i)); };
        for (int i = lo; i <= hi; ++i) {
            const int il = std::max(i - 1, 0), ir = std::min(i + 1, n - 1);
            gs += 4 * (sum(ir) - sum(il));
            gt += rise(il) + 2 * rise(i) + rise(ir);
        }
    } else {
        for (int j = 0; j < m; ++j) {
            const int ju = std::max(j - 1, 0), jd = std::min(j + 1, m - 1);
            for (int i = lo; i <= hi; ++i) {
                // Only the centre sample is tested, so a kept sample next to the mask still reads
                // its masked neighbours.
                if (p.masked[static_cast<size_t>(j) * n + i]) continue;
                const int il = std::max(i - 1, 0), ir = std::min(i + 1, n - 1);
                gs += (at(ju, ir) - at(ju, il)) + 2 * (at(j, ir) - at(j, il)) + (at(jd, ir) - at(jd, il));
                gt += (at(jd, il) - at(ju, il)) + 2 * (at(jd, i) - at(ju, i)) + (at(jd, ir) - at(ju, ir));
            }
        }
    }
    // With no gradient at all, atan2 would give the same angle for both polarities, so the
    // direction falls back to the caliper's axis, signed by polarity.
    if (gs == 0 && gt == 0) gs = e.polarity == EdgePolarityType::kDarkToLight ? 1 : -1;
    // Turns the gradient from the grid's axes to the image's.
    const double gx = gs * f.ux + gt * f.vx, gy = gs * f.uy + gt * f.vy;
    const double a = std::atan2(gy, gx);
    // atan2 can return minus pi for a negative zero; folding it to pi gives that direction a
    // single value.
    return a <= -M_PI ? M_PI : a;
}

// ---- the single-edge rule -----------------------------------------------------

SingleSettings::SingleSettings() {
    // Only the contrast ramp starts enabled, so by default the score is contrast over 255 levels.
    // The final true marks limits in grey levels, which in() scales to the depth.
    ramps[kScoreContrast] = Ramp{0, 0, 255, 1, 1, true, true};
    ramps[kScoreCenterDistance] = Ramp{0, 1, 100, 0, 1, false};
    ramps[kScoreCenterOffset] = Ramp{-100, 0, 100, 1, 1, false};
    ramps[kScorePolarity] = Ramp{-1, 0, 1, 1, 1, false};
    ramps[kScoreLightPolarity] = Ramp{0, 0, 255, 1, 1, false, true};
    ramps[kScoreDarkPolarity] = Ramp{0, 1, 255, 0, 1, false, true};
}

std::vector<Edge> single_edges(const Profile &p, const Frame &f, const SingleSettings &s, const DepthUnits &units) {
    Ramp r[kSingleScoreCount];
    // Converted once, before the loop, as the depth is the same for every edge.
    for (int k = 0; k < kSingleScoreCount; ++k) r[k] = s.ramps[k].in(units);
    std::vector<Edge> keep;
    for (Edge e : find_edges(p, s.contrast.in(units))) {
        if (!polarity_matches(s.polarity, e.polarity) || !(e.sensitivity >= s.sensitivity)) continue;
        const double offset = f.offset(e.pos);
        double light = 0, dark = 0;
        sides(p, e, light, dark);
        Score score;
        score.add(r[kScoreContrast], e.contrast);
        score.add(r[kScoreCenterDistance], std::fabs(offset));
        // Unlike the distance above, the offset keeps its sign. At -25 the default ramps give 0.75
        // for distance and 0.375 for offset.
        score.add(r[kScoreCenterOffset], offset);
        // With the default limits of -1 and 1, light to dark maps to 0 and so zeroes the whole
        // score once this ramp is enabled.
        score.add(r[kScorePolarity], e.polarity == EdgePolarityType::kDarkToLight ? 1.0 : -1.0);
        score.add(r[kScoreLightPolarity], light);
        score.add(r[kScoreDarkPolarity], dark);
        e.score = score.value();
        keep.push_back(e);
    }
    // find_edges returns edges by rising position, so any other order value needs no work. The
    // stable sort keeps that position order among full ties.
    if (s.order == EdgeOrderType::kBestScore)
        std::stable_sort(keep.begin(), keep.end(),
                         [](const Edge &a, const Edge &b) { return ranks_before(a.score, a.contrast, b.score, b.contrast); });
    else if (s.order == EdgeOrderType::kLastEdge)
        std::reverse(keep.begin(), keep.end());
    // Cutting after the ordering makes the limit drop the edges that come last in the chosen
    // order.
    if (keep.size() > static_cast<size_t>(s.max_num)) keep.resize(static_cast<size_t>(s.max_num));
    return keep;
}

void profile_images(const Profile &p, Mat &project, Mat &contrast) {
    const int n = static_cast<int>(p.proj.size());
    Mat pr(1, n, ZN_32F), co(1, n, ZN_32F);
    float *a = reinterpret_cast<float *>(pr.ptr(0));
    float *b = reinterpret_cast<float *>(co.ptr(0));
    for (int i = 0; i < n; ++i) {
        a[i] = p.proj[static_cast<size_t>(i)];
        // Narrowed to float for the image only; the edges are found on the double values.
        b[i] = static_cast<float>(p.deriv[static_cast<size_t>(i)]);
    }
    project = pr;
    contrast = co;
}

// The upper limit matches the last entry of the table in derivative_taps.
bool half_size_ok(int half) { return half >= 1 && half <= 64; }

bool threshold_ok(double value) { return std::isfinite(value) && value >= 0; }

}  // namespace caliper
}  // namespace zenv
