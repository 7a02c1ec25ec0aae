// Gradients and edge chains of the template matcher (edges.h).

#include "inspection/matching/edges.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "imgproc/filter/edge_thin.h"
#include "inspection/matching/pyramid.h"
#include "zenv/core/base_defs.h"
#include "zenv/imgproc/filter.h"

namespace zenv {
namespace matching {

// Turns a float image into Sobel gradients, finds the sub-pixel place of an edge along a given
// direction, and links edge pixels into chains. The windowed gradients record the window's corner,
// which edge_across subtracts so that its callers keep image coordinates. edge_chains thins the
// magnitudes, applies the care mask, runs hysteresis and traces what is left, calling edge_across
// to place each point. It indexes the gradients from zero, so it expects those of a whole image,
// with x0 and y0 zero.
Gradients gradients(const Mat& image32f, const Rect& window) {
    Gradients g = gradients(image32f(window));
    g.x0 = window.x, g.y0 = window.y;
    return g;
}

Gradients gradients(const Mat& image32f) {
    Gradients g;
    // The scale undoes the kernel's gain: on a ramp of g per pixel the weights 1 + 2 + 1 act on a
    // difference of 2g, giving 8g, and 0.125 brings that back to g.
    sobel(image32f, g.gx, ZN_32F, 1, 0, 3, 0.125, 0, kBorderReplicate);
    sobel(image32f, g.gy, ZN_32F, 0, 1, 3, 0.125, 0, kBorderReplicate);
    g.mag.create(image32f.rows, image32f.cols, ZN_32FC1);
    for (int y = 0; y < image32f.rows; ++y) {
        const float* a = row<float>(g.gx, y);
        const float* b = row<float>(g.gy, y);
        float* m = row<float>(g.mag, y);
        for (int x = 0; x < image32f.cols; ++x) m[x] = std::sqrt(a[x] * a[x] + b[x] * b[x]);
    }
    return g;
}

EdgeHit edge_across(const Gradients& g, double x, double y, double dx, double dy, double reach, bool ignore_polarity,
                    double noise) {
    constexpr double kStep = 0.5;
    // Samples run two pixels past the reach on both sides, so the centroid run of a peak near the
    // limit is not cut short. A reach of 1 gives half = 6 and 13 samples, t from -3 to 3, of which
    // indices 4 to 8 may hold the peak.
    const int half = static_cast<int>(std::ceil((reach + 2.0) / kStep));
    const int n = 2 * half + 1;
    std::vector<double> v(static_cast<size_t>(n));
    std::vector<char> have(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        const double t = (i - half) * kStep;
        double gx = 0, gy = 0;
        have[static_cast<size_t>(i)] =
            sample_bilinear(g.gx, x + t * dx - g.x0, y + t * dy - g.y0, &gx) &&
            sample_bilinear(g.gy, x + t * dx - g.x0, y + t * dy - g.y0, &gy);
        double d = have[static_cast<size_t>(i)] ? gx * dx + gy * dy : 0.0;
        if (ignore_polarity) d = std::fabs(d);
        v[static_cast<size_t>(i)] = d;
    }
    const int lo = half - static_cast<int>(std::floor(reach / kStep)), hi = half + static_cast<int>(std::floor(reach / kStep));
    int best = -1;
    // The clamp to 1 and n - 2 keeps both neighbours inside v. Samples off the image read 0 and
    // cannot be the peak; among equal peaks the one with the lowest t stays.
    for (int i = std::max(lo, 1); i <= std::min(hi, n - 2); ++i)
        if (have[static_cast<size_t>(i)] && v[static_cast<size_t>(i)] >= noise &&
            v[static_cast<size_t>(i)] >= v[static_cast<size_t>(i - 1)] &&
            v[static_cast<size_t>(i)] >= v[static_cast<size_t>(i + 1)] && (best < 0 || v[static_cast<size_t>(i)] > v[static_cast<size_t>(best)]))
            best = i;
    EdgeHit h;
    if (best < 0) return h;
    const double peak = v[static_cast<size_t>(best)], floor = 0.1 * peak;
    int a = best, b = best;
    // The run stops where the values rise again, so a neighbouring edge does not pull the centroid
    // towards itself.
    while (a > 0 && have[static_cast<size_t>(a - 1)] && v[static_cast<size_t>(a - 1)] > floor &&
           v[static_cast<size_t>(a - 1)] <= v[static_cast<size_t>(a)])
        --a;
    while (b < n - 1 && have[static_cast<size_t>(b + 1)] && v[static_cast<size_t>(b + 1)] > floor &&
           v[static_cast<size_t>(b + 1)] <= v[static_cast<size_t>(b)])
        ++b;
    double sw = 0, st = 0;
    for (int i = a; i <= b; ++i) {
        // Subtracting the floor lets the ends of the run fade out. Values 2, 10, 6 at t = -0.5, 0,
        // 0.5 have floor 1 and weights 1, 9, 5, so t = 2 / 15, about 0.13.
        const double w = v[static_cast<size_t>(i)] - floor;
        sw += w, st += w * (i - half) * kStep;
    }
    h.ok = true;
    // With a noise of 0 a flat stretch can give a peak of 0 and no weight; the sample's own offset
    // then avoids a division by zero.
    h.t = sw > 0 ? st / sw : (best - half) * kStep;
    h.g = peak;
    const double t = (best - half) * kStep;
    sample_bilinear(g.gx, x + t * dx - g.x0, y + t * dy - g.y0, &h.gx);
    sample_bilinear(g.gy, x + t * dx - g.x0, y + t * dy - g.y0, &h.gy);
    return h;
}


std::vector<Chain> edge_chains(const Gradients& g, const Mat& care, double low, double high) {
    const int rows = g.mag.rows, cols = g.mag.cols, w = cols + 2;
    std::vector<Chain> chains;
    if (rows <= 0 || cols <= 0) return chains;
    // The magnitudes and states carry a rim one pixel wide, so pixel (x, y) sits at (y + 1) * w +
    // x + 1, unlike `seen` below, which has no rim.
    std::vector<float> mag(static_cast<size_t>(rows + 2) * w, 0.0f);
    for (int y = 0; y < rows; ++y) std::copy_n(row<float>(g.mag, y), cols, &mag[static_cast<size_t>(y + 1) * w + 1]);
    std::vector<unsigned char> state(mag.size(), 0);
    filter::suppress_non_maxima(row<float>(g.gx, 0), row<float>(g.gy, 0),
                                static_cast<std::ptrdiff_t>(g.gx.step[0] / sizeof(float)), mag.data(), rows, cols,
                                static_cast<float>(low), static_cast<float>(high), state.data());
    // The mask comes after suppression, which thus compares unmasked magnitudes, and before
    // hysteresis, so masked pixels are cleared before edges are connected.
    if (!care.empty())
        for (int y = 0; y < rows; ++y) {
            const uchar* c = care.ptr(y);
            for (int x = 0; x < cols; ++x)
                if (!c[x]) state[static_cast<size_t>(y + 1) * w + x + 1] = 0;
        }
    filter::hysteresis(state, cols);
    auto edge = [&](int x, int y) {
        return x >= 0 && y >= 0 && x < cols && y < rows && state[static_cast<size_t>(y + 1) * w + x + 1] == 2;
    };
    auto border = [&](int x, int y) {
        // This test must come first: it keeps the 3x3 read of the mask below within its rows and
        // columns.
        if (x == 0 || y == 0 || x == cols - 1 || y == rows - 1) return true;
        if (care.empty()) return false;
        for (int v = -1; v <= 1; ++v)
            for (int u = -1; u <= 1; ++u)
                if (!care.ptr(y + v)[x + u]) return true;
        return false;
    };
    std::vector<unsigned char> seen(static_cast<size_t>(rows) * cols, 0);
    auto unseen_edge = [&](int x, int y) { return edge(x, y) && !seen[static_cast<size_t>(y) * cols + x]; };
    // Neighbours, 4-connected ones first.
    static const int nx[8] = {1, 0, -1, 0, 1, -1, -1, 1}, ny[8] = {0, 1, 0, -1, 1, 1, -1, -1};
    // Counts seen neighbours too, so whether a pixel is an end does not change as chains are
    // taken.
    auto count_neighbours = [&](int x, int y) {
        int n = 0;
        for (int k = 0; k < 8; ++k) n += edge(x + nx[k], y + ny[k]);
        return n;
    };
    auto point = [&](int x, int y) {
        ChainPoint p;
        p.x = x, p.y = y;
        const float gx = row<float>(g.gx, y)[x], gy = row<float>(g.gy, y)[x];
        const double m0 = row<float>(g.mag, y)[x];
        const double n = std::sqrt(static_cast<double>(gx) * gx + static_cast<double>(gy) * gy);
        const double ux = n > 0 ? gx / n : 1.0, uy = n > 0 ? gy / n : 0.0;
        const EdgeHit e = edge_across(g, x, y, ux, uy, 1.0, false, 0.0);
        // The centroid can fall outside the reach of 1, so the shift is clamped: 1.3 becomes 1.
        // Without a hit the point stays at the pixel's centre.
        const double d = e.ok ? std::max(-1.0, std::min(1.0, e.t)) : 0.0;
        p.sx = x + d * ux, p.sy = y + d * uy;
        p.angle = std::atan2(static_cast<double>(gy), static_cast<double>(gx));
        p.mag = m0;
        return p;
    };
    auto walk = [&](int x, int y, std::vector<ChainPoint>& out) {
        for (;;) {
            int k = 0;
            // Trying the 4-connected neighbours first keeps stair corners in the chain: from (0,
            // 0), pixel (1, 0) is taken before (1, 1). At a fork one branch is followed and the
            // rest waits for a later trace.
            for (; k < 8; ++k)
                if (unseen_edge(x + nx[k], y + ny[k])) break;
            if (k == 8) return;
            x += nx[k], y += ny[k];
            seen[static_cast<size_t>(y) * cols + x] = 1;
            out.push_back(point(x, y));
        }
    };
    auto trace = [&](int x, int y) {
        Chain c;
        seen[static_cast<size_t>(y) * cols + x] = 1;
        c.pts.push_back(point(x, y));
        walk(x, y, c.pts);
        std::vector<ChainPoint> back;
        // The second walk picks up the side the first one left. From C, with D E ahead and B A
        // behind, reversing and joining gives A B C D E.
        walk(x, y, back);
        if (!back.empty()) {
            std::reverse(back.begin(), back.end());
            back.insert(back.end(), c.pts.begin(), c.pts.end());
            c.pts.swap(back);
        }
        const ChainPoint &a = c.pts.front(), &b = c.pts.back();
        // Closed means that the end pixels touch, diagonals included. Two linked pixels touch
        // anyway, hence the size test.
        c.closed = c.pts.size() > 2 && std::abs(a.x - b.x) <= 1 && std::abs(a.y - b.y) <= 1;
        for (const ChainPoint& p : c.pts) {
            c.total += p.mag;
            if (border(p.x, p.y)) c.on_border = true;
        }
        chains.push_back(std::move(c));
    };
    // Open chains from their ends first, then what is left (loops).
    for (int pass = 0; pass < 2; ++pass)
        for (int y = 0; y < rows; ++y)
            for (int x = 0; x < cols; ++x)
                if (unseen_edge(x, y) && (pass == 1 || count_neighbours(x, y) <= 1)) trace(x, y);
    // Each edge pixel is now in exactly one chain; an isolated one forms a chain of a single
    // point.
    return chains;
}

}  // namespace matching
}  // namespace zenv
