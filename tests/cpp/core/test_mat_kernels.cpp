// The Mat library behind the bindings: conversion per depth (ties, NaN, half
// floats), masked copies and fills, the polygon rasteriser against a brute
// force, locks, growth, views, reshaping, diagonals, raw bytes, and the const
// checks of core/mat.inl that no Python call reaches.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "zenv/core/detail/mat_kernels.h"
#include "zenv/core/detail/polygon_raster.h"
#include "zenv/core/mat.h"
#include "core/utility"

#include "expect.h"

namespace {

using zn_test::expect;
using zenv::Mat;
using zenv::Range;
using zenv::Scalar;

// Reads channel c of element (i, j) by copying its bytes, which asks nothing of the alignment. T
// must match the matrix depth, and the indices are not checked.
template <class T>
T at(const Mat& m, int i, int j, int c = 0) {
    T v;
    std::memcpy(&v, m.data + static_cast<size_t>(i) * m.step.buf[0] + static_cast<size_t>(j) * m.step.buf[1] + c * sizeof(T),
                sizeof(T));
    return v;
}

// Only ArgumentsError counts as the expected refusal. A call that returns gives false, and another
// exception passes through to the caller.
bool throws_value_error(const std::function<void()>& f) {
    try {
        f();
    } catch (const zenv::exceptions::ArgumentsError&) {
        return true;
    }
    return false;
}

// Requires the call to fail one check of core/mat.inl with the given text, function and position.
// The capture keeps the expected message off standard error and is ended before the final report.
void expect_check(const std::function<void()>& call, int line, const std::string& condition, const std::string& function) {
    auto captured = std::make_unique<zn_test::CaptureStderr>();
    bool thrown = false;
    try {
        call();
    } catch (const zenv::exceptions::GeneralZenvAssertException& e) {
        thrown = true;
        expect(std::string(e.what()) == "CHECK " + condition + " FAIL", "check text " + std::string(e.what()));
        expect(e.get_info().func == function, "check function " + e.get_info().func);
        expect(e.get_info().file == "core/mat.inl", "check file " + e.get_info().file);
        expect(e.get_info().line == line, "check line " + std::to_string(e.get_info().line) + " for " + std::to_string(line));
    }
    captured.reset();
    expect(thrown, "check at line " + std::to_string(line) + " fails");
}

// ---- conversion -------------------------------------------------------------

struct ConvertCase {
    int ddepth;
    double in;
    double alpha, beta;
    // Expected value once the result has been widened back to a 64-bit float.
    double out;
};

void test_conversion_table() {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Ties go to the even neighbour (2.5 to 2, 3.5 to 4), values outside the range stop at its
    // ends, and NaN becomes 0 for the integer depths. Scaling comes before rounding: 10 * 2 + 0.5
    // = 20.5, which rounds to 20.
    const ConvertCase cases[] = {
        {ZN_8U, 2.5, 1, 0, 2},      {ZN_8U, 3.5, 1, 0, 4},       {ZN_8U, -0.5, 1, 0, 0},     {ZN_8U, 255.5, 1, 0, 255},
        {ZN_8U, 300, 1, 0, 255},    {ZN_8U, -7, 1, 0, 0},        {ZN_8U, nan, 1, 0, 0},      {ZN_8U, 10, 2, 0.5, 20},
        {ZN_8S, -128.5, 1, 0, -128}, {ZN_8S, 127.5, 1, 0, 127},  {ZN_8S, -1.5, 1, 0, -2},    {ZN_16U, 65535.5, 1, 0, 65535},
        {ZN_16U, 0.5, 1, 0, 0},     {ZN_16S, -32768.5, 1, 0, -32768}, {ZN_16S, 1.5, 1, 0, 2}, {ZN_32S, 2147483647.5, 1, 0, 2147483647},
        {ZN_32S, -2147483648.5, 1, 0, -2147483648.0}, {ZN_32S, -2.5, 1, 0, -2}, {ZN_32S, 1e300, 1, 0, 2147483647},
        {ZN_32S, nan, 1, 0, 0},     {ZN_32F, 0.1, 1, 0, static_cast<double>(0.1f)}, {ZN_64F, 0.1, 3, 1, 0.1 * 3 + 1},
    };
    for (const ConvertCase& c : cases) {
        Mat src(1, 1, ZN_64FC1);
        std::memcpy(src.data, &c.in, sizeof c.in);
        Mat dst;
        zenv::detail::convert_scale(src, dst, c.ddepth, c.alpha, c.beta);
        double got = 0;
        // Widening to 64 bits loses nothing for the depths in the table, so one exact comparison
        // serves them. Source and destination are the same matrix, so the conversion must not lose
        // its input when the storage changes.
        zenv::detail::convert_scale(dst, dst, ZN_64F);
        std::memcpy(&got, dst.data, sizeof got);
        expect(got == c.out, "convert " + std::to_string(c.in) + " to depth " + std::to_string(c.ddepth) + ": " +
                                 std::to_string(got));
    }
    // Floats to bytes take the vector path in runs of 16: the same rule.
    {
        const float nanf = std::numeric_limits<float>::quiet_NaN();
        // The 8 values repeat over 40 elements: two runs of 16 and a rest of 8, so the rest has to
        // round and saturate like the runs.
        const float in[8] = {2.5f, 3.5f, nanf, -1.0f, 300.0f, 254.5f, 0.5f, -0.0f};
        const uchar want[8] = {2, 4, 0, 0, 255, 254, 0, 0};
        Mat f(1, 40, ZN_32FC1);
        for (int i = 0; i < 40; ++i) reinterpret_cast<float*>(f.data)[i] = in[i % 8];
        Mat b;
        zenv::detail::convert_scale(f, b, ZN_8U);
        bool same = true;
        for (int i = 0; i < 40; ++i) same = same && b.data[i] == want[i % 8];
        expect(same, "float to byte runs");
    }
    // Half floats: ties to even, overflow to infinity, back exactly.
    Mat f(1, 4, ZN_32FC1);
    // 65520 is halfway between 65504, the largest finite half, and 65536, and rounds to infinity.
    // 1 + 1/2048 is halfway between 1 and the next half, 1 + 1/1024, and goes to the even one, 1.
    const float vals[4] = {1.0f, 65520.0f, 1.0f + 1.0f / 2048.0f, -0.0f};
    std::memcpy(f.data, vals, sizeof vals);
    Mat h;
    zenv::detail::convert_scale(f, h, ZN_16F);
    expect(h.type() == ZN_16FC1, "half type");
    const ushort want[4] = {0x3C00, 0x7C00, 0x3C00, 0x8000};
    expect(std::memcmp(h.data, want, sizeof want) == 0, "half bits");
    Mat back;
    zenv::detail::convert_scale(h, back, ZN_32F, 2.0, 0.0);
    // 1 doubles to 2, and infinity stays infinite under scaling.
    expect(at<float>(back, 0, 0) == 2.0f && std::isinf(at<float>(back, 0, 1)), "half back");
    // Every depth pair keeps small integers; a view converts only its elements.
    for (int s = 0; s < 8; ++s)
        for (int d = 0; d < 8; ++d) {
            // The type code holds the depth in its low bits and the channel count minus one above
            // them, so 1 shifted by ZN_CN_SHIFT means two channels.
            Mat a(3, 4, s | (1 << ZN_CN_SHIFT), Scalar(7, 3));
            // The view starts at (1, 1) and is narrower than its parent, so a conversion that
            // ignored the stride would read elements outside it.
            Mat view = a(Range(1, 3), Range(1, 3));
            Mat out;
            zenv::detail::convert_scale(view, out, d, 2.0, 1.0);
            Mat o64;
            zenv::detail::convert_scale(out, o64, ZN_64F);
            expect(out.rows == 2 && out.cols == 2 && out.channels() == 2 && out.depth() == d, "pair shape");
            // The channels become 7 * 2 + 1 = 15 and 3 * 2 + 1 = 7, small enough to be exact in
            // each of the eight depths.
            expect(at<double>(o64, 1, 1, 0) == 15 && at<double>(o64, 1, 1, 1) == 7,
                   "pair " + std::to_string(s) + "->" + std::to_string(d));
        }
    // One thread or several: the same bytes.
    Mat big(513, 257, ZN_32FC3);
    // The values run from -50 to 999 * 0.37 - 50 = 319.63. After 1.5 * v + 2 they reach from -73
    // to about 481, so both ends of the byte range saturate.
    for (size_t i = 0; i < big.total() * 3; ++i) reinterpret_cast<float*>(big.data)[i] = static_cast<float>(i % 1000) * 0.37f - 50;
    Mat one, many;
    zenv::set_thread_num(1);
    zenv::detail::convert_scale(big, one, ZN_8U, 1.5, 2);
    zenv::set_thread_num(8);
    zenv::detail::convert_scale(big, many, ZN_8U, 1.5, 2);
    // total() counts elements, not channels, hence the factor 3 for the byte count.
    expect(std::memcmp(one.data, many.data, one.total() * 3) == 0, "threads give the same bytes");
}

// ---- masked copy and fill ---------------------------------------------------------

void test_masked_copy_and_fill() {
    Mat src(3, 4, ZN_8UC3);
    // No source byte is zero, so a non-zero byte in the result proves that it was copied.
    for (int i = 0; i < 36; ++i) src.data[i] = static_cast<uchar>(i + 1);
    Mat mask(3, 4, ZN_8UC1, Scalar(0));
    // Bytes 1 and 6 of the 4-column mask are (0, 1) and (1, 2). Any non-zero value selects, so 1
    // and 255 act alike.
    mask.data[1] = 1;
    mask.data[6] = 255;
    Mat dst;
    zenv::detail::copy_masked(src, dst, mask);
    expect(dst.rows == 3 && dst.cols == 4 && dst.type() == ZN_8UC3, "masked copy shape");
    int nonzero = 0;
    for (int i = 0; i < 36; ++i) nonzero += dst.data[i] != 0;
    // Two selected elements of 3 channels make 6 bytes, and the others of the newly created
    // destination must be zero. Element (1, 2) starts at byte 12 + 6 = 18, whose value is 19.
    expect(nonzero == 6 && at<uchar>(dst, 0, 1, 2) == 6 && at<uchar>(dst, 1, 2, 0) == 19, "masked copy elements");
    // Into an existing destination: the rest stays.
    Mat keep(3, 4, ZN_8UC3, Scalar(9, 9, 9));
    zenv::detail::copy_masked(src, keep, mask);
    expect(at<uchar>(keep, 0, 0, 0) == 9 && at<uchar>(keep, 0, 1, 0) == 4, "masked copy keeps the rest");
    // Per-channel masks, wrong masks.
    Mat cmask(3, 4, ZN_8UC3, Scalar(0, 1, 0));
    Mat c2(3, 4, ZN_8UC3, Scalar(0, 0, 0));
    zenv::detail::copy_masked(src, c2, cmask);
    expect(at<uchar>(c2, 2, 3, 1) == 35 && at<uchar>(c2, 2, 3, 0) == 0, "per-channel mask");
    expect(throws_value_error([&] { zenv::detail::copy_masked(src, dst, Mat(3, 5, ZN_8UC1, Scalar(1))); }), "mask extents");
    expect(throws_value_error([&] { zenv::detail::copy_masked(src, dst, Mat(3, 4, ZN_16UC1, Scalar(1))); }), "mask depth");
    // Fill: saturated per channel, masked, in a view.
    Mat f(2, 3, ZN_16SC2, Scalar(0));
    // -40000 stops at the lower end of the 16-bit range, and 2.5 is a tie that goes to 2.
    zenv::detail::fill(f, Scalar(-40000, 2.5));
    expect(at<short>(f, 1, 2, 0) == -32768 && at<short>(f, 1, 2, 1) == 2, "fill saturates");
    Mat g(4, 4, ZN_8UC1, Scalar(1));
    Mat gv = g(Range(1, 3), Range(1, 3));
    Mat gm(2, 2, ZN_8UC1, Scalar(0));
    gm.data[3] = 1;
    // The mask is laid over the view, not the parent: its element (1, 1) is element (2, 2) of g.
    // The element (1, 1) of g lies in the view but is masked out, and (3, 3) lies outside it.
    zenv::detail::fill(gv, Scalar(200), gm);
    expect(at<uchar>(g, 2, 2) == 200 && at<uchar>(g, 1, 1) == 1 && at<uchar>(g, 3, 3) == 1, "masked fill in a view");
}

// ---- rasteriser ------------------------------------------------------------------

using zenv::raster::IntPoint;
using zenv::raster::Polygon;
using zenv::raster::Ring;

// A zero cross product puts the point on the line through a and b, and the range tests limit it to
// the segment. Coordinates are widened before subtracting, because 2000000000 - (-2000000000) does
// not fit an int.
bool on_segment(IntPoint a, IntPoint b, std::int64_t x, std::int64_t y) {
    const std::int64_t cross = (std::int64_t(b.x) - a.x) * (y - a.y) - (std::int64_t(b.y) - a.y) * (x - a.x);
    return cross == 0 && x >= std::min(a.x, b.x) && x <= std::max(a.x, b.x) && y >= std::min(a.y, b.y) &&
           y <= std::max(a.y, b.y);
}

// The modulo joins the last vertex to the first, so a ring need not repeat its start. If it does,
// the extra edge is a single point and changes nothing. An empty ring has no boundary.
bool on_ring(const Ring& r, std::int64_t x, std::int64_t y) {
    for (size_t i = 0; i < r.size(); ++i)
        if (on_segment(r[i], r[(i + 1) % r.size()], x, y)) return true;
    return false;
}

// Even-odd test: counts the edges that a ray from the point towards larger x crosses, an odd count
// meaning inside. Points on the boundary may come out either way, so callers combine it with
// on_ring.
bool inside_ring(const Ring& r, std::int64_t x, std::int64_t y) {
    bool in = false;
    for (size_t i = 0; i < r.size(); ++i) {
        const IntPoint a = r[i], b = r[(i + 1) % r.size()];
        // Counting a vertex to one side only makes a ray through it meet its edges the right
        // number of times. Horizontal edges fail the test, so dy below is not zero.
        if ((a.y > y) != (b.y > y)) {
            // x < a.x + (y - a.y)(b.x - a.x)/(b.y - a.y)
            const std::int64_t dy = std::int64_t(b.y) - a.y;
            const std::int64_t lhs = (x - a.x) * dy, rhs = (y - a.y) * (std::int64_t(b.x) - a.x);
            // The division by dy is multiplied out to stay in exact integers, which turns the
            // comparison round when dy is negative. For the edge (8, 1) to (8, 8) and the point
            // (4, 4), -28 < 0 holds, so the edge counts.
            if (dy > 0 ? lhs < rhs : lhs > rhs) in = !in;
        }
    }
    return in;
}

// The slow reference for the rasteriser: a pixel counts if at least one polygon covers it. Outer
// and hole boundaries belong to the polygon. A pixel in one polygon's hole can still be covered by
// a later one, so the search goes on.
bool covered(const std::vector<Polygon>& ps, std::int64_t x, std::int64_t y) {
    for (const Polygon& p : ps) {
        if (!(inside_ring(p.outer, x, y) || on_ring(p.outer, x, y))) continue;
        bool in_hole = false;
        for (const Ring& h : p.holes) in_hole = in_hole || (inside_ring(h, x, y) && !on_ring(h, x, y));
        if (!in_hole) return true;
    }
    return false;
}

// Draws the set with value 255 into a zeroed mask and compares each pixel with covered(). The
// failures are summed, so one set gives one result however many pixels differ.
void compare_with_brute_force(const std::vector<Polygon>& ps, int w, int h, const std::string& what) {
    Mat mask(h, w, ZN_8UC1, Scalar(0));
    zenv::raster::write_mask(ps, mask, 255);
    int wrong = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) wrong += (at<uchar>(mask, y, x) == 255) != covered(ps, x, y);
    expect(wrong == 0, what + ": " + std::to_string(wrong) + " pixels differ");
}

