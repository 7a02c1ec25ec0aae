// Non-linear and weighted blurs: median, bilateral, stack blur.

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <vector>

#include "imgproc/filter/engine.h"
#include "imgproc/filter/lanes.h"
#include "core/parallel/parallel.h"
#include "core/elementwise/saturate.h"
#include "zenv/core/base_defs.h"
#include "zenv/core/defs.h"
#include "zenv/core/detail/mat_kernels.h"
#include "zenv/imgproc/filter.h"

namespace zenv {
namespace {

using filter::refuse;

// Three blurs that check the source, pad its borders through filter::Source and write through
// filter::Output, ending with finish(). The medians use a sorting network for sizes 3 and 5 and a
// sliding histogram above that; the bilateral filter sums weighted taps over a disc; the stack
// blur runs a separable tent and divides by its total. Medians and bilateral split the rows into
// parallel chunks, each with its own ring of padded rows. A row sits in slot (row - first) % size,
// so rows must be loaded in order and a slot is reused once its row has left the window.
const char kFile[] = ZN_SOURCE_FILE;

// ---- median -----------------------------------------------------------------

using Comparator = std::pair<int, int>;

// Emits the comparators that merge two sorted halves of lo..hi, both ends included, looking at
// positions r apart. The two recursive calls merge the alternate positions, and the loop then
// fixes neighbours across them. For 0..3 with r = 1 this gives (0,2), (1,3), (1,2).
void odd_even_merge(int lo, int hi, int r, std::vector<Comparator>& out) {
    const int step = r * 2;
    if (step < hi - lo) {
        odd_even_merge(lo, hi, step, out);
        odd_even_merge(lo + r, hi, step, out);
        for (int i = lo + r; i < hi - r; i += step) out.push_back({i, i + r});
    } else {
        out.push_back({lo, lo + r});
    }
}

// The range is inclusive and its length must be a power of two, so that both halves stay equal
// down to single values. The halves have to be sorted before the merge, so the order of the list
// matters.
void odd_even_sort(int lo, int hi, std::vector<Comparator>& out) {
    if (hi - lo >= 1) {
        const int mid = lo + (hi - lo) / 2;
        odd_even_sort(lo, mid, out);
        odd_even_sort(mid + 1, hi, out);
        odd_even_merge(lo, hi, 1, out);
    }
}

// The comparators of Batcher's odd-even merge sort of n values that the
// middle output depends on. Positions from n up to the next power of two
// hold +infinity, so comparators that reach them change nothing and go.
std::vector<Comparator> median_network(int n) {
    // 9 values round up to 16 positions and 25 to 32, the lengths the recursion needs.
    int p = 1;
    while (p < n) p *= 2;
    std::vector<Comparator> all, kept;
    odd_even_sort(0, p - 1, all);
    std::vector<char> needed(static_cast<size_t>(p), 0);
    // The one output wanted: position 4 of 9, or 12 of 25.
    needed[static_cast<size_t>(n / 2)] = 1;
    // Walking backwards, a comparator matters only if a later kept one, or the output, reads one
    // of its positions. Both of its inputs then matter too, since either may supply the value.
    for (auto it = all.rbegin(); it != all.rend(); ++it) {
        // The second position is the larger one and receives the maximum, so testing it alone
        // finds the comparators that touch the padding.
        if (it->second >= n) continue;
        if (needed[static_cast<size_t>(it->first)] || needed[static_cast<size_t>(it->second)]) {
            needed[static_cast<size_t>(it->first)] = needed[static_cast<size_t>(it->second)] = 1;
            kept.push_back(*it);
        }
    }
    // They were collected from last to first, and a network works only in its forward order.
    std::reverse(kept.begin(), kept.end());
    return kept;
}

// Both networks are built once, on first use, and shared by the threads read-only. Any size other
// than 3 gets the 25-value network, so callers must pass 3 or 5.
const std::vector<Comparator>& network_for(int ksize) {
    static const std::vector<Comparator> n3 = median_network(9), n5 = median_network(25);
    return ksize == 3 ? n3 : n5;
}

// Median by the network, run on blocks of a row at a time: every window
// value of a block in its own array, then each comparator as min and max
// over the arrays (loops the compiler vectorises).
template <class T>
void median_network_rows(const filter::Source& s, Mat& dst, int ksize) {
    const int rows = s.rows(), cn = s.channels(), r = ksize / 2, n = ksize * ksize;
    const size_t rowlen = static_cast<size_t>(s.cols()) * cn, padlen = s.padded_len();
    const std::vector<Comparator>& net = network_for(ksize);
    const size_t kBlock = 256;
    // Each window value gathered, then the comparators as vector min and max.
    const detail::Work work = filter::rows_work(rows, rowlen, 2 * sizeof(T), (static_cast<double>(net.size()) + n) / 4.0, ksize);
    detail::parallel_run(0, rows, work, [&](std::int64_t lo, std::int64_t hi) {
        // Allocated inside the chunk, so threads share no scratch memory. vals holds one lane of
        // kBlock values for each window position.
        std::vector<T> ring(padlen * static_cast<size_t>(ksize)), vals(kBlock * static_cast<size_t>(n));
        // Can be as low as -r for the first chunk; the source was built with r border rows to
        // cover that.
        const int first = static_cast<int>(lo) - r;
        int next = first;
        for (int y = static_cast<int>(lo); y < hi; ++y) {
            // next carries over between rows: the first row of a chunk loads ksize rows and each
            // later one loads a single row. With lo = 10 and ksize 5, row 10 loads 8 to 12, then
            // row 11 loads 13 into slot 0 over row 8.
            for (; next < y + r + 1; ++next)
                s.load(next, ring.data() + static_cast<size_t>((next - first) % ksize) * padlen);
            T* out = reinterpret_cast<T*>(dst.ptr(y));
            // Blocks count channel values, not pixels. Channels need no loop of their own because
            // horizontal neighbours are read cn values apart.
            for (size_t b0 = 0; b0 < rowlen; b0 += kBlock) {
                const size_t len = std::min(kBlock, rowlen - b0);
                for (int dy = 0; dy < ksize; ++dy) {
                    // A padded row starts r pixels left of the image, so offset b0 is already the
                    // window's left column for output value b0.
                    const T* row = ring.data() + static_cast<size_t>((y - r + dy - first) % ksize) * padlen + b0;
                    for (int dx = 0; dx < ksize; ++dx) {
                        const T* src = row + static_cast<size_t>(dx) * cn;
                        // Lanes stay kBlock apart even when the last block is shorter, so the
                        // comparator addresses don't depend on len.
                        T* v = vals.data() + static_cast<size_t>(dy * ksize + dx) * kBlock;
                        for (size_t i = 0; i < len; ++i) v[i] = src[i];
                    }
                }
                for (const Comparator& c : net) {
                    T* a = vals.data() + static_cast<size_t>(c.first) * kBlock;
                    T* b = vals.data() + static_cast<size_t>(c.second) * kBlock;
                    if constexpr (std::is_same<T, float>::value) {
                        // The processor's min and max: the same choice, NaN
                        // included, without the branch the compiler keeps
                        // for a floating comparison.
                        filter::lanes::sort_pair_f32(a, b, len);
                    } else {
                        for (size_t i = 0; i < len; ++i) {
                            // Both values are read before either is written; otherwise the second
                            // store would see the changed first lane.
                            const T x = a[i], z = b[i];
                            a[i] = x < z ? x : z;
                            b[i] = x < z ? z : x;
                        }
                    }
                }
                // After pruning, only this lane is sure to hold its sorted value; the others may
                // be left unsorted.
                const T* m = vals.data() + static_cast<size_t>(n / 2) * kBlock;
                std::copy(m, m + len, out + b0);
            }
        }
    });
}

// Median of 8-bit images for larger windows: a histogram of the window slid
// along the row (one column in, one out), the median found from the last
// one by the count of values below it.
void median_histogram_rows(const filter::Source& s, Mat& dst, int ksize) {
    const int rows = s.rows(), cols = s.cols(), cn = s.channels(), r = ksize / 2;
    const size_t padlen = s.padded_len();
    // Rounded down: 24 for a 7x7 window. The median is the smallest m with more than 24 values at
    // or below it, the 25th of 49.
    const int half = ksize * ksize / 2;
    // A column in and a column out of the histogram, then the walk to the median.
    const detail::Work work = filter::rows_work(rows, static_cast<size_t>(cols) * cn, 2, 2.0 * ksize + 16, ksize);
    detail::parallel_run(0, rows, work, [&](std::int64_t lo, std::int64_t hi) {
        std::vector<uchar> ring(padlen * static_cast<size_t>(ksize));
        std::vector<const uchar*> win(static_cast<size_t>(ksize));
        const int first = static_cast<int>(lo) - r;
        int next = first;
        int hist[256];
        for (int y = static_cast<int>(lo); y < hi; ++y) {
            for (; next < y + r + 1; ++next)
                s.load(next, ring.data() + static_cast<size_t>((next - first) % ksize) * padlen);
            // The slots rotate with y, so the row pointers are worked out again for each output
            // row.
            for (int dy = 0; dy < ksize; ++dy)
                win[static_cast<size_t>(dy)] = ring.data() + static_cast<size_t>((y - r + dy - first) % ksize) * padlen;
            uchar* out = dst.ptr(y);
            for (int c = 0; c < cn; ++c) {
                std::fill(hist, hist + 256, 0);
                for (int dy = 0; dy < ksize; ++dy)
                    for (int dx = 0; dx < ksize; ++dx) ++hist[win[static_cast<size_t>(dy)][dx * cn + c]];
                // below counts the window values strictly under m. The walk ends before bin 256
                // because the bins add up to ksize * ksize, which is more than half.
                int m = 0, below = 0;
                while (below + hist[m] <= half) below += hist[m++];
                out[c] = static_cast<uchar>(m);
                for (int x = 1; x < cols; ++x) {
                    // In padded columns the window of pixel x covers x to x + ksize - 1, so x - 1
                    // leaves and x + ksize - 1 enters.
                    const size_t gone = static_cast<size_t>(x - 1) * cn + c, come = static_cast<size_t>(x + ksize - 1) * cn + c;
                    for (int dy = 0; dy < ksize; ++dy) {
                        const uchar a = win[static_cast<size_t>(dy)][gone], b = win[static_cast<size_t>(dy)][come];
                        --hist[a];
                        // below is kept against the old m during the exchange, and m itself moves
                        // only once the whole column has been swapped.
                        below -= a < m;
                        ++hist[b];
                        // The walks below restore the median: down while too many values lie under
                        // m, then up while too few are covered. If m = 100 has 24 values below it
                        // in a 7x7 window and seven 150s are replaced by seven 50s, below becomes
                        // 31 and m steps down until it is at most 24.
                        below += b < m;
                    }
                    while (below > half) below -= hist[--m];
                    while (below + hist[m] <= half) below += hist[m++];
                    out[static_cast<size_t>(x) * cn + c] = static_cast<uchar>(m);
                }
            }
        }
    });
}

}  // namespace

void median_blur(const Mat& src, Mat& dst, int ksize) {
    static const char kFunc[] = "median_blur";
    filter::check_source(src, kFunc, (1u << ZN_8U) | (1u << ZN_16U) | (1u << ZN_16S) | (1u << ZN_32F), kFile, __LINE__);
    if (ksize < 1 || ksize % 2 == 0) refuse("The kernel size must be odd and positive", kFunc, kFile, __LINE__);
    // The larger windows go through the histogram, which has 256 bins and so takes 8-bit values
    // only.
    if (ksize > 5 && src.depth() != ZN_8U) refuse("Kernel sizes above 5 need an 8-bit source", kFunc, kFile, __LINE__);
    if (ksize > 255) refuse("The kernel size must be at most 255", kFunc, kFile, __LINE__);
    // A one-pixel window is the identity, so this is a plain copy, skipped when dst is already the
    // same view of the same memory.
    if (ksize == 1) {
        if (!(dst.data == src.data && dst.type() == src.type() && dst.rows == src.rows && dst.cols == src.cols &&
              dst.step[0] == src.step[0]))
            detail::copy_mat(src, dst);
        return;
    }
    const int r = ksize / 2;
    filter::Output out(dst, src.rows, src.cols, src.type(), {&src});
    filter::Source s(src, kBorderReplicate, r, r, r, r);
    if (ksize > 5) {
        median_histogram_rows(s, out.mat(), ksize);
    } else {
        // The lambda is compiled for depths the median does not take, so the constexpr test keeps
        // those out; the source check above has already refused them at run time.
        detail::with_depth(src.depth(), [&](auto t) {
            using T = decltype(t);
            if constexpr (std::is_same<T, uchar>::value || std::is_same<T, ushort>::value ||
                          std::is_same<T, short>::value || std::is_same<T, float>::value)
                median_network_rows<T>(s, out.mat(), ksize);
        });
    }
    out.finish();
}

// ---- bilateral ----------------------------------------------------------------

void bilateral_filter(const Mat& src, Mat& dst, int d, double sigma_color, double sigma_space,
                      BorderTypes border_type) {
    static const char kFunc[] = "bilateral_filter";
    filter::check_source(src, kFunc, (1u << ZN_8U) | (1u << ZN_32F), kFile, __LINE__);
    const int cn = src.channels();
    if (cn != 1 && cn != 3) refuse("The source must have 1 or 3 channels", kFunc, kFile, __LINE__);
    if (std::isnan(sigma_color) || std::isnan(sigma_space) || std::isinf(sigma_color) || std::isinf(sigma_space))
        refuse("The sigmas must be finite", kFunc, kFile, __LINE__);
    filter::border_mode(border_type, kFunc, kFile, __LINE__);
    // A sigma of zero or less falls back to 1, which also keeps the divisions in gs and gc defined
    // for zero.
    if (sigma_color <= 0) sigma_color = 1;
    if (sigma_space <= 0) sigma_space = 1;
    // An even d gives the next odd window: 8 and 9 both give radius 4. Without d the radius
    // follows the sigma: 3 gives round(4.5) = 5, a window of 11.
    const double rr = d <= 0 ? std::round(sigma_space * 1.5) : d / 2;
    // Tested while still a double, since a huge sigma would not fit the int conversion that
    // follows.
    if (rr > 256) refuse("The neighbourhood diameter must be at most 513", kFunc, kFile, __LINE__);
    // A diameter of 1 would give radius 0; it is raised to 1, a 3x3 window.
    const int r = std::max(static_cast<int>(rr), 1);
    // Taps of the disc of radius r with their distance weights.
    struct BTap {
        // Stored with r added, so they run from 0 to 2r and index the ring rows and padded columns
        // directly.
        int dy, dx;
        float w;
    };
    std::vector<BTap> taps;
    const double gs = -0.5 / (sigma_space * sigma_space), gc = -0.5 / (sigma_color * sigma_color);
    // Corners outside the circle are dropped: radius 1 leaves 5 taps of 9, radius 2 leaves 13 of
    // 25.
    for (int dy = -r; dy <= r; ++dy)
        for (int dx = -r; dx <= r; ++dx)
            if (dx * dx + dy * dy <= r * r)
                taps.push_back({dy + r, dx + r, static_cast<float>(std::exp((dx * dx + dy * dy) * gs))});
    // Colour weights by the summed absolute channel difference.
    const bool bytes = src.depth() == ZN_8U;
    // The largest difference is 255 for each channel, so one channel needs 256 entries and three
    // need 766. Float sources have no such bounded whole-number range and compute the exponential
    // for each tap.
    std::vector<float> ctab(bytes ? static_cast<size_t>(255 * cn + 1) : 0);
    for (size_t i = 0; i < ctab.size(); ++i)
        ctab[i] = static_cast<float>(std::exp(static_cast<double>(i) * static_cast<double>(i) * gc));
    const float gcf = static_cast<float>(gc);
    filter::Output out(dst, src.rows, src.cols, src.type(), {&src});
    filter::Source s(src, border_type, r, r, r, r);
    const int k = 2 * r + 1, rows = src.rows, cols = src.cols;
    const size_t padlen = s.padded_len();
    Mat& o = out.mat();
    // Every tap: a colour difference, a weight look-up, two sums.
    const detail::Work work =
        filter::rows_work(rows, static_cast<size_t>(cols) * cn, 2.0 * src.elem_size1(), 6.0 * static_cast<double>(taps.size()), k);
    detail::parallel_run(0, rows, work, [&](std::int64_t lo, std::int64_t hi) {
        // The ring is float for both depths, so one loop serves bytes and floats.
        std::vector<float> ring(padlen * static_cast<size_t>(k));
        const int first = static_cast<int>(lo) - r;
        int next = first;
        for (int y = static_cast<int>(lo); y < hi; ++y) {
            for (; next < y + r + 1; ++next)
                s.load(next, ring.data() + static_cast<size_t>((next - first) % k) * padlen);
            // Takes a window row from 0 to 2r, with r as the centre, and finds its ring slot for
            // the current y.
            auto row_at = [&](int dy) { return ring.data() + static_cast<size_t>((y - r + dy - first) % k) * padlen; };
            const float* centre_row = row_at(r);
            uchar* q = o.ptr(y);
            for (int x = 0; x < cols; ++x) {
                const float* c0 = centre_row + static_cast<size_t>(x + r) * cn;
                float sum[3] = {0, 0, 0}, wsum = 0;
                for (const BTap& t : taps) {
                    const float* v = row_at(t.dy) + static_cast<size_t>(x + t.dx) * cn;
                    // The differences are summed over the channels to give one weight per tap, so
                    // all channels of a pixel are mixed in the same proportions.
                    float diff = 0;
                    for (int c = 0; c < cn; ++c) diff += std::fabs(v[c] - c0[c]);
                    // Byte differences are whole numbers even in float, so the cast gives the
                    // exact table index.
                    const float cw = bytes ? ctab[static_cast<size_t>(diff)] : std::exp(diff * diff * gcf);
                    const float w = t.w * cw;
                    wsum += w;
                    for (int c = 0; c < cn; ++c) sum[c] += w * v[c];
                }
                for (int c = 0; c < cn; ++c) {
                    // The centre tap has distance and colour weight 1, so for finite pixels wsum
                    // is at least 1 and the division is defined.
                    const float v = sum[c] / wsum;
                    if (bytes) q[static_cast<size_t>(x) * cn + c] = detail::saturate<uchar>(v);
                    else reinterpret_cast<float*>(q)[static_cast<size_t>(x) * cn + c] = v;
                }
            }
        }
    });
    out.finish();
}

// ---- stack blur ---------------------------------------------------------------

void stack_blur(const Mat& src, Mat& dst, Size ksize) {
    static const char kFunc[] = "stack_blur";
    filter::check_source(src, kFunc, (1u << ZN_8U) | (1u << ZN_16U) | (1u << ZN_16S) | (1u << ZN_32F), kFile, __LINE__);
    // The limit of 4096 is itself even and refused, so 4095 is the largest size and 2047 the
    // largest radius.
    if (ksize.width < 1 || ksize.height < 1 || ksize.width % 2 == 0 || ksize.height % 2 == 0 ||
        ksize.width > 1 << 12 || ksize.height > 1 << 12)
        refuse("The kernel size must be odd and positive (at most 4095)", kFunc, kFile, __LINE__);
    const int rx = ksize.width / 2, ry = ksize.height / 2;
    // The tent 1, 2, ..., r + 1, ..., 2, 1 along each axis.
    auto tent = [](int r) {
        std::vector<double> w(static_cast<size_t>(2 * r + 1));
        for (int i = 0; i <= 2 * r; ++i) w[static_cast<size_t>(i)] = r + 1 - std::abs(i - r);
        return w;
    };
    const std::vector<double> kx = tent(rx), ky = tent(ry);
    // A tent of radius r adds up to (r + 1) squared: 1 + 2 + 3 + 2 + 1 = 9 for r = 2. The 5x5 norm
    // is therefore 81, the product of both axes.
    const double norm = static_cast<double>(rx + 1) * (rx + 1) * (ry + 1) * (ry + 1);
    filter::Source s(src, kBorderReplicate, ry, ry, rx, rx);
    filter::Output out(dst, src.rows, src.cols, src.type(), {&src});
    if (src.depth() == ZN_32F) {
        // Floats need no exact sums, so the division is passed as a scale and the result goes
        // straight to the output.
        std::vector<float> fx(kx.begin(), kx.end()), fy(ky.begin(), ky.end());
        filter::run_separable<float>(s, out.mat(), fx, fy, rx, ry, 1.0 / norm, 0.0);
    } else {
        // Exact integer sums, then one correctly rounded division.
        Mat sums(src.rows, src.cols, ZN_MAKETYPE(ZN_64F, src.channels()));
        // The largest possible sum is the greatest magnitude times norm, and int is used while
        // that fits. With a maximum of 255, a 105x105 kernel has norm 53^4 = 7890481 and fits;
        // 107x107 has 54^4 = 8503056 and takes the 64-bit path.
        if (filter::depth_max_abs(src.depth()) * norm <= static_cast<double>(INT_MAX)) {
            std::vector<int> ix(kx.begin(), kx.end()), iy(ky.begin(), ky.end());
            filter::run_separable<int>(s, sums, ix, iy, rx, ry, 1.0, 0.0);
        } else {
            filter::run_separable<std::int64_t>(s, sums, std::vector<std::int64_t>(kx.begin(), kx.end()),
                                                std::vector<std::int64_t>(ky.begin(), ky.end()), rx, ry, 1.0, 0.0);
        }
        Mat& o = out.mat();
        const size_t n = static_cast<size_t>(src.cols) * src.channels();
        detail::with_depth(src.depth(), [&](auto t) {
            using D = decltype(t);
            // Keeps the floating depths out of the compiled branch; ZN_32F was handled above.
            if constexpr (std::is_integral<D>::value) {
                detail::parallel_run(0, src.rows, filter::rows_work(src.rows, n, 8 + sizeof(D), 3),
                                     [&](std::int64_t lo, std::int64_t hi) {
                    for (std::int64_t y = lo; y < hi; ++y) {
                        const double* a = reinterpret_cast<const double*>(sums.ptr(static_cast<int>(y)));
                        D* q = reinterpret_cast<D*>(o.ptr(static_cast<int>(y)));
                        // The sums carry the whole norm until here, so flat areas keep their
                        // value: 7 under a 5x5 kernel sums to 567, and 567 / 81 is 7 again.
                        for (size_t i = 0; i < n; ++i) q[i] = detail::saturate<D>(a[i] / norm);
                    }
                });
            }
        });
    }
    out.finish();
}

}  // namespace zenv
