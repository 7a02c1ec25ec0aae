// Free template matching (zenv/inspection/match_template.h).

#include "zenv/inspection/match_template.h"

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "core/mat/dest.h"
#include "core/parallel/parallel.h"
#include "core/system/raise.h"
#include "inspection/matching/correlate.h"
#include "inspection/matching/pyramid.h"
#include "zenv/core/base_defs.h"
#include "zenv/core/exceptions.h"
#include "zenv/imgproc/integral.h"

namespace zenv {
namespace {

const char kFile[] = ZN_SOURCE_FILE;
const char kFunc[] = "zenv::match_template";

[[noreturn]] void refuse(const std::string& what, int line) {
    detail::throw_library_error<exceptions::ArgumentsError>(what, kFunc, kFile, line);
}

// The channels of a matrix as 32F planes, each scaled by `scale`.
std::vector<Mat> planes_of(const Mat& m) {
    const int cn = m.channels();
    std::vector<Mat> out;
    for (int c = 0; c < cn; ++c) out.emplace_back(m.rows, m.cols, ZN_32FC1);
    for (int y = 0; y < m.rows; ++y) {
        if (m.depth() == ZN_8U) {
            const uchar* s = m.ptr(y);
            for (int c = 0; c < cn; ++c) {
                float* d = matching::row<float>(out[static_cast<size_t>(c)], y);
                for (int x = 0; x < m.cols; ++x) d[x] = s[x * cn + c];
            }
        } else {
            const float* s = matching::row<float>(m, y);
            for (int c = 0; c < cn; ++c) {
                float* d = matching::row<float>(out[static_cast<size_t>(c)], y);
                for (int x = 0; x < m.cols; ++x) d[x] = s[x * cn + c];
            }
        }
    }
    return out;
}

// Window sums of a plane and of its square over h x w windows, from 64F
// integral images.
struct WindowSums {
    Mat sum, sqsum;  // 64F integral images, (H + 1) x (W + 1)
    double window(const Mat& integ, int x, int y, int w, int h) const {
        const double* a = matching::row<double>(integ, y);
        const double* b = matching::row<double>(integ, y + h);
        return b[x + w] - b[x] - a[x + w] + a[x];
    }
};

}  // namespace

void match_template(const Mat& image, const Mat& templ, Mat& result, TemplateMatchModes method, const Mat& mask) {
    // Everything is checked before anything is written.
    const int mode = static_cast<int>(method);
    if (mode < kTMSqDiff || mode > kTMCCoeffNormed) refuse("The matching mode must be 0 to 5", __LINE__);
    if (image.empty() || image.dims != 2 || templ.empty() || templ.dims != 2)
        refuse("The image and the template must be non-empty 2-D matrices", __LINE__);
    if ((image.depth() != ZN_8U && image.depth() != ZN_32F) || image.channels() > 4)
        refuse("The image must be 8U or 32F with 1 to 4 channels", __LINE__);
    if (templ.type() != image.type()) refuse("The template must have the image's type", __LINE__);
    if (templ.rows > image.rows || templ.cols > image.cols) refuse("The template must not be larger than the image", __LINE__);
    const bool masked = !mask.empty();
    if (masked && (mask.dims != 2 || mask.rows != templ.rows || mask.cols != templ.cols ||
                   (mask.depth() != ZN_8U && mask.depth() != ZN_32F) ||
                   (mask.channels() != 1 && mask.channels() != templ.channels())))
        refuse("The mask must be 8U or 32F of the template's size with one channel or the template's", __LINE__);

    const int cn = image.channels(), h = templ.rows, w = templ.cols;
    const int oh = image.rows - h + 1, ow = image.cols - w + 1;
    const std::vector<Mat> ip = planes_of(image), tp = planes_of(templ);
    // Weights per channel: a 32F mask's values, an 8U mask's nonzero pixels
    // as 1.
    std::vector<Mat> mp;
    if (masked) {
        std::vector<Mat> raw = planes_of(mask);
        for (int c = 0; c < cn; ++c) {
            Mat m = raw[static_cast<size_t>(mask.channels() == 1 ? 0 : c)].clone();
            if (mask.depth() == ZN_8U)
                for (int y = 0; y < h; ++y) {
                    float* r = matching::row<float>(m, y);
                    for (int x = 0; x < w; ++x) r[x] = r[x] != 0.0f ? 1.0f : 0.0f;
                }
            mp.push_back(m);
        }
    }

    // Per channel: the template's sums, the image's window sums (unmasked:
    // integral images; masked: correlations with the weights) and the cross
    // term.
    struct Channel {
        double t = 0, t2 = 0, wsum = 0;  // sum (w) T, sum (w) T^2, sum w
        Mat s1, s2;                      // masked: correlations of I and I^2 with the weights
        WindowSums ws;                   // unmasked
    };
    std::vector<Channel> ch(static_cast<size_t>(cn));
    std::vector<Mat> cross_kernels;
    for (int c = 0; c < cn; ++c) {
        Channel& k = ch[static_cast<size_t>(c)];
        const Mat& t = tp[static_cast<size_t>(c)];
        Mat wt(h, w, ZN_32FC1);
        for (int y = 0; y < h; ++y) {
            const float* tr = matching::row<float>(t, y);
            const float* mr = masked ? matching::row<float>(mp[static_cast<size_t>(c)], y) : nullptr;
            float* wr = matching::row<float>(wt, y);
            for (int x = 0; x < w; ++x) {
                const double m = mr ? mr[x] : 1.0;
                k.t += m * tr[x], k.t2 += m * tr[x] * static_cast<double>(tr[x]), k.wsum += m;
                wr[x] = static_cast<float>(m * tr[x]);
            }
        }
        cross_kernels.push_back(wt);
        if (masked) {
            Mat sq(image.rows, image.cols, ZN_32FC1);
            for (int y = 0; y < image.rows; ++y) {
                const float* s = matching::row<float>(ip[static_cast<size_t>(c)], y);
                float* d = matching::row<float>(sq, y);
                for (int x = 0; x < image.cols; ++x) d[x] = s[x] * s[x];
            }
            k.s1 = matching::correlate({ip[static_cast<size_t>(c)]}, {mp[static_cast<size_t>(c)]});
            k.s2 = matching::correlate({sq}, {mp[static_cast<size_t>(c)]});
        } else {
            Mat plane64;
            ip[static_cast<size_t>(c)].convert_to(plane64, ZN_64F);
            integral(plane64, k.ws.sum, k.ws.sqsum, ZN_64F, ZN_64F);
        }
    }
    const Mat cross = matching::correlate(ip, cross_kernels);

    const bool alias = detail::shares_bytes(result, image) || detail::shares_bytes(result, templ) ||
                       detail::shares_bytes(result, mask);
    detail::Destination dest(result, alias, oh, ow, ZN_32FC1);
    Mat& out = dest.out();
    // Per position and channel: the window sums and the coefficient.
    detail::parallel_run(0, oh, detail::Work::ops(30.0 * oh * ow * cn), [&](std::int64_t lo, std::int64_t hi) {
        for (std::int64_t yy = lo; yy < hi; ++yy) {
            const int y = static_cast<int>(yy);
            const float* cr = matching::row<float>(cross, y);
            float* o = matching::row<float>(out, y);
            for (int x = 0; x < ow; ++x) {
                double ti = cr[x], tt = 0, ii = 0, t0 = 0, i0 = 0, tc = 0;
                // tt: sum w T^2; ii: sum w I^2; with the centred sums t0
                // (template), i0 (window) and tc (cross) for the coefficient
                // modes.
                for (int c = 0; c < cn; ++c) {
                    const Channel& k = ch[static_cast<size_t>(c)];
                    double s1, s2;
                    if (masked) {
                        s1 = matching::row<float>(k.s1, y)[x];
                        s2 = matching::row<float>(k.s2, y)[x];
                    } else {
                        s1 = k.ws.window(k.ws.sum, x, y, w, h);
                        s2 = k.ws.window(k.ws.sqsum, x, y, w, h);
                    }
                    tt += k.t2, ii += s2;
                    if (k.wsum > 0) {
                        t0 += k.t2 - k.t * k.t / k.wsum;
                        i0 += s2 - s1 * s1 / k.wsum;
                        tc += k.t * s1 / k.wsum;
                    }
                }
                double v;
                switch (mode) {
                    case kTMSqDiff: v = tt - 2 * ti + ii; break;
                    case kTMSqDiffNormed: {
                        const double d = std::sqrt(tt * ii);
                        v = d > 0 ? (tt - 2 * ti + ii) / d : 0.0;
                        break;
                    }
                    case kTMCCorr: v = ti; break;
                    case kTMCCorrNormed: {
                        const double d = std::sqrt(tt * ii);
                        v = d > 0 ? ti / d : 0.0;
                        break;
                    }
                    case kTMCCoeff: v = ti - tc; break;
                    default: {
                        // Flat windows: sums of squares within rounding of 0.
                        const double eps_t = 1e-12 * std::max(1.0, tt), eps_i = 1e-7 * std::max(1.0, ii);
                        const bool ft = t0 <= eps_t, fi = i0 <= eps_i;
                        if (ft && fi) v = 1.0;
                        else if (ft || fi) v = 0.0;
                        else v = (ti - tc) / std::sqrt(t0 * i0);
                        break;
                    }
                }
                if (mode == kTMSqDiff && v < 0) v = 0;
                o[x] = static_cast<float>(v);
            }
        }
    });
    dest.finish();
}

}  // namespace zenv
