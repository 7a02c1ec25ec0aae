// The generator's library members (fill, gaussian), the process-wide
// generator and its seeding.

#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "core/linalg/elements.h"
#include "core/system/raise.h"
#include "zenv/core/defs.h"
#include "zenv/core/rng.h"

namespace zenv {

namespace {

// Fills arrays with uniform or normal random values and shuffles their elements. The array is
// walked as contiguous innermost runs, and one value is drawn per channel of each element, so the
// same generator state and shape give the same contents. randu, randn and, without a generator of
// its own, rand_shuffle draw from one shared generator, and each call moves on the sequence that
// the others see. set_rng_seed replaces that generator's state.
const char kFile[] = ZN_SOURCE_FILE;
// About 21 % of the attempts are rejected, so 1000 rejections in a row have a probability near
// 10^-668.
const int kGaussianAttempts = 1000;

[[noreturn]] void bad_argument(const char* msg, const char* func, int line) {
    detail::throw_library_error<exceptions::ArgumentsError>(msg, func, kFile, line);
}

// Calls f(row pointer, element count) for every innermost run of the array,
// in row-major order.
template <class F>
void for_each_run(const Mat& m, F f) {
    if (m.dims <= 0 || m.data == nullptr) return;
    const int last = m.dims - 1;
    const int run = m.size.p[last];
    // One counter for each dimension but the last. A one-dimensional array has none and gives a
    // single run.
    std::vector<int> idx(static_cast<size_t>(last), 0);
    // An empty outer dimension has to be caught here, because the loop below calls f before it
    // tests any counter.
    for (int k = 0; k < last; ++k) {
        if (m.size.p[k] == 0) return;
    }
    if (run == 0) return;
    for (;;) {
        const uchar* p = m.data;
        for (int k = 0; k < last; ++k) p += m.step.p[k] * static_cast<size_t>(idx[static_cast<size_t>(k)]);
        f(const_cast<uchar*>(p), run);
        // Advances the counters like an odometer: the last one moves first, and one that reaches
        // its size returns to 0 and carries to the left. A 2 x 3 x 4 array gives six runs of 4,
        // and a carry out of the first counter ends the walk.
        int k = last - 1;
        while (k >= 0 && ++idx[static_cast<size_t>(k)] == m.size.p[k]) idx[static_cast<size_t>(k--)] = 0;
        if (k < 0) return;
    }
}

// Every value of a parameter array in row-major order, channels in order.
std::vector<double> values_of(const Mat& m, const char* func) {
    std::vector<double> out;
    const int depth = detail::depth_of(m);
    if (depth == ZN_16F) bad_argument("The distribution parameters must not have 16F depth", func, __LINE__);
    const int cn = detail::channels_of(m);
    const size_t esz = ZN_ELEM_SIZE1(depth);
    for_each_run(m, [&](uchar* p, int n) {
        // n counts elements, so a run holds n * cn scalars.
        for (int i = 0; i < n * cn; ++i) out.push_back(detail::read_element(p + esz * static_cast<size_t>(i), depth));
    });
    return out;
}

// The value for each channel: one value serves all, otherwise the first cn.
std::vector<double> per_channel(const Mat& m, int cn, const char* func) {
    std::vector<double> v = values_of(m, func);
    // For three channels, the single value 5 becomes 5, 5, 5; four values lose the last one, and
    // two raise an error.
    if (v.size() == 1) return std::vector<double>(static_cast<size_t>(cn), v[0]);
    if (v.size() < static_cast<size_t>(cn)) {
        bad_argument("The distribution parameters must hold one value or one per channel", func, __LINE__);
    }
    v.resize(static_cast<size_t>(cn));
    return v;
}

// ceil(x) as an int, saturated; NaN gives 0.
std::int64_t ceil_bound(double x) {
    if (std::isnan(x)) return 0;
    // 2^31 is one above the largest int, so the result needs 64 bits. It is kept so that an upper
    // bound can lie just past INT_MAX until the caller narrows it.
    if (x >= 2147483648.0) return 2147483648LL;
    if (x <= -2147483648.0) return INT_MIN;
    return static_cast<std::int64_t>(std::ceil(x));
}

// Both limits are inclusive.
void depth_range(int depth, double& lo, double& hi) {
    switch (depth) {
        case ZN_8U: lo = 0, hi = 255; break;
        case ZN_8S: lo = -128, hi = 127; break;
        case ZN_16U: lo = 0, hi = 65535; break;
        case ZN_16S: lo = -32768, hi = 32767; break;
        case ZN_32S: lo = INT_MIN, hi = INT_MAX; break;
        case ZN_32F: lo = -FLT_MAX, hi = FLT_MAX; break;
        default: lo = -DBL_MAX, hi = DBL_MAX; break;
    }
}

}  // namespace

void RNG::fill(Mat& mat, int dist_type, const Mat& a, const Mat& b, bool saturate_range) {
    const char* func = "fill";
    if (dist_type != kUniform && dist_type != kNormal) bad_argument("Unknown distribution type", func, __LINE__);
    const int depth = detail::depth_of(mat);
    if (depth == ZN_16F) bad_argument("The array must not have 16F depth", func, __LINE__);
    const int cn = detail::channels_of(mat);
    // The parameters are copied out before the first write to mat.
    const std::vector<double> pa = per_channel(a, cn, func);
    const std::vector<double> pb = per_channel(b, cn, func);
    const size_t esz = ZN_ELEM_SIZE1(depth);
    double dlo, dhi;
    depth_range(depth, dlo, dhi);
    // Relies on the integer depths being numbered below ZN_32F.
    const bool integer = depth < ZN_32F;

    if (dist_type == kNormal) {
        for_each_run(mat, [&](uchar* p, int n) {
            for (int i = 0; i < n; ++i) {
                for (int c = 0; c < cn; ++c, p += esz) {
                    const double g = gaussian(1.0);
                    // a holds the mean and b the factor on a unit deviate, per channel.
                    // saturate_range has no effect on this distribution.
                    detail::store_element(p, depth, pa[static_cast<size_t>(c)] + pb[static_cast<size_t>(c)] * g);
                }
            }
        });
        return;
    }

    // Uniform: bounds per channel, clamped to the depth's range on request.
    std::vector<int> ilo(static_cast<size_t>(cn)), ihi(static_cast<size_t>(cn));
    std::vector<double> flo(static_cast<size_t>(cn)), fhi(static_cast<size_t>(cn));
    for (size_t c = 0; c < static_cast<size_t>(cn); ++c) {
        if (integer) {
            // The integers x with a <= x < b are those with ceil(a) <= x < ceil(b): bounds of 1.2
            // and 4.5 become 2 and 5 and cover 2, 3 and 4.
            std::int64_t lo = ceil_bound(pa[c]), hi = ceil_bound(pb[c]);
            if (saturate_range) {
                // The clamp goes one past the largest value, because the upper bound is exclusive.
                // For 8U, bounds of -20 and 300 become 0 and 256, which keeps 255 in the range.
                lo = std::min<std::int64_t>(std::max<std::int64_t>(lo, static_cast<std::int64_t>(dlo)),
                                            static_cast<std::int64_t>(dhi) + 1);
                hi = std::min<std::int64_t>(std::max<std::int64_t>(hi, static_cast<std::int64_t>(dlo)),
                                            static_cast<std::int64_t>(dhi) + 1);
            }
            // 2^31 does not fit in an int, so it is cut to INT_MAX before the cast.
            ilo[c] = static_cast<int>(std::min<std::int64_t>(lo, INT_MAX));
            ihi[c] = static_cast<int>(std::min<std::int64_t>(hi, INT_MAX));
        } else {
            flo[c] = pa[c], fhi[c] = pb[c];
            if (saturate_range) {
                // Besides limiting the range, this keeps the later cast to float finite: a bound
                // of 1e300 on a 32F array becomes FLT_MAX.
                flo[c] = std::min(std::max(flo[c], dlo), dhi);
                fhi[c] = std::min(std::max(fhi[c], dlo), dhi);
            }
        }
    }
    for_each_run(mat, [&](uchar* p, int n) {
        for (int i = 0; i < n; ++i) {
            for (size_t c = 0; c < static_cast<size_t>(cn); ++c, p += esz) {
                if (integer) {
                    detail::store_element(p, depth, uniform(ilo[c], ihi[c]));
                } else if (depth == ZN_32F) {
                    *reinterpret_cast<float*>(p) = uniform(static_cast<float>(flo[c]), static_cast<float>(fhi[c]));
                } else {
                    *reinterpret_cast<double*>(p) = uniform(flo[c], fhi[c]);
                }
            }
        }
    });
}

void RNG::fill(InputOutputArray mat, int dist_type, InputArray a, InputArray b, bool saturate_range) {
    Mat m = mat.get_mat();
    fill(m, dist_type, a.get_mat(), b.get_mat(), saturate_range);
}

double RNG::gaussian(double sigma) {
    // A pair is accepted with probability pi/4, so a working generator never
    // comes near the limit; the two fixed states (0 and 4164903690 * 2^32 - 1,
    // whose draws never change) would otherwise loop for ever.
    for (int attempt = 0; attempt < kGaussianAttempts; ++attempt) {
        // The polar method: x and y have to be two separate draws, which together give a point in
        // the square from -1 to 1.
        const double x = 2.0 * static_cast<double>(*this) - 1.0;
        const double y = 2.0 * static_cast<double>(*this) - 1.0;
        const double s = x * x + y * y;
        // Only points inside the unit circle qualify, and s = 0 would put a zero under the
        // logarithm and the division. For x = 0.6 and y = 0, s is 0.36 and the deviate is about
        // 1.43 * sigma. The second deviate that y could give is dropped, so nothing is carried
        // from one call to the next.
        if (s < 1.0 && s != 0.0) return x * std::sqrt(-2.0 * std::log(s) / s) * sigma;
    }
    bad_argument("The generator's state yields no normal deviate", "gaussian", __LINE__);
}

RNG& the_rng() {
    // Built on the first call; C++ guarantees that this happens once even when several threads
    // arrive together.
    static RNG rng;
    return rng;
}

// The seed is sign-extended, so -1 becomes 2^64 - 1.
void set_rng_seed(int seed) { the_rng() = RNG(static_cast<uint64>(static_cast<int64>(seed))); }

void randu(InputOutputArray dst, InputArray low, InputArray high) { the_rng().fill(dst, RNG::kUniform, low, high); }

void randn(InputOutputArray dst, InputArray mean, InputArray stddev) {
    the_rng().fill(dst, RNG::kNormal, mean, stddev);
}

void rand_shuffle(InputOutputArray dst, double iter_factor, RNG* rng) {
    const char* func = "rand_shuffle";
    Mat m = dst.get_mat();
    if (m.dims <= 0 || m.data == nullptr) return;
    size_t total = 1;
    for (int k = 0; k < m.dims; ++k) total *= static_cast<size_t>(m.size.p[k]);
    if (total == 0) return;
    // A NaN would pass both comparisons below and end silently as zero swaps.
    if (std::isnan(iter_factor)) bad_argument("iter_factor must be a number", func, __LINE__);
    // The factor is relative to the number of elements: 100 elements with a factor of 0.5 get 50
    // swaps. A negative factor gives none.
    const double swaps_d = std::nearbyint(static_cast<double>(total) * iter_factor);
    // Tested while still a double, since converting a value that does not fit in a long is
    // undefined.
    if (swaps_d > static_cast<double>(1 << 26)) {
        bad_argument("iter_factor asks for more than 2^26 swaps", func, __LINE__);
    }
    // Indices are drawn as unsigned, so the count has to fit in 32 bits.
    if (total > 0xFFFFFFFFu) bad_argument("The array has too many elements to shuffle", func, __LINE__);
    const long swaps = swaps_d > 0 ? static_cast<long>(swaps_d) : 0;
    RNG& r = rng ? *rng : the_rng();
    const size_t esz = ZN_ELEM_SIZE(m.flags);
    const int last = m.dims - 1;
    // The address of element i in row-major order.
    auto at = [&](size_t i) {
        uchar* p = m.data;
        // Splits i into one index per dimension, last dimension first. In a 2 x 3 array i = 4
        // gives column 4 % 3 = 1 and, from 4 / 3 = 1, row 1.
        for (int k = last; k >= 0; --k) {
            const size_t n = static_cast<size_t>(m.size.p[k]);
            p += (k == last ? esz : m.step.p[k]) * (i % n);
            i /= n;
        }
        return p;
    };
    const unsigned n = static_cast<unsigned>(total);
    // Room for ZN_CN_MAX channels of 8 bytes, so an element moves as a whole and its channels stay
    // together.
    uchar tmp[ZN_CN_MAX * 8];
    for (long s = 0; s < swaps; ++s) {
        const unsigned i = r(n);
        const unsigned j = r(n);
        uchar* pi = at(i);
        uchar* pj = at(j);
        std::memcpy(tmp, pi, esz);
        std::memcpy(pi, pj, esz);
        std::memcpy(pj, tmp, esz);
    }
}

}  // namespace zenv
