// The builds of the sampling engine's row kernels give the same bits: the
// bilinear affine rows (turns, scales, mirrored rows, rows that cross the
// source's edges at any turn, steep ones among them) and rows of given
// positions (NaN, far, huge and scattered positions among them), 8U and 32F,
// with and without a constant border, compared pixel for pixel and in the
// pixels they leave to the exact path; the horizontal resampling passes
// (blocks read from runs of the row or gathered, one and three channels,
// NaN, infinities and signed zeros among the floats); the rows of nearest
// pixels (every pixel size, byte and lane blocks from one to eight loads,
// and rows no blocks serve).

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "expect.h"
#include "imgproc/sampling/sampling_kernel.h"

namespace {

using zn_test::expect;
using zn_test::next;
using zenv::detail::AffineRow;
using zenv::detail::SamplingKernels;
using zenv::detail::SourceArea;

// Source width and height, and the length of an output row. 301 leaves 5 pixels over blocks of 8
// and 13 over blocks of 16, so the ends of rows are exercised as well as the blocks.
const int kW = 131, kH = 97, kN = 301;

// The builds this processor runs, the baseline first.
std::vector<std::pair<const SamplingKernels*, std::string>> builds() {
    // The tests take entry 0 as the reference and compare the later ones with it, so the baseline
    // must stay first.
    std::vector<std::pair<const SamplingKernels*, std::string>> b = {
        {&zenv::detail::sampling_base::kernels, "baseline"}};
    // The processor is asked before a build is listed, because running instructions it lacks would
    // end the whole test program.
    if (__builtin_cpu_supports("avx2")) b.push_back({&zenv::detail::sampling_avx2::kernels, "AVX2"});
    if (zenv::detail::sampling_avx512_runs()) b.push_back({&zenv::detail::sampling_avx512::kernels, "AVX-512"});
    return b;
}

// A row's result: its pixels' bytes and the pixels left pending.
struct Row {
    // Kept as bytes so that equality is bitwise: equal NaNs match, and zeros of different sign do
    // not.
    std::vector<unsigned char> bytes;
    // Compared in order as well as in content, so builds must report the same pixels in the same
    // sequence.
    std::vector<int> pending;
    bool operator==(const Row& o) const { return bytes == o.bytes && pending == o.pending; }
};

// Runs one kernel call, wrapped in a callable that takes the output and pending buffers and
// returns the pending count. Both buffers hold kN entries, so the callable must not ask for a
// longer row.
template <class T, class Run>
Row run_row(Run run) {
    // The fill of 7 stays in the pixels a kernel does not write, such as those before its first
    // pixel. A build that writes where the baseline does not is then seen, unless it happens to
    // write 7.
    std::vector<T> out(kN, T(7));
    std::vector<int> pending(kN, -1);
    const int np = run(out.data(), pending.data());
    Row r;
    r.bytes.resize(sizeof(T) * kN);
    std::memcpy(r.bytes.data(), out.data(), r.bytes.size());
    r.pending.assign(pending.begin(), pending.begin() + np);
    return r;
}

void test_rows_agree() {
    std::uint32_t seed = 11;
    std::vector<float> f(static_cast<size_t>(kW) * kH);
    std::vector<unsigned char> u(f.size());
    for (size_t i = 0; i < f.size(); ++i) {
        f[i] = static_cast<float>(next(seed) % 100000) / 391.0f - 50;
        u[i] = static_cast<unsigned char>(next(seed));
    }
    // One NaN at column 7 of row 5 and one infinity at column 60 of row 40; a build that mixed
    // taps differently around them would give other bytes.
    f[5 * kW + 7] = std::numeric_limits<float>::quiet_NaN();
    f[40 * kW + 60] = std::numeric_limits<float>::infinity();
    // The whole source, and a view 3 columns and 2 rows in that reads its
    // parent beyond its edges.
    const SourceArea whole32{f.data(), kW * 4, 1, 0, kW, 0, kH, true};
    // The pointer moves to row 2, column 3 and the bounds move back by as much, so they describe
    // the same memory: column -3 of the view is column 0 of the parent, and its columns end before
    // 128.
    const SourceArea view32{f.data() + 2 * kW + 3, kW * 4, 1, -3, kW - 3, -2, kH - 2, true};
    const SourceArea whole8{u.data(), kW, 1, 0, kW, 0, kH, true};
    const SourceArea view8{u.data() + 2 * kW + 3, kW, 1, -3, kW - 3, -2, kH - 2, true};
    // The border values differ from the fill of 7, so a pixel given the border is not mistaken for
    // one left unwritten.
    const float border32 = 17.5f;
    const unsigned char border8 = 17;
    const auto bs = builds();
    // 2^32: affine rows carry their positions and steps as 64-bit integers with 32 fractional
    // bits.
    const double one = 4294967296.0;
    int cases = 0;
    for (double deg : {0.0, 3.0, 10.0, -25.0, 80.0, 180.0, 200.0}) {
        for (double scale : {0.3, 0.9, 1.0, 1.1, 2.5}) {
            for (double start : {-20.0, -0.5, 0.0, 13.25, 60.0}) {
                // Dividing by the scale gives the source step per output pixel: 2.5 steps by 0.4
                // of a pixel, 0.3 by about 3.33. Turns of 180 and 200 degrees make c negative, so
                // those rows run backwards.
                const double c = std::cos(deg * M_PI / 180) / scale, s = std::sin(deg * M_PI / 180) / scale;
                const double x0 = start + 0.37, y0 = start * 0.6 + 20.11;
                // Floor, unlike a plain cast, rounds negative positions and steps down too, so
                // rows to the left of the source or running backwards follow the same rule as the
                // rest.
                const AffineRow row{static_cast<std::int64_t>(std::floor(x0 * one)),
                                    static_cast<std::int64_t>(std::floor(y0 * one)),
                                    static_cast<std::int64_t>(std::floor(c * one)),
                                    static_cast<std::int64_t>(std::floor(s * one))};
                // The same line of positions as doubles for the kernels that take a position per
                // pixel. Each is computed from x directly, so no error builds up along the row.
                std::vector<double> sx(kN), sy(kN);
                for (int x = 0; x < kN; ++x) {
                    sx[x] = x0 + c * x;
                    sy[x] = y0 + s * x;
                }
                if (start == 60.0) {
                    // Scattered positions: taps of a block in any order.
                    for (int x = 0; x < kN; ++x) {
                        // From -1 to 0.999. The factors below shift a pixel by up to 5 columns and
                        // 5 rows, and leave each pixel whose index is a multiple of 15 in place.
                        const double jitter = (next(seed) % 2000) / 1000.0 - 1;
                        sx[x] += jitter * (x % 3) * 2.5;
                        sy[x] -= jitter * (x % 5) * 1.25;
                    }
                }
                // These three reach the position kernels and not the affine ones. 1e12 does not
                // fit a 32-bit integer while -3e5 does, so both kinds of far position occur, side
                // by side in the block of eight starting at pixel 40.
                sx[17] = std::numeric_limits<double>::quiet_NaN();
                sy[40] = 1e12;
                sx[41] = -3e5;
                // A first pixel of 5 shifts the affine blocks off multiples of eight. The position
                // kernels take no first pixel and cover the row from 0 either way.
                for (int from : {0, 5}) {
                    for (int k = 0; k < 4; ++k) {
                        // The bits of k give the four pairings: bit 0 the constant border, bit 1
                        // the view. Without a border the kernels get a null pointer.
                        const bool border = k & 1, view = k & 2;
                        const SourceArea& a32 = view ? view32 : whole32;
                        const SourceArea& a8 = view ? view8 : whole8;
                        // Indexed by kernel first and build second. The names further down follow
                        // the kernel order, and the builds follow bs.
                        std::vector<Row> got[4];
                        for (const auto& b : bs) {
                            const SamplingKernels& kern = *b.first;
                            got[0].push_back(run_row<float>([&](float* o, int* p) {
                                return kern.affine_32f(a32, row, border ? &border32 : nullptr, from, kN, o, p);
                            }));
                            got[1].push_back(run_row<unsigned char>([&](unsigned char* o, int* p) {
                                return kern.affine_8u(a8, row, border ? &border8 : nullptr, from, kN, o, p);
                            }));
                            got[2].push_back(run_row<float>([&](float* o, int* p) {
                                return kern.map_32f(a32, sx.data(), sy.data(), border ? &border32 : nullptr, kN, o, p);
                            }));
                            got[3].push_back(run_row<unsigned char>([&](unsigned char* o, int* p) {
                                return kern.map_8u(a8, sx.data(), sy.data(), border ? &border8 : nullptr, kN, o, p);
                            }));
                        }
                        const char* names[4] = {"affine 32F", "affine 8U", "positions 32F", "positions 8U"};
                        for (int j = 0; j < 4; ++j)
                            for (size_t i = 1; i < bs.size(); ++i) {
                                // Counts comparisons whether or not they agree; the message is
                                // built on a mismatch alone, which spares the string work in
                                // thousands of matching cases. Each build beyond the baseline adds
                                // 7 * 5 * 5 * 2 * 4 * 4 = 5600.
                                ++cases;
                                if (!(got[j][i] == got[j][0]))
                                    expect(false, std::string(names[j]) + ": the " + bs[i].second +
                                                      " build differs, turn " + std::to_string(deg) + ", scale " +
                                                      std::to_string(scale) + ", start " + std::to_string(start) +
                                                      (border ? ", constant border" : "") + (view ? ", view" : ""));
                            }
                    }
                }
            }
        }
    }
    // With the baseline alone there is nothing to compare, so a count of zero is accepted in that
    // case.
    expect(cases > 0 || bs.size() == 1, "rows compared");
}

// 8U affine rows whose taps all lie inside (the blocks that skip the edge
// tests, and the last block of eight again over a row's last pixels): rows
// of every length up to 40 and longer ones, from a few pixels in, at turns
// near the axes (one to four rows per block) and steep ones (taps gathered),
// ending at the source's right and bottom edges.
void test_inside_rows_agree() {
    std::uint32_t seed = 5;
    std::vector<unsigned char> u(static_cast<size_t>(kW) * kH);
    for (auto& v : u) v = static_cast<unsigned char>(next(seed));
    const SourceArea whole{u.data(), kW, 1, 0, kW, 0, kH, true};
    const SourceArea view{u.data() + 2 * kW + 3, kW, 1, -3, kW - 3, -2, kH - 2, true};
    const auto bs = builds();
    const double one = 4294967296.0;
    std::vector<int> lengths;
    // Lengths 1 to 40 meet each remainder of 8 and 16 several times. With a first pixel of 3,
    // lengths 1 to 3 leave no pixel to compute.
    for (int n = 1; n <= 40; ++n) lengths.push_back(n);
    for (int n : {57, 63, 64, 65, 99, 127}) lengths.push_back(n);
    int cases = 0;
    for (double deg : {0.0, 0.4, -2.0, 7.0, 15.0, 20.0, 30.0, 45.0, 60.0, 89.5, 90.0, 135.0, 180.0, 181.0, 200.0,
                       270.0, 300.0}) {
        for (double scale : {1.0, 0.7, 1.3}) {
            // Here the scale multiplies: it is the distance in source pixels between neighbouring
            // output pixels, the inverse of its meaning in test_rows_agree.
            const double c = std::cos(deg * M_PI / 180) * scale, s = std::sin(deg * M_PI / 180) * scale;
            for (int n : lengths) {
                for (int from : {0, 3}) {
                    // Rows inside, starting in the middle, and rows whose last
                    // pixel sits by the right or the bottom edge.
                    for (int place = 0; place < 3; ++place) {
                        const double reach = (n - 1) * scale;
                        // Stepping back half the row's length from near the source's centre puts
                        // the row's middle there, at about (65.79, 49.11).
                        double x0 = 0.5 * kW - 0.5 * c * (n - 1) + 0.29, y0 = 0.5 * kH - 0.5 * s * (n - 1) + 0.61;
                        // Solved for the last pixel: x0 + c * (n - 1) is 128.99, so in the whole
                        // source its taps are columns 128 and 129, just short of the last column,
                        // 130.
                        if (place == 1) x0 = kW - 2.01 - c * (n - 1);
                        if (place == 2) y0 = kH - 2.01 - s * (n - 1);
                        // A centred row longer than 0.8 * 97 = 77.6 source pixels could run out of
                        // the source when steep. At scale 1.0 this drops lengths 99 and 127.
                        if (reach > 0.8 * kH && place == 0) continue;
                        const AffineRow row{static_cast<std::int64_t>(std::floor(x0 * one)),
                                            static_cast<std::int64_t>(std::floor(y0 * one)),
                                            static_cast<std::int64_t>(std::floor(c * one)),
                                            static_cast<std::int64_t>(std::floor(s * one))};
                        for (const SourceArea* a : {&whole, &view}) {
                            std::vector<Row> got;
                            for (const auto& b : bs)
                                got.push_back(run_row<unsigned char>([&](unsigned char* o, int* p) {
                                    return b.first->affine_8u(*a, row, nullptr, from, n, o, p);
                                }));
                            for (size_t i = 1; i < bs.size(); ++i) {
                                ++cases;
                                if (!(got[i] == got[0]))
                                    expect(false, "inside rows: the " + bs[i].second + " build differs, turn " +
                                                      std::to_string(deg) + ", scale " + std::to_string(scale) +
                                                      ", length " + std::to_string(n) + ", from " +
                                                      std::to_string(from) + ", place " + std::to_string(place));
                            }
                        }
                    }
                }
            }
        }
    }
    expect(cases > 0 || bs.size() == 1, "inside rows compared");
}

// 8U affine rows that enter or leave the source (the run of pixels whose
// taps lie inside, found along the row, and the pixels on either side of
// it): steep turns (a block over eight source rows), turns near the axes and
// in between, odd lengths and long rows (positions stepped over many
// blocks), placed across each edge and corner, from the row's first pixel
// or a few in, with and without a constant border.
void test_edge_rows_agree() {
    std::uint32_t seed = 23;
    std::vector<unsigned char> u(static_cast<size_t>(kW) * kH);
    for (auto& v : u) v = static_cast<unsigned char>(next(seed));
    const SourceArea whole{u.data(), kW, 1, 0, kW, 0, kH, true};
    const SourceArea view{u.data() + 2 * kW + 3, kW, 1, -3, kW - 3, -2, kH - 2, true};
    const unsigned char border8 = 201;
    const auto bs = builds();
    const double one = 4294967296.0;
    // Longer than the kN entries run_row provides, which is why this test sets up its own buffers.
    const int longest = 1203;
    int cases = 0;
    for (double deg : {90.0, -90.0, 89.7, 91.3, -88.1, 85.0, 0.0, 0.3, -1.7, 179.6, 33.0, -135.0}) {
        for (double scale : {0.31, 1.0, 2.7}) {
            const double c = std::cos(deg * M_PI / 180) * scale, s = std::sin(deg * M_PI / 180) * scale;
            for (int n : {9, 15, 17, 23, 31, 64, 77, 301, longest}) {
                // The row's middle on each edge and corner, and beyond.
                for (int place = 0; place < 9; ++place) {
                    // The places form a 3 x 3 grid: x near 0, 65.5 or 131 by the remainder, y near
                    // 0, 48.5 or 97 by the quotient. Place 4 would be the centre, on no edge, so
                    // it is pushed right to 137.89, past the last column.
                    const double mx = (place % 3) * 0.5 * kW + (place == 4 ? 0.5 * kW + 7.3 : 0) - 0.41;
                    const double my = (place / 3) * 0.5 * kH + 0.77;
                    // Starts half a row before the chosen middle, so that a row across an edge has
                    // pixels on both sides of it.
                    const double x0 = mx - 0.5 * c * (n - 1), y0 = my - 0.5 * s * (n - 1);
                    const AffineRow row{static_cast<std::int64_t>(std::floor(x0 * one)),
                                        static_cast<std::int64_t>(std::floor(y0 * one)),
                                        static_cast<std::int64_t>(std::floor(c * one)),
                                        static_cast<std::int64_t>(std::floor(s * one))};
                    for (int k = 0; k < 4; ++k) {
                        const bool border = k & 1;
                        const SourceArea& a = k & 2 ? view : whole;
                        for (int from : {0, 3}) {
                            std::vector<Row> got;
                            for (const auto& b : bs) {
                                // Full size for each n: the pixels past n keep their 7 and are
                                // part of the comparison, so a block that writes beyond the row's
                                // end is noticed.
                                std::vector<unsigned char> out(longest, 7);
                                std::vector<int> pending(longest, -1);
                                const int np = b.first->affine_8u(a, row, border ? &border8 : nullptr, from, n,
                                                                  out.data(), pending.data());
                                got.push_back(Row{out, std::vector<int>(pending.begin(), pending.begin() + np)});
                            }
                            for (size_t i = 1; i < bs.size(); ++i) {
                                ++cases;
                                if (!(got[i] == got[0]))
                                    expect(false, "edge rows: the " + bs[i].second + " build differs, turn " +
                                                      std::to_string(deg) + ", scale " + std::to_string(scale) +
                                                      ", length " + std::to_string(n) + ", place " +
                                                      std::to_string(place) + (border ? ", constant border" : "") +
                                                      ", from " + std::to_string(from));
                            }
                        }
                    }
                }
            }
        }
    }
    expect(cases > 0 || bs.size() == 1, "edge rows compared");
}

// The horizontal taps of an area or cubic pass from sw to dw pixels of cn
// channels (k taps, weights of mixed signs), planar, with the blocks of 8
// elements whose taps lie within 1 to 4 runs of 8 elements of the row (as
// the engine finds them) when `windows`.
struct Pass {
    // Taps per element, elements in the output row (pixels times channels), and how many leading
    // elements the blocks of eight may serve.
    int k, n, wide;
    std::vector<int> xo, window;
    std::vector<float> w;
    std::vector<unsigned char> runs;