void test_rasteriser() {
    // A square with a hole: boundaries of both covered.
    Polygon sq{{{1, 1}, {8, 1}, {8, 8}, {1, 8}}, {{{3, 3}, {6, 3}, {6, 6}, {3, 6}}}};
    compare_with_brute_force({sq}, 10, 10, "square with a hole");
    Mat m(10, 10, ZN_8UC1, Scalar(0));
    zenv::raster::write_mask({sq}, m, 1);
    // at() takes the row first. Row 3, column 4 lies on the upper edge of the hole and stays set,
    // while (4, 4) is inside the hole.
    expect(at<uchar>(m, 1, 1) == 1 && at<uchar>(m, 3, 4) == 1 && at<uchar>(m, 4, 4) == 0 && at<uchar>(m, 0, 0) == 0,
           "square pixels");
    // Closed, reversed, off the image, thin and degenerate rings.
    Polygon closed{{{1, 1}, {1, 8}, {8, 8}, {8, 1}, {1, 1}}, {}};
    compare_with_brute_force({closed}, 10, 10, "closed reversed ring");
    // All three vertices lie outside the 12 x 9 image, so clipping must keep the slope of the
    // edges instead of moving their ends.
    compare_with_brute_force({Polygon{{{-5, -3}, {30, 2}, {4, 40}}, {}}}, 12, 9, "off the image");
    // A ring of two points encloses no area, so just the pixels exactly on the segment remain: (0,
    // 0), (3, 1), (6, 2) and (9, 3).
    compare_with_brute_force({Polygon{{{0, 0}, {9, 3}}, {}}}, 10, 10, "a segment");
    compare_with_brute_force({Polygon{{{2, 2}, {7, 2}, {7, 2}, {2, 2}}, {}}}, 10, 10, "a flat ring");
    std::mt19937 rng(12345);
    // The range reaches beyond the 21 x 17 image at both ends, so many of the shapes need
    // clipping.
    std::uniform_int_distribution<int> coord(-4, 24);
    for (int t = 0; t < 300; ++t) {
        // Sets of one to three polygons, whose rings may cross themselves and each other.
        std::vector<Polygon> ps(1 + t % 3);
        for (Polygon& p : ps) {
            const int n = 3 + static_cast<int>(rng() % 6);
            // The braces fix the order of the two draws, x before y; as function arguments their
            // order would be open.
            for (int i = 0; i < n; ++i) p.outer.push_back({coord(rng), coord(rng)});
            if (rng() % 2) {
                Ring hole;
                // The bound is drawn afresh on each pass, and the hole ends up with 3 to 6 points.
                // Drawing it once before the loop would shift the random sequence and change the
                // later shapes.
                for (int i = 0; i < 3 + static_cast<int>(rng() % 4); ++i) hole.push_back({coord(rng), coord(rng)});
                p.holes.push_back(hole);
            }
        }
        compare_with_brute_force(ps, 21, 17, "random set " + std::to_string(t));
    }
    // The geometry forms: copy_to and set_to under a polygon set.
    lumenfold::geometry::Polygon2i poly;
    for (auto p : {IntPoint{1, 1}, IntPoint{6, 1}, IntPoint{6, 4}, IntPoint{1, 4}})
        poly.outer.push_back(lumenfold::geometry::Point2i(p.x, p.y));
    lumenfold::geometry::MultiPolygon2i region;
    region.push_back(poly);
    Mat img(6, 8, ZN_8UC3, Scalar(10, 20, 30));
    img.set_to(Scalar(1, 2, 3), region);
    // The corners (1, 1) and (6, 4) belong to the rectangle, so row 4, column 6 is written, while
    // (0, 0) and (5, 7) keep the old colour.
    expect(at<uchar>(img, 1, 1, 2) == 3 && at<uchar>(img, 4, 6, 0) == 1 && at<uchar>(img, 0, 0, 0) == 10 &&
               at<uchar>(img, 5, 7, 0) == 10,
           "set_to under a polygon set");
    Mat out;
    img.copy_to(zenv::_OutputArray(out), region);
    // The image already carries the colour set above, so a covered pixel has 2 in channel 1. The
    // destination was empty, so uncovered pixels are zero.
    expect(out.type() == ZN_8UC3 && at<uchar>(out, 2, 3, 1) == 2 && at<uchar>(out, 0, 0, 0) == 0, "copy_to under a polygon set");
    // Far coordinates stay exact.
    compare_with_brute_force({Polygon{{{-2000000000, -7}, {2000000000, 3}, {5, 2000000000}}, {}}}, 16, 16, "far");
    // Runs come in order and per row once; one thread or several: one mask.
    Polygon big{{}, {}};
    for (int i = 0; i < 200; ++i) {
        const double a = i * 2 * 3.141592653589793 / 200;
        // The curve crosses itself, so many rows hold several runs. It spans about 20 to 580
        // across and 50 to 550 down, and fits the 600 x 600 masks.
        big.outer.push_back({static_cast<int>(300 + 280 * std::cos(a)), static_cast<int>(300 + 250 * std::sin(3 * a))});
    }
    Mat one(600, 600, ZN_8UC1, Scalar(0)), many(600, 600, ZN_8UC1, Scalar(0));
    zenv::set_thread_num(1);
    zenv::raster::write_mask({big}, one);
    zenv::set_thread_num(8);
    zenv::raster::write_mask({big}, many);
    expect(std::memcmp(one.data, many.data, 600 * 600) == 0, "raster threads");
}

