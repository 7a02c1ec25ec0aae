// Normalisation of areal input: repeated points, spikes, self-touching and
// self-crossing rings (see normalise.h).

#include "measure/normalise.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <unordered_map>
#include <utility>
#include <vector>

#include "detail/box_tree.h"

namespace lumenfold {
namespace geometry {
namespace detail {

namespace {

// b is the tip of a spike a-b-c: the path turns straight back (c on the
// line a-b, going back) or does not move.
bool spike(const Pt &a, const Pt &b, const Pt &c) {
    if (a == b || b == c) return true;
    if (orient(a, b, c) != 0) return false;
    return (b.x - a.x) * (c.x - b.x) + (b.y - a.y) * (c.y - b.y) < 0;
}

// Drops repeated points and spike tips, around the closing point too.
Loop remove_spikes(const Loop &in) {
    Loop out;
    out.reserve(in.size());
    for (const Pt &p : in) {
        out.push_back(p);
        while (out.size() >= 3 && spike(out[out.size() - 3], out[out.size() - 2], out.back()))
            out.erase(out.end() - 2);
        while (out.size() >= 2 && out[out.size() - 2] == out.back()) out.pop_back();
    }
    // the joint of the last and the first point
    bool changed = true;
    while (changed && out.size() >= 3) {
        changed = false;
        const std::size_t n = out.size();
        if (out[n - 1] == out[0]) {
            out.pop_back();
            changed = true;
        } else if (spike(out[n - 2], out[n - 1], out[0])) {
            out.pop_back();
            changed = true;
        } else if (spike(out[n - 1], out[0], out[1])) {
            out.erase(out.begin());
            changed = true;
        }
    }
    return out;
}

}  // namespace

// Whether a ring passes a point twice: one pass over an open-addressing
// table of point indices (equal points, zeros of either sign included,
// hash alike).
bool has_repeats(const Loop &ring) {
    if (ring.size() >= 0xffffffffu) return true;  // the full split decides
    std::size_t size = 16;
    while (size < 2 * ring.size()) size *= 2;
    std::vector<std::uint32_t> table(size, 0);  // index + 1, 0 for empty
    const auto bits = [](double v) {
        std::uint64_t b;
        v += 0.0;  // -0 as +0
        std::memcpy(&b, &v, sizeof b);
        return b;
    };
    for (std::size_t i = 0; i < ring.size(); ++i) {
        const Pt &p = ring[i];
        // coordinates such as small integers leave the low bits of their
        // doubles zero: the final mix spreads every bit over the index
        std::uint64_t h = bits(p.x) ^ (bits(p.y) * 0x9e3779b97f4a7c15ull + (bits(p.y) >> 21));
        h ^= h >> 33;
        h *= 0xff51afd7ed558ccdull;
        h ^= h >> 33;
        h *= 0xc4ceb9fe1a85ec53ull;
        h ^= h >> 33;
        for (std::size_t k = h & (size - 1);; k = (k + 1) & (size - 1)) {
            if (!table[k]) {
                table[k] = static_cast<std::uint32_t>(i + 1);
                break;
            }
            if (ring[table[k] - 1] == p) return true;
        }
    }
    return false;
}

// Splits a ring at every point it passes twice: each return to a point
// closes a loop. A ring without repeated points is one loop.
void split_at_repeats(const Loop &ring, std::vector<Loop> &loops) {
    if (!has_repeats(ring)) {
        loops.push_back(ring);
        return;
    }
    std::unordered_map<Pt, std::size_t, PtHash> at;
    Loop stack;
    stack.reserve(ring.size());
    for (const Pt &p : ring) {
        const auto it = at.find(p);
        if (it == at.end()) {
            at.emplace(p, stack.size());
            stack.push_back(p);
            continue;
        }
        const std::size_t i = it->second;
        loops.emplace_back(stack.begin() + static_cast<std::ptrdiff_t>(i), stack.end());
        for (std::size_t k = i + 1; k < stack.size(); ++k) at.erase(stack[k]);
        stack.resize(i + 1);
    }
    loops.push_back(std::move(stack));
}

namespace {

// The point where segments p1-p2 and q1-q2 cross properly.
Pt crossing(const Pt &p1, const Pt &p2, const Pt &q1, const Pt &q2) {
    const double dx = p2.x - p1.x, dy = p2.y - p1.y, ex = q2.x - q1.x, ey = q2.y - q1.y;
    const double t = ((q1.x - p1.x) * ey - (q1.y - p1.y) * ex) / (dx * ey - dy * ex);
    return Pt{p1.x + t * dx, p1.y + t * dy};
}

// Calls f(i, j) for every pair of segments whose boxes meet, i before j in
// `order` (the segments by their least x), in order of i and then of j: a
// sweep in x, as long as the segments that overlap in x are few; else (a
// tall ring, thin in x, whose segments all overlap in x) each segment asks a
// tree of their boxes and the pairs are put in the sweep's order, so that
// either way the pairs come as the sweep gives them.
template <class F>
void meeting_boxes(const Loop &ring, const std::vector<std::size_t> &order, const std::vector<double> &xmin,
                   const std::vector<double> &xmax, F &&f) {
    const std::size_t n = ring.size();
    const auto from = [&](std::size_t i) { return ring[i]; };
    const auto to = [&](std::size_t i) { return ring[i + 1 < n ? i + 1 : 0]; };
    const auto y_apart = [&](std::size_t i, std::size_t j) {
        const Pt a = from(i), b = to(i), c = from(j), d = to(j);
        return std::max(c.y, d.y) < std::min(a.y, b.y) || std::min(c.y, d.y) > std::max(a.y, b.y);
    };
    // the sweep's pairs, counted by binary search over the least x in order
    std::vector<double> sorted(n);
    bool finite = true;
    for (std::size_t u = 0; u < n; ++u) {
        sorted[u] = xmin[order[u]];
        finite = finite && std::isfinite(xmin[u]) && std::isfinite(xmax[u]) && std::isfinite(ring[u].y);
    }
    double swept = 0;
    for (std::size_t u = 0; u < n; ++u)
        swept += static_cast<double>(std::upper_bound(sorted.begin(), sorted.end(), xmax[order[u]]) - sorted.begin()) -
                 static_cast<double>(u + 1);
    if (!finite || swept <= 64.0 * static_cast<double>(n) + 4096.0) {
        for (std::size_t u = 0; u < n; ++u) {
            const std::size_t i = order[u];
            for (std::size_t v = u + 1; v < n && xmin[order[v]] <= xmax[i]; ++v)
                if (!y_apart(i, order[v])) f(i, order[v]);
        }
        return;
    }
    std::vector<std::uint32_t> rank(n);
    std::vector<BoxTree::Box> boxes(n);
    for (std::size_t u = 0; u < n; ++u) rank[order[u]] = static_cast<std::uint32_t>(u);
    for (std::size_t i = 0; i < n; ++i) {
        const Pt a = from(i), b = to(i);
        boxes[i] = BoxTree::Box{xmin[i], std::min(a.y, b.y), xmax[i], std::max(a.y, b.y)};
    }
    const BoxTree tree(boxes);
    std::vector<std::pair<std::uint32_t, std::uint32_t>> pairs;  // ranks
    for (std::size_t i = 0; i < n; ++i)
        tree.walk([&](const BoxTree::Box &node) { return node.meets(boxes[i]); },
                  [&](std::uint32_t first, std::uint32_t end) {
                      for (std::uint32_t k = first; k < end; ++k) {
                          const std::uint32_t j = tree.order()[k];
                          if (rank[j] > rank[i] && boxes[j].meets(boxes[i])) pairs.emplace_back(rank[i], rank[j]);
                      }
                  });
    std::sort(pairs.begin(), pairs.end());
    for (const auto &p : pairs) f(order[p.first], order[p.second]);
}

// Inserts the points where the ring crosses itself properly, so that the
// split at repeats takes the crossings apart too.
Loop insert_crossings(const Loop &ring) {
    const std::size_t n = ring.size();
    std::vector<std::size_t> order(n);
    // each segment's extent in x, read once
    std::vector<double> xmin(n), xmax(n);
    for (std::size_t i = 0; i < n; ++i) {
        order[i] = i;
        const double x0 = ring[i].x, x1 = ring[i + 1 < n ? i + 1 : 0].x;
        xmin[i] = std::min(x0, x1);
        xmax[i] = std::max(x0, x1);
    }
    std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return xmin[a] < xmin[b]; });
    std::vector<std::vector<std::pair<double, Pt>>> cuts(n);
    bool any = false;
    meeting_boxes(ring, order, xmin, xmax, [&](std::size_t i, std::size_t j) {
        const Pt a = ring[i], b = ring[i + 1 < n ? i + 1 : 0];
        const Pt c = ring[j], d = ring[j + 1 < n ? j + 1 : 0];
        if (segment_contact(a, b, c, d) != Contact::kProper) return;
        const Pt x = crossing(a, b, c, d);
        const auto along = [](const Pt &s, const Pt &e, const Pt &p) {
            return std::fabs(e.x - s.x) >= std::fabs(e.y - s.y) ? (p.x - s.x) / (e.x - s.x) : (p.y - s.y) / (e.y - s.y);
        };
        cuts[i].emplace_back(along(a, b, x), x);
        cuts[j].emplace_back(along(c, d, x), x);
        any = true;
    });
    if (!any) return ring;
    Loop out;
    for (std::size_t i = 0; i < n; ++i) {
        out.push_back(ring[i]);
        auto &c = cuts[i];
        std::sort(c.begin(), c.end(), [](const std::pair<double, Pt> &l, const std::pair<double, Pt> &r) {
            return l.first < r.first;
        });
        for (const auto &k : c) out.push_back(k.second);
    }
    return out;
}

// Simple loops of one ring (its points relative to `origin`), each with its
// shoelace sum.
void loops_of(const PointRun &run, const Pt &origin, std::vector<Loop> &loops) {
    Loop ring(run.size());
    for (std::size_t i = 0; i < run.size(); ++i) {
        const Pt p = run[i];
        ring[i] = Pt{p.x - origin.x, p.y - origin.y};
    }
    ring = insert_crossings(remove_spikes(ring));
    std::vector<Loop> parts;
    split_at_repeats(ring, parts);
    for (Loop &part : parts) {
        Loop clean = remove_spikes(part);
        if (clean.size() >= 3 && shoelace(clean) != 0) loops.push_back(std::move(clean));
    }
}

}  // namespace

// A point of `loop` that is no point of `shell`'s boundary decides whether
// it lies inside; a loop lying wholly on the boundary counts as outside.
bool loop_inside(const Loop &loop, const Loop &shell) {
    const PointRun s(shell.data(), shell.size());
    for (const Pt &p : loop) {
        const Location l = locate_in_ring(s, p);
        if (l != Location::kBoundary) return l == Location::kInterior;
    }
    for (std::size_t i = 0; i < loop.size(); ++i) {
        const Pt &a = loop[i], &b = loop[(i + 1) % loop.size()];
        const Location l = locate_in_ring(s, Pt{(a.x + b.x) / 2, (a.y + b.y) / 2});
        if (l != Location::kBoundary) return l == Location::kInterior;
    }
    return false;
}

double shoelace(const Loop &ring) {
    // relative to the first point: a small ring far from the origin keeps
    // the precision of its own size
    double sum = 0;
    const std::size_t n = ring.size();
    if (n < 3) return sum;
    const Pt o = ring[0];
    for (std::size_t i = 1; i + 1 < n; ++i)
        sum += (ring[i].x - o.x) * (ring[i + 1].y - o.y) - (ring[i + 1].x - o.x) * (ring[i].y - o.y);
    return sum;
}

CleanArea normalise(const Shape &s, const Pt &origin) {
    CleanArea out;
    if (s.dim != Dim::kArea) return out;
    for (const auto &polygon : s.area.polygons) {
        std::vector<Loop> outer;
        loops_of(polygon[0], origin, outer);
        if (outer.empty()) continue;
        std::size_t big = 0;
        for (std::size_t i = 1; i < outer.size(); ++i)
            if (std::fabs(shoelace(outer[i])) > std::fabs(shoelace(outer[big]))) big = i;
        const bool positive = shoelace(outer[big]) > 0;
        std::vector<Loop> holes;
        const std::size_t first = out.size();
        for (Loop &l : outer)
            if ((shoelace(l) > 0) == positive) out.push_back(CleanPolygon{std::move(l), {}});
        for (Loop &l : outer)
            if (!l.empty() && (shoelace(l) > 0) != positive) holes.push_back(std::move(l));
        // loops running against the ring: holes of the shell they lie in,
        // otherwise shells of their own
        for (Loop &h : holes) {
            bool placed = false;
            for (std::size_t k = first; k < out.size() && !placed; ++k)
                if (loop_inside(h, out[k].shell)) {
                    out[k].holes.push_back(std::move(h));
                    placed = true;
                }
            if (!placed) out.push_back(CleanPolygon{std::move(h), {}});
        }
        for (std::size_t r = 1; r < polygon.size(); ++r) {
            std::vector<Loop> inner;
            loops_of(polygon[r], origin, inner);
            for (Loop &h : inner)
                for (std::size_t k = first; k < out.size(); ++k)
                    if (loop_inside(h, out[k].shell)) {
                        out[k].holes.push_back(std::move(h));
                        break;
                    }
        }
    }
    return out;
}

}  // namespace detail
}  // namespace geometry
}  // namespace lumenfold
