// Exact predicates of the relation engine: orientation, segment contact,
// point location and the monotone-chain index.

#include "relate/exact.h"

#include <algorithm>
#include <cmath>

#include <type_traits>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "detail/cpu.h"
#include "relate/expansion.h"

namespace lumenfold {
namespace geometry {
namespace detail {

namespace {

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
    // where the four differences are exact (int coordinates, points on one
    // line most often), the exact halves of the two products decide
    double d, ex[4];
    two_sum(a.x, -c.x, d, ex[0]);
    two_sum(b.y, -c.y, d, ex[1]);
    two_sum(a.y, -c.y, d, ex[2]);
    two_sum(b.x, -c.x, d, ex[3]);
    if (ex[0] == 0 && ex[1] == 0 && ex[2] == 0 && ex[3] == 0) {
        double t[4];
        two_product(a.x - c.x, b.y - c.y, t[1], t[0]);
        two_product(-(a.y - c.y), b.x - c.x, t[3], t[2]);
        return exact_sign(t, 4);
    }
    return orient_exact(a, b, c);
}

bool on_segment(const Pt &a, const Pt &b, const Pt &p) { return in_box(a, b, p) && orient(a, b, p) == 0; }

int cross_sign(const Pt &p1, const Pt &q1, const Pt &p2, const Pt &q2) {
    // each difference rounds once, each product once more, the difference
    // of the products once: below 4.001 eps of the sum of the products'
    // magnitudes; 8 eps is taken
    const double ax = q1.x - p1.x, ay = q1.y - p1.y, bx = q2.x - p2.x, by = q2.y - p2.y;
    const double l = ax * by, r = ay * bx;
    const double det = l - r;
    const double bound = 8.8817841970012523e-16 * (std::fabs(l) + std::fabs(r));
    if (det > bound) return 1;
    if (-det > bound) return -1;
    // where the four differences are exact (int coordinates, parallel
    // directions most often), the exact halves of the two products decide
    double d, ex[4];
    two_sum(q1.x, -p1.x, d, ex[0]);
    two_sum(q1.y, -p1.y, d, ex[1]);
    two_sum(q2.x, -p2.x, d, ex[2]);
    two_sum(q2.y, -p2.y, d, ex[3]);
    if (ex[0] == 0 && ex[1] == 0 && ex[2] == 0 && ex[3] == 0) {
        double t[4];
        two_product(ax, by, t[1], t[0]);
        two_product(-ay, bx, t[3], t[2]);
        return exact_sign(t, 4);
    }
    // multiplied out: eight products
    const double f[8][2] = {{q1.x, q2.y}, {-q1.x, p2.y}, {-p1.x, q2.y}, {p1.x, p2.y},
                            {-q1.y, q2.x}, {q1.y, p2.x}, {p1.y, q2.x}, {-p1.y, p2.x}};
    double terms[16];
    for (int i = 0; i < 8; ++i) two_product(f[i][0], f[i][1], terms[2 * i], terms[2 * i + 1]);
    return exact_sign(terms, 16);
}

namespace {

Expansion orient_expansion(const Pt &a, const Pt &b, const Pt &c) {
    return orientation_expansion(a.x, a.y, b.x, b.y, c.x, c.y);
}

}  // namespace

int crossing_order(const Pt &p1, const Pt &p2, const Pt &q1, const Pt &q2, const Pt &r1, const Pt &r2) {
    // the crossing with q lies at t = d1 / (d1 - d2), d1 and d2 the (opposite)
    // orientations of p1 and p2 to q; t_q < t_r exactly when
    // sign(d1q) sign(d1r) (d1q d2r - d1r d2q) > 0
    const Expansion d1q = orient_expansion(q1, q2, p1), d2q = orient_expansion(q1, q2, p2);
    const Expansion d1r = orient_expansion(r1, r2, p1), d2r = orient_expansion(r1, r2, p2);
    const int s = d1q.sign() * d1r.sign() * (d1q * d2r - d1r * d2q).sign();
    return -s;
}

int compare_mid(double u, double w, double v) {
    // u + w - 2v: s + e = u + w exactly; s - 2v decides unless it is within
    // the size of e (2v is exact for any finite coordinate)
    double s, e;
    two_sum(u, w, s, e);
    const double d = s - 2 * v;
    if (std::fabs(d) > 2 * std::fabs(e)) return d > 0 ? 1 : -1;
    const double terms[3] = {e, s, -2 * v};
    return exact_sign(terms, 3);
}

int orient_mid(const Pt &a, const Pt &b, const Mid &m) {
    // 2 orient(a, b, (u + w) / 2) = (bx - ax)(uy + wy - 2ay) - (by - ay)(ux + wx - 2ax):
    // evaluated in double when the error bound allows (each of the two
    // products carries at most four roundings, the difference one more:
    // below 5.001 eps of the sum of magnitudes; 8 eps is taken)
    const double x = b.x - a.x, y = b.y - a.y;
    const double u1 = m.u.y - a.y, u2 = m.w.y - a.y, v1 = m.u.x - a.x, v2 = m.w.x - a.x;
    const double det = x * (u1 + u2) - y * (v1 + v2);
    const double bound =
        8.8817841970012523e-16 * (std::fabs(x) * (std::fabs(u1) + std::fabs(u2)) + std::fabs(y) * (std::fabs(v1) + std::fabs(v2)));
    if (det > bound) return 1;
    if (-det > bound) return -1;
    // multiplied out, the ax*ay terms cancel: ten products remain
    const double f[10][2] = {{b.x, m.u.y},  {b.x, m.w.y},  {-2 * b.x, a.y}, {-a.x, m.u.y}, {-a.x, m.w.y},
                             {-b.y, m.u.x}, {-b.y, m.w.x}, {2 * b.y, a.x},  {a.y, m.u.x},  {a.y, m.w.x}};
    double terms[20];
    for (int i = 0; i < 10; ++i) two_product(f[i][0], f[i][1], terms[2 * i], terms[2 * i + 1]);
    return exact_sign(terms, 20);
}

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

// Winding of ring edges about p over n coordinate pairs of type T, `stride`
// bytes apart. Edges are told apart by comparing their y with p.y in T
// itself: y > p.y exactly when y > thr, thr the largest T not above p.y;
// only edges that span p.y, or touch it, convert and take the exact test.
template <class T, class Thr>
Location locate_raw(const char *base, std::size_t stride, std::size_t n, const Pt &p, Thr thr, bool on_grid) {
    const auto at = [&](std::size_t i) {
        const T *q = reinterpret_cast<const T *>(base + i * stride);
        return Pt{double(q[0]), double(q[1])};
    };
    const auto y_of = [&](std::size_t i) { return static_cast<Thr>(reinterpret_cast<const T *>(base + i * stride)[1]); };
    long winding = 0;
    std::size_t ia = n - 1;
    bool above_a = y_of(ia) > thr;
    bool on_a = on_grid && y_of(ia) == thr;
    for (std::size_t i = 0; i < n; ++i) {
        const Thr yb = y_of(i);
        const bool above_b = yb > thr;
        const bool on_b = on_grid && yb == thr;
        if (above_a != above_b) {
            const Pt a = at(ia), b = at(i);
            const int o = orient(a, b, p);
            if (o == 0) return Location::kBoundary;
            if (above_b && o > 0) ++winding;
            if (above_a && o < 0) --winding;
        } else if (on_a || on_b) {
            const Pt a = at(ia), b = at(i);
            if (in_box(a, b, p) && orient(a, b, p) == 0) return Location::kBoundary;
        }
        ia = i;
        above_a = above_b;
        on_a = on_b;
    }
    return winding ? Location::kInterior : Location::kExterior;
}

Location locate_in_ring(const PointRun &ring, const Pt &p) {
    const std::size_t n = ring.size();
    if (n == 0) return Location::kExterior;
    if (!ring.doubles()) {
        if (ring.integer()) {
            const double f = std::floor(p.y);
            const double c = std::min(std::max(f, -4.0e18), 4.0e18);
            return locate_raw<int, long long>(ring.raw(), ring.stride(), n, p, static_cast<long long>(c), f == p.y);
        }
        float t = static_cast<float>(p.y);
        if (double(t) > p.y) t = std::nextafter(t, -INFINITY);
        return locate_raw<float, float>(ring.raw(), ring.stride(), n, p, t, double(t) == p.y);
    }
    return ring.with([&](auto at) {
        long winding = 0;
        Pt a = at(n - 1);
        for (std::size_t i = 0; i < n; ++i) {
            const Pt b = at(i);
            const bool above_a = a.y > p.y, above_b = b.y > p.y;
            if (above_a != above_b) {
                // the edge spans the horizontal through p (half-open)
                const int o = orient(a, b, p);
                if (o == 0) return Location::kBoundary;
                if (above_b && o > 0) ++winding;
                if (above_a && o < 0) --winding;
            } else if ((a.y == p.y || b.y == p.y) && in_box(a, b, p) && orient(a, b, p) == 0) {
                return Location::kBoundary;
            }
            a = b;
        }
        return winding ? Location::kInterior : Location::kExterior;
    });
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

std::size_t ChainIndex::segments(std::size_t r) const {
    const std::size_t n = runs_[r].points.size();
    if (runs_[r].polygon != npos) return n > 1 ? n : 0;
    return n ? n - 1 : 0;
}

namespace {

// Where the chains of a run start: a chain ends where x or y turns back.
// Reads the coordinates in their own type.
#if defined(__SSE2__)
// A point of type T as x and y in one register.
template <class T>
inline __m128d load_point(const char *p);
template <>
inline __m128d load_point<double>(const char *p) {
    return _mm_loadu_pd(reinterpret_cast<const double *>(p));
}
template <>
inline __m128d load_point<float>(const char *p) {
    return _mm_cvtps_pd(_mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(p))));
}
template <>
inline __m128d load_point<int>(const char *p) {
    return _mm_cvtepi32_pd(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(p)));
}
#endif

#if defined(__x86_64__)
// The library's own point arrays (16-byte elements, x and y after an 8-byte
// table pointer; `x0` the first x): x and y of points i, i + 2, i + 1 and
// i + 3 in one register (the tests below read every pair alike).
__attribute__((target("avx2"))) inline __m256 four_points(const char *x0, std::size_t i) {
    const float *f = reinterpret_cast<const float *>(x0 - 8 + i * 16);
    return _mm256_shuffle_ps(_mm256_loadu_ps(f), _mm256_loadu_ps(f + 8), _MM_SHUFFLE(3, 2, 3, 2));
}

// From point `from` on, four points at a time, each with the one before:
// the first point of the first four in which one turns back against xdir
// and ydir, or where fewer than four are left before `last`. Floats are
// compared by their differences (exact in sign), ints by comparisons. With
// Check, `plain` turns false at a point that is not finite or equals the
// one before.
template <bool Integer, bool Check>
__attribute__((target("avx2"))) std::size_t monotone_fours(const char *x0, std::size_t from, std::size_t last, int xdir,
                                                           int ydir, bool &plain) {
    std::size_t i = from;
    __m256 odd = _mm256_setzero_ps();
    if (!Integer) {
        const __m256 dir = _mm256_setr_ps(float(xdir), float(ydir), float(xdir), float(ydir), float(xdir),
                                          float(ydir), float(xdir), float(ydir));
        const __m256 zero = _mm256_setzero_ps();
        for (; i + 3 <= last; i += 4) {
            const __m256 q = four_points(x0, i), d = _mm256_sub_ps(q, four_points(x0, i - 1));
            if (Check) {
                const __m256 z = _mm256_sub_ps(q, q), eq = _mm256_cmp_ps(d, zero, _CMP_EQ_OQ);
                odd = _mm256_or_ps(odd, _mm256_or_ps(_mm256_cmp_ps(z, z, _CMP_UNORD_Q),
                                                     _mm256_and_ps(eq, _mm256_permute_ps(eq, 0xB1))));
            }
            if (_mm256_movemask_ps(_mm256_cmp_ps(_mm256_mul_ps(d, dir), zero, _CMP_LT_OQ))) break;
        }
    } else {
        const int ux = xdir > 0 ? -1 : 0, uy = ydir > 0 ? -1 : 0;
        const __m256i up = _mm256_setr_epi32(ux, uy, ux, uy, ux, uy, ux, uy);
        for (; i + 3 <= last; i += 4) {
            const __m256i q = _mm256_castps_si256(four_points(x0, i)), p = _mm256_castps_si256(four_points(x0, i - 1));
            const __m256i gt = _mm256_cmpgt_epi32(q, p), lt = _mm256_cmpgt_epi32(p, q);
            if (Check) {
                const __m256i eq = _mm256_cmpeq_epi32(q, p);
                odd = _mm256_or_ps(odd, _mm256_castsi256_ps(_mm256_and_si256(eq, _mm256_shuffle_epi32(eq, 0xB1))));
            }
            // back: below the one before where the direction is up, above where down
            const __m256i back = _mm256_or_si256(_mm256_and_si256(lt, up), _mm256_andnot_si256(up, gt));
            if (_mm256_movemask_epi8(back)) break;
        }
    }
    if (Check && _mm256_movemask_ps(odd)) plain = false;
    return i;
}
#endif

// The first of the segments [s, end) (segment s from point s to s + 1)
// that turns back against the directions xdir and ydir (both set), or end.
// With Check, `plain` turns false at a point that is not finite or equals
// the one before. `wide`: the library's own point array on a CPU with AVX2.
template <class T, bool Check>
std::size_t monotone_until(const char *base, std::size_t stride, std::size_t s, std::size_t end, int xdir, int ydir,
                           bool &plain, bool wide) {
#if defined(__x86_64__)
    if (!std::is_same<T, double>::value && wide)
        s = monotone_fours<std::is_same<T, int>::value, Check>(base, s + 1, end, xdir, ydir, plain) - 1;
#endif
#if defined(__SSE2__)
    // the differences' signs are the comparisons' (a - b is 0 only where a
    // equals b); turned by the directions, none may be negative
    const __m128d dir = _mm_set_pd(ydir, xdir), zero = _mm_setzero_pd();
    __m128d p = load_point<T>(base + s * stride), odd = zero;
    for (; s < end; ++s) {
        const __m128d q = load_point<T>(base + (s + 1) * stride);
        const __m128d d = _mm_sub_pd(q, p);
        if (Check) {
            const __m128d z = _mm_sub_pd(q, q), eq = _mm_cmpeq_pd(d, zero);
            odd = _mm_or_pd(odd, _mm_or_pd(_mm_cmpunord_pd(z, z), _mm_and_pd(eq, _mm_shuffle_pd(eq, eq, 1))));
        }
        if (_mm_movemask_pd(_mm_cmplt_pd(_mm_mul_pd(d, dir), zero))) break;
        p = q;
    }
    if (Check && _mm_movemask_pd(odd)) plain = false;
    return s;
#else
    for (; s < end; ++s) {
        const T *p = reinterpret_cast<const T *>(base + s * stride);
        const T *q = reinterpret_cast<const T *>(base + (s + 1) * stride);
        if (Check && (!(std::isfinite(double(q[0])) && std::isfinite(double(q[1]))) || (q[0] == p[0] && q[1] == p[1])))
            plain = false;
        if ((xdir > 0 ? q[0] < p[0] : q[0] > p[0]) || (ydir > 0 ? q[1] < p[1] : q[1] > p[1])) return s;
    }
    return end;
#endif
}

template <class T, bool Check>
void chain_starts(const char *base, std::size_t stride, std::size_t n, std::size_t segs,
                  std::vector<std::size_t> &starts, bool &plain, bool wide) {
    const T *prev = reinterpret_cast<const T *>(base);
    int xdir = 0, ydir = 0;
    const auto finite = [](const T *p) { return std::isfinite(double(p[0])) && std::isfinite(double(p[1])); };
    if (Check && !finite(prev)) plain = false;
    const auto step = [&](const T *next, std::size_t s) {
        const int dx = (next[0] > prev[0]) - (next[0] < prev[0]);
        const int dy = (next[1] > prev[1]) - (next[1] < prev[1]);
        if (Check && ((!dx && !dy) || !finite(next))) plain = false;
        if (((dx * xdir) | (dy * ydir)) < 0) {
            starts.push_back(s);
            xdir = ydir = 0;
        }
        xdir = dx ? dx : xdir;
        ydir = dy ? dy : ydir;
        prev = next;
    };
    const std::size_t open = segs < n ? segs : n - 1;
    for (std::size_t s = 0; s < open; ++s) {
        if (xdir && ydir) {
            // both directions set: on to the first segment that turns back
            s = monotone_until<T, Check>(base, stride, s, open, xdir, ydir, plain, wide);
            if (s == open) {
                prev = reinterpret_cast<const T *>(base + open * stride);
                break;
            }
            prev = reinterpret_cast<const T *>(base + s * stride);
        }
        step(reinterpret_cast<const T *>(base + (s + 1) * stride), s);
    }
    if (segs == n) step(reinterpret_cast<const T *>(base), n - 1);  // the closing segment
}

template <class T>
void chain_starts(const char *base, std::size_t stride, std::size_t n, std::size_t segs,
                  std::vector<std::size_t> &starts, bool *plain, bool wide) {
    bool unused = true;
    if (plain)
        chain_starts<T, true>(base, stride, n, segs, starts, *plain, wide);
    else
        chain_starts<T, false>(base, stride, n, segs, starts, unused, wide);
}

}  // namespace

bool ChainIndex::add(const PointRun &run, std::size_t polygon, bool hole, bool *plain) {
    const std::size_t n = run.size();
    const std::size_t r = runs_.size();
    tree_.clear();
    runs_.push_back(Run{run, polygon, hole, chains_.size(), chains_.size(), Envelope::none()});
    if (n == 0) return true;
    const std::size_t segs = segments(r);
    if (runs_.size() == 1) chains_.reserve(16);
    std::vector<std::size_t> &starts = starts_;
    starts.assign(1, 0);
    if (run.doubles()) {
        // own storage: x and y of a Pt, 16 bytes apart
        chain_starts<double>(reinterpret_cast<const char *>(run.doubles()), sizeof(Pt), n, segs, starts, plain, false);
    } else {
        const bool wide = run.stride() == 16 && run.lead() == 8 && has_avx2();
        if (run.integer())
            chain_starts<int>(run.raw(), run.stride(), n, segs, starts, plain, wide);
        else
            chain_starts<float>(run.raw(), run.stride(), n, segs, starts, plain, wide);
    }
    starts.push_back(segs);
    // monotone in x and y: a chain's envelope is the box of its ends
    Envelope env = Envelope::none();
    env.add(run[0]);
    for (std::size_t c = 0; c + 1 < starts.size(); ++c) {
        const std::size_t first = starts[c], count = starts[c + 1] - first;
        if (!count) continue;
        const Pt p = run[first], q = run[first + count < n ? first + count : first + count - n];
        Chain ch{r, first, count, q.x < p.x, Envelope::none()};
        ch.env.add(p);
        ch.env.add(q);
        env.merge(ch.env);
        chains_.push_back(ch);
    }
    runs_[r].chain_end = chains_.size();
    runs_[r].env = env;
    env_.merge(env);
    return std::isfinite(env.xmin) && std::isfinite(env.xmax) && std::isfinite(env.ymin) && std::isfinite(env.ymax);
}

int ChainIndex::orientation(std::size_t r) const {
    const Run &run = runs_[r];
    const PointRun &pts = run.points;
    const std::size_t n = pts.size();
    if (n < 3) return 0;
    // The lowest, then leftmost vertex: the turn there is the ring's. The
    // lowest height is at an end of some chain; along a chain y and x are
    // monotone, so the chain's points at that height form a run at one end,
    // whose leftmost point is that end or is found by binary search.
    double ymin = INFINITY;
    for (std::size_t c = run.chain_begin; c < run.chain_end; ++c) ymin = std::min(ymin, chains_[c].env.ymin);
    std::size_t best = 0;
    Pt low{INFINITY, INFINITY};
    for (std::size_t c = run.chain_begin; c < run.chain_end; ++c) {
        const Chain &ch = chains_[c];
        if (ch.env.ymin != ymin) continue;
        const std::size_t last = ch.first + ch.count;  // run order: first .. last
        const bool starts_low = point(r, ch.first).y == ymin;
        const bool ends_low = point(r, last).y == ymin;
        std::size_t i;
        if (starts_low && ends_low) {
            i = ch.reversed ? last : ch.first;  // level throughout: the left end
        } else if (starts_low != ch.reversed) {
            // the low run and the left end coincide
            i = starts_low ? ch.first : last;
        } else {
            // the low run lies at the right end: its first point from the
            // left, by binary search between an end at ymin and one above it
            const auto edge = level_edge(r, ch.first, last, ymin, starts_low);
            i = starts_low ? edge.first : edge.second;
        }
        const Pt p = point(r, i);
        if (p.x < low.x) {
            low = p;
            best = i < n ? i : i - n;
        }
    }
    std::size_t before = (best + n - 1) % n, after = (best + 1) % n;
    while (before != best && pts[before] == low) before = (before + n - 1) % n;
    while (after != best && pts[after] == low) after = (after + 1) % n;
    return orient(pts[before], low, pts[after]);
}

std::size_t ChainIndex::lowest(std::size_t r, std::size_t a, std::size_t b) const {
    const Run &run = runs_[r];
    const auto lower = [](const Pt &p, const Pt &q) { return p.y < q.y || (p.y == q.y && p.x < q.x); };
    // the first chain that reaches a: the last one starting at a or before
    std::size_t lo = run.chain_begin, hi = run.chain_end;
    while (hi - lo > 1) {
        const std::size_t mid = (lo + hi) / 2;
        if (chains_[mid].first <= a)
            lo = mid;
        else
            hi = mid;
    }
    std::size_t best = a;
    Pt low = point(r, a);
    for (std::size_t c = lo; c < run.chain_end && chains_[c].first <= b; ++c) {
        const Chain &ch = chains_[c];
        const std::size_t u = std::max(a, ch.first), v = std::min(b, ch.first + ch.count);
        if (u > v) continue;
        const Pt pu = point(r, u), pv = point(r, v);
        std::size_t i;
        if (pu.y == pv.y) {
            i = ch.reversed ? v : u;  // level: the left end
        } else {
            // y is monotone: the low end, and the level stretch there; x is
            // monotone too, so its leftmost point is one of its ends
            const bool low_at_u = pu.y < pv.y;
            const double y = low_at_u ? pu.y : pv.y;
            const auto [s, t] = level_edge(r, u, v, y, low_at_u);
            // the stretch [u, s] or [t, v]
            i = low_at_u ? (ch.reversed ? s : u) : (ch.reversed ? v : t);
        }
        const Pt p = point(r, i);
        if (lower(p, low)) {
            low = p;
            best = i;
        }
    }
    return best;
}

double end_distance2(const Pt &a, const Pt &b, const Pt &c, const Pt &d) {
    const auto dist2 = [](const Pt &p, const Pt &s, const Pt &t) {
        const double dx = t.x - s.x, dy = t.y - s.y, px = p.x - s.x, py = p.y - s.y;
        const double len = dx * dx + dy * dy;
        double u = len > 0 ? (px * dx + py * dy) / len : 0;
        u = u < 0 ? 0 : u > 1 ? 1 : u;
        const double ex = px - u * dx, ey = py - u * dy;
        return ex * ex + ey * ey;
    };
    return std::min(std::min(dist2(a, c, d), dist2(b, c, d)), std::min(dist2(c, a, b), dist2(d, a, b)));
}

namespace {

// Whether two segments that do not meet come within tol of each other:
// the least of the four distances of an end to the other segment, in
// double, with a margin for its rounding.
bool segments_within(const Pt &a, const Pt &b, const Pt &c, const Pt &d, double tol) {
    // far apart when both ends of one lie clearly on one side of the
    // other's line (a lower bound of the distance, without a division)
    const auto clear_of_line = [tol](const Pt &p, const Pt &q, const Pt &u, const Pt &v) {
        const double dx = q.x - p.x, dy = q.y - p.y;
        const double cu = dx * (u.y - p.y) - dy * (u.x - p.x), cv = dx * (v.y - p.y) - dy * (v.x - p.x);
        if ((cu > 0) != (cv > 0) || cu == 0 || cv == 0) return false;
        const double m = std::min(std::fabs(cu), std::fabs(cv));
        return m * m > 1.01 * tol * tol * (dx * dx + dy * dy);
    };
    if (clear_of_line(a, b, c, d) || clear_of_line(c, d, a, b)) return false;
    const double m = end_distance2(a, b, c, d);
    const double reach = tol * (1 + 1e-6);
    return m <= reach * reach;
}

}  // namespace

bool ChainIndex::meet_stretches(const Chain &a, std::size_t a0, std::size_t a1, const ChainIndex &other,
                                const Chain &b, std::size_t b0, std::size_t b1, ContactVisitor &visitor) const {
    const double tol = visitor.reach;
    // both stretches are monotone: their envelopes are the boxes of their ends
    const Pt p1 = seg_from(a, a0), p2 = seg_to(a, a1 - 1);
    const Pt q1 = other.seg_from(b, b0), q2 = other.seg_to(b, b1 - 1);
    if (p2.x + tol < q1.x || q2.x + tol < p1.x || std::max(p1.y, p2.y) + tol < std::min(q1.y, q2.y) ||
        std::max(q1.y, q2.y) + tol < std::min(p1.y, p2.y))
        return false;
    if (a1 - a0 <= 4 && b1 - b0 <= 4) {
        // short stretches: segment against segment
        for (std::size_t i = a0; i < a1; ++i) {
            const Pt s1 = seg_from(a, i), s2 = seg_to(a, i);
            for (std::size_t j = b0; j < b1; ++j) {
                const Pt t1 = other.seg_from(b, j), t2 = other.seg_to(b, j);
                const Contact c = segment_contact(s1, s2, t1, t2);
                if (c != Contact::kApart) {
                    if (visitor.contact(seg_id(a, i), other.seg_id(b, j), c)) return true;
                } else if (visitor.reach > 0 && segments_within(s1, s2, t1, t2, visitor.reach) &&
                           visitor.near(seg_id(a, i), other.seg_id(b, j))) {
                    return true;
                }
            }
        }
        return false;
    }
    // halve the stretch with the larger box (its half perimeter), so that a
    // long stretch across a small one is cut down to where they meet
    const double ea = (p2.x - p1.x) + std::fabs(p2.y - p1.y), eb = (q2.x - q1.x) + std::fabs(q2.y - q1.y);
    if (b1 - b0 <= 1 || (a1 - a0 > 1 && ea >= eb)) {
        const std::size_t mid = (a0 + a1) / 2;
        return meet_stretches(a, a0, mid, other, b, b0, b1, visitor) ||
               meet_stretches(a, mid, a1, other, b, b0, b1, visitor);
    }
    const std::size_t mid = (b0 + b1) / 2;
    return meet_stretches(a, a0, a1, other, b, b0, mid, visitor) ||
           meet_stretches(a, a0, a1, other, b, mid, b1, visitor);
}

namespace {

// Stops at the first proper crossing and notes the touches before it.
class FirstCrossing : public ChainIndex::ContactVisitor {
public:
    explicit FirstCrossing(std::vector<ChainIndex::Touch> *touches) : touches_(touches) {}
    bool contact(const ChainIndex::Segment &a, const ChainIndex::Segment &b, Contact c) override {
        result = c;
        if (c == Contact::kProper) return true;
        if (touches_) touches_->push_back(ChainIndex::Touch{a, b});
        return false;
    }
    Contact result = Contact::kApart;

private:
    std::vector<ChainIndex::Touch> *touches_;
};

// Chains per node of the tree, and the pair count below which chains are
// paired directly.
constexpr std::size_t kFan = 8;
constexpr std::size_t kDirectPairs = 4096;

}  // namespace

void ChainIndex::build_tree() const {
    // sort-tile-recursive packing: chains in slices of their centres' x,
    // each slice ordered by the centres' y, grouped kFan to a node
    const std::size_t n = chains_.size();
    tree_order_.resize(n);
    for (std::size_t i = 0; i < n; ++i) tree_order_[i] = i;
    const auto cx = [this](std::size_t i) { return chains_[i].env.xmin + chains_[i].env.xmax; };
    const auto cy = [this](std::size_t i) { return chains_[i].env.ymin + chains_[i].env.ymax; };
    std::sort(tree_order_.begin(), tree_order_.end(), [&](std::size_t l, std::size_t r) { return cx(l) < cx(r); });
    const std::size_t leaves = (n + kFan - 1) / kFan;
    const std::size_t slice = kFan * static_cast<std::size_t>(std::ceil(std::sqrt(double(leaves))));
    for (std::size_t s = 0; s < n; s += slice)
        std::sort(tree_order_.begin() + static_cast<std::ptrdiff_t>(s),
                  tree_order_.begin() + static_cast<std::ptrdiff_t>(std::min(n, s + slice)),
                  [&](std::size_t l, std::size_t r) { return cy(l) < cy(r); });
    tree_.assign(1, {});
    for (std::size_t i = 0; i < n; i += kFan) {
        Node node{Envelope::none(), i, std::min(n, i + kFan)};
        for (std::size_t k = node.begin; k < node.end; ++k) node.env.merge(chains_[tree_order_[k]].env);
        tree_[0].push_back(node);
    }
    while (tree_.back().size() > 1) {
        std::vector<Node> up;
        const std::vector<Node> &below = tree_.back();
        for (std::size_t i = 0; i < below.size(); i += kFan) {
            Node node{Envelope::none(), i, std::min(below.size(), i + kFan)};
            for (std::size_t k = node.begin; k < node.end; ++k) node.env.merge(below[k].env);
            up.push_back(node);
        }
        tree_.push_back(std::move(up));
    }
}

bool ChainIndex::visit_nodes(int l, std::size_t i, const ChainIndex &other, int m, std::size_t j,
                             ContactVisitor &visitor) const {
    if (!node_env(l, i).meets(other.node_env(m, j), visitor.reach)) return false;
    if (l < 0 && m < 0) {
        const Chain &a = chains_[i], &b = other.chains_[j];
        return meet_stretches(a, 0, a.count, other, b, 0, b.count, visitor);
    }
    if (l >= m) {
        const Node &node = tree_[l][i];
        for (std::size_t k = node.begin; k < node.end; ++k)
            if (visit_nodes(l - 1, l ? k : tree_order_[k], other, m, j, visitor)) return true;
        return false;
    }
    const Node &node = other.tree_[m][j];
    for (std::size_t k = node.begin; k < node.end; ++k)
        if (visit_nodes(l, i, other, m - 1, m ? k : other.tree_order_[k], visitor)) return true;
    return false;
}

bool ChainIndex::visit_self_node(int l, std::size_t i, ContactVisitor &visitor) const {
    if (l < 0) return false;  // pairs within one chain are left out
    const Node &node = tree_[l][i];
    const auto child = [&](std::size_t k) { return l ? k : tree_order_[k]; };
    for (std::size_t k = node.begin; k < node.end; ++k) {
        if (visit_self_node(l - 1, child(k), visitor)) return true;
        for (std::size_t q = k + 1; q < node.end; ++q)
            if (visit_nodes(l - 1, child(k), *this, l - 1, child(q), visitor)) return true;
    }
    return false;
}

bool ChainIndex::visit_pairs(const ChainIndex &other, ContactVisitor &visitor) const {
    if (!env_.meets(other.env_, visitor.reach)) return false;
    if (chains_.size() * other.chains_.size() <= kDirectPairs) {
        for (const Chain &a : chains_) {
            if (!a.env.meets(other.env_, visitor.reach)) continue;
            for (const Chain &b : other.chains_) {
                if (!a.env.meets(b.env, visitor.reach)) continue;
                if (meet_stretches(a, 0, a.count, other, b, 0, b.count, visitor)) return true;
            }
        }
        return false;
    }
    if (tree_.empty()) build_tree();
    if (other.tree_.empty()) other.build_tree();
    const int l = static_cast<int>(tree_.size()) - 1, m = static_cast<int>(other.tree_.size()) - 1;
    return visit_nodes(l, 0, other, m, 0, visitor);
}

bool ChainIndex::visit_self_pairs(ContactVisitor &visitor) const {
    if (chains_.size() * chains_.size() <= kDirectPairs) {
        std::vector<std::size_t> order(chains_.size());
        for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
        std::sort(order.begin(), order.end(),
                  [this](std::size_t l, std::size_t r) { return chains_[l].env.xmin < chains_[r].env.xmin; });
        for (std::size_t u = 0; u < order.size(); ++u) {
            const Chain &a = chains_[order[u]];
            for (std::size_t v = u + 1; v < order.size(); ++v) {
                const Chain &b = chains_[order[v]];
                if (b.env.xmin > a.env.xmax + visitor.reach) break;
                if (b.env.ymin > a.env.ymax + visitor.reach || a.env.ymin > b.env.ymax + visitor.reach) continue;
                if (meet_stretches(a, 0, a.count, *this, b, 0, b.count, visitor)) return true;
            }
        }
        return false;
    }
    if (tree_.empty()) build_tree();
    return visit_self_node(static_cast<int>(tree_.size()) - 1, 0, visitor);
}

bool ChainIndex::visit_contacts(const ChainIndex &other, ContactVisitor &visitor) const {
    const double reach = visitor.reach;
    visitor.reach = 0;
    const bool ended = visit_pairs(other, visitor);
    visitor.reach = reach;
    return ended;
}

bool ChainIndex::visit_self_contacts(ContactVisitor &visitor) const {
    const double reach = visitor.reach;
    visitor.reach = 0;
    const bool ended = visit_self_pairs(visitor);
    visitor.reach = reach;
    return ended;
}

bool ChainIndex::visit_near(const ChainIndex &other, double tol, ContactVisitor &visitor) const {
    visitor.reach = tol;
    return visit_pairs(other, visitor);
}

bool ChainIndex::visit_self_near(double tol, ContactVisitor &visitor) const {
    visitor.reach = tol;
    return visit_self_pairs(visitor);
}

namespace {

// Whether the closed box, grown by tol, may meet segment p-q: the boxes
// meet and the line through p and q does not leave all four corners clearly
// on one side (beyond tol and the rounding of the products).
inline bool box_near_segment(const Envelope &b, const Pt &p, const Pt &q, double tol) {
    if (std::max(p.x, q.x) + tol < b.xmin || std::min(p.x, q.x) - tol > b.xmax || std::max(p.y, q.y) + tol < b.ymin ||
        std::min(p.y, q.y) - tol > b.ymax)
        return false;
    const double dx = q.x - p.x, dy = q.y - p.y;
    const double x0 = b.xmin - p.x, x1 = b.xmax - p.x, y0 = b.ymin - p.y, y1 = b.ymax - p.y;
    const double c[4] = {dx * y0 - dy * x0, dx * y0 - dy * x1, dx * y1 - dy * x1, dx * y1 - dy * x0};
    const double len = std::fabs(dx) + std::fabs(dy);
    const double margin = tol * len +
                          1e-12 * len * (std::max(std::fabs(x0), std::fabs(x1)) + std::max(std::fabs(y0), std::fabs(y1)));
    const bool above = c[0] > margin && c[1] > margin && c[2] > margin && c[3] > margin;
    const bool below = c[0] < -margin && c[1] < -margin && c[2] < -margin && c[3] < -margin;
    return !(above || below);
}

}  // namespace

bool ChainIndex::segment_stretch(const Chain &c, std::size_t a0, std::size_t a1, const Pt &p, const Pt &q, double tol,
                                 ContactVisitor &visitor) const {
    Envelope box = Envelope::none();
    box.add(seg_from(c, a0));
    box.add(seg_to(c, a1 - 1));
    if (!box_near_segment(box, p, q, tol)) return false;
    if (a1 - a0 <= 4) {
        for (std::size_t i = a0; i < a1; ++i) {
            const Pt s1 = seg_from(c, i), s2 = seg_to(c, i);
            const Contact k = segment_contact(s1, s2, p, q);
            if (k != Contact::kApart) {
                if (visitor.contact(seg_id(c, i), Segment{npos, 0}, k)) return true;
            } else if (tol > 0 && segments_within(s1, s2, p, q, tol) && visitor.near(seg_id(c, i), Segment{npos, 0})) {
                return true;
            }
        }
        return false;
    }
    const std::size_t mid = (a0 + a1) / 2;
    return segment_stretch(c, a0, mid, p, q, tol, visitor) || segment_stretch(c, mid, a1, p, q, tol, visitor);
}

bool ChainIndex::segment_node(int l, std::size_t i, const Pt &p, const Pt &q, double tol,
                              ContactVisitor &visitor) const {
    if (l < 0) {
        const Chain &c = chains_[i];
        return segment_stretch(c, 0, c.count, p, q, tol, visitor);
    }
    const Node &node = tree_[l][i];
    if (!box_near_segment(node.env, p, q, tol)) return false;
    for (std::size_t k = node.begin; k < node.end; ++k)
        if (segment_node(l - 1, l ? k : tree_order_[k], p, q, tol, visitor)) return true;
    return false;
}

bool ChainIndex::visit_segment(const Pt &p, const Pt &q, double tol, ContactVisitor &visitor) const {
    if (!box_near_segment(env_, p, q, tol)) return false;
    if (chains_.size() <= 16) {
        for (const Chain &c : chains_)
            if (segment_stretch(c, 0, c.count, p, q, tol, visitor)) return true;
        return false;
    }
    if (tree_.empty()) build_tree();
    return segment_node(static_cast<int>(tree_.size()) - 1, 0, p, q, tol, visitor);
}

Contact ChainIndex::meet(const ChainIndex &other, std::vector<Touch> *touches) const {
    FirstCrossing first(touches);
    visit_contacts(other, first);
    return first.result;
}

Contact ChainIndex::meet_self(std::vector<Touch> *touches) const {
    FirstCrossing first(touches);
    visit_self_contacts(first);
    return first.result;
}

namespace {

// Comparisons of a query point with a coordinate, and its side of a line: a
// point read as doubles, or an exact midpoint.
inline bool x_lt(const Pt &p, double v) { return p.x < v; }
inline bool x_gt(const Pt &p, double v) { return p.x > v; }
inline bool y_lt(const Pt &p, double v) { return p.y < v; }
inline bool y_gt(const Pt &p, double v) { return p.y > v; }
inline int side(const Pt &a, const Pt &b, const Pt &p) { return orient(a, b, p); }
inline bool x_lt(const Mid &m, double v) { return compare_mid(m.u.x, m.w.x, v) < 0; }
inline bool x_gt(const Mid &m, double v) { return compare_mid(m.u.x, m.w.x, v) > 0; }
inline bool y_lt(const Mid &m, double v) { return compare_mid(m.u.y, m.w.y, v) < 0; }
inline bool y_gt(const Mid &m, double v) { return compare_mid(m.u.y, m.w.y, v) > 0; }
inline int side(const Pt &a, const Pt &b, const Mid &m) { return orient_mid(a, b, m); }

template <class Q>
inline bool in_box_of(const Pt &a, const Pt &b, const Q &q) {
    return !x_lt(q, std::min(a.x, b.x)) && !x_gt(q, std::max(a.x, b.x)) && !y_lt(q, std::min(a.y, b.y)) &&
           !y_gt(q, std::max(a.y, b.y));
}

}  // namespace

template <class Q>
Location ChainIndex::locate_run(std::size_t r, const Q &q) const {
    const Run &run = runs_[r];
    if (x_lt(q, run.env.xmin) || x_gt(q, run.env.xmax) || y_lt(q, run.env.ymin) || y_gt(q, run.env.ymax))
        return Location::kExterior;
    long winding = 0;
    for (std::size_t c = run.chain_begin; c < run.chain_end; ++c) {
        const Chain &ch = chains_[c];
        // the ray goes up from q: a chain wholly below q neither holds q
        // nor crosses the ray
        if (x_lt(q, ch.env.xmin) || x_gt(q, ch.env.xmax) || y_gt(q, ch.env.ymax)) continue;
        // first segment (in x order) that reaches q's x
        std::size_t lo = 0, hi = ch.count;
        while (lo < hi) {
            const std::size_t mid = (lo + hi) / 2;
            if (x_gt(q, seg_to(ch, mid).x))
                lo = mid + 1;
            else
                hi = mid;
        }
        for (std::size_t k = lo; k < ch.count; ++k) {
            const Pt a = seg_from(ch, k), b = seg_to(ch, k);
            if (x_lt(q, a.x)) break;
            const int o = side(a, b, q);
            if (o == 0 && in_box_of(a, b, q)) return Location::kBoundary;
            // a segment spanning q's x (half-open) with q below it crosses
            // the ray; the ring's own direction gives the sign
            if (x_lt(q, b.x) && o < 0) winding += ch.reversed ? -1 : 1;
        }
    }
    return winding ? Location::kInterior : Location::kExterior;
}

template <class Q>
Location ChainIndex::locate_area(const Q &q) const {
    bool boundary = false;
    for (std::size_t r = 0; r < runs_.size();) {
        // a polygon: its outer ring, then its holes
        std::size_t end = r + 1;
        while (end < runs_.size() && runs_[end].polygon == runs_[r].polygon) ++end;
        const Location outer = locate_run(r, q);
        if (outer == Location::kBoundary) boundary = true;
        if (outer == Location::kInterior) {
            Location in = Location::kInterior;
            for (std::size_t h = r + 1; h < end; ++h) {
                const Location l = locate_run(h, q);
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

Location ChainIndex::locate_in_run(std::size_t r, const Pt &p) const { return locate_run(r, p); }
Location ChainIndex::locate_in_area(const Pt &p) const { return locate_area(p); }
Location ChainIndex::locate_in_area(const Mid &m) const {
    // most midpoints are doubles themselves: their sums are exact and halve
    // exactly; only the others take the exact comparisons
    double sx, ex, sy, ey;
    two_sum(m.u.x, m.w.x, sx, ex);
    two_sum(m.u.y, m.w.y, sy, ey);
    const Pt half{sx * 0.5, sy * 0.5};
    if (ex == 0 && ey == 0 && half.x * 2 == sx && half.y * 2 == sy) return locate_area(half);
    return locate_area(m);
}

}  // namespace detail
}  // namespace geometry
}  // namespace lumenfold
