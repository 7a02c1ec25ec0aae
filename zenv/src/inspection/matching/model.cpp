// TemplateMatchModel: settings, training and the trained data's getters.

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <limits>

#include "core/mat/dest.h"
#include "imgproc/sampling/sampling.h"
#include "inspection/matching/edges.h"
#include "inspection/matching/model_data.h"
#include "inspection/matching/pyramid.h"
#include "zenv/core/base_defs.h"
#include "zenv/imgproc/defs.h"
#include "zenv/inspection/template_match.h"

namespace zenv {
namespace matching {
namespace {

// Turns a training image and a region of it into the edge features a template search can use, and
// holds the settings that steer this. A train call checks its input, cuts the region out as an
// upright patch with a care mask, builds a pyramid, extracts edge chains per level, picks the
// coarse and fine levels and thins the chains to features. The outcome replaces the stored model
// only when the whole run succeeds. Settings and trained data sit in one ModelData behind one
// mutex, which setters, getters and training take in turn. Values that training chose
// automatically are written back, so getters report what was really used.
constexpr int kMaxLevel = 6;
constexpr double kPi = 3.14159265358979323846;

// Shared by all models of the process, hence atomic: each model trains under its own lock, and two
// may train at once.
std::atomic<int> g_train_count{0};

// Accepts a two-dimensional image of one channel in the listed depths. The other depths are
// refused here, before the pixels are sampled or converted.
bool image_ok(const Mat& image) {
    if (image.empty() || image.dims != 2 || image.channels() != 1) return false;
    const int d = image.depth();
    return d == ZN_8U || d == ZN_16U || d == ZN_16S || d == ZN_32F || d == ZN_64F;
}

// Equal size matters because mask and image are later indexed with the same coordinates.
bool mask_ok(const Mat& mask, const Mat& image) {
    return mask.dims == 2 && mask.type() == ZN_8UC1 && mask.rows == image.rows && mask.cols == image.cols;
}

// The region to train on, as a model image (32F), its care mask (8U, 255
// where features may lie) and the map from the model image to the training
// image.
struct Region {
    // Gradients and the pyramid are computed from this float copy.
    Mat patch;       // 32F
    // Kept apart from the float patch so that the stored model image has the type of the caller's
    // image.
    Mat patch_orig;  // the image's depth
    Mat care;
    // Row-major 2x3: x = m[0] u + m[1] v + m[2], y = m[3] u + m[4] v + m[5].
    double to_image[6];  // patch (u, v) -> image
};

// Cuts the bounding box of the nonzero mask pixels out of the image without resampling. The mask's
// own shape survives in the care mask, so box corners outside it give 0. Returns false for a mask
// without any set pixel. The caller has already checked that both masks fit the image.
bool region_from_mask(const Mat& image, const Mat& dont_care, const Mat& mask, Region* r) {
    int x0 = mask.cols, y0 = mask.rows, x1 = -1, y1 = -1;
    for (int y = 0; y < mask.rows; ++y) {
        const uchar* m = mask.ptr(y);
        for (int x = 0; x < mask.cols; ++x)
            if (m[x]) {
                x0 = std::min(x0, x), x1 = std::max(x1, x);
                y0 = std::min(y0, y), y1 = std::max(y1, y);
            }
    }
    // x1 still holds its start value -1 only if no mask pixel was set.
    if (x1 < 0) return false;
    const Rect box(x0, y0, x1 - x0 + 1, y1 - y0 + 1);
    // The clone detaches the patch from the caller's pixels, since the box is a view of them.
    r->patch_orig = image(box).clone();
    r->patch_orig.convert_to(r->patch, ZN_32F);
    r->care.create(box.height, box.width, ZN_8UC1);
    for (int y = 0; y < box.height; ++y) {
        const uchar* m = mask.ptr(y0 + y) + x0;
        const uchar* d = dont_care.empty() ? nullptr : dont_care.ptr(y0 + y) + x0;
        uchar* c = r->care.ptr(y);
        // A pixel counts when the mask selects it and no don't-care mask excludes it; a nonzero
        // don't-care value excludes.
        for (int x = 0; x < box.width; ++x) c[x] = (m[x] && !(d && d[x])) ? 255 : 0;
    }
    // A pure shift: patch (0, 0) is image (x0, y0), so with a box starting at (30, 12) patch (5,
    // 2) is image (35, 14).
    const double m[6] = {1, 0, static_cast<double>(x0), 0, 1, static_cast<double>(y0)};
    std::copy(m, m + 6, r->to_image);
    return true;
}

// Resamples a rotated rectangle into an upright patch of whole pixels. Parts of the rectangle may
// lie outside the image; they stay in the patch but are cleared in the care mask. Returns false
// for non-finite values or a side that rounds to 0.
bool region_from_rect(const Mat& image, const Mat& dont_care, const lumenfold::geometry::RotateRect2f& rect,
                      Region* r) {
    const double w = rect.size.w, h = rect.size.h, cx = rect.center.x, cy = rect.center.y;
    const double a = rect.radian.radian;
    if (!std::isfinite(w) || !std::isfinite(h) || !std::isfinite(cx) || !std::isfinite(cy) || !std::isfinite(a))
        return false;
    // The patch needs whole pixels: a width of 99.6 gives 100 columns, while 0.4 gives 0 and is
    // refused.
    const double W = std::round(w), H = std::round(h);
    if (W < 1 || H < 1) return false;
    // The size check takes 64-bit values and has to come before the narrowing to int below.
    detail::check_raster_size(static_cast<std::int64_t>(W), static_cast<std::int64_t>(H), "the training rectangle",
                              "zenv::TemplateMatchModel::train");
    const int iw = static_cast<int>(W), ih = static_cast<int>(H);
    const double c = std::cos(a), s = std::sin(a);
    // The patch centre lies between the outer pixel centres, so 5 columns have theirs at 2, not
    // 2.5.
    const double hx = (iw - 1) / 2.0, hy = (ih - 1) / 2.0;
    // Rotation by the angle about the patch centre, which lands on the rectangle's centre. With
    // angle 0, 5 columns and cx = 10, the shift is 10 - 2 = 8, so u = 0..4 maps to x = 8..12.
    const double m[6] = {c, -s, cx - c * hx + s * hy, s, c, cy - s * hx - c * hy};
    std::copy(m, m + 6, r->to_image);
    // Samples beyond the image repeat its border pixels; the loop below marks them 0 in the care
    // mask so that this padding is not taken for image content.
    detail::sample_affine(image, r->patch_orig, iw, ih, m, kInterLinear, kBorderReplicate, Scalar());
    r->patch_orig.convert_to(r->patch, ZN_32F);
    r->care.create(ih, iw, ZN_8UC1);
    for (int v = 0; v < ih; ++v) {
        uchar* cr = r->care.ptr(v);
        for (int u = 0; u < iw; ++u) {
            const double x = m[0] * u + m[1] * v + m[2], y = m[3] * u + m[4] * v + m[5];
            // Pixel centres have whole coordinates, so the image area reaches half a pixel past
            // the outer centres on each side.
            bool inside = x >= -0.5 && y >= -0.5 && x <= image.cols - 0.5 && y <= image.rows - 0.5;
            if (inside && !dont_care.empty()) {
                // The clamp is needed at the rim: x = -0.5 passes the test above but rounds to -1,
                // and x = cols - 0.5 rounds to cols.
                const int ix = std::min(std::max(static_cast<int>(std::lround(x)), 0), image.cols - 1);
                const int iy = std::min(std::max(static_cast<int>(std::lround(y)), 0), image.rows - 1);
                inside = dont_care.ptr(iy)[ix] == 0;
            }
            cr[u] = inside ? 255 : 0;
        }
    }
    return true;
}

// Inverts the 2x2 part and then sends the shift through it with the sign turned. The determinant
// must not be 0; the region maps are shifts or rotations, whose determinant is 1.
void invert_affine(const double m[6], double inv[6]) {
    const double det = m[0] * m[4] - m[1] * m[3];
    inv[0] = m[4] / det, inv[1] = -m[1] / det, inv[3] = -m[3] / det, inv[4] = m[0] / det;
    inv[2] = -(inv[0] * m[2] + inv[1] * m[5]);
    inv[5] = -(inv[3] * m[2] + inv[4] * m[5]);
}

// The care mask one level down: a pixel cares when its four parents do.
Mat reduce_care(const Mat& care, int w, int h) {
    // Reads rows and columns up to 2h - 1 and 2w - 1, so w and h may be at most half the size of
    // the care mask. Demanding all four parents shrinks the cared area at each level, which keeps
    // excluded pixels from leaking into coarser ones.
    Mat out(h, w, ZN_8UC1);
    for (int y = 0; y < h; ++y) {
        const uchar* a = care.ptr(2 * y);
        const uchar* b = care.ptr(2 * y + 1);
        uchar* o = out.ptr(y);
        for (int x = 0; x < w; ++x) o[x] = (a[2 * x] && a[2 * x + 1] && b[2 * x] && b[2 * x + 1]) ? 255 : 0;
    }
    return out;
}

// Partial sorting is enough to find the middle value. For an even count it takes the upper of the
// two middle ones: with 4 values, index 2. An empty care area gives 0.
double median_magnitude(const Mat& mag, const Mat& care) {
    std::vector<float> v;
    for (int y = 0; y < mag.rows; ++y) {
        const float* m = row<float>(mag, y);
        const uchar* c = care.ptr(y);
        for (int x = 0; x < mag.cols; ++x)
            if (c[x]) v.push_back(m[x]);
    }
    if (v.empty()) return 0;
    std::nth_element(v.begin(), v.begin() + v.size() / 2, v.end());
    return v[v.size() / 2];
}

// Degrees in [0, 360).
double degrees(double rad) {
    double d = rad * 180.0 / kPi;
    d = std::fmod(d, 360.0);
    if (d < 0) d += 360.0;
    // A tiny negative angle plus 360 can round to exactly 360.0, which must become 0 to keep the
    // range half open.
    if (d >= 360.0) d -= 360.0;
    return d;
}

// Trains `out` from the region; false (nothing stored) when the region holds
// too few edges.
bool train_model(const Mat& image, const Region& region, double ox, double oy, TrainSettings& settings,
                 TrainedModel& out) {
    // The origin arrives in image coordinates but features are measured in the patch, so it is
    // carried over by the inverse map. It may lie outside the patch.
    double to_patch[6];
    invert_affine(region.to_image, to_patch);
    const double pox = to_patch[0] * ox + to_patch[1] * oy + to_patch[2];
    const double poy = to_patch[3] * ox + to_patch[4] * oy + to_patch[5];
    // For the level count below, a shorter side of 100 gives 50, 25, 12 and then 6, so the loop
    // stops at 4 levels, 0 to 3. The limit kMaxLevel allows at most levels 0 to 6.
    const int pw = region.patch.cols, ph = region.patch.rows;
    // Levels that keep the model at least 8 pixels wide and high.
    int levels = 1;
    while (levels <= kMaxLevel && (std::min(pw, ph) >> levels) >= 8) ++levels;
    std::vector<Mat> pyr = build_pyramid(region.patch, levels);
    // The pyramid's own length is binding from here on, since the care masks and gradients are
    // built to match it level by level.
    levels = static_cast<int>(pyr.size());
    std::vector<Mat> cares{region.care};
    // Each mask is reduced from the one before it and takes the size of the pyramid image at its
    // level, so both can share coordinates.
    for (int k = 1; k < levels; ++k) cares.push_back(reduce_care(cares.back(), pyr[k].cols, pyr[k].rows));

    std::vector<Gradients> grads;
    for (const Mat& p : pyr) grads.push_back(gradients(p));
    int noise = settings.noise_thre;
    if (settings.auto_noise) {
        const double med = median_magnitude(grads[0].mag, cares[0]);
        // Four times the median gradient at level 0, held to 4..128. A median of 2.6 gives 10.4
        // and so 10; a flat region with median 0 gives 4.
        noise = static_cast<int>(std::min(128.0, std::max(4.0, std::round(4.0 * med))));
    }
    // The automatic total follows the noise threshold: noise 10 asks for a chain total of 160.
    const double total_thre =
        settings.auto_total ? 16.0 * noise : static_cast<double>(settings.total_grad_mag_thre);

    // Chains of every level, weak ones dropped (totals in level-0 units).
    std::vector<std::vector<Chain>> level_chains(static_cast<size_t>(levels));
    for (int k = 0; k < levels; ++k) {
        std::vector<Chain> chains = edge_chains(grads[static_cast<size_t>(k)], cares[static_cast<size_t>(k)], noise,
                                                2.0 * noise);
        // The strongest chain of this level must be known before any is dropped, as the relative
        // threshold refers to it. Each level has its own strongest chain.
        double strongest = 0;
        for (const Chain& c : chains) strongest = std::max(strongest, c.total * (1 << k));
        for (Chain& c : chains) {
            // An edge covers about half as many pixels with each level up, so its sum is scaled by
            // 2^k to be held against the same threshold: 300 at level 2 counts as 1200.
            const double total = c.total * (1 << k);
            // A chain has to pass the absolute and the relative threshold, and have at least 3
            // points.
            if (c.pts.size() < 3 || total < total_thre || total < settings.total_grad_mag_relative_thre * strongest)
                continue;
            level_chains[static_cast<size_t>(k)].push_back(std::move(c));
        }
    }
    auto count_points = [&](int k) {
        size_t n = 0;
        for (const Chain& c : level_chains[static_cast<size_t>(k)]) n += c.pts.size();
        return n;
    };
    // The coarse level: the given granularity, or the deepest level keeping
    // the model 16 pixels wide and 16 edge points.
    int coarse;
    if (settings.auto_granularity) {
        coarse = 0;
        // Searches from the deepest level down and falls back to level 0. With a shorter side of
        // 100 and 4 levels, level 3 is only 12 pixels wide and fails, while level 2 has 25 and is
        // taken if it holds 16 points.
        for (int k = levels - 1; k > 0; --k)
            if ((std::min(pw, ph) >> k) >= 16 && count_points(k) >= 16) {
                coarse = k;
                break;
            }
    } else {
        // A granularity that is no power of two goes to the nearest level on the log scale: 3 has
        // log2 of 1.58 and gives level 2. A level the pyramid lacks is cut to its last one.
        coarse = std::min(levels - 1, static_cast<int>(std::lround(std::log2(settings.granularity))));
    }
    // The fine level never lies above the coarse one; the stream reader insists on the same order.
    const int fine = std::min(coarse, static_cast<int>(std::lround(std::log2(settings.granularity_fine))));
    // Nothing has been written to the output or the settings yet, so this failure leaves both as
    // they were. Kept chains have 3 points or more, so it means that a level kept none.
    if (count_points(coarse) < 3 || count_points(fine) < 3) return false;

    TrainedModel m;
    m.coarse_level = coarse;
    m.fine_level = fine;
    // Model frame: patch coordinates less the origin, turned into the image
    // by the patch's map.
    const double* t = region.to_image;
    // The shift is the origin itself: model coordinates are patch coordinates less the patch
    // origin, so model (0, 0) must land on (ox, oy).
    const double frame[6] = {t[0], t[1], ox, t[3], t[4], oy};
    std::copy(frame, frame + 6, m.frame);
    // The outer pixel edges, not centres: 5 columns with the origin at 2 span -2.5 to 2.5.
    m.rect[0] = -0.5 - pox, m.rect[1] = -0.5 - poy, m.rect[2] = pw - 0.5 - pox, m.rect[3] = ph - 0.5 - poy;
    const double corner_x = t[0] * -0.5 + t[1] * -0.5 + t[2], corner_y = t[3] * -0.5 + t[4] * -0.5 + t[5];
    // Unit (0, 0) goes to the patch's outer corner at (-0.5, -0.5), and (1, 1) to the opposite
    // corner, one full width and height further along the patch axes.
    const double unit[6] = {t[0] * pw, t[1] * ph, corner_x, t[3] * pw, t[4] * ph, corner_y};
    std::copy(unit, unit + 6, m.unit_sq);
    // Rotation of the patch's axes (the frame's angle): directions in the
    // model frame are those of the patch.
    auto feature = [&](const ChainPoint& p, int k) {
        PointFeat f;
        // Positions go to level-0 pixels first, so features of different levels share one
        // coordinate system.
        f.pt.x = static_cast<float>(level_to_base(p.sx, k) - pox);
        f.pt.y = static_cast<float>(level_to_base(p.sy, k) - poy);
        f.angle = degrees(p.angle);
        f.magnitude = p.mag;
        f.weight = 1.0;
        f.score = 1.0;
        f.is_mod_180 = false;
        // Side of a level-k pixel in level-0 pixels, 4 at level 2.
        f.size.width = f.size.height = static_cast<double>(1 << k);
        f.pyr_level = k;
        return f;
    };
    double coarse_ratio = settings.downsample_ratio;
    for (int k = 0; k < levels; ++k) {
        PointFeatArraySet set;
        const size_t n = count_points(k);
        double ratio = settings.downsample_ratio;
        // Aims at about 256 features on the coarse level and 1024 on the others. With 1000 points
        // the coarse ratio is 3.9, while on another level it stays at 1. The lower bound of 1
        // keeps a point from being taken twice.
        if (settings.auto_downsample) ratio = std::max(1.0, static_cast<double>(n) / (k == coarse ? 256.0 : 1024.0));
        if (k == coarse) coarse_ratio = ratio;
        for (const Chain& c : level_chains[static_cast<size_t>(k)]) {
            std::vector<PointFeat> feats;
            // The fractional position is cut to an index, so a ratio of 3.9 picks points 0, 3, 7
            // and 11. It restarts in each chain, so every chain gives at least its first point and
            // the total may exceed the aim.
            for (double i = 0; i < static_cast<double>(c.pts.size()); i += ratio)
                feats.push_back(feature(c.pts[static_cast<size_t>(i)], k));
            if (feats.empty()) continue;
            set.point_features.push_back(std::move(feats));
            PointFeatArraySet::ChainInfo info;
            info.flags = static_cast<unsigned char>((c.closed ? PointFeatArraySet::ChainInfo::kClosed : 0) |
                                                    (c.on_border ? PointFeatArraySet::ChainInfo::kOnBorder : 0));
            // One record is pushed per chain, in step with the chain list, so equal indices belong
            // together.
            set.chains_info.push_back(info);
        }
        m.levels.push_back(std::move(set));
    }
    // Edge points keep all points of the level-0 chains, without the thinning applied to the
    // levels.
    for (const Chain& c : level_chains[0]) {
        std::vector<PointFeat> feats;
        for (const ChainPoint& p : c.pts) feats.push_back(feature(p, 0));
        m.edge_points.point_features.push_back(std::move(feats));
        PointFeatArraySet::ChainInfo info;
        info.flags = static_cast<unsigned char>((c.closed ? PointFeatArraySet::ChainInfo::kClosed : 0) |
                                                (c.on_border ? PointFeatArraySet::ChainInfo::kOnBorder : 0));
        m.edge_points.chains_info.push_back(info);
    }

    // Images kept: the source, the model image, its care mask and the model
    // image with its fine features marked.
    m.src = image.clone();
    m.model = region.patch_orig.clone();
    m.mask = region.care.clone();
    region.patch.convert_to(m.result, ZN_8U);
    for (const std::vector<PointFeat>& chain : m.levels[static_cast<size_t>(fine)].point_features)
        for (const PointFeat& f : chain) {
            // Adding the patch origin undoes the shift in feature(). Rounding can step past the
            // last row or column, hence the bounds test below.
            const int u = static_cast<int>(std::lround(f.pt.x + pox)), v = static_cast<int>(std::lround(f.pt.y + poy));
            if (u >= 0 && v >= 0 && u < pw && v < ph) m.result.ptr(v)[u] = 255;
        }
    m.origin_x = static_cast<float>(ox);
    m.origin_y = static_cast<float>(oy);
    // Counting before the increment is used makes the first ID 1, leaving 0 for an untrained
    // model. A model that fails the later bounds check still uses up a number.
    m.info_id = ++g_train_count;
    size_t nc = 0, nf = 0, ne = 0;
    for (const auto& chain : m.edge_points.point_features) ne += chain.size();
    for (const auto& chain : m.levels[static_cast<size_t>(coarse)].point_features) nc += chain.size();
    for (const auto& chain : m.levels[static_cast<size_t>(fine)].point_features) nf += chain.size();
    char text[256];
    std::snprintf(text, sizeof text,
                  "model %dx%d, %d levels; coarse level %d: %zu features; fine level %d: %zu features; "
                  "%zu edge points; noise threshold %d",
                  pw, ph, levels, coarse, nc, fine, nf, ne, noise);
    m.info = text;
    // The values the automatic choices made become the settings.
    if (settings.auto_granularity) settings.granularity = static_cast<double>(1 << coarse);
    // The automatic flags stay on, so the next training chooses afresh instead of reusing these
    // values. The ratio reported is that of the coarse level.
    if (settings.auto_downsample) settings.downsample_ratio = coarse_ratio;
    if (settings.auto_noise) settings.noise_thre = noise;
    if (settings.auto_total) settings.total_grad_mag_thre = static_cast<std::int64_t>(total_thre);
    // Last step, so that the output is written only by a run that reached its end.
    out = std::move(m);
    return true;
}

bool coordinate_ok(double v) { return std::fabs(v) <= kMaxModelCoordinate; }  // (NaN fails)

// NaN fails the first comparison and infinity the second.
bool amount_ok(double v) { return v >= 0 && v <= std::numeric_limits<double>::max(); }

// Checks every feature of a set; the level must be one the model has, as it may serve as an index.
bool features_ok(const PointFeatArraySet& s, int levels) {
    for (const std::vector<PointFeat>& chain : s.point_features)
        for (const PointFeat& p : chain)
            if (!coordinate_ok(p.pt.x) || !coordinate_ok(p.pt.y) || !std::isfinite(p.angle) ||
                !amount_ok(p.magnitude) || !amount_ok(p.weight) || !amount_ok(p.score) ||
                !amount_ok(p.size.width) || !amount_ok(p.size.height) || p.pyr_level < 0 || p.pyr_level >= levels)
                return false;
    return true;
}

// Common path of the four train overloads. Exactly one of mask and rect is given; rect is read
// whenever mask is null. A false return keeps the earlier model and settings.
bool train_region(ModelData& d, const Mat& image, const Mat& dont_care, const Mat* mask,
                  const lumenfold::geometry::RotateRect2f* rect, double ox, double oy) {
    if (!image_ok(image) || !std::isfinite(ox) || !std::isfinite(oy)) return false;
    if (!dont_care.empty() && !mask_ok(dont_care, image)) return false;
    if (mask && !mask_ok(*mask, image)) return false;
    Region region;
    if (mask ? !region_from_mask(image, dont_care, *mask, &region) : !region_from_rect(image, dont_care, *rect, &region))
        return false;
    // The region is cut before locking, as it needs no model data. The lock is then held through
    // the whole training, so setters and getters of this model wait until it ends.
    std::lock_guard<std::mutex> hold(d.lock);
    // Training works on a copy because it writes its automatic choices into it; the copy is stored
    // only together with the finished model.
    TrainSettings settings = d.settings;
    TrainedModel model;
    if (!train_model(image, region, ox, oy, settings, model) || !model_in_bounds(model)) return false;
    d.settings = settings;
    d.model = std::move(model);
    d.trained = true;
    return true;
}

}  // namespace

// Outside the unnamed namespace because the stream reader holds loaded models to the same bounds.
bool model_in_bounds(const TrainedModel& m) {
    if (!coordinate_ok(m.origin_x) || !coordinate_ok(m.origin_y)) return false;
    for (int i = 0; i < 6; ++i)
        if (!coordinate_ok(m.frame[i]) || !coordinate_ok(m.unit_sq[i])) return false;
    for (double v : m.rect)
        if (!coordinate_ok(v)) return false;
    const int levels = static_cast<int>(m.levels.size());
    for (const PointFeatArraySet& s : m.levels)
        if (!features_ok(s, levels)) return false;
    // Edge points belong to level 0, so at least one level is allowed even when the level list is
    // empty.
    return features_ok(m.edge_points, std::max(levels, 1));
}

}  // namespace matching

using matching::Access;
using matching::ModelData;

TemplateMatchModel::TemplateMatchModel() : impl_(std::make_shared<ModelData>()) {}
TemplateMatchModel::~TemplateMatchModel() = default;

bool TemplateMatchModel::train(const Mat& image, const Mat& mask, double origin_x, double origin_y) {
    // An empty don't-care image excludes nothing.
    return matching::train_region(*impl_, image, Mat(), &mask, nullptr, origin_x, origin_y);
}
bool TemplateMatchModel::train(const Mat& image, lumenfold::geometry::RotateRect2f rect, double origin_x,
                               double origin_y) {
    // The rectangle was passed by value, so its address stays valid for the whole call.
    return matching::train_region(*impl_, image, Mat(), nullptr, &rect, origin_x, origin_y);
}
bool TemplateMatchModel::train(const Mat& image, const Mat& dont_care, const Mat& mask, double origin_x,
                               double origin_y) {
    return matching::train_region(*impl_, image, dont_care, &mask, nullptr, origin_x, origin_y);
}
bool TemplateMatchModel::train(const Mat& image, const Mat& dont_care, lumenfold::geometry::RotateRect2f rect,
                               double origin_x, double origin_y) {
    return matching::train_region(*impl_, image, dont_care, nullptr, &rect, origin_x, origin_y);
}

// Settings stay as they are, including values that an earlier training wrote into them.
void TemplateMatchModel::untrain() {
    std::lock_guard<std::mutex> hold(impl_->lock);
    impl_->trained = false;
    impl_->model = matching::TrainedModel();
}

bool TemplateMatchModel::is_trained() const {
    std::lock_guard<std::mutex> hold(impl_->lock);
    return impl_->trained;
}

namespace {

// Tests first and locks only for a valid value; a refused value leaves the settings untouched. The
// store callback runs under the mutex, which is not recursive, so it must not call another setter
// or getter.
template <class F>
bool set_checked(ModelData& d, bool ok, F store) {
    if (!ok) return false;
    std::lock_guard<std::mutex> hold(d.lock);
    store(d.settings);
    return true;
}

bool in_range(double v, double lo, double hi) { return std::isfinite(v) && v >= lo && v <= hi; }

}  // namespace

// A value given turns the automatic choice of that setting off.
bool TemplateMatchModel::set_granularity(double g) {
    // The range 1 to 64 covers levels 0 to 6, and the stream reader demands the same limits.
    return set_checked(*impl_, in_range(g, 1.0, 64.0), [&](matching::TrainSettings& s) {
        s.granularity = g;
        s.auto_granularity = false;
    });
}
bool TemplateMatchModel::set_granularity_fine(double g) {
    // There is no automatic choice for the fine size, so no flag changes. Training still caps it
    // at the coarse level.
    return set_checked(*impl_, in_range(g, 1.0, 64.0), [&](matching::TrainSettings& s) { s.granularity_fine = g; });
}
bool TemplateMatchModel::set_downsample_ratio(double r) {
    return set_checked(*impl_, in_range(r, 1.0, 64.0), [&](matching::TrainSettings& s) {
        s.downsample_ratio = r;
        s.auto_downsample = false;
    });
}
bool TemplateMatchModel::set_dataset_width_height_fixed(int width, int height) {
    // The product is formed in 64 bits, as 65536 x 65536 would overflow an int. The limit is 2^26
    // pixels, for example 8192 x 8192.
    const bool ok = width > 0 && height > 0 && static_cast<std::int64_t>(width) * height <= (std::int64_t(1) << 26);
    return set_checked(*impl_, ok, [&](matching::TrainSettings& s) {
        s.dataset_fixed = true;
        s.dataset_width = width, s.dataset_height = height;
    });
}
bool TemplateMatchModel::set_dataset_width_height_unfixed() {
    return set_checked(*impl_, true, [&](matching::TrainSettings& s) {
        s.dataset_fixed = false;
        // Both sizes must return to 0: the stream reader refuses a size that is set while the flag
        // is off.
        s.dataset_width = s.dataset_height = 0;
    });
}
// The parameter type already limits the value to 0..255, so no test is needed.
bool TemplateMatchModel::set_noise_thre(unsigned char thre) {
    return set_checked(*impl_, true, [&](matching::TrainSettings& s) {
        s.noise_thre = thre;
        s.auto_noise = false;
    });
}
bool TemplateMatchModel::set_total_grad_mag_thre(long thre) {
    return set_checked(*impl_, thre >= 0, [&](matching::TrainSettings& s) {
        s.total_grad_mag_thre = thre;
        s.auto_total = false;
    });
}
bool TemplateMatchModel::set_total_grad_mag_relative_thre(double thre) {
    return set_checked(*impl_, in_range(thre, 0.0, 1.0),
                       [&](matching::TrainSettings& s) { s.total_grad_mag_relative_thre = thre; });
}
void TemplateMatchModel::set_auto_select_granularity(bool on) {
    // Switching on changes no number until the next training; switching off freezes the current
    // one, which may be a value training chose. The three switches below work alike.
    set_checked(*impl_, true, [&](matching::TrainSettings& s) { s.auto_granularity = on; });
}
void TemplateMatchModel::set_auto_select_downsample_ratio(bool on) {
    set_checked(*impl_, true, [&](matching::TrainSettings& s) { s.auto_downsample = on; });
}
void TemplateMatchModel::set_auto_select_noiseThre(bool on) {
    set_checked(*impl_, true, [&](matching::TrainSettings& s) { s.auto_noise = on; });
}
void TemplateMatchModel::set_auto_select_total_grad_mag_thre(bool on) {
    set_checked(*impl_, true, [&](matching::TrainSettings& s) { s.auto_total = on; });
}

namespace {
// Copies one value out under the lock, so a getter never sees a setting half way through a
// training or a setter call.
template <class T, class F>
T read_setting(const ModelData& d, F get) {
    std::lock_guard<std::mutex> hold(d.lock);
    return get(d.settings);
}
}  // namespace

double TemplateMatchModel::get_granularity() const {
    return read_setting<double>(*impl_, [](const matching::TrainSettings& s) { return s.granularity; });
}
double TemplateMatchModel::get_granularity_fine() const {
    return read_setting<double>(*impl_, [](const matching::TrainSettings& s) { return s.granularity_fine; });
}
double TemplateMatchModel::get_downsample_ratio() const {
    return read_setting<double>(*impl_, [](const matching::TrainSettings& s) { return s.downsample_ratio; });
}
int TemplateMatchModel::get_noise_thre() const {
    return read_setting<int>(*impl_, [](const matching::TrainSettings& s) { return s.noise_thre; });
}
long TemplateMatchModel::get_total_grad_mag_thre() const {
    return read_setting<long>(*impl_, [](const matching::TrainSettings& s) { return static_cast<long>(s.total_grad_mag_thre); });
}
double TemplateMatchModel::get_total_grad_mag_relative_thre() const {
    return read_setting<double>(*impl_,
                                [](const matching::TrainSettings& s) { return s.total_grad_mag_relative_thre; });
}
bool TemplateMatchModel::get_auto_select_granularity() const {
    return read_setting<bool>(*impl_, [](const matching::TrainSettings& s) { return s.auto_granularity; });
}
bool TemplateMatchModel::get_auto_select_downsample_ratio() const {
    return read_setting<bool>(*impl_, [](const matching::TrainSettings& s) { return s.auto_downsample; });
}
bool TemplateMatchModel::get_auto_select_noiseThre() const {
    return read_setting<bool>(*impl_, [](const matching::TrainSettings& s) { return s.auto_noise; });
}
bool TemplateMatchModel::get_auto_select_total_grad_mag_thre() const {
    return read_setting<bool>(*impl_, [](const matching::TrainSettings& s) { return s.auto_total; });
}

// Trained data: false, the output untouched, on an untrained model.
bool TemplateMatchModel::get_model_origin(Point2f& origin) const {
    std::lock_guard<std::mutex> hold(impl_->lock);
    if (!impl_->trained) return false;
    origin.x = impl_->model.origin_x;
    origin.y = impl_->model.origin_y;
    return true;
}

namespace {
// The member pointer selects which stored image to hand out. A model loaded from a stream without
// images counts as trained while these members are empty, so true does not promise pixels.
bool deliver_image(const ModelData& d, const Mat matching::TrainedModel::*member, Mat& out) {
    Mat copy;
    {
        std::lock_guard<std::mutex> hold(d.lock);
        if (!d.trained) return false;
        copy = (d.model.*member).clone();
    }
    // Runs after the lock is released, on a private copy, so the caller's image is not written
    // while the model is held.
    detail::deliver(copy, out);
    return true;
}
}  // namespace

bool TemplateMatchModel::get_train_src_image(Mat& image) const {
    return deliver_image(*impl_, &matching::TrainedModel::src, image);
}
bool TemplateMatchModel::get_train_result_image(Mat& image) const {
    return deliver_image(*impl_, &matching::TrainedModel::result, image);
}
bool TemplateMatchModel::get_train_model_image(Mat& image) const {
    return deliver_image(*impl_, &matching::TrainedModel::model, image);
}
bool TemplateMatchModel::get_train_mask_image(Mat& image) const {
    return deliver_image(*impl_, &matching::TrainedModel::mask, image);
}

Mat TemplateMatchModel::get_train_affine_from_unit_sq() const {
    std::lock_guard<std::mutex> hold(impl_->lock);
    if (!impl_->trained) return Mat();
    Mat m(2, 3, ZN_64FC1);
    // Index 5 goes to row 1, column 2, the y shift.
    for (int i = 0; i < 6; ++i) matching::row<double>(m, i / 3)[i % 3] = impl_->model.unit_sq[i];
    return m;
}

std::string TemplateMatchModel::get_train_info() const {
    std::lock_guard<std::mutex> hold(impl_->lock);
    return impl_->trained ? impl_->model.info : std::string();
}

int TemplateMatchModel::get_train_info_ID() const {
    std::lock_guard<std::mutex> hold(impl_->lock);
    return impl_->trained ? impl_->model.info_id : 0;
}

bool TemplateMatchModel::get_train_features(PointFeatArraySet& coarse, PointFeatArraySet& fine,
                                            PointFeatArraySet& all, bool model_frame) const {
    // Everything is gathered in local sets first, so the caller's sets are replaced only on
    // success and outside the lock.
    PointFeatArraySet c, f, a;
    {
        std::lock_guard<std::mutex> hold(impl_->lock);
        if (!impl_->trained) return false;
        const matching::TrainedModel& m = impl_->model;
        c = m.levels[static_cast<size_t>(m.coarse_level)];
        f = m.levels[static_cast<size_t>(m.fine_level)];
        a = m.edge_points;
        // Stored features are in the model frame; otherwise positions are mapped to the training
        // image and directions turned by the frame's rotation.
        if (!model_frame) {
            const double* t = m.frame;
            const double turn = std::atan2(t[3], t[0]) * 180.0 / 3.14159265358979323846;
            for (PointFeatArraySet* s : {&c, &f, &a})
                for (auto& chain : s->point_features)
                    for (PointFeat& p : chain) {
                        const double x = p.pt.x, y = p.pt.y;
                        p.pt.x = static_cast<float>(t[0] * x + t[1] * y + t[2]);
                        p.pt.y = static_cast<float>(t[3] * x + t[4] * y + t[5]);
                        // The turn lies within ±180, so adding 360 keeps the sum of a stored angle
                        // in [0, 360) from going negative: 10 - 30 + 360 gives 340.
                        p.angle = std::fmod(p.angle + turn + 360.0, 360.0);
                    }
        }
    }
    coarse = std::move(c);
    fine = std::move(f);
    all = std::move(a);
    return true;
}

}  // namespace zenv