// ---- storage, growth, views --------------------------------------------------------

void test_storage_and_growth() {
    // create keeps storage of the same shape and type.
    Mat a(4, 5, ZN_8UC1);
    uchar* before = a.data;
    a.create(4, 5, ZN_8UC1);
    expect(a.data == before, "create reuses");
    // 5 x 4 needs the same 20 bytes as 4 x 5, but the shape must still change.
    a.create(5, 4, ZN_8UC1);
    expect(a.rows == 5 && a.cols == 4, "create reshapes");
    // Growth keeps the elements and leaves views their bytes.
    Mat g(2, 3, ZN_32SC1, Scalar(7));
    Mat view = g.row(1);
    // Source and target are one matrix, so the rows to append must stay readable while the storage
    // grows.
    g.push_back(g);
    expect(g.rows == 4 && at<int>(g, 3, 2) == 7, "push_back of itself");
    for (int i = 0; i < 10; ++i) g.push_back(Mat(1, 3, ZN_32SC1, Scalar(i)));
    // 4 rows plus 10 make 14, the last one filled with 9. The view still reads 7 from the storage
    // it was made on, even if g has moved since.
    expect(g.rows == 14 && at<int>(g, 13, 0) == 9 && at<int>(view, 0, 0) == 7, "growth keeps views");
    g.reserve(100);
    uchar* stay = g.data;
    // The reserved 100 rows leave room for 50, so the data pointer must not change. The rows added
    // carry the fill value, and row 13 keeps its 9.
    g.resize(50, Scalar(-1));
    expect(g.data == stay && g.rows == 50 && at<int>(g, 49, 1) == -1 && at<int>(g, 13, 0) == 9, "resize in the room");
    g.pop_back(40);
    expect(g.rows == 10, "pop_back");
    // Ten rows are left, so removing eleven must be refused before the row count turns negative.
    expect(throws_value_error([&] { g.pop_back(11); }), "pop_back beyond the rows");
    const int row[3] = {1, 2, 3};
    g.push_back_(row);
    expect(g.rows == 11 && at<int>(g, 10, 2) == 3, "push_back_");
    expect(throws_value_error([&] { g.push_back(Mat(1, 4, ZN_32SC1)); }), "push_back of another width");
    // 2^40 rows do not fit the int row count, so the size has to be tested before it is narrowed.
    expect(throws_value_error([&] { g.resize(size_t(1) << 40); }), "resize beyond the cap");
    // Locks: two records in address order, one record twice, nested.
    Mat b(2, 2, ZN_8UC1);
    {
        zenv::MatDataAutoLock l(a.u, b.u);
        expect(a.u->lock_count == 1 && b.u->lock_count == 1, "two locks");
        // Taking the locks in one fixed order keeps two threads that want the same pair from
        // waiting for each other. std::less is used because it orders unrelated pointers reliably,
        // unlike a bare comparison.
        expect(std::less<zenv::MatData*>()(l.u1, l.u2), "address order");
        zenv::MatDataAutoLock again(b.u, b.u);
        // The record is named twice but locked once, so the count rises from 1 to 2 and not to 3.
        // The thread already holds it, which a recursive mutex permits.
        expect(b.u->lock_count == 2, "nested lock");
        bool other_waited = true;
        // The attempt needs another thread, because a recursive mutex lets its owner lock again.
        // If it does succeed, the same thread has to unlock.
        std::thread t([&] {
            // Another thread cannot take the record while it is held.
            auto* mutex = static_cast<std::recursive_mutex*>(b.u->lock);
            other_waited = !mutex->try_lock();
            if (!other_waited) mutex->unlock();
        });
        // Joining first makes the thread's write to other_waited visible to the check that
        // follows.
        t.join();
        expect(other_waited, "lock excludes other threads");
    }
    expect(a.u->lock_count == 0 && b.u->lock_count == 0, "locks released");
    // A lock keeps its record alive.
    auto* held = new Mat(3, 3, ZN_8UC1);
    auto* lock = new zenv::MatDataAutoLock(held->u);
    zenv::MatData* rec = held->u;
    delete held;
    // The remaining reference is the lock's own. The record must be read before the lock is
    // deleted, since that may free it.
    expect(rec->refcount == 1, "lock holds the record");
    delete lock;
}