    Pass(int sw, int dw, int cn, int taps, bool windows, std::uint32_t& seed) : k(taps), n(dw * cn) {
        const double s = static_cast<double>(sw) / dw;
        // Tap j of element i is stored at j * n + i, so the same tap of neighbouring elements lies
        // side by side, ready for a block to load.
        xo.resize(static_cast<size_t>(n) * k);
        w.resize(xo.size());
        for (int x = 0; x < dw; ++x)
            for (int c = 0; c < cn; ++c)
                for (int j = 0; j < k; ++j) {
                    // Passes of more than three taps start one pixel to the left. From 40 to 60
                    // pixels, x = 10 falls at 6.67: two taps read 6 and 7, four read 5 to 8.
                    // Clamping repeats the edge pixel, so four taps at x = 0 read 0, 0, 1, 2.
                    const int p = std::min(std::max(static_cast<int>(std::floor(x * s)) - (k > 3) + j, 0), sw - 1);
                    xo[static_cast<size_t>(j) * n + x * cn + c] = p * cn + c;
                    // Weights run from -0.4 to about 0.93 and are not made to sum to 1; the builds
                    // need the same arithmetic, not a meaningful filter.
                    w[static_cast<size_t>(j) * n + x * cn + c] = static_cast<float>(next(seed) % 2000) / 1500.0f - 0.4f;
                }
        // Offsets that leave 4 elements of the row: a gather reads 4 bytes.
        const int len = sw * cn;
        // Trimming from the end is enough, because source columns never decrease along the row.
        // The last usable column is sw - 4 with one channel and sw - 2 with three.
        int e = n;
        auto room = [&](int at) {
            for (int j = 0; j < k; ++j)
                if (xo[static_cast<size_t>(j) * n + at] + 4 > len) return false;
            return true;
        };
        while (e > 0 && !room(e - 1)) --e;
        // Rounded down to whole blocks of eight: 53 usable elements give 48, and the rest fall
        // outside the blocks.
        wide = e & ~7;
        if (!windows) return;
        // A start of -1 marks a block that no window serves, and stays where the loop below skips
        // the block.
        window.assign(static_cast<size_t>(wide / 8), -1);
        runs.assign(window.size(), 0);
        for (int b = 0; b < wide / 8; ++b) {
            int lo = xo[static_cast<size_t>(b) * 8], hi = lo;
            for (int j = 0; j < k; ++j)
                for (int i = 0; i < 8; ++i) {
                    lo = std::min(lo, xo[static_cast<size_t>(j) * n + b * 8 + i]);
                    hi = std::max(hi, xo[static_cast<size_t>(j) * n + b * 8 + i]);
                }
            // Offsets 26 to 35 in a row of 40 need 9 / 8 + 1 = 2 runs. Starting at 26 they would
            // end past the row, so the start slides back to 40 - 16 = 24, which still covers 35.
            const int r = (hi - lo) / 8 + 1, from = std::min(lo, len - 8 * r);
            // More than four runs, or a row shorter than the runs together, leaves the block to be
            // gathered.
            if (r > 4 || from < 0) continue;
            window[static_cast<size_t>(b)] = from;
            runs[static_cast<size_t>(b)] = static_cast<unsigned char>(r);
        }
    }
    // The result points into this object's vectors, so it must not outlive the object or a change
    // to their size. An empty window list is passed as null, which selects gathering for the whole
    // row.
    zenv::detail::RowTaps<float> taps() const {
        return {k, n, wide, wide, xo.data(), w.data(), nullptr, window.empty() ? nullptr : window.data(), runs.data()};
    }
};

template <class T>
std::vector<unsigned char> pass_bytes(void (*hpass)(const T*, float*, const zenv::detail::RowTaps<float>&),
                                      const std::vector<T>& row, const Pass& p) {
    // The pass yields floats whatever the source type, so one byte comparison serves all four
    // kernels.
    std::vector<float> h(static_cast<size_t>(p.n), 7.0f);
    hpass(row.data(), h.data(), p.taps());
    std::vector<unsigned char> bytes(h.size() * sizeof(float));
    std::memcpy(bytes.data(), h.data(), bytes.size());
    return bytes;
}

void test_passes_agree() {
    std::uint32_t seed = 3;
    const auto bs = builds();
    int cases = 0;
    for (int cn : {1, 3})
        for (int taps : {1, 2, 3, 4, 6})
            for (int sw : {9, 40, 131})
                for (int dw : {5, 23, 60, 131, 200}) {
                    const int len = sw * cn;
                    std::vector<float> f(static_cast<size_t>(len));
                    std::vector<unsigned char> u(f.size());
                    std::vector<unsigned short> us(f.size());
                    std::vector<short> ss(f.size());
                    for (int i = 0; i < len; ++i) {
                        const std::uint32_t r = next(seed);
                        f[static_cast<size_t>(i)] = static_cast<float>(r % 20001) / 97.0f - 100;
                        const float special[] = {std::numeric_limits<float>::quiet_NaN(),
                                                 -std::numeric_limits<float>::quiet_NaN(),
                                                 std::numeric_limits<float>::infinity(),
                                                 -std::numeric_limits<float>::infinity(), -0.0f,
                                                 std::numeric_limits<float>::denorm_min()};
                        // About one value in five is special, and dividing by 5 first spreads the
                        // choice over the six: r = 35 gives 7 % 6 = 1, the negative NaN.
                        if (r % 5 == 0) f[static_cast<size_t>(i)] = special[(r / 5) % 6];
                        u[static_cast<size_t>(i)] = static_cast<unsigned char>(r);
                        us[static_cast<size_t>(i)] = static_cast<unsigned short>(r);
                        ss[static_cast<size_t>(i)] = static_cast<short>(r);
                    }
                    const Pass windowed(sw, dw, cn, taps, true, seed);
                    // A copy, not a second construction: that would draw new weights from the
                    // seed, and the two layouts could no longer be compared.
                    Pass gathered = windowed;
                    gathered.window.clear();
                    for (const auto& b : bs) {
                        // The cast gives both list entries one type, which the braced list needs:
                        // gathered is not const while windowed is.
                        for (const Pass* p : {&windowed, static_cast<const Pass*>(&gathered)}) {
                            const Pass& q = *p;
                            const std::string what = "pass of " + std::to_string(taps) + " taps, " +
                                                     std::to_string(sw) + " to " + std::to_string(dw) + " x" +
                                                     std::to_string(cn) + (q.window.empty() ? " gathered" : " in runs") +
                                                     ", " + b.second + " build";
                            const SamplingKernels& base = *bs[0].first;
                            const SamplingKernels& kern = *b.first;
                            // The reference is the baseline's gathered pass, so the baseline's own
                            // windows are tested too and the comparison means something even with
                            // one build.
                            expect(pass_bytes(kern.hpass_32f, f, q) == pass_bytes(base.hpass_32f, f, gathered), "32F " + what);
                            expect(pass_bytes(kern.hpass_8u, u, q) == pass_bytes(base.hpass_8u, u, gathered), "8U " + what);
                            expect(pass_bytes(kern.hpass_16u, us, q) == pass_bytes(base.hpass_16u, us, gathered), "16U " + what);
                            expect(pass_bytes(kern.hpass_16s, ss, q) == pass_bytes(base.hpass_16s, ss, gathered), "16S " + what);
                            cases += 4;
                        }
                    }
                }
    expect(cases > 0, "passes compared");
}

// The copies of a nearest row as the engine lays them out (NearestRow):
// the pixel table, and blocks of 16 bytes (pixels of 1 to 3 bytes) or of
// eight 4-byte lanes (pixels of 4 and 8 bytes) where loads serve them.
struct Nearest {
    // Bytes per pixel, the width of the floating-point values in it (0 for a plain copy), and the
    // size of the units the blocks move: 1, 4, or 0 for no blocks.
    int size, values, unit = 0;
    std::vector<int> xs, base, lanes;
    std::vector<unsigned char> loads, masks;

