#pragma once

// Exact predicates of the relation engine over plain point arrays: the
// orientation test, segment contact, point location by winding number, and a
// monotone-chain index of boundaries. Coordinates arrive as doubles (every
// float and int coordinate is one exactly); the orientation test is exact
// for any doubles: an error-bounded double evaluation decides when it can,
// an exact expansion sum of the six products otherwise.

#include <cstddef>
#include <type_traits>
#include <vector>

namespace lumenfold {
namespace geometry {
namespace detail {

struct Pt {
    double x;
    double y;
};

inline bool operator==(const Pt &a, const Pt &b) { return a.x == b.x && a.y == b.y; }
inline bool operator!=(const Pt &a, const Pt &b) { return !(a == b); }

// Sign of the determinant of (b - a, c - a): +1 when c lies to the left of
// the directed line a -> b (counter-clockwise with y up), -1 right, 0 on it.
int orient(const Pt &a, const Pt &b, const Pt &c);

// A sequence of points read in place: the caller's Point2f or Point2i array
// (both hold x, y after the table pointer) or an array of doubles.
class PointRun {
public:
    PointRun() = default;
    template <class P>
    PointRun(const P *points, std::size_t n)
        : base_(reinterpret_cast<const char *>(&points->x)), stride_(sizeof(P)), n_(n),
          integer_(std::is_integral<decltype(P::x)>::value), dbl_(nullptr) {}
    PointRun(const Pt *points, std::size_t n) : n_(n), dbl_(points) {}

    std::size_t size() const { return n_; }
    Pt operator[](std::size_t i) const {
        if (dbl_) return dbl_[i];
        const char *p = base_ + i * stride_;
        if (integer_) return Pt{double(reinterpret_cast<const int *>(p)[0]), double(reinterpret_cast<const int *>(p)[1])};
        return Pt{double(reinterpret_cast<const float *>(p)[0]), double(reinterpret_cast<const float *>(p)[1])};
    }
    // The same run without its last point (a ring given closed).
    PointRun drop_last() const {
        PointRun r = *this;
        if (r.n_) --r.n_;
        return r;
    }

private:
    const char *base_ = nullptr;
    std::size_t stride_ = 0;
    std::size_t n_ = 0;
    bool integer_ = false;
    const Pt *dbl_ = nullptr;
};

struct Envelope {
    double xmin, ymin, xmax, ymax;
    bool empty() const { return xmin > xmax; }
    bool meets(const Envelope &o) const {
        return !(o.xmin > xmax || o.xmax < xmin || o.ymin > ymax || o.ymax < ymin);
    }
    void add(const Pt &p) {
        if (p.x < xmin) xmin = p.x;
        if (p.x > xmax) xmax = p.x;
        if (p.y < ymin) ymin = p.y;
        if (p.y > ymax) ymax = p.y;
    }
    static Envelope none() { return Envelope{1, 1, 0, 0}; }
};

// Where a point lies relative to a shape.
enum class Location { kInterior, kBoundary, kExterior };

// How two segments meet: not at all, in one point interior to both that is
// no endpoint of either (a proper crossing), or otherwise (an endpoint on
// the other segment, a shared endpoint, a collinear overlap).
enum class Contact { kApart, kProper, kTouch };
Contact segment_contact(const Pt &p1, const Pt &p2, const Pt &q1, const Pt &q2);

// True when p lies on the closed segment a-b.
bool on_segment(const Pt &a, const Pt &b, const Pt &p);

// Location of p relative to the region a ring bounds (open form: the last
// point joins the first), by winding number: inside where it is nonzero.
Location locate_in_ring(const PointRun &ring, const Pt &p);

// Location of p in an areal shape: polygons, each an outer ring and holes.
struct Area {
    std::vector<std::vector<PointRun>> polygons;
};
Location locate_in_area(const Area &area, const Pt &p);

// Location of p relative to line strings (their boundary: the endpoints of
// the strings that are not closed, by the mod-2 rule).
Location locate_on_lines(const std::vector<PointRun> &lines, const Pt &p);

// Monotone-chain index of a set of boundaries: rings (closing segment
// included) or open line strings, each cut into runs of segments whose x
// never turns back. Two indexes meet by walking pairs of chains whose
// envelopes meet, segment against segment in x order; a point is located
// by a vertical ray, binary-searched in each chain it crosses.
class ChainIndex {
public:
    // A segment: the run it belongs to and its first point in the run.
    struct Segment {
        std::size_t run;
        std::size_t index;
    };
    // Two segments that touch (meet without a proper crossing).
    struct Touch {
        Segment a;
        Segment b;
    };

    // Adds a ring of polygon `polygon` (hole: not its first ring) or, with
    // polygon = npos, an open line string.
    void add(const PointRun &run, std::size_t polygon, bool hole);
    static constexpr std::size_t npos = static_cast<std::size_t>(-1);

    const Envelope &envelope() const { return env_; }
    std::size_t runs() const { return runs_.size(); }
    const PointRun &run(std::size_t r) const { return runs_[r].points; }
    bool closed(std::size_t r) const { return runs_[r].polygon != npos; }
    bool hole(std::size_t r) const { return runs_[r].hole; }
    std::size_t polygon(std::size_t r) const { return runs_[r].polygon; }
    std::size_t segments(std::size_t r) const;
    Pt from(const Segment &s) const { return point(s.run, s.index); }
    Pt to(const Segment &s) const { return point(s.run, s.index + 1); }

    // Walks all pairs of segments of this index and of `other` whose
    // envelopes meet. Returns kProper at the first proper crossing, else
    // kTouch when some pair touches (recording every touching pair in
    // `touches` when given), else kApart.
    Contact meet(const ChainIndex &other, std::vector<Touch> *touches = nullptr) const;

    // Location of p relative to the region ring `r` bounds (nonzero winding).
    Location locate_in_run(std::size_t r, const Pt &p) const;
    // Location of p in the area of all rings (polygons: outer ring first).
    Location locate_in_area(const Pt &p) const;

private:
    struct Chain {
        std::size_t run;    // index into runs_
        std::size_t first;  // first segment: from point first to first + 1
        std::size_t count;  // segments
        bool reversed;      // x decreases along the run; walked backwards
        Envelope env;
    };
    struct Run {
        PointRun points;
        std::size_t polygon;
        bool hole;
        std::size_t chain_begin, chain_end;
        Envelope env;
    };
    Pt seg_from(const Chain &c, std::size_t k) const;
    Pt seg_to(const Chain &c, std::size_t k) const;
    Segment seg_id(const Chain &c, std::size_t k) const;
    Pt point(std::size_t run, std::size_t i) const;
    Contact meet_chains(const Chain &a, const ChainIndex &other, const Chain &b, std::vector<Touch> *touches) const;

    std::vector<Run> runs_;
    std::vector<Chain> chains_;
    Envelope env_ = Envelope::none();
};

}  // namespace detail
}  // namespace geometry
}  // namespace lumenfold
