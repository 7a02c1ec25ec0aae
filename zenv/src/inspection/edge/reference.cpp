// References of the edge inspections (inspect.h): the layout of a set, base
// models, the fit of the found edges, where a reference crosses the
// calipers, and the reference as a result's fit.

#include <algorithm>
#include <cmath>
#include <limits>

#include "inspection/caliper/set_access.h"
#include "inspection/edge/inspect.h"
#include "inspection/finder/consensus.h"
#include "lumenfold/geometry/arc.h"
#include "lumenfold/geometry/circle.h"
#include "lumenfold/geometry/line.h"

namespace zenv {
namespace edge {

namespace {

using lumenfold::geometry::IGeometry;

bool finite(double v) { return std::isfinite(v); }

// Turns a line's direction to run as the profile does.
void orient(const Layout &layout, Reference &ref) {
    // The direction at caliper 0 serves for the whole set, because orient is called only for line
    // sets, where along ignores the index.
    double tx, ty;
    layout.along(0, tx, ty);
    // A negative dot product means the line runs against the set. (-1, 0) against (1, 0) gives -1
    // and is turned to (1, 0). The line stays where it is; only its sense changes, so fitted lines
    // and base models end up running the same way.
    if (ref.dx * tx + ref.dy * ty < 0) {
        ref.dx = -ref.dx;
        ref.dy = -ref.dy;
    }
}

}  // namespace

void Layout::along(int k, double &tx, double &ty) const {
    if (kind == ProfileCaliperSet::kLineSeg) {
        const double l = std::hypot(x1 - x0, y1 - y0);
        // A segment without length has no direction, so (1, 0) is used instead of dividing by
        // zero.
        tx = l > 0 ? (x1 - x0) / l : 1.0;
        ty = l > 0 ? (y1 - y0) / l : 0.0;
        return;
    }
    // In a circle set the direction is the caliper's axis turned by a quarter: the axis direction
    // (1, 0) gives (0, 1).
    const double *a = axis(k);
    tx = -a[3];
    ty = a[2];
}

Layout layout_of(const ProfileCaliperSet &set, const char *func) {
    Layout l;
    l.kind = set.get_type();
    l.row = caliper::SetAccess::row(set, "caliper set", func);
    // The step from one caliper to the next is its width plus the space between them, so a width
    // of 10 and a space of 2 give 12.
    l.pitch = static_cast<double>(caliper::SetAccess::width(set)) + caliper::SetAccess::space(set);
    if (l.kind == ProfileCaliperSet::kLineSeg) {
        // The cast relies on get_type: a set that reports kLineSeg must be a
        // LineProfileCaliperSet, and any other kind is taken for a circle set.
        const lumenfold::geometry::Segment2f &s = caliper::SetAccess::segment(static_cast<const LineProfileCaliperSet &>(set));
        l.x0 = s.first.x;
        l.y0 = s.first.y;
        l.x1 = s.second.x;
        l.y1 = s.second.y;
    } else {
        const lumenfold::geometry::Arc2f &a = caliper::SetAccess::arc(static_cast<const CircleProfileCaliperSet &>(set));
        l.cx = a.center.x;
        l.cy = a.center.y;
        l.radius = a.radius;
        l.a1 = a.start_angle.radian;
        l.a2 = a.end_angle.radian;
    }
    return l;
}

// s is the signed distance from the axis origin along its direction, which must have unit length.
// It has meaning only when the return value is true.
bool Reference::crossing(const double *axis, double &s) const {
    const double ox = axis[0], oy = axis[1], ux = axis[2], uy = axis[3];
    if (kind == kLine) {
        // c + s u - p parallel to d.
        const double den = ux * dy - uy * dx;
        // den is the cross product of two unit directions and goes to zero as they become
        // parallel. Written as a negated comparison, the test turns away NaN too.
        if (!(std::fabs(den) > 1e-12)) return false;
        // For an axis from (0, 0) along (0, 1) and a line through (0, 5) along (1, 0), den is -1
        // and s is -5 / -1 = 5.
        s = ((px - ox) * dy - (py - oy) * dx) / den;
        return finite(s);
    }
    if (kind == kCircle) {
        const double wx = ox - cx, wy = oy - cy;
        // Putting the axis point into the circle's equation gives s * s + 2 * b * s + q = 0. The
        // factor of the square is 1 only because the axis direction has unit length.
        const double b = ux * wx + uy * wy, q = wx * wx + wy * wy - r * r;
        const double disc = b * b - q;
        // A negative value means the axis misses the circle. Zero is a tangent and counts as a
        // crossing.
        if (!(disc >= 0)) return false;
        const double root = std::sqrt(disc);
        const double s1 = -b - root, s2 = -b + root;
        // Of the two crossings the one nearer to the axis origin is taken. From (8, 0) along (1,
        // 0) with a circle of radius 10 about (0, 0), b is 8, q is -36 and the root is 10, so the
        // choice is between -18 and 2 and gives 2.
        s = std::fabs(s1) <= std::fabs(s2) ? s1 : s2;
        return finite(s);
    }
    return false;
}

// ---- base models -------------------------------------------------------------------

bool base_model_of(const IGeometry &shape, BaseModel &out) {
    // Built as a local and copied out at the very end, so a refused shape leaves the caller's
    // model alone. The meaning of the slots in v depends on the type, and write_base_model and
    // reference_of have to read them in the same order.
    BaseModel m;
    m.type = shape.type();
    switch (m.type) {
        case IGeometry::kSegment2f: {
            const auto &s = static_cast<const lumenfold::geometry::Segment2f &>(shape);
            m.v[0] = s.first.x, m.v[1] = s.first.y, m.v[2] = s.second.x, m.v[3] = s.second.y;
            // reference_of divides by this length, so a segment whose ends coincide is stopped
            // here.
            if (!(std::hypot(m.v[2] - m.v[0], m.v[3] - m.v[1]) > 0)) return false;
            break;
        }
        case IGeometry::kLine2f: {
            const auto &l = static_cast<const lumenfold::geometry::Line2f &>(shape);
            m.v[0] = l.a, m.v[1] = l.b, m.v[2] = l.c;
            // With a and b both zero there is no line, and reference_of would divide by zero.
            if (!(std::hypot(m.v[0], m.v[1]) > 0)) return false;
            break;
        }
        case IGeometry::kArc2f: {
            const auto &a = static_cast<const lumenfold::geometry::Arc2f &>(shape);
            m.v[0] = a.center.x, m.v[1] = a.center.y, m.v[2] = a.radius;
            m.v[3] = a.start_angle.radian, m.v[4] = a.end_angle.radian;
            if (!(m.v[2] > 0)) return false;
            break;
        }
        case IGeometry::kCircle2f: {
            const auto &c = static_cast<const lumenfold::geometry::Circle2f &>(shape);
            m.v[0] = c.center.x, m.v[1] = c.center.y, m.v[2] = c.radius;
            if (!(m.v[2] > 0)) return false;
            break;
        }
        default:
            return false;
    }
    // Looks at every slot, including those this type does not fill, so they must start out finite.
    // An infinite radius passes the test above and is caught here.
    for (double v : m.v)
        if (!finite(v)) return false;
    m.present = true;
    out = m;
    return true;
}

bool write_base_model(const BaseModel &model, IGeometry &shape) {
    // The type comparison is what makes the static casts below valid, and on a mismatch the shape
    // is not touched.
    if (!model.present || shape.type() != model.type) return false;
    const double *v = model.v;
    switch (model.type) {
        case IGeometry::kSegment2f: {
            auto &s = static_cast<lumenfold::geometry::Segment2f &>(shape);
            s.first.x = static_cast<float>(v[0]), s.first.y = static_cast<float>(v[1]);
            s.second.x = static_cast<float>(v[2]), s.second.y = static_cast<float>(v[3]);
            return true;
        }
        case IGeometry::kLine2f: {
            auto &l = static_cast<lumenfold::geometry::Line2f &>(shape);
            l.a = static_cast<float>(v[0]), l.b = static_cast<float>(v[1]), l.c = static_cast<float>(v[2]);
            return true;
        }
        case IGeometry::kArc2f: {
            auto &a = static_cast<lumenfold::geometry::Arc2f &>(shape);
            a.center.x = static_cast<float>(v[0]), a.center.y = static_cast<float>(v[1]);
            a.radius = static_cast<float>(v[2]);
            a.start_angle.radian = static_cast<float>(v[3]), a.end_angle.radian = static_cast<float>(v[4]);
            return true;
        }
        case IGeometry::kCircle2f: {
            auto &c = static_cast<lumenfold::geometry::Circle2f &>(shape);
            c.center.x = static_cast<float>(v[0]), c.center.y = static_cast<float>(v[1]);
            c.radius = static_cast<float>(v[2]);
            return true;
        }
        default:
            return false;
    }
}

bool reference_of(const BaseModel &model, const Layout &layout, Reference &ref) {
    if (!model.present) return false;
    const double *v = model.v;
    const bool line = model.type == IGeometry::kSegment2f || model.type == IGeometry::kLine2f;
    // Segments and lines go only with line sets, arcs and circles only with circle sets. A
    // mismatch returns false and leaves ref as it was.
    if (line != (layout.kind == ProfileCaliperSet::kLineSeg)) return false;
    Reference r;
    if (model.type == IGeometry::kSegment2f) {
        const double l = std::hypot(v[2] - v[0], v[3] - v[1]);
        r.kind = Reference::kLine;
        r.px = v[0], r.py = v[1], r.dx = (v[2] - v[0]) / l, r.dy = (v[3] - v[1]) / l;
    } else if (model.type == IGeometry::kLine2f) {
        // a x + b y + c = 0: the point nearest the origin, the direction (-b, a).
        const double n2 = v[0] * v[0] + v[1] * v[1], l = std::sqrt(n2);
        r.kind = Reference::kLine;
        // Dividing by n2 and l allows coefficients that are not normalised. For a = 0, b = 2, c =
        // -10 the point is (0, 5) and the direction (-1, 0), which orient may then turn round.
        r.px = -v[2] * v[0] / n2, r.py = -v[2] * v[1] / n2, r.dx = -v[1] / l, r.dy = v[0] / l;
    } else {
        r.kind = Reference::kCircle;
        // The angles of an arc are not used: the whole circle it lies on becomes the reference.
        r.cx = v[0], r.cy = v[1], r.r = v[2];
    }
    if (r.kind == Reference::kLine) orient(layout, r);
    ref = r;
    return true;
}

// ---- fits ------------------------------------------------------------------------------

bool fit_reference(const Layout &layout, const std::vector<Hit> &hits, const EdgeFitParams &params, Reference &ref) {
    std::vector<finder::Pt> pts;
    for (const Hit &h : hits)
        if (h.found) pts.push_back({h.x, h.y});
    // Filtering: the consensus keeps the edges within the fit distance;
    // otherwise every edge takes part (least squares).
    const double band = params.get_filter_outliers_enabled() ? std::max(1, params.get_fit_distance_filter())
                                                              : std::numeric_limits<double>::infinity();
    // The band is infinite when filtering is off, so no edge is too far away to count. When it is
    // on, the lower limit of 1 covers distances that came in through the EdgeFitParams
    // constructor.
    finder::Consensus c;
    Reference r;
    if (layout.kind == ProfileCaliperSet::kLineSeg) {
        finder::LineModel m;
        if (!finder::fit_line(pts, band, 1.0, m, c)) return false;
        r.kind = Reference::kLine;
        r.px = m.px, r.py = m.py, r.dx = m.dx, r.dy = m.dy;
        orient(layout, r);
    } else {
        finder::CircleModel m;
        // A circle without a positive radius counts as a failed fit, and ref keeps its old value.
        if (!finder::fit_circle(pts, band, 1.0, m, c) || !(m.r > 0)) return false;
        r.kind = Reference::kCircle;
        r.cx = m.cx, r.cy = m.cy, r.r = m.r;
    }
    ref = r;
    return true;
}

// Needs track.ref to be set beforehand. Both arrays are reset to one entry per caliper, so nothing
// of an earlier reference remains. An offset of 0 can be a real crossing, so crosses alone tells
// whether there is one.
void cross(const Layout &layout, Track &track) {
    const int n = layout.count();
    track.ref_offset.assign(static_cast<size_t>(n), 0.0);
    track.crosses.assign(static_cast<size_t>(n), 0);
    for (int k = 0; k < n; ++k) {
        double s = 0;
        if (track.ref.crossing(layout.axis(k), s)) {
            track.ref_offset[static_cast<size_t>(k)] = s;
            track.crosses[static_cast<size_t>(k)] = 1;
        }
    }
}

bool fit_segment(const Layout &layout, const Reference &ref, lumenfold::geometry::Segment2f &seg) {
    if (ref.kind != Reference::kLine) return false;
    const double l = std::hypot(layout.x1 - layout.x0, layout.y1 - layout.y0);
    // The set's direction is found by dividing by this length, so a set of length zero has no
    // segment to give.
    if (!(l > 0)) return false;
    finder::LineModel m;
    m.px = ref.px, m.py = ref.py, m.dx = ref.dx, m.dy = ref.dy;
    // The line is cut to the area of the set, given by its centre, direction and half sizes. A set
    // from (0, 0) to (100, 0) with a row height of 40 passes the centre (50, 0), the direction (1,
    // 0) and the halves 50 and 20.
    return finder::clip(m, (layout.x0 + layout.x1) / 2, (layout.y0 + layout.y1) / 2, (layout.x1 - layout.x0) / l,
                        (layout.y1 - layout.y0) / l, l / 2, layout.row.height / 2, seg);
}

// Expects a circle reference and does not test the kind. Centre and radius come from the reference
// but the angles from the set, so the arc covers the set's whole range even where no edges were
// found.
lumenfold::geometry::Arc2f fit_arc(const Layout &layout, const Reference &ref) {
    lumenfold::geometry::Arc2f a;
    a.center.x = static_cast<float>(ref.cx);
    a.center.y = static_cast<float>(ref.cy);
    a.radius = static_cast<float>(ref.r);
    a.start_angle.radian = layout.a1;
    a.end_angle.radian = layout.a2;
    return a;
}

}  // namespace edge
}  // namespace zenv
