// The polygonal family of the relation engine: points, line strings and
// areas (rings, polygons, multi-polygons, rectangles and rotated rectangles
// as polygons). Exact filters of our own answer what they can prove, reading
// the caller's storage in place; the rest goes to Boost.Geometry's DE-9IM
// matrix on a corrected copy (bg/relate.h).

#include <algorithm>
#include <cmath>
#include <set>

#include "bg/relate.h"
#include "relate/shape.h"

namespace lumenfold {
namespace geometry {
namespace detail {

namespace {

// Location of a point in a rectangle, in its own frame.
Location locate_in_box(const Shape &s, const Pt &p) {
    if (s.sn == 0 && s.cs == 1) {
        // axis-aligned: compare with the exact corners
        const Pt lo = s.own[0], hi = s.own[2];
        if (p.x < lo.x || p.x > hi.x || p.y < lo.y || p.y > hi.y) return Location::kExterior;
        if (p.x == lo.x || p.x == hi.x || p.y == lo.y || p.y == hi.y) return Location::kBoundary;
        return Location::kInterior;
    }
    const double dx = p.x - s.cx, dy = p.y - s.cy;
    const double u = std::fabs(dx * s.cs + dy * s.sn), v = std::fabs(-dx * s.sn + dy * s.cs);
    if (u > s.hw || v > s.hh) return Location::kExterior;
    if (u == s.hw || v == s.hh) return Location::kBoundary;
    return Location::kInterior;
}

// The number of points of a shape's runs (a rectangle's own four).
std::size_t points_of(const Shape &s) {
    std::size_t n = 0;
    if (s.dim == Dim::kArea)
        for (const auto &polygon : s.area.polygons)
            for (const PointRun &r : polygon) n += r.size();
    for (const PointRun &r : s.lines) n += r.size();
    return n;
}

// Location of a point in the other shape, without an index.
Location locate(const Shape &s, const Pt &p) {
    switch (s.dim) {
    case Dim::kArea: return s.box ? locate_in_box(s, p) : locate_in_area(s.area, p);
    case Dim::kLines: return locate_on_lines(s.lines, p);
    case Dim::kPoints:
        for (const Pt &q : s.points)
            if (q == p) return Location::kInterior;
        return Location::kExterior;
    case Dim::kEmpty: break;
    }
    return Location::kExterior;
}

// A run without the points that repeat the one before (a closed run also
// without those at its end that repeat its first), as doubles.
std::vector<Pt> without_repeats(const PointRun &run, bool closed) {
    std::vector<Pt> out;
    out.reserve(run.size());
    run.with([&](auto at) {
        for (std::size_t i = 0; i < run.size(); ++i) {
            const Pt p = at(i);
            if (out.empty() || p != out.back()) out.push_back(p);
        }
        return 0;
    });
    while (closed && out.size() > 1 && out.back() == out.front()) out.pop_back();
    return out;
}

// The index of a shape's boundary: rings (polygon k, holes after the first)
// or open line strings. A run that repeats a point in succession is indexed
// as a copy without the repeats, kept in `copies`: each repeat is a segment
// of no length, and k of them at a point that m of the other boundary's
// share would be walked and classified as k times m pairs that touch. The
// copy bounds the same point set, so every answer stays as it was.
void index_boundary(const Shape &s, ChainIndex &index, std::vector<std::vector<Pt>> &copies) {
    struct Entry {
        PointRun run;
        std::size_t polygon;
        bool hole;
    };
    std::vector<Entry> runs;
    if (s.dim == Dim::kArea) {
        for (std::size_t k = 0; k < s.area.polygons.size(); ++k) {
            const auto &polygon = s.area.polygons[k];
            for (std::size_t r = 0; r < polygon.size(); ++r) runs.push_back(Entry{polygon[r], k, r > 0});
        }
    } else {
        for (const PointRun &line : s.lines) runs.push_back(Entry{line, ChainIndex::npos, false});
    }
    // the check rides along the pass that finds the chains; only where a
    // run repeats a point is the index made again
    std::vector<char> repeats(runs.size());
    bool any = false;
    for (std::size_t r = 0; r < runs.size(); ++r) {
        bool plain = true;
        index.add(runs[r].run, runs[r].polygon, runs[r].hole, &plain);
        repeats[r] = !plain;
        any = any || !plain;
    }
    if (!any) return;
    index = ChainIndex();
    copies.reserve(copies.size() + runs.size());
    for (std::size_t r = 0; r < runs.size(); ++r) {
        PointRun run = runs[r].run;
        if (repeats[r]) {
            copies.push_back(without_repeats(run, runs[r].polygon != ChainIndex::npos));
            run = PointRun(copies.back().data(), copies.back().size());
        }
        index.add(run, runs[r].polygon, runs[r].hole);
    }
}

// Location of a point of one shape in the other, through the other's index.
Location locate_indexed(const Shape &s, const ChainIndex &index, const Pt &p) {
    if (s.dim == Dim::kArea) return s.box ? locate_in_box(s, p) : index.locate_in_area(p);
    return locate_on_lines(s.lines, p);
}

// With boundaries proved apart, each ring or line string of a lies wholly
// inside b's interior or wholly outside b. Finds whether all of them lie
// inside, whether an outer ring (or line string) does, and whether any does.
struct Inside {
    bool all = true, any_outer = false, any = false;
};
Inside parts_inside(const ChainIndex &ia, const Shape &b, const ChainIndex &ib) {
    Inside r;
    for (std::size_t k = 0; k < ia.runs(); ++k) {
        const bool in = locate_indexed(b, ib, ia.run(k)[0]) == Location::kInterior;
        r.all = r.all && in;
        r.any = r.any || in;
        if (!ia.hole(k)) r.any_outer = r.any_outer || in;
    }
    return r;
}

// What the boundary of one area does relative to the other, found piece by
// piece where the two boundaries touch (no proper crossing).
struct Sides {
    bool inside = false;    // a piece in the other's interior
    bool outside = false;   // a piece in the other's exterior
    bool same = false;      // a piece on the other's boundary, interiors on one side
    bool opposite = false;  // a piece on the other's boundary, interiors apart
};

// A touched segment of a meets at most this many b segments before the
// pieces along b are found by a sweep instead of a scan of them all.
constexpr std::size_t kScanCover = 16;

// For the pieces between consecutive cuts of the segment p-q (cuts in order
// from p to q), the first of b's segments mine[m .. m_end) in that order
// that lies along p-q and covers the piece; m_end where none does. The same
// choice as trying them in order for each piece: a segment of b on the line
// through p and q holds a point of p-q exactly when the point's coordinate
// along the segment's direction (x, or y for a vertical one) lies between
// its ends', so the covering segments of the pieces, taken in order along
// the line, are those whose range has begun and not yet ended.
std::vector<std::size_t> covering(const ChainIndex &ib,
                                  const std::vector<std::pair<std::size_t, ChainIndex::Segment>> &mine,
                                  std::size_t m, std::size_t m_end, const Pt &p, const Pt &q,
                                  const std::vector<Pt> &cuts) {
    std::vector<std::size_t> out(cuts.empty() ? 0 : cuts.size() - 1, m_end);
    const bool by_x = q.x != p.x;
    if (!by_x && q.y == p.y) return out;  // a point: no piece has length
    const auto key = [by_x](const Pt &v) { return by_x ? v.x : v.y; };
    struct Range {
        double lo, hi;
        std::size_t k;
    };
    std::vector<Range> ranges;
    for (std::size_t k = m; k < m_end; ++k) {
        const Pt b0 = ib.from(mine[k].second), b1 = ib.to(mine[k].second);
        if (b0 == b1 || orient(b0, b1, p) != 0 || orient(b0, b1, q) != 0) continue;
        ranges.push_back(Range{std::min(key(b0), key(b1)), std::max(key(b0), key(b1)), k});
    }
    std::sort(ranges.begin(), ranges.end(), [](const Range &x, const Range &y) { return x.lo < y.lo; });
    // the pieces in ascending order along the line
    std::vector<std::size_t> pieces(out.size());
    for (std::size_t c = 0; c < pieces.size(); ++c) pieces[c] = c;
    const bool ascending = key(q) > key(p);
    if (!ascending) std::reverse(pieces.begin(), pieces.end());
    std::set<std::size_t> open;  // the k of the ranges begun and not ended
    std::vector<std::pair<double, std::size_t>> ends;  // (hi, k), a min-heap
    const auto later = [](const std::pair<double, std::size_t> &x, const std::pair<double, std::size_t> &y) {
        return x > y;
    };
    std::size_t next = 0;
    for (std::size_t c : pieces) {
        const double lo = std::min(key(cuts[c]), key(cuts[c + 1])), hi = std::max(key(cuts[c]), key(cuts[c + 1]));
        if (lo == hi) continue;
        for (; next < ranges.size() && ranges[next].lo <= lo; ++next) {
            open.insert(ranges[next].k);
            ends.emplace_back(ranges[next].hi, ranges[next].k);
            std::push_heap(ends.begin(), ends.end(), later);
        }
        while (!ends.empty() && ends.front().first < hi) {
            open.erase(ends.front().second);
            std::pop_heap(ends.begin(), ends.end(), later);
            ends.pop_back();
        }
        if (!open.empty()) out[c] = *open.begin();
    }
    return out;
}

Sides classify_boundary(const ChainIndex &ia, const ChainIndex &ib, const Shape &b,
                        const std::vector<ChainIndex::Touch> &touches, bool a_first) {
    Sides sides;
    std::vector<char> interior_left_b(ib.runs());
    for (std::size_t r = 0; r < ib.runs(); ++r) interior_left_b[r] = (ib.orientation(r) > 0) != ib.hole(r);

    const auto note = [&](Location loc) {
        if (loc == Location::kInterior) sides.inside = true;
        if (loc == Location::kExterior) sides.outside = true;
    };
    for (std::size_t r = 0; r < ia.runs(); ++r) {
        const std::size_t nseg = ia.segments(r);
        const PointRun &ring = ia.run(r);
        // segments of this ring that touch b, each with the b segments
        std::vector<std::pair<std::size_t, ChainIndex::Segment>> mine;
        for (const auto &t : touches) {
            const ChainIndex::Segment &sa = a_first ? t.a : t.b;
            const ChainIndex::Segment &sb = a_first ? t.b : t.a;
            if (sa.run == r) mine.push_back({sa.index, sb});
        }
        if (mine.empty()) {
            note(locate_indexed(b, ib, ring[0]));
            continue;
        }
        std::sort(mine.begin(), mine.end(), [](const auto &x, const auto &y) { return x.first < y.first; });
        const bool left_a = (ia.orientation(r) > 0) != ia.hole(r);
        // untouched stretches: one location each, at their first vertex,
        // which lies off b's boundary (else its segment would touch it)
        const auto touched = [&](std::size_t i) {
            return std::binary_search(mine.begin(), mine.end(), std::make_pair(i, ChainIndex::Segment{0, 0}),
                                      [](const auto &x, const auto &y) { return x.first < y.first; });
        };
        if (!ia.closed(r) && !touched(0)) note(locate_indexed(b, ib, ring[0]));
        for (std::size_t k = 0; k < mine.size(); ++k) {
            if (k && mine[k].first == mine[k - 1].first) continue;
            std::size_t next = mine[k].first + 1;
            if (next == nseg) {
                if (!ia.closed(r)) continue;
                next = 0;
            }
            if (!touched(next)) note(locate_indexed(b, ib, ring[next]));
        }
        for (std::size_t m = 0; m < mine.size();) {
            const std::size_t i = mine[m].first;
            // a touched segment: cut it at b's vertices on it; a piece along
            // b's boundary is told by orientation tests on the original
            // vertices, any other by its exact midpoint
            const Pt p = ring[i], q = ring[i + 1 < ring.size() ? i + 1 : 0];
            std::size_t m_end = m;
            while (m_end < mine.size() && mine[m_end].first == i) ++m_end;
            std::vector<Pt> cuts{p, q};
            for (std::size_t k = m; k < m_end; ++k) {
                const Pt b0 = ib.from(mine[k].second), b1 = ib.to(mine[k].second);
                if (on_segment(p, q, b0)) cuts.push_back(b0);
                if (on_segment(p, q, b1)) cuts.push_back(b1);
            }
            // points on one segment, in order from p to q: by x where the
            // segment moves in x, else by y (exact comparisons)
            const int sx = (q.x > p.x) - (q.x < p.x), sy = (q.y > p.y) - (q.y < p.y);
            std::sort(cuts.begin(), cuts.end(), [&](const Pt &u, const Pt &v) {
                return sx ? (sx > 0 ? u.x < v.x : u.x > v.x) : (sy > 0 ? u.y < v.y : u.y > v.y);
            });
            const std::vector<std::size_t> cover =
                m_end - m > kScanCover ? covering(ib, mine, m, m_end, p, q, cuts) : std::vector<std::size_t>();
            for (std::size_t c = 0; c + 1 < cuts.size(); ++c) {
                const Pt &u = cuts[c], &w = cuts[c + 1];
                if (u == w) continue;
                // The open piece u-w holds no vertex of b and no point of a b
                // segment that meets it only in a point: it lies along a
                // segment of b collinear with p-q that covers it, or
                // wholly off b's boundary.
                bool along = false;
                const std::size_t k_first = cover.empty() ? m : cover[c];
                const std::size_t k_end = cover.empty() ? m_end : std::min(cover[c] + 1, m_end);
                for (std::size_t k = k_first; k < k_end && !along; ++k) {
                    const Pt b0 = ib.from(mine[k].second), b1 = ib.to(mine[k].second);
                    if (orient(b0, b1, p) != 0 || orient(b0, b1, q) != 0 || !on_segment(b0, b1, u) ||
                        !on_segment(b0, b1, w))
                        continue;
                    along = true;
                    // collinear directions agree when their signs in x (or,
                    // for a vertical segment, in y) do
                    const int bx = (b1.x > b0.x) - (b1.x < b0.x), by = (b1.y > b0.y) - (b1.y < b0.y);
                    const bool same_direction = sx ? sx == bx : sy == by;
                    const bool left_b = interior_left_b[mine[k].second.run] != 0;
                    if ((left_a == left_b) == same_direction)
                        sides.same = true;
                    else
                        sides.opposite = true;
                }
                if (along) continue;
                // off b's boundary: the exact midpoint tells inside from outside
                const Location loc = ib.locate_in_area(Mid{u, w});
                if (loc == Location::kBoundary)
                    sides.opposite = sides.same = true;  // cannot happen without a crossing
                else
                    note(loc);
            }
            m = m_end;
        }
    }
    return sides;
}

// The lowest, then leftmost point of a run, and where it first lies.
std::size_t lowest(const PointRun &r) {
    std::size_t best = 0;
    r.with([&](auto at) {
        Pt low = at(0);
        for (std::size_t i = 1; i < r.size(); ++i) {
            const Pt p = at(i);
            if (p.y < low.y || (p.y == low.y && p.x < low.x)) {
                low = p;
                best = i;
            }
        }
        return 0;
    });
    return best;
}

bool lower(const Pt &p, const Pt &q) { return p.y < q.y || (p.y == q.y && p.x < q.x); }

// Whether two rings are one closed path: the same points in the same
// cyclic order, either way round, repeated points aside; both read from
// their lowest, then leftmost point (where it lies once).
bool same_ring(const PointRun &r, const PointRun &s) {
    const std::size_t n = r.size(), m = s.size();
    const std::size_t i0 = lowest(r), j0 = lowest(s);
    if (r[i0] != s[j0]) return false;
    for (std::size_t i = i0 + 1; i < n; ++i)
        if (r[i] == r[i0]) return false;
    for (std::size_t j = j0 + 1; j < m; ++j)
        if (s[j] == s[j0]) return false;
    for (int way = 0; way < 2; ++way) {
        // r forwards against s forwards, then backwards
        std::size_t i = i0, j = j0, ri = 0, sj = 0;
        bool same = true;
        for (;;) {
            Pt p = r[i], q = s[j];
            do {
                i = i + 1 == n ? 0 : i + 1;
                ++ri;
            } while (ri < n && r[i] == p);
            do {
                j = way ? (j ? j - 1 : m - 1) : (j + 1 == m ? 0 : j + 1);
                ++sj;
            } while (sj < m && s[j] == q);
            const bool r_done = ri >= n, s_done = sj >= m;
            if (r_done || s_done) {
                same = r_done && s_done;
                break;
            }
            if (r[i] != s[j]) {
                same = false;
                break;
            }
        }
        if (same) return true;
    }
    return false;
}

// Whether two areas are drawn with the same rings: polygons and their holes
// matched in the order of their lowest, then leftmost points (the rings'
// canonical order), each pair one closed path. True proves the areas
// equal; false proves nothing (one region may be drawn with other
// vertices).
bool same_rings(const Area &a, const Area &b) {
    if (a.polygons.size() != b.polygons.size()) return false;
    const auto sorted = [](const std::vector<PointRun> &rings, std::size_t from) {
        std::vector<std::pair<Pt, std::size_t>> keys;
        for (std::size_t k = from; k < rings.size(); ++k) keys.emplace_back(rings[k][lowest(rings[k])], k);
        std::sort(keys.begin(), keys.end(), [](const auto &l, const auto &r) { return lower(l.first, r.first); });
        return keys;
    };
    std::vector<PointRun> shells_a, shells_b;
    for (const auto &p : a.polygons) shells_a.push_back(p[0]);
    for (const auto &p : b.polygons) shells_b.push_back(p[0]);
    const auto pa = sorted(shells_a, 0), pb = sorted(shells_b, 0);
    for (std::size_t k = 0; k < pa.size(); ++k) {
        const std::vector<PointRun> &ra = a.polygons[pa[k].second], &rb = b.polygons[pb[k].second];
        if (ra.size() != rb.size() || !same_ring(ra[0], rb[0])) return false;
        const auto ha = sorted(ra, 1), hb = sorted(rb, 1);
        for (std::size_t h = 0; h < ha.size(); ++h)
            if (!same_ring(ra[ha[h].second], rb[hb[h].second])) return false;
    }
    return true;
}

// Whether every point of one set of line strings lies on the other, both
// ways. A segment of one lies on the other exactly when the other's
// segments along its line cover it: any other segment meets it in one point
// at most. So the segments of both (those of no length aside) are sorted by
// their lines and along them, and each line's pieces of a are held against
// the union of b's, and b's against a's: n log n, whatever the number of
// crossings. Exact: the lines are ordered by exact orientation tests.
struct Covers {
    bool a_on_b = true, b_on_a = true;
};
Covers lines_cover(const Shape &a, const Shape &b) {
    // a segment with its ends in order along its line: by x, or by y where
    // x does not change, so that every direction points into the half-plane
    // x > 0 or straight up
    struct Piece {
        Pt p, q;
        bool of_b;
    };
    std::vector<Piece> pieces;
    const auto add = [&](const Shape &s, bool of_b) {
        for (const PointRun &line : s.lines)
            line.with([&](auto at) {
                for (std::size_t i = 0; i + 1 < line.size(); ++i) {
                    Pt p = at(i), q = at(i + 1);
                    if (p == q) continue;
                    if (q.x < p.x || (q.x == p.x && q.y < p.y)) std::swap(p, q);
                    pieces.push_back(Piece{p, q, of_b});
                }
                return 0;
            });
    };
    add(a, false);
    add(b, true);
    // lines by direction (within that half-plane the sign of the cross
    // product orders them), parallel ones by the side of each other they
    // lie on; then along the line
    const auto line_order = [](const Piece &s, const Piece &t) {
        const int c = cross_sign(s.p, s.q, t.p, t.q);
        if (c) return c;
        return orient(s.p, s.q, t.p);
    };
    const auto along = [](const Piece &s, const Pt &v) { return s.p.x == s.q.x ? v.y : v.x; };
    std::sort(pieces.begin(), pieces.end(), [&](const Piece &s, const Piece &t) {
        const int o = line_order(s, t);
        if (o) return o > 0;
        return along(s, s.p) < along(s, t.p);
    });
    Covers out;
    // per line: each side's pieces against the union of the other's, both
    // in order of their starts
    std::vector<std::pair<double, double>> span[2];
    for (std::size_t g = 0; g < pieces.size();) {
        std::size_t end = g + 1;
        while (end < pieces.size() && line_order(pieces[g], pieces[end]) == 0) ++end;
        span[0].clear();
        span[1].clear();
        for (std::size_t k = g; k < end; ++k)
            span[pieces[k].of_b].emplace_back(along(pieces[g], pieces[k].p), along(pieces[g], pieces[k].q));
        for (int side = 0; side < 2; ++side) {
            bool &covered = side ? out.b_on_a : out.a_on_b;
            const auto &mine = span[side], &other = span[1 - side];
            // the stretch of the other's union that holds the current start
            std::size_t next = 0;
            double lo = 0, hi = 0;
            bool open = false;
            for (std::size_t k = 0; k < mine.size() && covered; ++k) {
                const double start = mine[k].first, stop = mine[k].second;
                // grow the union by the other's pieces that start by here
                while (next < other.size() && other[next].first <= start) {
                    if (open && other[next].first <= hi) {
                        hi = std::max(hi, other[next].second);
                    } else {
                        lo = other[next].first;
                        hi = other[next].second;
                        open = true;
                    }
                    ++next;
                }
                // and by those that start inside it before the piece ends
                while (open && hi < stop && next < other.size() && other[next].first <= hi) {
                    hi = std::max(hi, other[next].second);
                    ++next;
                }
                covered = open && lo <= start && stop <= hi;
            }
        }
        g = end;
    }
    return out;
}

// Stops at the first pair of segments that meet, in any way.
class FirstContact : public ChainIndex::ContactVisitor {
public:
    bool contact(const ChainIndex::Segment &, const ChainIndex::Segment &, Contact c) override {
        result = c;
        return true;
    }
    Contact result = Contact::kApart;
};

}  // namespace

bool relate_polygonal(Relation rel, const Shape &a, const Shape &b) {
    const Envelope &ea = a.env, &eb = b.env;
    // Answers the envelopes or dimensions settle.
    const int settled = by_envelopes(rel, ea, eb);
    if (settled >= 0) return settled != 0;
    switch (rel) {
    case Relation::kEquals:
        if (a.dim != b.dim) return false;
        // the same rings, read from their lowest points: equal without
        // locating anything
        if (a.dim == Dim::kArea && same_rings(a.area, b.area)) return true;
        break;
    case Relation::kCrosses:
        if (a.dim == b.dim && a.dim != Dim::kLines) return false;
        break;
    case Relation::kOverlaps:
        if (a.dim != b.dim) return false;
        break;
    case Relation::kTouches:
        if (a.dim == Dim::kPoints && b.dim == Dim::kPoints) return false;
        break;
    default: break;
    }

    if (a.dim == Dim::kPoints && a.points.size() == 1 && b.dim != Dim::kPoints)
        return answer_point(rel, locate(b, a.points[0]), true, b.dim);
    if (b.dim == Dim::kPoints && b.points.size() == 1 && a.dim != Dim::kPoints)
        return answer_point(rel, locate(a, b.points[0]), false, a.dim);
    if (a.dim == Dim::kPoints && b.dim == Dim::kPoints) {
        bool a_in_b = true, b_in_a = true, meet = false;
        for (const Pt &p : a.points) {
            const bool in = locate(b, p) != Location::kExterior;
            a_in_b = a_in_b && in;
            meet = meet || in;
        }
        for (const Pt &p : b.points) b_in_a = b_in_a && locate(a, p) != Location::kExterior;
        return by_parts(rel, meet, meet, a_in_b, b_in_a, a.dim, b.dim);
    }
    if (a.dim == Dim::kPoints || b.dim == Dim::kPoints) return bg::relate_by_matrix(rel, a, b);

    // What one vertex of each settles, located without an index (a
    // location reads every point of the shape: in a much smaller one first
    // where either may settle the answer).
    const Pt fa = a.dim == Dim::kArea ? a.area.polygons[0][0][0] : a.lines[0][0];
    const Pt fb = b.dim == Dim::kArea ? b.area.polygons[0][0][0] : b.lines[0][0];
    const bool in_a_first = 4 * points_of(a) < points_of(b);
    switch (rel) {
    case Relation::kWithin:
    case Relation::kCoveredBy:
        if (locate(b, fa) == Location::kExterior) return false;
        break;
    case Relation::kEquals: {
        const Location la = locate(b, fa);
        if (la == Location::kExterior || (b.dim == Dim::kArea && la != Location::kBoundary)) return false;
        break;
    }
    case Relation::kIntersects:
    case Relation::kDisjoint: {
        const bool meet = in_a_first ? locate(a, fb) != Location::kExterior || locate(b, fa) != Location::kExterior
                                     : locate(b, fa) != Location::kExterior || locate(a, fb) != Location::kExterior;
        if (meet) return rel == Relation::kIntersects;
        break;
    }
    case Relation::kTouches:
    case Relation::kOverlaps:
        if (a.dim == Dim::kArea && b.dim == Dim::kArea) {
            // A vertex in the other's interior: the interiors meet. An
            // envelope reaching beyond the other's, or a vertex outside it:
            // not covered by it.
            Location la = Location::kBoundary, lb = Location::kBoundary;
            for (int k = 0; k < 2; ++k) {
                const bool in_a = (k == 0) == in_a_first;
                Location &l = in_a ? lb : la;
                l = in_a ? locate(a, fb) : locate(b, fa);
                if (rel == Relation::kTouches && l == Location::kInterior) return false;
            }
            const bool interiors = la == Location::kInterior || lb == Location::kInterior;
            if (rel == Relation::kTouches) {
                if (interiors) return false;
                break;
            }
            const bool a_out = la == Location::kExterior || ea.xmin < eb.xmin || ea.xmax > eb.xmax ||
                               ea.ymin < eb.ymin || ea.ymax > eb.ymax;
            const bool b_out = lb == Location::kExterior || eb.xmin < ea.xmin || eb.xmax > ea.xmax ||
                               eb.ymin < ea.ymin || eb.ymax > ea.ymax;
            if (interiors && a_out && b_out) return true;
        }
        break;
    default: break;
    }

    const bool line_pair = a.dim == Dim::kLines && b.dim == Dim::kLines;
    if (line_pair && (rel == Relation::kCrosses || rel == Relation::kOverlaps || rel == Relation::kTouches))
        return bg::relate_by_matrix(rel, a, b);
    if (line_pair && rel != Relation::kIntersects && rel != Relation::kDisjoint) {
        // within, covered_by, equals: where the points of one lie on the
        // other (a crossing proves nothing here: the other may run along
        // the same stretch elsewhere, as a line string crossing itself does)
        const Covers c = lines_cover(a, b);
        return by_parts(rel, true, true, c.a_on_b, c.b_on_a, a.dim, b.dim);
    }

    std::vector<std::vector<Pt>> copies;
    ChainIndex ia, ib;
    index_boundary(a, ia, copies);
    index_boundary(b, ib, copies);
    if (line_pair) {
        // intersects, disjoint: any contact answers
        FirstContact first;
        ia.visit_contacts(ib, first);
        return by_parts(rel, first.result != Contact::kApart, false, false, false, a.dim, b.dim);
    }
    const bool areas = a.dim == Dim::kArea && b.dim == Dim::kArea;
    std::vector<ChainIndex::Touch> touches;
    const Contact contact = ia.meet(ib, &touches);
    if (contact == Contact::kProper) return by_parts(rel, true, true, false, false, a.dim, b.dim);
    if (contact == Contact::kApart) {
        Inside ab, ba;  // a's parts in b, b's parts in a
        ab.all = ba.all = false;
        if (b.dim == Dim::kArea) ab = parts_inside(ia, b, ib);
        if (a.dim == Dim::kArea) ba = parts_inside(ib, a, ia);
        // a lies in b when all its parts do and no part of b lies inside a
        // (a hole of b, or another member of b, would cut into a); they meet
        // when an outer ring of either lies inside the other
        const bool a_in_b = ab.all && !ba.any;
        const bool b_in_a = ba.all && !ab.any;
        const bool meet = ab.any_outer || ba.any_outer;
        return by_parts(rel, meet, meet, a_in_b, b_in_a, a.dim, b.dim);
    }
    if (areas) {
        // Boundaries in contact without crossing: classify the pieces of each
        // boundary against the other area.
        const Sides sa = classify_boundary(ia, ib, b, touches, true);
        const Sides sb = classify_boundary(ib, ia, a, touches, false);
        const bool interiors = sa.inside || sb.inside || sa.same || sb.same;
        const bool a_in_b = !sa.outside && !sa.opposite && !sb.inside;
        const bool b_in_a = !sb.outside && !sb.opposite && !sa.inside;
        return by_parts(rel, true, interiors, a_in_b, b_in_a, a.dim, b.dim);
    }
    // The line strings' pieces against the area; pieces along its boundary
    // lie neither inside nor outside.
    const bool lines_first = a.dim == Dim::kLines;
    const Sides s = lines_first ? classify_boundary(ia, ib, b, touches, true)
                                : classify_boundary(ib, ia, a, touches, false);
    if (lines_first) return by_parts(rel, true, s.inside, !s.outside, false, a.dim, b.dim);
    return by_parts(rel, true, s.inside, false, !s.outside, a.dim, b.dim);
}

}  // namespace detail
}  // namespace geometry
}  // namespace lumenfold
