// Editing in place: clear, reverse, unique and correct.

#include <algorithm>

#include "measure/measure.h"
#include "measure/normalise.h"

namespace lumenfold {
namespace geometry {
namespace detail {

namespace {

// Edits sequences, rings, polygons and multi-polygons in place, with macros stamping out one
// overload per shape type. Polygon edits go down to the outer ring and each hole, and
// multi-polygon edits to each polygon, so the work is done by the ring templates here. Those
// templates keep a closed ring closed, its first point repeated at the end.
template <class R>
void unique_run(R &r, bool ring) {
    // Read before the erase, which can shrink the ring until its closure no longer shows.
    const bool closed = ring && r.size() > 1 && r.front() == r.back();
    r.erase(std::unique(r.begin(), r.end()), r.end());
    // A ring of one repeated point, A A A, collapses to A and gets its closing point back as A A;
    // A B B A becomes A B A and needs nothing.
    if (closed && (r.size() < 2 || !(r.front() == r.back()))) r.push_back(r.front());
}

template <class R>
double ring_shoelace(const R &r) {
    // Widening to double first keeps integer coordinates from being multiplied as int.
    Loop l;
    l.reserve(r.size());
    for (const auto &p : r) l.push_back(Pt{double(p.x), double(p.y)});
    return shoelace(l);
}

// Closes the ring and turns it to the sign `negative` asks for.
template <class R>
void correct_ring(R &r, bool negative) {
    // front() and back() need at least one point.
    if (r.empty()) return;
    if (!(r.front() == r.back())) r.push_back(r.front());
    const double s = ring_shoelace(r);
    // Closing came first, so reversal keeps the start point: A B C A becomes A C B A. A zero sum
    // leaves the order alone.
    if ((negative && s > 0) || (!negative && s < 0)) std::reverse(r.begin(), r.end());
}

template <class P>
void correct_polygon(P &p) {
    correct_ring(p.outer, true);
    for (auto &h : p.inners) correct_ring(h, false);
}

}  // namespace

// RING is false for line strings: A A becomes plain A, with no closing point restored.
#define LUMENFOLD_EDIT_SEQ(T, RING)                                \
    void clear(T &g) { g.clear(); }                                \
    void reverse(T &g) { std::reverse(g.begin(), g.end()); }       \
    void unique(T &g) { unique_run(g, RING); }
LUMENFOLD_EDIT_SEQ(LineString2f, false)
LUMENFOLD_EDIT_SEQ(LineString2i, false)
LUMENFOLD_EDIT_SEQ(Ring2f, true)
LUMENFOLD_EDIT_SEQ(Ring2i, true)
#undef LUMENFOLD_EDIT_SEQ

void correct(LineString2f &) {}
void correct(LineString2i &) {}
void correct(Ring2f &g) { correct_ring(g, true); }
void correct(Ring2i &g) { correct_ring(g, true); }

// Reversing outer ring and holes together keeps their orientations relative to each other. A hole
// emptied of repeats stays in inners, however short.
#define LUMENFOLD_EDIT_POLY(T)                       \
    void clear(T &g) {                               \
        g.outer.clear();                             \
        g.inners.clear();                            \
    }                                                \
    void reverse(T &g) {                             \
        reverse(g.outer);                            \
        for (auto &h : g.inners) reverse(h);         \
    }                                                \
    void unique(T &g) {                              \
        unique(g.outer);                             \
        for (auto &h : g.inners) unique(h);          \
    }                                                \
    void correct(T &g) { correct_polygon(g); }
LUMENFOLD_EDIT_POLY(Polygon2f)
LUMENFOLD_EDIT_POLY(Polygon2i)
#undef LUMENFOLD_EDIT_POLY

#define LUMENFOLD_EDIT_MULTI(T)                     \
    void clear(T &g) { g.clear(); }                 \
    void reverse(T &g) {                            \
        for (auto &p : g) reverse(p);               \
    }                                               \
    void unique(T &g) {                             \
        for (auto &p : g) unique(p);                \
    }                                               \
    void correct(T &g) {                            \
        for (auto &p : g) correct_polygon(p);       \
    }
LUMENFOLD_EDIT_MULTI(MultiPolygon2f)
LUMENFOLD_EDIT_MULTI(MultiPolygon2i)
#undef LUMENFOLD_EDIT_MULTI

void clear(MultiPoint2f &g) { g.clear(); }
void clear(MultiPoint2i &g) { g.clear(); }
void correct(Ellipse2f &g) { g.correct(); }

}  // namespace detail
}  // namespace geometry
}  // namespace lumenfold
