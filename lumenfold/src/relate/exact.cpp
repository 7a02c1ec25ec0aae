// Exact predicates of the relation engine: orientation, segment contact,
// point location and the monotone-chain index.

#include "relate/exact.h"

#include <algorithm>
#include <cmath>

namespace lumenfold {
namespace geometry {
namespace detail {

namespace {

// Error-free transformations (no contraction: the library builds with
// -ffp-contract=off).
inline void two_sum(double a, double b, double &x, double &y) {
    x = a + b;
    const double bv = x - a;
    const double av = x - bv;
    y = (a - av) + (b - bv);
}

inline void split(double a, double &hi, double &lo) {
    const double c = 134217729.0 * a;  // 2^27 + 1
    hi = c - (c - a);
    lo = a - hi;
}

inline void two_product(double a, double b, double &x, double &y) {
    x = a * b;
    double ahi, alo, bhi, blo;
    split(a, ahi, alo);
    split(b, bhi, blo);
    y = alo * blo - (((x - ahi * bhi) - alo * bhi) - ahi * blo);
}

// Sign of the exact sum of n doubles: the terms are gathered into a
// nonoverlapping expansion whose largest nonzero component carries the sign.
int exact_sign(const double *terms, int n) {
    double e[32];
    int m = 0;
    for (int t = 0; t < n; ++t) {
        double q = terms[t];
        for (int i = 0; i < m; ++i) {
            double sum, err;
            two_sum(q, e[i], sum, err);
            e[i] = err;
            q = sum;
        }
        e[m++] = q;
    }
    for (int i = m - 1; i >= 0; --i)
        if (e[i] != 0) return e[i] > 0 ? 1 : -1;
    return 0;
}

int orient_exact(const Pt &a, const Pt &b, const Pt &c) {
    // (ax - cx)(by - cy) - (ay - cy)(bx - cx), multiplied out: the cx*cy
    // terms cancel, six products remain.
    const double f[6][2] = {{a.x, b.y}, {-a.x, c.y}, {-c.x, b.y}, {-a.y, b.x}, {a.y, c.x}, {c.y, b.x}};
    double terms[12];
    for (int i = 0; i < 6; ++i) two_product(f[i][0], f[i][1], terms[2 * i], terms[2 * i + 1]);
    return exact_sign(terms, 12);
}

inline bool in_box(const Pt &a, const Pt &b, const Pt &p) {
    return std::min(a.x, b.x) <= p.x && p.x <= std::max(a.x, b.x) && std::min(a.y, b.y) <= p.y &&
           p.y <= std::max(a.y, b.y);
}

}  // namespace

int orient(const Pt &a, const Pt &b, const Pt &c) {
    const double detleft = (a.x - c.x) * (b.y - c.y);
    const double detright = (a.y - c.y) * (b.x - c.x);
    const double det = detleft - detright;
    double detsum;
    if (detleft > 0) {
        if (detright <= 0) return det > 0 ? 1 : (det < 0 ? -1 : 0);
        detsum = detleft + detright;
    } else if (detleft < 0) {
        if (detright >= 0) return det > 0 ? 1 : (det < 0 ? -1 : 0);
        detsum = -detleft - detright;
    } else {
        return det > 0 ? 1 : (det < 0 ? -1 : 0);
    }
    // Shewchuk's bound for this evaluation, (3 + 16 eps) eps with eps = 2^-53.
    const double bound = 3.3306690738754716e-16 * detsum;
    if (det > bound) return 1;
    if (-det > bound) return -1;
    return orient_exact(a, b, c);
}

bool on_segment(const Pt &a, const Pt &b, const Pt &p) { return in_box(a, b, p) && orient(a, b, p) == 0; }

Contact segment_contact(const Pt &p1, const Pt &p2, const Pt &q1, const Pt &q2) {
    if (std::max(p1.x, p2.x) < std::min(q1.x, q2.x) || std::max(q1.x, q2.x) < std::min(p1.x, p2.x) ||
        std::max(p1.y, p2.y) < std::min(q1.y, q2.y) || std::max(q1.y, q2.y) < std::min(p1.y, p2.y))
        return Contact::kApart;
    const int o1 = orient(p1, p2, q1);
    const int o2 = orient(p1, p2, q2);
    if (o1 * o2 > 0) return Contact::kApart;
    const int o3 = orient(q1, q2, p1);
    const int o4 = orient(q1, q2, p2);
    if (o3 * o4 > 0) return Contact::kApart;
    if (o1 * o2 < 0 && o3 * o4 < 0) return Contact::kProper;
    if ((o1 == 0 && in_box(p1, p2, q1)) || (o2 == 0 && in_box(p1, p2, q2)) || (o3 == 0 && in_box(q1, q2, p1)) ||
        (o4 == 0 && in_box(q1, q2, p2)))
        return Contact::kTouch;
    return Contact::kApart;
}

Location locate_in_ring(const PointRun &ring, const Pt &p) {
    const std::size_t n = ring.size();
    if (n == 0) return Location::kExterior;
    long winding = 0;
    Pt a = ring[n - 1];
    for (std::size_t i = 0; i < n; ++i) {
        const Pt b = ring[i];
        const bool up = a.y <= p.y && b.y > p.y;
        const bool down = a.y > p.y && b.y <= p.y;
        const bool box = in_box(a, b, p);
        if (up || down || box) {
            const int o = orient(a, b, p);
            if (o == 0 && box) return Location::kBoundary;
            if (up && o > 0) ++winding;
            if (down && o < 0) --winding;
        }
        a = b;
    }
    return winding ? Location::kInterior : Location::kExterior;
}

Location locate_in_area(const Area &area, const Pt &p) {
    bool boundary = false;
    for (const auto &polygon : area.polygons) {
        const Location outer = locate_in_ring(polygon[0], p);
        if (outer == Location::kExterior) continue;
        if (outer == Location::kBoundary) {
            boundary = true;
            continue;
        }
        Location in = Location::kInterior;
        for (std::size_t h = 1; h < polygon.size(); ++h) {
            const Location l = locate_in_ring(polygon[h], p);
            if (l == Location::kInterior) {
                in = Location::kExterior;
                break;
            }
            if (l == Location::kBoundary) in = Location::kBoundary;
        }
        if (in == Location::kInterior) return in;
        if (in == Location::kBoundary) boundary = true;
    }
    return boundary ? Location::kBoundary : Location::kExterior;
}

Location locate_on_lines(const std::vector<PointRun> &lines, const Pt &p) {
    int endpoint_count = 0;
    bool on = false;
    for (const PointRun &line : lines) {
        const std::size_t n = line.size();
        if (n == 0) continue;
        const Pt first = line[0], last = line[n - 1];
        if (first != last) endpoint_count += (first == p) + (last == p);
        if (!on) {
            if (n == 1) {
                on = first == p;
            } else {
                for (std::size_t i = 0; i + 1 < n && !on; ++i) on = on_segment(line[i], line[i + 1], p);
            }
        }
    }
    if (endpoint_count % 2) return Location::kBoundary;
    return on ? Location::kInterior : Location::kExterior;
}

Pt ChainIndex::point(std::size_t run, std::size_t i) const {
    const PointRun &r = runs_[run].points;
    return r[i < r.size() ? i : i - r.size()];
}

std::size_t ChainIndex::segments(std::size_t r) const {
    const std::size_t n = runs_[r].points.size();
    if (runs_[r].polygon != npos) return n > 1 ? n : 0;
    return n ? n - 1 : 0;
}

Pt ChainIndex::seg_from(const Chain &c, std::size_t k) const {
    return c.reversed ? point(c.run, c.first + c.count - k) : point(c.run, c.first + k);
}

Pt ChainIndex::seg_to(const Chain &c, std::size_t k) const {
    return c.reversed ? point(c.run, c.first + c.count - 1 - k) : point(c.run, c.first + k + 1);
}

ChainIndex::Segment ChainIndex::seg_id(const Chain &c, std::size_t k) const {
    return Segment{c.run, c.reversed ? c.first + c.count - 1 - k : c.first + k};
}

void ChainIndex::add(const PointRun &run, std::size_t polygon, bool hole) {
    const std::size_t n = run.size();
    const std::size_t r = runs_.size();
    runs_.push_back(Run{run, polygon, hole, chains_.size(), chains_.size(), Envelope::none()});
    if (n == 0) return;
    const std::size_t segs = segments(r);
    Pt prev = run[0];
    Envelope env = Envelope::none();
    env.add(prev);
    Chain cur{r, 0, 0, false, Envelope::none()};
    int dir = 0;
    for (std::size_t s = 0; s < segs; ++s) {
        const Pt next = run[s + 1 < n ? s + 1 : 0];
        env.add(next);
        const int d = next.x > prev.x ? 1 : (next.x < prev.x ? -1 : 0);
        if (cur.count && d && dir && d != dir) {
            chains_.push_back(cur);
            cur = Chain{r, s, 0, false, Envelope::none()};
            dir = 0;
        }
        if (!cur.count) cur.env.add(prev);
        if (d) dir = d;
        cur.reversed = dir < 0;
        cur.env.add(next);
        ++cur.count;
        prev = next;
    }
    if (cur.count) chains_.push_back(cur);
    runs_[r].chain_end = chains_.size();
    runs_[r].env = env;
    env_.add(Pt{env.xmin, env.ymin});
    env_.add(Pt{env.xmax, env.ymax});
}

Contact ChainIndex::meet_chains(const Chain &a, const ChainIndex &other, const Chain &b,
                                std::vector<Touch> *touches) const {
    Contact result = Contact::kApart;
    std::size_t j0 = 0;
    for (std::size_t k = 0; k < a.count; ++k) {
        const Pt p1 = seg_from(a, k), p2 = seg_to(a, k);
        if (p2.y < b.env.ymin && p1.y < b.env.ymin) continue;
        if (p2.y > b.env.ymax && p1.y > b.env.ymax) continue;
        while (j0 < b.count && other.seg_to(b, j0).x < p1.x) ++j0;
        for (std::size_t j = j0; j < b.count; ++j) {
            const Pt q1 = other.seg_from(b, j);
            if (q1.x > p2.x) break;
            const Pt q2 = other.seg_to(b, j);
            const Contact c = segment_contact(p1, p2, q1, q2);
            if (c == Contact::kProper) return c;
            if (c == Contact::kTouch) {
                result = c;
                if (touches) touches->push_back(Touch{seg_id(a, k), other.seg_id(b, j)});
            }
        }
    }
    return result;
}

Contact ChainIndex::meet(const ChainIndex &other, std::vector<Touch> *touches) const {
    Contact result = Contact::kApart;
    if (!env_.meets(other.env_)) return result;
    for (const Chain &a : chains_) {
        if (!a.env.meets(other.env_)) continue;
        for (const Chain &b : other.chains_) {
            if (!a.env.meets(b.env)) continue;
            const Contact c = meet_chains(a, other, b, touches);
            if (c == Contact::kProper) return c;
            if (c == Contact::kTouch) result = c;
        }
    }
    return result;
}

Location ChainIndex::locate_in_run(std::size_t r, const Pt &p) const {
    const Run &run = runs_[r];
    if (p.x < run.env.xmin || p.x > run.env.xmax || p.y < run.env.ymin || p.y > run.env.ymax)
        return Location::kExterior;
    long winding = 0;
    for (std::size_t c = run.chain_begin; c < run.chain_end; ++c) {
        const Chain &ch = chains_[c];
        // the ray goes up from p: a chain wholly below p neither holds p
        // nor crosses the ray
        if (p.x < ch.env.xmin || p.x > ch.env.xmax || ch.env.ymax < p.y) continue;
        // first segment (in x order) that reaches p.x
        std::size_t lo = 0, hi = ch.count;
        while (lo < hi) {
            const std::size_t mid = (lo + hi) / 2;
            if (seg_to(ch, mid).x < p.x)
                lo = mid + 1;
            else
                hi = mid;
        }
        for (std::size_t k = lo; k < ch.count; ++k) {
            const Pt a = seg_from(ch, k), b = seg_to(ch, k);
            if (a.x > p.x) break;
            const int o = orient(a, b, p);
            if (o == 0 && in_box(a, b, p)) return Location::kBoundary;
            // a segment spanning p.x (half-open) with p below it crosses the
            // ray; the ring's own direction gives the sign
            if (a.x <= p.x && p.x < b.x && o < 0) winding += ch.reversed ? -1 : 1;
        }
    }
    return winding ? Location::kInterior : Location::kExterior;
}

Location ChainIndex::locate_in_area(const Pt &p) const {
    bool boundary = false;
    for (std::size_t r = 0; r < runs_.size();) {
        // a polygon: its outer ring, then its holes
        std::size_t end = r + 1;
        while (end < runs_.size() && runs_[end].polygon == runs_[r].polygon) ++end;
        const Location outer = locate_in_run(r, p);
        if (outer == Location::kBoundary) boundary = true;
        if (outer == Location::kInterior) {
            Location in = Location::kInterior;
            for (std::size_t h = r + 1; h < end; ++h) {
                const Location l = locate_in_run(h, p);
                if (l == Location::kInterior) {
                    in = Location::kExterior;
                    break;
                }
                if (l == Location::kBoundary) in = Location::kBoundary;
            }
            if (in == Location::kInterior) return in;
            if (in == Location::kBoundary) boundary = true;
        }
        r = end;
    }
    return boundary ? Location::kBoundary : Location::kExterior;
}

}  // namespace detail
}  // namespace geometry
}  // namespace lumenfold
