// Corner refinement and rectangle extraction at sub-pixel positions
// (zenv/imgproc/subpix.h), over the sampling engine.

#include "zenv/imgproc/subpix.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "core/system/raise.h"
#include "imgproc/sampling/sampling.h"
#include "zenv/imgproc/defs.h"
#include "zenv/imgproc/filter.h"

namespace zenv {

namespace {

// Refines corner positions and cuts out patches centred at fractional positions, both through one
// shared patch sampler. The two corner entry points copy their points into a flat array of x, y
// floats, run the same iteration on it and copy the result back, so a refused argument leaves the
// caller's points as they were. Each step of the iteration samples a patch about the current
// estimate, takes its gradients and solves a 2 x 2 system for the offset to the next estimate.
const char kFile[] = ZN_SOURCE_FILE;

// Raises ArgumentsError under the caller's function name and line. It does not return, so the
// checks below need no else branch.
[[noreturn]] void refuse(const std::string& msg, const char* func, int line) {
    detail::throw_library_error<exceptions::ArgumentsError>(msg, func, kFile, line);
}

bool depth_ok(int d) { return d == ZN_8U || d == ZN_16U || d == ZN_16S || d == ZN_32F || d == ZN_64F; }

// The rectangle sampler without argument checks: the patch of `depth`.
void rect_patch(const Mat& image, int w, int h, double cx, double cy, int depth, Mat& patch) {
    // Maps patch pixel (x, y) to a source position so that the patch's middle falls on (cx, cy).
    // With w = 4 and cx = 10 the columns sample 8.5, 9.5, 10.5 and 11.5.
    const double m[6] = {1, 0, cx - (w - 1) / 2.0, 0, 1, cy - (h - 1) / 2.0};
    detail::sample_patch(image, w, h, m, depth, patch);
}

// Refines n corners (x, y pairs) in place.
void refine_corners(const Mat& image, float* xy, size_t n, Size win, Size zero_zone, const TermCriteria& crit,
                    const char* func) {
    if (image.empty() || image.dims != 2 || image.channels() != 1 || !depth_ok(image.depth()))
        refuse("the image must be a non-empty single-channel 2-D matrix of depth 8U, 16U, 16S, 32F or 64F", func,
               __LINE__);
    // Both sides later divide the window offsets when the weights are built, so zero cannot be let
    // through.
    if (win.width < 1 || win.height < 1) refuse("win_size must be at least 1 x 1", func, __LINE__);
    // win holds half sizes: 5 x 5 gives an 11 x 11 window. The sampled patch is two pixels larger
    // each way, 13 x 13, so the 3 x 3 Sobel has true neighbours at the window's edge.
    const int ww = 2 * win.width + 1, wh = 2 * win.height + 1;
    detail::check_raster_size(ww + 2, wh + 2, "win_size", func);
    if (zero_zone.width >= win.width || zero_zone.height >= win.height)
        refuse("zero_zone must be smaller than win_size", func, __LINE__);
    if (!crit.is_valid()) refuse("the criteria stop nothing", func, __LINE__);
    if ((crit.type & TermCriteria::kCount) && crit.max_count > (1 << 26))
        refuse("max_count must not exceed 2^26", func, __LINE__);
    // Without a usable count the loop still ends after 100 steps, even if the epsilon is never
    // met.
    const int iterations = (crit.type & TermCriteria::kCount) && crit.max_count > 0 ? crit.max_count : 100;
    // An epsilon of 0 stops the loop only when a step is exactly zero.
    const double eps = (crit.type & TermCriteria::kEps) && crit.epsilon > 0 ? crit.epsilon : 0;
    // Gaussian weights over the window, zero in the dead zone.
    std::vector<double> weight(static_cast<size_t>(ww) * wh);
    for (int i = 0; i < wh; ++i)
        for (int j = 0; j < ww; ++j) {
            // Offsets are scaled by the half size, so the weight falls to exp(-1), about 0.37, at
            // the middle of a side and to exp(-2), about 0.14, in a corner, whatever the window
            // size.
            const double y = static_cast<double>(i - win.height) / win.height;
            const double x = static_cast<double>(j - win.width) / win.width;
            // A negative side turns the dead zone off. A zone of 0 x 0 drops just the centre pixel
            // and 1 x 1 drops the central 3 x 3.
            const bool dead = zero_zone.width >= 0 && zero_zone.height >= 0 &&
                              std::abs(j - win.width) <= zero_zone.width && std::abs(i - win.height) <= zero_zone.height;
            weight[static_cast<size_t>(i) * ww + j] = dead ? 0 : std::exp(-x * x - y * y);
        }
    Mat patch, gx, gy;
    for (size_t k = 0; k < n; ++k) {
        const double sx = xy[2 * k], sy = xy[2 * k + 1];
        // A corner with a NaN or infinite coordinate is skipped and keeps its value; the others
        // are still refined.
        if (!std::isfinite(sx) || !std::isfinite(sy)) continue;
        double qx = sx, qy = sy;
        for (int it = 0; it < iterations; ++it) {
            // The patch is sampled again about the moving estimate, so the window offsets x and y
            // below are always relative to (qx, qy).
            rect_patch(image, ww + 2, wh + 2, qx, qy, ZN_64F, patch);
            sobel(patch, gx, ZN_64F, 1, 0, 3);
            sobel(patch, gy, ZN_64F, 0, 1, 3);
            double a = 0, b = 0, c = 0, b1 = 0, b2 = 0;
            for (int i = 0; i < wh; ++i) {
                // The + 1 in row and column skips the patch's outer ring, which was sampled only
                // to feed the Sobel.
                const double* px = reinterpret_cast<const double*>(gx.ptr(i + 1)) + 1;
                const double* py = reinterpret_cast<const double*>(gy.ptr(i + 1)) + 1;
                const double* w = &weight[static_cast<size_t>(i) * ww];
                const double y = i - win.height;
                for (int j = 0; j < ww; ++j) {
                    const double x = j - win.width;
                    const double gxx = w[j] * px[j] * px[j], gxy = w[j] * px[j] * py[j], gyy = w[j] * py[j] * py[j];
                    a += gxx;
                    b += gxy;
                    c += gyy;
                    // At the true corner q, the gradient at an edge pixel p is perpendicular to p
                    // - q. Least squares over the window gives the matrix [a b; b c] and the right
                    // side (b1, b2). With unit weights, gradient (1, 0) at offset (1, 3) and (0,
                    // 1) at (5, 2) give a = c = 1, b = 0, b1 = 1, b2 = 2, hence the step (1, 2):
                    // the crossing of the edges x = 1 and y = 2.
                    b1 += gxx * x + gxy * y;
                    b2 += gxy * x + gyy * y;
                }
            }
            const double det = a * c - b * b;
            // The limit scales with the squared trace, so it does not depend on image contrast.
            // The negated comparisons also end the loop on NaN. The estimate from the steps before
            // is kept.
            if (!(std::fabs(det) > 1e-12 * (a + c) * (a + c)) || !(a + c > 0)) break;  // flat or one edge
            const double dx = (c * b1 - b * b2) / det, dy = (a * b2 - b * b1) / det;
            qx += dx;
            qy += dy;
            // The total drift from the start is tested, not the single step. An estimate that
            // leaves the window has probably locked on to something else, so the starting point is
            // restored.
            if (std::fabs(qx - sx) > win.width || std::fabs(qy - sy) > win.height) {
                qx = sx;
                qy = sy;
                break;
            }
            // Tested after the move, so the last small step is included in the result.
            if (dx * dx + dy * dy <= eps * eps) break;
        }
        xy[2 * k] = static_cast<float>(qx);
        xy[2 * k + 1] = static_cast<float>(qy);
    }
}

}  // namespace

void corner_sub_pix(const Mat& image, InputOutputArray corners, Size win_size, Size zero_zone,
                    TermCriteria criteria) {
    const char* func = "corner_sub_pix";
    Mat m = corners.get_mat();
    // No corners means nothing to do, and the other arguments are then not checked.
    if (m.empty()) return;
    const int n = m.check_vector(2, ZN_32F, false);
    if (n < 0) refuse("the corners must be a vector of 32FC2 points", func, __LINE__);
    std::vector<float> xy(static_cast<size_t>(n) * 2);
    // Read and written element by element, so any layout the check accepts
    // works (rows of one point, or one row of them).
    auto at = [&](int i) -> float* {
        // One row of n two-channel elements is indexed along the row; otherwise each row starts
        // with its own point. Going through ptr(i) allows for padding between rows.
        return m.rows == 1 && m.cols == n && m.channels() == 2 ? reinterpret_cast<float*>(m.ptr(0)) + 2 * i
                                                              : reinterpret_cast<float*>(m.ptr(i));
    };
    for (int i = 0; i < n; ++i) std::copy(at(i), at(i) + 2, &xy[2 * static_cast<size_t>(i)]);
    refine_corners(image, xy.data(), static_cast<size_t>(n), win_size, zero_zone, criteria, func);
    for (int i = 0; i < n; ++i) std::copy(&xy[2 * static_cast<size_t>(i)], &xy[2 * static_cast<size_t>(i)] + 2, at(i));
}

void corner_sub_pix(const Mat& image, std::vector<lumenfold::geometry::Point2f>& corners, Size win_size,
                    Size zero_zone, TermCriteria criteria) {
    std::vector<float> xy(corners.size() * 2);
    for (size_t i = 0; i < corners.size(); ++i) {
        xy[2 * i] = corners[i].x;
        xy[2 * i + 1] = corners[i].y;
    }
    // Returns before the image is checked, as the overload above does.
    if (corners.empty()) return;
    refine_corners(image, xy.data(), corners.size(), win_size, zero_zone, criteria, "corner_sub_pix");
    for (size_t i = 0; i < corners.size(); ++i) {
        corners[i].x = xy[2 * i];
        corners[i].y = xy[2 * i + 1];
    }
}

void get_rect_sub_pix(const Mat& image, Size patch_size, Point2f center, Mat& patch, int patch_type) {
    const char* func = "get_rect_sub_pix";
    if (!detail::sampling_source_ok(image))
        refuse("the image must be a non-empty 2-D matrix of depth 8U, 16U, 16S, 32F or 64F with 1 to 4 channels",
               func, __LINE__);
    if (patch_size.width < 1 || patch_size.height < 1) refuse("patch_size must be at least 1 x 1", func, __LINE__);
    detail::check_raster_size(patch_size.width, patch_size.height, "patch_size", func);
    if (!std::isfinite(center.x) || !std::isfinite(center.y)) refuse("the centre must be finite", func, __LINE__);
    // A negative patch_type keeps the image's depth.
    int depth = image.depth();
    if (patch_type >= 0) {
        depth = ZN_MAT_DEPTH(patch_type);
        const int cn = ZN_MAT_CN(patch_type);
        // One channel is accepted for any image, so a plain depth can be passed as the type. Only
        // the depth goes on to the sampler; the channel count in patch_type is not used to
        // convert.
        if (patch_type >= (ZN_CN_MAX << ZN_CN_SHIFT) || !depth_ok(depth) || (cn != 1 && cn != image.channels()))
            refuse("patch_type must be -1 or a depth of 8U, 16U, 16S, 32F or 64F", func, __LINE__);
    }
    rect_patch(image, patch_size.width, patch_size.height, center.x, center.y, depth, patch);
}

}  // namespace zenv