    Nearest(int sw, int dw, int n, int value_size) : size(n), values(value_size), xs(static_cast<size_t>(dw)) {
        // Maps pixel centres: from 17 to 5 pixels the step is 3.4, and the centres 1.7, 5.1, 8.5,
        // 11.9 and 15.3 give columns 1, 5, 8, 11 and 15.
        const double s = static_cast<double>(sw) / dw;
        for (int x = 0; x < dw; ++x)
            xs[static_cast<size_t>(x)] = std::min(static_cast<int>(std::floor((x + 0.5) * s - 0.5 + 0.5)), sw - 1);
        unit = n <= 3 ? 1 : n == 4 || n == 8 ? 4 : 0;
        if (!unit) return;
        // Whole blocks alone are counted: 33 pixels of 3 bytes make 99 bytes, six blocks of 16
        // with 3 bytes over, which are left to the pixel table.
        const int per = unit == 1 ? 16 : 8, block = per * unit, blocks = dw * n / block, src_units = sw * n / unit;
        const int most = unit == 1 ? zenv::detail::kNearestLoads : 4;
        for (int b = 0; b < blocks; ++b) {
            int at[16];
            for (int j = 0; j < per; ++j) {
                // The byte of the output row where unit j begins. With 3-byte pixels, byte 16 is
                // byte 1 of pixel 5, so it comes from source byte xs[5] * 3 + 1.
                const int e = b * block + j * unit;
                at[j] = (xs[static_cast<size_t>(e / n)] * n + e % n) / unit;
            }
            const int lo = *std::min_element(at, at + per), hi = *std::max_element(at, at + per);
            const int k = (hi - lo) / per + 1, from = std::min(lo, src_units - per * k);
            // All or nothing: one block that needs too many loads, or loads longer than the source
            // row, clears the list, and row() then reports no blocks.
            if (k > most || from < 0) {
                base.clear();
                return;
            }
            // Stored in bytes, while the positions within the block below stay in units.
            base.push_back(from * unit);
            loads.push_back(static_cast<unsigned char>(k));
            // Growing the table fills just the new block's masks. Entries left at 0x80 belong to
            // bytes another load supplies, so for each output byte exactly one of the block's
            // masks holds a position.
            if (unit == 1) masks.resize(base.size() * 16 * zenv::detail::kNearestLoads, 0x80);
            else lanes.resize(base.size() * 8);
            for (int j = 0; j < per; ++j) {
                // Position from the block's first load. For bytes, 37 is byte 5 of load 2; lanes
                // keep the number as it is.
                const int rel = at[j] - from;
                if (unit == 1)
                    masks[(static_cast<size_t>(b) * zenv::detail::kNearestLoads + rel / 16) * 16 + j] =
                        static_cast<unsigned char>(rel % 16);
                else
                    lanes[static_cast<size_t>(b) * 8 + j] = rel;
            }
        }
    }
    // A block count of zero makes the kernel work from the pixel table alone, so one object serves
    // both ways of running it. The pointers are good while this object lives.
    zenv::detail::NearestRow row(bool blocks) const {
        return {size,         values,       static_cast<int>(xs.size()), xs.data(), unit,
                blocks ? static_cast<int>(base.size()) : 0, base.data(), loads.data(), masks.data(), lanes.data()};
    }
};

void test_nearest_rows_agree() {
    std::uint32_t seed = 9;
    const auto bs = builds();
    int cases = 0, blocked = 0;
    for (int n : {1, 2, 3, 4, 6, 8, 12, 16, 24, 32})
        for (int values : {0, 4, 8}) {
            // A pixel must hold whole values: 6 bytes cannot hold 4-byte floats, nor 12 bytes
            // 8-byte doubles.
            if (values && n % values) continue;
            for (int sw : {3, 17, 100, 640})
                for (int dw : {1, 5, 33, 64, 101, 150, 640, 1500}) {
                    std::vector<unsigned char> src(static_cast<size_t>(sw) * n);
                    for (auto& v : src) v = static_cast<unsigned char>(next(seed));
                    // Values with NaN, infinities and signed zeros among them.
                    if (values == 4)
                        for (size_t i = 0; i + 4 <= src.size(); i += 4 * 7) {
                            // The loop steps 28 bytes, so every seventh float is replaced, in turn
                            // by a negative zero, a NaN and a negative infinity.
                            const float v = (i / 28) % 3 == 0 ? -0.0f : (i / 28) % 3 == 1 ? NAN : -INFINITY;
                            std::memcpy(&src[i], &v, 4);
                        }
                    const Nearest table(sw, dw, n, values);
                    // Counts the tables that have blocks; the last check needs at least one, or
                    // the block path would go untested.
                    blocked += !table.base.empty();
                    std::vector<unsigned char> want(static_cast<size_t>(dw) * n);
                    for (int x = 0; x < dw; ++x)
                        std::memcpy(&want[static_cast<size_t>(x) * n], &src[static_cast<size_t>(table.xs[x]) * n], n);
                    if (values == 4)
                        for (size_t i = 0; i < want.size(); i += 4) {
                            float v;
                            std::memcpy(&v, &want[i], 4);
                            // Adding zero turns -0 into +0 and leaves finite nonzero values alone.
                            // Pixels of floating-point values are expected to come out this way,
                            // not as plain copies.
                            v = v + 0.0f;
                            std::memcpy(&want[i], &v, 4);
                        }
                    if (values == 8)
                        for (size_t i = 0; i < want.size(); i += 8) {
                            double v;
                            std::memcpy(&v, &want[i], 8);
                            v = v + 0.0;
                            std::memcpy(&want[i], &v, 8);
                        }
                    for (const auto& b : bs)
                        for (bool blocks : {false, true}) {
                            // Filled with a pattern so that bytes the kernel fails to write seldom
                            // match the expected ones.
                            std::vector<unsigned char> got(want.size(), 0xAB);
                            b.first->nearest(src.data(), table.row(blocks), got.data());
                            ++cases;
                            // Each build is held to the row worked out above, not to the baseline,
                            // so the baseline is checked as well.
                            expect(got == want, "nearest row of " + std::to_string(n) + "-byte pixels (values " +
                                                    std::to_string(values) + "), " + std::to_string(sw) + " to " +
                                                    std::to_string(dw) + (blocks ? " in blocks" : " by pixels") + ", " +
                                                    b.second + " build");
                        }
                }
        }
    expect(cases > 0 && blocked > 0, "nearest rows compared");
}

}  // namespace

int main() {
    test_rows_agree();
    test_inside_rows_agree();
    test_edge_rows_agree();
    test_passes_agree();
    test_nearest_rows_agree();
    // The exit status comes from the shared report, so each test runs even when an earlier one has
    // recorded failures.
    return zn_test::report();
}
