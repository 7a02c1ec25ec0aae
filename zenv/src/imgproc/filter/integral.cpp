// Integral images: exact sums in int64 for integer sources, double sums for
// floating ones, stored at the depth asked for once it can hold them.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "imgproc/filter/engine.h"
#include "core/elementwise/saturate.h"
#include "zenv/core/base_defs.h"
#include "zenv/core/defs.h"
#include "zenv/core/detail/mat_kernels.h"
#include "zenv/imgproc/integral.h"

namespace zenv {
namespace {

using filter::refuse;

// Builds summed-area tables one row and one column larger than the image: entry (Y, X) is the sum
// of the pixels above row Y and left of column X, with optional tables of squares and of tilted
// sums. Each public overload forwards to run, which picks the output depths from the largest
// possible sum, lets compute fill dense accumulators in one pass over the source rows, and has
// store convert them. The depths must be settled first, because store casts without a range check
// of its own.
const char kFile[] = ZN_SOURCE_FILE;
const char kFunc[] = "integral";

// The largest integer each sum depth holds exactly.
double exact_limit(int depth) {
    switch (depth) {
        case ZN_32S: return 2147483647.0;
        case ZN_32F: return 16777216.0;
        default: return 9007199254740992.0;
    }
}

// The sum depth: the one asked for (refused when its exact range cannot hold
// the largest possible sum), or by default 32S where it can, else 64F.
int pick_depth(int asked, int sdepth, double bound, bool squares, const char* what) {
    // Relies on the order of the depth codes: integer depths up to ZN_32S, floating ones after it.
    const bool int_src = sdepth <= ZN_32S;
    if (asked < 0) {
        // The default is never refused. With a largest magnitude of 255, 32S serves up to 8421504
        // pixels (255 * 8421504 = 2147483520) and 64F takes over beyond that.
        if (!squares && int_src && sdepth != ZN_32S && bound <= exact_limit(ZN_32S)) return ZN_32S;
        return ZN_64F;
    }
    if (asked != ZN_32S && asked != ZN_32F && asked != ZN_64F)
        refuse(what, kFunc, kFile, __LINE__);
    if (int_src) {
        // bound is the worst case for the image size, not the sum of the actual pixels, so even an
        // all-zero image can be refused. With magnitude 255, 32F has room for 65793 pixels: 256 x
        // 256 passes, 257 x 257 does not.
        if (bound > exact_limit(asked))
            refuse("The sum depth cannot hold the sums of this image exactly", kFunc, kFile, __LINE__);
    } else if (asked == ZN_32S || (asked == ZN_32F && sdepth == ZN_64F)) {
        refuse("The sum depth is narrower than the source depth", kFunc, kFile, __LINE__);
    }
    return asked;
}

// acc is dense, n values to a row, while m is addressed row by row through ptr, so its rows need
// not be contiguous. A depth other than the three listed would write nothing; pick_depth lets no
// other through.
template <class A>
void store(const std::vector<A>& acc, Mat& m) {
    const size_t n = static_cast<size_t>(m.cols) * m.channels();
    detail::with_depth(m.depth(), [&](auto t) {
        using D = decltype(t);
        if constexpr (std::is_same<D, int>::value || std::is_same<D, float>::value || std::is_same<D, double>::value) {
            for (int y = 0; y < m.rows; ++y) {
                D* q = reinterpret_cast<D*>(m.ptr(y));
                const A* a = acc.data() + static_cast<size_t>(y) * n;
                for (size_t i = 0; i < n; ++i) q[i] = static_cast<D>(a[i]);
            }
        }
    });
}

// Sums (and squared sums, and tilted sums where asked) in A.
template <class A>
void compute(const Mat& src, std::vector<A>* sum, std::vector<A>* sq, std::vector<A>* tilt) {
    const int rows = src.rows, cols = src.cols, cn = src.channels();
    const size_t w = static_cast<size_t>(cols + 1) * cn, total = w * (rows + 1);
    std::vector<A> row(static_cast<size_t>(cols) * cn);
    // The zeros matter: row 0 and column 0 of the plain and squared tables are not written again,
    // and row 0 is read as the row above the first image row.
    if (sum) sum->assign(total, A(0));
    if (sq) sq->assign(total, A(0));
    if (tilt) tilt->assign(total, A(0));
    filter::Source s(src, kBorderConstant | kBorderIsolated, 0, 0, 0, 0);
    std::vector<A> prev(static_cast<size_t>(cols) * cn, A(0));
    for (int y = 0; y < rows; ++y) {
        s.load_inner(y, row.data());
        for (int pass = 0; pass < 2; ++pass) {
            std::vector<A>* out = pass == 0 ? sum : sq;
            if (!out) continue;
            const A* above = out->data() + static_cast<size_t>(y) * w;
            A* cur = out->data() + static_cast<size_t>(y + 1) * w;
            for (int c = 0; c < cn; ++c) {
                // run restarts for each row and channel and holds the current row's sum up to x;
                // the entry above adds the rows before. For an image with rows 1 2 and 3 4, the
                // last table row is 0, 1 + 3 = 4, 3 + 7 = 10.
                A run = 0;
                for (int x = 0; x < cols; ++x) {
                    const A v = row[static_cast<size_t>(x) * cn + c];
                    // v already has type A, so the 16-bit value 65535 squares to 4294836225
                    // without overflowing int.
                    run += pass == 0 ? v : v * v;
                    const size_t i = static_cast<size_t>(x + 1) * cn + c;
                    cur[i] = above[i] + run;
                }
            }
        }
        if (tilt) {
            // T[Y][X] = T[Y-1][X-1] + T[Y-1][X+1] - T[Y-2][X] + I[Y-1][X-1] + I[Y-2][X-1]
            // for Y = y + 1; beyond the columns T[Y-1][-1] and T[Y-1][cols+1]
            // are T[Y-2][0] and T[Y-2][cols].
            A* t = tilt->data();
            // Each entry sums a triangle that widens upwards from its tip at pixel (Y-1, X-1). For
            // rows 1 2 and 3 4, T[1] is 0 1 2 and T[2][1] = 0 + 2 - 0 + 3 + 1 = 6.
            const int Y = y + 1;
            A* cur = t + static_cast<size_t>(Y) * w;
            const A* p1 = t + static_cast<size_t>(Y - 1) * w;
            const A* p2 = Y >= 2 ? t + static_cast<size_t>(Y - 2) * w : nullptr;
            for (int X = 0; X <= cols; ++X) {
                for (int c = 0; c < cn; ++c) {
                    auto T2 = [&](int x) { return p2 ? p2[static_cast<size_t>(x) * cn + c] : A(0); };
                    // At X = 0 left equals T2(0) and cancels the subtraction, so only right
                    // remains; at X = cols right cancels in the same way.
                    const A left = X >= 1 ? p1[static_cast<size_t>(X - 1) * cn + c] : T2(0);
                    const A right = X + 1 <= cols ? p1[static_cast<size_t>(X + 1) * cn + c] : T2(cols);
                    A v = left + right - T2(X);
                    if (X >= 1) {
                        v += row[static_cast<size_t>(X - 1) * cn + c];
                        if (Y >= 2) v += prev[static_cast<size_t>(X - 1) * cn + c];
                    }
                    cur[static_cast<size_t>(X) * cn + c] = v;
                }
            }
            // The next row needs this one as I[Y-2], and load_inner is about to overwrite row.
            prev = row;
        }
    }
}

void run(const Mat& src, Mat& sum, const _OutputArray* sqsum, const _OutputArray* tilted, int sdepth, int sqdepth) {
    filter::check_source(src, kFunc, 0x7Fu, kFile, __LINE__);
    const int depth = src.depth(), cn = src.channels();
    // rows + 1 and cols + 1 must still fit int.
    if (src.rows >= 2147483647 || src.cols >= 2147483647) refuse("The image is too large", kFunc, kFile, __LINE__);
    // Multiplied in double, since rows * cols can overflow int.
    const double m = filter::depth_max_abs(depth), pixels = static_cast<double>(src.rows) * src.cols;
    const bool want_sq = sqsum && sqsum->needed(), want_tilt = tilted && tilted->needed();
    const int sd = pick_depth(sdepth, depth, m * pixels, false, "The sum depth must be -1, ZN_32S, ZN_32F or ZN_64F");
    const int qd = want_sq ? pick_depth(sqdepth, depth, m * m * pixels, true,
                                        "The squared-sum depth must be -1, ZN_32S, ZN_32F or ZN_64F")
                           : ZN_64F;
    const int rows = src.rows + 1, cols = src.cols + 1;
    Mat s(rows, cols, ZN_MAKETYPE(sd, cn)), q, t;
    if (want_sq) q.create(rows, cols, ZN_MAKETYPE(qd, cn));
    // A tilted sum takes each pixel at most once, so the bound checked for sd covers it too.
    if (want_tilt) t.create(rows, cols, ZN_MAKETYPE(sd, cn));
    if (depth < ZN_32S) {
        // Exact: |sum of squares| < 65536^2 * 2^62 / 2^32 fits int64 for any
        // image of fewer than 2^31 x 2^31 pixels of at most 16 bits.
        std::vector<std::int64_t> a, b, c;
        compute<std::int64_t>(src, &a, want_sq ? &b : nullptr, want_tilt ? &c : nullptr);
        store(a, s);
        if (want_sq) store(b, q);
        if (want_tilt) store(c, t);
    } else {
        // 32S sources come here as well: one square can reach 2^62, so two could overflow int64.
        // Doubles have the range but round beyond 2^53.
        std::vector<double> a, b, c;
        compute<double>(src, &a, want_sq ? &b : nullptr, want_tilt ? &c : nullptr);
        store(a, s);
        if (want_sq) store(b, q);
        if (want_tilt) store(c, t);
    }
    // src is not read from here on, so sum may be the same Mat as src.
    detail::copy_mat(s, sum);
    if (want_sq) sqsum->assign(q);
    if (want_tilt) tilted->assign(t);
}

}  // namespace

void integral(const Mat& src, Mat& sum, OutputArray sqsum, OutputArray tilted, int sdepth, int sqdepth) {
    run(src, sum, &sqsum, &tilted, sdepth, sqdepth);
}

void integral(const Mat& src, Mat& sum, OutputArray sqsum, int sdepth, int sqdepth) {
    run(src, sum, &sqsum, nullptr, sdepth, sqdepth);
}

void integral(const Mat& src, Mat& sum, int sdepth) { run(src, sum, nullptr, nullptr, sdepth, -1); }

}  // namespace zenv
