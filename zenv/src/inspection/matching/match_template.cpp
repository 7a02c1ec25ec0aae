// Free template matching (zenv/inspection/match_template.h).

#include "zenv/inspection/match_template.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "core/mat/dest.h"
#include "core/parallel/parallel.h"
#include "core/system/raise.h"
#include "inspection/matching/correlate.h"
#include "inspection/matching/match_kernel.h"
#include "inspection/matching/pyramid.h"
#include "zenv/core/base_defs.h"
#include "zenv/core/exceptions.h"

namespace zenv {
namespace {

const char kFile[] = ZN_SOURCE_FILE;
const char kFunc[] = "zenv::match_template";

[[noreturn]] void refuse(const std::string& what, int line) {
    detail::throw_library_error<exceptions::ArgumentsError>(what, kFunc, kFile, line);
}

// The channels of a matrix as 32F planes (a single 32F channel as it is).
std::vector<Mat> planes_of(const Mat& m) {
    const int cn = m.channels();
    if (cn == 1 && m.depth() == ZN_32F) return {m};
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

// Output rows come in blocks of kRowBlock: each block sums its first
// windows' columns afresh and moves them down a row at a time, so every
// value is the same whatever the threads.
constexpr int kRowBlock = 32;

// p[0] = 0, p[i + 1] = p[i] + c[i] for i < n: four quarters of the row summed
// side by side (independent chains of adds), each then carried by the sum of
// the quarters before it.
void prefix_sums(double* p, const double* c, size_t n) {
    const size_t q = n / 4;
    p[0] = 0;
    double r0 = 0, r1 = 0, r2 = 0, r3 = 0;
    for (size_t i = 0; i < q; ++i) {
        p[i + 1] = r0 += c[i];
        p[q + i + 1] = r1 += c[q + i];
        p[2 * q + i + 1] = r2 += c[2 * q + i];
        p[3 * q + i + 1] = r3 += c[3 * q + i];
    }
    for (size_t i = 4 * q; i < n; ++i) p[i + 1] = r3 += c[i];
    for (size_t k = 1; k < 4; ++k) {
        const double carry = p[k * q];  // the whole sum before quarter k
        const size_t end = k < 3 ? (k + 1) * q : n;
        for (size_t i = k * q + 1; i <= end; ++i) p[i] += carry;
    }
}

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
    // column sums moved down the image; masked: correlations with the
    // weights) and the cross term.
    struct Channel {
        double t = 0, t2 = 0, wsum = 0;  // sum (w) T, sum (w) T^2, sum w
        Mat s1, s2;                      // masked: correlations of I and I^2 with the weights
    };
    std::vector<Channel> ch(static_cast<size_t>(cn));
    std::vector<Mat> cross_kernels;
    double tt = 0, t0 = 0;  // sum w T^2 and its centred form, over the channels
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
        tt += k.t2;
        if (k.wsum > 0) t0 += k.t2 - k.t * k.t / k.wsum;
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
        }
    }
    const Mat cross = matching::correlate(ip, cross_kernels);

    const bool alias = detail::shares_bytes(result, image) || detail::shares_bytes(result, templ) ||
                       detail::shares_bytes(result, mask);
    detail::Destination dest(result, alias, oh, ow, ZN_32FC1);
    Mat& out = dest.out();
    // Per block of output rows: the window sums of each channel (double),
    // their terms summed over the channels and the mode's value per position.
    const int W = image.cols;
    const size_t sw = static_cast<size_t>(W), sow = static_cast<size_t>(ow);
    const std::int64_t blocks = (oh + kRowBlock - 1) / kRowBlock;
    const double per_row = (masked ? 0.0 : 6.0 * W * cn + 2.0 * h * W * cn / kRowBlock) + 4.0 * ow * cn + 8.0 * ow;
    detail::parallel_run(0, blocks, detail::Work::ops(per_row * oh), [&](std::int64_t lo, std::int64_t hi) {
        // Column sums and prefix sums per channel, window sums, and the terms.
        std::vector<double> col(masked ? 0 : 2 * sw * static_cast<size_t>(cn)), pre(2 * (sw + 1));
        std::vector<double> s1(sow), s2(sow), ii(sow), i0(sow), tc(sow);
        for (std::int64_t b = lo; b < hi; ++b) {
            const int y0 = static_cast<int>(b) * kRowBlock, y1 = std::min(oh, y0 + kRowBlock);
            for (int y = y0; y < y1; ++y) {
                for (int c = 0; c < cn; ++c) {
                    const Channel& k = ch[static_cast<size_t>(c)];
                    if (masked) {
                        const float* a = matching::row<float>(k.s1, y);
                        const float* q = matching::row<float>(k.s2, y);
                        for (size_t x = 0; x < sow; ++x) s1[x] = a[x], s2[x] = q[x];
                    } else {
                        const Mat& plane = ip[static_cast<size_t>(c)];
                        double* c1 = col.data() + 2 * sw * static_cast<size_t>(c);
                        double* c2 = c1 + sw;
                        if (y == y0) {
                            std::fill(c1, c1 + 2 * sw, 0.0);
                            for (int j = 0; j < h; ++j) matching::col_add_f64(c1, c2, matching::row<float>(plane, y + j), sw);
                        } else {
                            matching::col_slide_f64(c1, c2, matching::row<float>(plane, y + h - 1),
                                                    matching::row<float>(plane, y - 1), sw);
                        }
                        double* p1 = pre.data();
                        double* p2 = p1 + sw + 1;
                        prefix_sums(p1, c1, sw);
                        prefix_sums(p2, c2, sw);
                        matching::window_diff_f64(s1.data(), p1, static_cast<size_t>(w), sow);
                        matching::window_diff_f64(s2.data(), p2, static_cast<size_t>(w), sow);
                    }
                    matching::tm_terms(ii.data(), i0.data(), tc.data(), s1.data(), s2.data(), k.t, k.wsum, c == 0, sow);
                }
                matching::tm_values(matching::row<float>(out, y), matching::row<float>(cross, y), ii.data(), i0.data(),
                                    tc.data(), mode, tt, t0, sow);
            }
        }
    });
    dest.finish();
}

}  // namespace zenv
