// Polygon overlays by Clipper on a 64-bit grid, and the result's rings
// retraced where Clipper lets the rings of one polygon touch at several
// points (pieces that meet at corners around a region they enclose).

#include "clip/overlay.h"

#include <polyclipping/clipper.hpp>

#include <algorithm>
#include <cmath>
#include <unordered_map>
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
    return 61 - e;
}

// Shells turning one way and holes the other, as the non-zero rule reads
// them.
void add(const CleanArea &area, int k, cl::PolyType type, cl::Clipper &c) {
    const auto ring = [&](const Loop &l, bool positive) {
        cl::Path path(l.size());
        for (std::size_t i = 0; i < l.size(); ++i)
            path[i] = cl::IntPoint(static_cast<cl::cInt>(std::llround(std::ldexp(l[i].x, k))),
                                   static_cast<cl::cInt>(std::llround(std::ldexp(l[i].y, k))));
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

// The rings of one polygon of Clipper's tree (interior on the left of every
// ring) retraced: at a point where several rings or passes meet, the
// boundary turns furthest left, so each loop bounds one connected piece of
// the interior; a loop that then passes a point twice is split there, and
// the loops turning the other way become holes of the piece they lie in.
void retrace(const std::vector<const cl::Path *> &rings, std::vector<cl::Path> &shells,
             std::vector<cl::Path> &holes) {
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
    std::vector<cl::Path> loops;
    for (std::size_t first = 0; first < edges.size(); ++first) {
        if (edges[first].used) continue;
        cl::Path loop;
        std::size_t e = first;
        while (!edges[e].used) {
            edges[e].used = true;
            loop.push_back(edges[e].from);
            const cl::IntPoint d(edges[e].to.X - edges[e].from.X, edges[e].to.Y - edges[e].from.Y);
            std::size_t next = e;
            bool any = false;
            for (std::size_t c : out[edges[e].to]) {
                if (edges[c].used && c != first) continue;
                const cl::IntPoint o(edges[c].to.X - edges[c].from.X, edges[c].to.Y - edges[c].from.Y);
                const cl::IntPoint best(edges[next].to.X - edges[next].from.X, edges[next].to.Y - edges[next].from.Y);
                if (!any || turns_less(d, best, o)) next = c;
                any = true;
            }
            if (!any) break;
            e = next;
        }
        // split at points passed twice
        std::unordered_map<cl::IntPoint, std::size_t, PointHash> at;
        cl::Path stack;
        for (const cl::IntPoint &p : loop) {
            const auto f = at.find(p);
            if (f == at.end()) {
                at.emplace(p, stack.size());
                stack.push_back(p);
                continue;
            }
            cl::Path part(stack.begin() + static_cast<std::ptrdiff_t>(f->second), stack.end());
            for (std::size_t i = f->second + 1; i < stack.size(); ++i) at.erase(stack[i]);
            stack.resize(f->second + 1);
            if (part.size() >= 3) loops.push_back(std::move(part));
        }
        if (stack.size() >= 3) loops.push_back(std::move(stack));
    }
    for (cl::Path &l : loops) {
        const double area = cl::Area(l);
        if (area > 0) shells.push_back(std::move(l));
        else if (area < 0) holes.push_back(std::move(l));
    }
}

// Whether a ring lies inside a shell: its first point off the shell's
// boundary decides.
bool inside(const cl::Path &ring, const cl::Path &shell) {
    for (const cl::IntPoint &p : ring) {
        const int r = cl::PointInPolygon(p, shell);
        if (r >= 0) return r == 1;
    }
    return false;
}

Loop to_loop(const cl::Path &p, int k, bool reverse) {
    Loop out(p.size());
    for (std::size_t i = 0; i < p.size(); ++i) {
        const cl::IntPoint &v = p[reverse ? p.size() - 1 - i : i];
        out[i] = Pt{std::ldexp(static_cast<double>(v.X), -k), std::ldexp(static_cast<double>(v.Y), -k)};
    }
    return out;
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
    // Clipper's shells turn left (positive area) and its holes right; ours
    // the other way round, so every ring is reversed on the way out
    const auto emit = [&](const cl::Path &shell, const std::vector<const cl::Path *> &hs) {
        CleanPolygon p{to_loop(shell, k, true), {}};
        for (const cl::Path *h : hs) p.holes.push_back(to_loop(*h, k, true));
        result.push_back(std::move(p));
    };
    std::vector<const cl::PolyNode *> outers(tree.Childs.begin(), tree.Childs.end());
    std::unordered_map<cl::IntPoint, int, PointHash> seen;
    for (std::size_t i = 0; i < outers.size(); ++i) {
        const cl::PolyNode *node = outers[i];
        std::vector<const cl::Path *> rings{&node->Contour};
        for (const cl::PolyNode *h : node->Childs) {
            rings.push_back(&h->Contour);
            outers.insert(outers.end(), h->Childs.begin(), h->Childs.end());
        }
        // a point met twice among the rings asks for the retracing
        seen.clear();
        bool twice = false;
        for (const cl::Path *r : rings) {
            for (const cl::IntPoint &p : *r)
                if (++seen[p] > 1) twice = true;
            if (twice) break;
        }
        if (!twice) {
            emit(node->Contour, std::vector<const cl::Path *>(rings.begin() + 1, rings.end()));
            continue;
        }
        std::vector<cl::Path> shells, holes;
        retrace(rings, shells, holes);
        std::vector<std::vector<const cl::Path *>> owned(shells.size());
        for (const cl::Path &h : holes) {
            // the smallest shell around it
            std::size_t best = shells.size();
            for (std::size_t s = 0; s < shells.size(); ++s)
                if (inside(h, shells[s]) && (best == shells.size() || cl::Area(shells[s]) < cl::Area(shells[best])))
                    best = s;
            if (best < shells.size()) owned[best].push_back(&h);
        }
        for (std::size_t s = 0; s < shells.size(); ++s) emit(shells[s], owned[s]);
    }
    return result;
}

}  // namespace clip
}  // namespace geometry
}  // namespace lumenfold