void test_views_and_shapes() {
    Mat m(4, 5, ZN_16UC1);
    // Element (i, j) holds 5 * i + j, so a value tells which element a view reached.
    for (int i = 0; i < 20; ++i) reinterpret_cast<ushort*>(m.data)[i] = static_cast<ushort>(i);
    Mat r = m.row(2), c = m.col(4);
    expect(r.rows == 1 && r.cols == 5 && at<ushort>(r, 0, 0) == 10 && r.is_continuous() && r.is_submatrix(), "row");
    // The elements of the column lie 10 bytes apart, so the view is not continuous.
    expect(c.rows == 4 && c.cols == 1 && at<ushort>(c, 3, 0) == 19 && !c.is_continuous(), "column");
    // The end of this range, the index plus one, does not fit an int, so the index must be refused
    // before that sum is relied on.
    expect(throws_value_error([&] { m.row(2147483647); }), "row INT_MAX");
    expect(throws_value_error([&] { m.col(-1); }), "col -1");
    expect(throws_value_error([&] { m.roi(3, 0, 3, 1); }), "roi outside");
    Mat v = m(zenv::Rect(1, 2, 3, 2));
    zenv::Size whole;
    zenv::Point ofs;
    v.locate_roi(whole, ofs);
    expect(whole.width == 5 && whole.height == 4 && ofs.x == 1 && ofs.y == 2, "locate_roi");
    // The amounts are top, bottom, left and right. Rows 2 to 3 would grow to 1 to 8 and stop at
    // row 3; columns 1 to 3 would start at -1 and stop at 0. The first element is then (1, 0),
    // value 5.
    v.adjust_roi(1, 5, 2, 0);
    expect(v.rows == 3 && v.cols == 4 && at<ushort>(v, 0, 0) == 5, "adjust_roi clips");
    // Negative amounts shrink the view: row 2 and columns 1 to 2 remain, starting at 5 * 2 + 1 =
    // 11.
    v.adjust_roi(-1, -1, -1, -1);
    expect(v.rows == 1 && v.cols == 2 && at<ushort>(v, 0, 0) == 11, "adjust_roi inward");
    std::vector<Range> ranges{Range(1, 2), Range::all()};
    expect(m(ranges).cols == 5 && at<ushort>(m(ranges), 0, 0) == 5, "range list");
    // Diagonals.
    Mat d = m.diag(1);
    // The diagonal above the main one starts at (0, 1) and reads 1, 7, 13, 19.
    expect(d.rows == 4 && d.cols == 1 && at<ushort>(d, 3, 0) == 19, "diag(1)");
    // A negative number moves the start down: row 3, column 0, where just one element is left.
    expect(m.diag(-3).rows == 1 && at<ushort>(m.diag(-3), 0, 0) == 15, "diag(-3)");
    expect(throws_value_error([&] { m.diag(5); }), "diag outside");
    // The static form works the other way and builds a square matrix with the row's values 1, 2, 3
    // on its diagonal and zeros elsewhere.
    Mat sq = Mat::diag(m.row(0).col_range(1, 4));
    expect(sq.rows == 3 && sq.cols == 3 && at<ushort>(sq, 2, 2) == 3 && at<ushort>(sq, 0, 1) == 0, "static diag");
    // Reshape.
    Mat s = m.reshape(1, 10);
    expect(s.rows == 10 && s.cols == 2 && at<ushort>(s, 9, 1) == 19, "reshape rows");
    // The channels come out of the row length: 5 columns of one channel become 1 column of five.
    Mat s2 = m.reshape(5);
    expect(s2.rows == 4 && s2.cols == 1 && s2.channels() == 5, "reshape channels");
    // 0 keeps the source extent at that position, here 5, and -1 is worked out from the rest: 20 /
    // (2 * 5) = 2.
    const int shape[3] = {2, 0, -1};
    Mat s3 = m.reshape(1, 3, shape);
    expect(s3.dims == 3 && s3.size.p[1] == 5 && s3.size.p[2] == 2, "reshape n-d");
    expect(throws_value_error([&] { m.reshape(3); }), "reshape not divisible");
    // Two columns of a wider matrix leave gaps between the rows, so a new row count cannot be had
    // without copying.
    expect(throws_value_error([&] { m.col_range(0, 2).reshape(1, 2); }), "reshape of a gap");
    // check_vector gives the number of vectors of the requested length, or -1 if the layout or
    // depth does not fit. The single column is refused for its gaps until the last argument lifts
    // the demand for continuity.
    expect(m.check_vector(5) == 4 && m.row(0).check_vector(1) == 5 && m.check_vector(3) == -1 && m.check_vector(5, ZN_32F) == -1 && m.col_range(0, 1).check_vector(1) == -1 && m.col_range(0, 1).check_vector(1, -1, false) == 4, "check_vector");
    // total(1) multiplies the extents from dimension 1 on, and step1 counts channel values, not
    // bytes: 10 / 2 = 5.
    expect(m.total() == 20 && m.total(1) == 5 && m.step1() == 5 && m.step1(1) == 1, "total and step1");
    // Bytes in and out.
    Mat fc;
    const char bytes[6] = {1, 2, 3, 4, 5, 6};
    expect(fc.from_chars(bytes, 2, 3, zenv::DepthTypes::kDepth_U8, 1, true) && at<uchar>(fc, 1, 2) == 6, "from_chars");
    char out[6] = {0};
    // The view's rows are written without the gaps between them, so 4 bytes are exactly enough for
    // 2 x 2.
    fc.col_range(1, 3).to_chars(out, 4);
    expect(out[0] == 2 && out[1] == 3 && out[2] == 5 && out[3] == 6, "to_chars of a view");
    expect(throws_value_error([&] { fc.to_chars(out, 5); }), "to_chars short buffer");
    // A header whose fields were overwritten reaches nothing outside its storage.
    Mat bad(2, 2, ZN_8UC1);
    bad.rows = 1000;
    expect(throws_value_error([&] { bad.clone(); }), "inconsistent header refused");
}

