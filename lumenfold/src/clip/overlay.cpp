// Polygon overlays by Clipper on a 64-bit grid, and the result's rings
// retraced where Clipper lets the rings of one polygon touch at several
// points (pieces that meet at corners around a region they enclose).

#include "clip/overlay.h"

#include <polyclipping/clipper.hpp>

#include <algorithm>
#include <cmath>
#include <unordered_map>
#include <utility>
#include <vector>

namespace lumenfold {
namespace geometry {
namespace clip {

namespace {

namespace cl = ClipperLib;
using detail::CleanArea;
using detail::CleanPolygon;
using detail::Loop;
using detail::Pt;
using detail::has_repeats;
using detail::loop_inside;
using detail::shoelace;
using detail::split_at_repeats;
using i128 = __int128;

int grid_exponent(const CleanArea &a, const CleanArea &b) {
    double m = 0;
    const auto scan = [&](const Loop &l) {
        for (const Pt &v : l) m = std::max(m, std::max(std::fabs(v.x), std::fabs(v.y)));
    };
    for (const CleanArea *area : {&a, &b})
        for (const CleanPolygon &p : *area) {
            scan(p.shell);
            for (const Loop &h : p.holes) scan(h);
        }
    if (!(m > 0)) return 0;
    int e = 0;
    std::frexp(m, &e);  // m < 2^e
    return std::max(-1000, std::min(1000, 61 - e));  // 2^k and 2^-k finite and normal
}

// v rounded to the nearest integer, halves away from zero (std::llround's
// value), for |v| below 2^63: the truncation and the exact remainder.
inline cl::cInt round_half_away(double v) {
    cl::cInt i = static_cast<cl::cInt>(v);
    const double rest = v - static_cast<double>(i);  // exact: |v| < 2^63 and i within 1 of v
    if (rest >= 0.5) ++i;
    else if (rest <= -0.5) --i;
    return i;
}

// Shells turning one way and holes the other, as the non-zero rule reads
// them.
void add(const CleanArea &area, int k, cl::PolyType type, cl::Clipper &c) {
    const double scale = std::ldexp(1.0, k);
    cl::Path path;
    const auto ring = [&](const Loop &l, bool positive) {
        path.resize(l.size());
        for (std::size_t i = 0; i < l.size(); ++i)
            path[i] = cl::IntPoint(round_half_away(l[i].x * scale), round_half_away(l[i].y * scale));
        if (cl::Orientation(path) != positive) std::reverse(path.begin(), path.end());
        c.AddPath(path, type, true);
    };
    for (const CleanPolygon &p : area) {
        ring(p.shell, true);
        for (const Loop &h : p.holes) ring(h, false);
    }
}

struct PointHash {
    std::size_t operator()(const cl::IntPoint &p) const {
        return std::hash<long long>()(p.X) ^ (std::hash<long long>()(p.Y) * 0x9E3779B97F4A7C15ull);
    }
};

// The turn from direction d to direction o, as an order: a larger key is a
// turn further to the left (straight back the furthest).
bool turns_less(const cl::IntPoint &d, const cl::IntPoint &o1, const cl::IntPoint &o2) {
    const auto half = [&](const cl::IntPoint &o) {
        const i128 c = i128(d.X) * o.Y - i128(d.Y) * o.X, t = i128(d.X) * o.X + i128(d.Y) * o.Y;
        return c > 0 || (c == 0 && t < 0) ? 1 : 0;  // 1: a left turn or straight back
    };
    const int h1 = half(o1), h2 = half(o2);
    if (h1 != h2) return h1 < h2;
    return i128(o1.X) * o2.Y - i128(o1.Y) * o2.X > 0;
}

Loop to_loop(const cl::Path &p, int k) {
    const double scale = std::ldexp(1.0, -k);
    Loop out(p.size());
    for (std::size_t i = 0; i < p.size(); ++i)
        out[i] = Pt{static_cast<double>(p[i].X) * scale, static_cast<double>(p[i].Y) * scale};
    return out;
}

// The same points in the opposite order: Clipper's shells turn left
// (positive area) and its holes right; ours the other way round.
Loop to_loop_turned(const cl::Path &p, int k) {
    const double scale = std::ldexp(1.0, -k);
    const std::size_t n = p.size();
    Loop out(n);
    for (std::size_t i = 0; i < n; ++i)
        out[n - 1 - i] = Pt{static_cast<double>(p[i].X) * scale, static_cast<double>(p[i].Y) * scale};
    return out;
}

// A polygon of Clipper's rings turned to ours.
void turn_over(CleanPolygon &p) {
    std::reverse(p.shell.begin(), p.shell.end());
    for (Loop &h : p.holes) std::reverse(h.begin(), h.end());
}

// The rings of one polygon of Clipper's tree (interior on the left of every
// ring) retraced: at a point where several rings or passes meet, the
// boundary turns furthest left, so each loop bounds one connected piece of
// the interior. The loops are then split where they pass a point twice;
// those turning left are shells, the others holes of the smallest shell
// they lie in.
void retrace(const std::vector<const cl::Path *> &rings, int k, CleanArea &result) {
    struct Edge {
        cl::IntPoint from, to;
        bool used;
    };
    std::vector<Edge> edges;
    std::unordered_map<cl::IntPoint, std::vector<std::size_t>, PointHash> out;
    for (const cl::Path *r : rings)
        for (std::size_t i = 0; i < r->size(); ++i) {
            const cl::IntPoint &a = (*r)[i], &b = (*r)[(i + 1) % r->size()];
            if (a == b) continue;
            out[a].push_back(edges.size());
            edges.push_back(Edge{a, b, false});
        }
    const auto direction = [&](std::size_t e) {
        return cl::IntPoint(edges[e].to.X - edges[e].from.X, edges[e].to.Y - edges[e].from.Y);
    };
    std::vector<Loop> loops;
    for (std::size_t first = 0; first < edges.size(); ++first) {
        if (edges[first].used) continue;
        cl::Path loop;
        std::size_t e = first;
        while (!edges[e].used) {
            edges[e].used = true;
            loop.push_back(edges[e].from);
            const cl::IntPoint d = direction(e);
            std::size_t next = e;
            bool any = false;
            for (std::size_t c : out[edges[e].to]) {
                if (edges[c].used && c != first) continue;
                if (!any || turns_less(d, direction(next), direction(c))) next = c;
                any = true;
            }
            if (!any) break;
            e = next;
        }
        split_at_repeats(to_loop(loop, k), loops);
    }
    const std::size_t first = result.size();
    std::vector<const Loop *> holes;
    for (const Loop &l : loops) {
        const double s = shoelace(l);
        if (s > 0) result.push_back(CleanPolygon{l, {}});
        else if (s < 0) holes.push_back(&l);
    }
    for (const Loop *h : holes) {
        std::size_t best = result.size();
        for (std::size_t i = first; i < result.size(); ++i)
            if (loop_inside(*h, result[i].shell) &&
                (best == result.size() || shoelace(result[i].shell) < shoelace(result[best].shell)))
                best = i;
        if (best < result.size()) result[best].holes.push_back(*h);
    }
    for (std::size_t i = first; i < result.size(); ++i) turn_over(result[i]);
}

// Clipper can leave a ring touching a ring of the same polygon (or itself)
// at a vertex that lies inside an edge rather than at a vertex of both.
// Such edges are cut at every vertex of the polygon's rings that lies on
// them, so every touch is a point the rings pass twice, which the retracing
// then separates. False when no edge needed a cut (`noded` is left alone).
bool node_rings(const std::vector<const cl::Path *> &rings, std::vector<cl::Path> &noded) {
    const auto by_x = [](const cl::IntPoint &a, const cl::IntPoint &b) { return a.X < b.X || (a.X == b.X && a.Y < b.Y); };
    std::vector<cl::IntPoint> v;
    for (const cl::Path *r : rings) v.insert(v.end(), r->begin(), r->end());
    std::sort(v.begin(), v.end(), by_x);
    v.erase(std::unique(v.begin(), v.end()), v.end());
    std::vector<std::pair<i128, cl::IntPoint>> on;
    std::vector<cl::Path> out(rings.size());
    bool cut = false;
    for (std::size_t k = 0; k < rings.size(); ++k) {
        const cl::Path &r = *rings[k];
        cl::Path &o = out[k];
        o.reserve(r.size());
        for (std::size_t i = 0; i < r.size(); ++i) {
            const cl::IntPoint &a = r[i], &b = r[(i + 1) % r.size()];
            o.push_back(a);
            if (a == b) continue;
            const cl::cInt xhi = std::max(a.X, b.X), ylo = std::min(a.Y, b.Y), yhi = std::max(a.Y, b.Y);
            const i128 dx = i128(b.X) - a.X, dy = i128(b.Y) - a.Y;
            on.clear();
            auto it = std::lower_bound(v.begin(), v.end(), cl::IntPoint(std::min(a.X, b.X), ylo), by_x);
            for (; it != v.end() && it->X <= xhi; ++it) {
                if (it->Y < ylo || it->Y > yhi || *it == a || *it == b) continue;
                const i128 ux = i128(it->X) - a.X, uy = i128(it->Y) - a.Y;
                if (dx * uy - dy * ux != 0) continue;
                on.emplace_back(dx * ux + dy * uy, *it);
            }
            if (on.empty()) continue;
            std::sort(on.begin(), on.end(), [](const auto &p, const auto &q) { return p.first < q.first; });
            for (const auto &p : on) o.push_back(p.second);
            cut = true;
        }
    }
    if (cut) noded = std::move(out);
    return cut;
}

}  // namespace

CleanArea overlay(Op op, const CleanArea &a, const CleanArea &b) {
    const int k = grid_exponent(a, b);
    cl::Clipper c;
    add(a, k, cl::ptSubject, c);
    add(b, k, cl::ptClip, c);
    static const cl::ClipType types[] = {cl::ctIntersection, cl::ctDifference, cl::ctUnion, cl::ctXor};
    cl::PolyTree tree;
    c.Execute(types[static_cast<int>(op)], tree, cl::pftNonZero, cl::pftNonZero);
    CleanArea result;
    std::vector<const cl::PolyNode *> outers(tree.Childs.begin(), tree.Childs.end());
    Loop all;
    std::vector<cl::Path> noded;
    for (std::size_t i = 0; i < outers.size(); ++i) {
        const cl::PolyNode *node = outers[i];
        std::vector<const cl::Path *> rings{&node->Contour};
        for (const cl::PolyNode *h : node->Childs) {
            rings.push_back(&h->Contour);
            outers.insert(outers.end(), h->Childs.begin(), h->Childs.end());
        }
        if (node_rings(rings, noded))
            for (std::size_t r = 0; r < rings.size(); ++r) rings[r] = &noded[r];
        CleanPolygon p{to_loop_turned(*rings[0], k), {}};
        p.holes.reserve(rings.size() - 1);
        for (std::size_t r = 1; r < rings.size(); ++r) p.holes.push_back(to_loop_turned(*rings[r], k));
        // a point met twice among the rings asks for the retracing
        bool repeats;
        if (p.holes.empty()) {
            repeats = has_repeats(p.shell);
        } else {
            all.assign(p.shell.begin(), p.shell.end());
            for (const Loop &h : p.holes) all.insert(all.end(), h.begin(), h.end());
            repeats = has_repeats(all);
        }
        if (repeats) {
            retrace(rings, k, result);
            continue;
        }
        result.push_back(std::move(p));
    }
    return result;
}

}  // namespace clip
}  // namespace geometry
}  // namespace lumenfold