// The const members' checks, which the bindings never call.
void test_const_checks() {
    const Mat empty;
    const Mat m(3, 4, ZN_8UC1);
    const Mat three(std::vector<int>{2, 3, 4}, ZN_8UC1);
    const std::string p = "zenv::Mat::ptr";
    // Row 0 is exempt from the check, so an empty header yields a null pointer for it and fails
    // from row 1 on.
    expect_check([&] { empty.ptr(1); }, 537, "y == 0 || (data && dims >= 1 && (unsigned)y < (unsigned)size.p[0])", p);
    expect(empty.ptr(0) == nullptr, "ptr(0) of an empty header");
    expect_check([&] { empty.ptr(0, 0); }, 568, "dims >= 2", p);
    Mat nodata(3, 4, ZN_8UC1);
    // Clearing the pointer alone keeps the dimensions, so the check on data is the first to fail.
    nodata.data = nullptr;
    const Mat& cnodata = nodata;
    expect_check([&] { cnodata.ptr(0, 0); }, 569, "data", p);
    expect_check([&] { m.ptr(3, 0); }, 570, "(unsigned)i0 < (unsigned)size.p[0]", p);
    expect_check([&] { m.ptr(0, 4); }, 571, "(unsigned)i1 < (unsigned)size.p[1]", p);
    expect(m.ptr(2, 3) == m.data + 11, "ptr(2, 3)");
    expect_check([&] { m.ptr(0, 0, 0); }, 609, "dims >= 3", p);
    // Two checks could fail here; the one on the dimensions has to come first.
    expect_check([&] { cnodata.ptr(0, 0, 0); }, 609, "dims >= 3", p);
    expect_check([&] { three.ptr(2, 0, 0); }, 611, "(unsigned)i0 < (unsigned)size.p[0]", p);
    expect_check([&] { three.ptr(0, 3, 0); }, 612, "(unsigned)i1 < (unsigned)size.p[1]", p);
    expect_check([&] { three.ptr(0, 0, 4); }, 613, "(unsigned)i2 < (unsigned)size.p[2]", p);
    Mat three_nodata(std::vector<int>{2, 3, 4}, ZN_8UC1);
    three_nodata.data = nullptr;
    const Mat& c3 = three_nodata;
    expect_check([&] { c3.ptr(0, 0, 0); }, 610, "data", p);
    // The middle index equals its extent of 3, while the other two are valid.
    const int idx[3] = {1, 3, 0};
    expect_check([&] { empty.ptr(idx); }, 658, "d >= 1 && p", p);
    expect_check([&] { three.ptr(idx); }, 661, "(unsigned)idx[i] < (unsigned)size.p[i]", p);
    const int good[3] = {1, 2, 3};
    // The strides of 2 x 3 x 4 bytes are 12, 4 and 1.
    expect(three.ptr(good) == three.data + 12 + 8 + 3, "ptr(idx)");
    const zenv::MatSize sz = m.size;
    expect_check([&] { (void)sz[2]; }, 954, "i < dims()", "zenv::MatSize::operator []");
    expect(sz[1] == 4, "MatSize[1]");
    // The non-const copy selects the other operator[], which has its own check.
    zenv::MatSize msz = m.size;
    expect_check([&] { (void)msz[2]; }, 961, "i < dims()", "zenv::MatSize::operator []");
    // The stride record's conversion and assignment hold only while it points
    // at its own buffer.
    zenv::MatStep own(7);
    expect(static_cast<size_t>(own) == 7, "MatStep(7) converts to 7");
    own = 9;
    expect(own.buf[0] == 9 && own.buf[1] == 0, "MatStep assignment");
    const Mat& cthree = three;
    // With three dimensions the strides lie outside the small built-in buffer, so a single number
    // cannot stand for them and the conversion is refused.
    expect_check([&] { (void)static_cast<size_t>(cthree.step); }, 1005, "p == buf",
                 "zenv::MatStep::operator unsigned __int64");
    Mat three_copy(three);
    expect_check([&] { three_copy.step = 3; }, 1011, "p == buf", "zenv::MatStep::operator =");
}

}  // namespace

int main() {
    test_conversion_table();
    test_masked_copy_and_fill();
    test_rasteriser();
    test_storage_and_growth();
    test_views_and_shapes();
    test_const_checks();
    return zn_test::report();
}
