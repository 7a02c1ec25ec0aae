// Rows of calipers along a profile (row.h): layouts, samples, masks and the
// edges of every caliper.

#include "inspection/caliper/row.h"

#include <algorithm>
#include <cmath>

#include "core/parallel/parallel.h"
#include "imgproc/sampling/sampling.h"
#include "zenv/core/array_defs.h"

namespace zenv {
namespace caliper {

namespace {

// Lays calipers out along a segment, an arc or an ellipse, samples an image along them and finds
// the edges of each caliper. Centres from spacing() are arc lengths from the profile's start; the
// layout functions turn them into flat arrays of sampling lines and caliper axes, which
// row_edges() reads back by index. Lines are stored caliper by caliper, so caliper k owns lines k
// * m to k * m + m - 1, and layout, sampling and masks must agree on that. Unusable geometry gives
// a row of count 0, which row_edges() accepts as a success without edges. walk() then reorders one
// caliper's edges for a find direction.
constexpr std::int64_t kCap = std::int64_t(1) << 26;

bool finite(double v) { return std::isfinite(v); }

// Raises when count calipers of m x n samples exceed the cap.
void check_row(std::int64_t count, std::int64_t m, std::int64_t n, const char *what, const char *func) {
    // One caliper is checked first to bound m before it is multiplied: with count and m each at
    // most 2^26, the product stays within 64 bits.
    detail::check_raster_size(m, n, what, func);
    detail::check_raster_size(count * m, n, what, func);
}

// The across offsets of a caliper of `width` px: m samples at the middles
// of equal steps, m = round(width) (at least 1).
std::vector<double> across(double width, int m) {
    std::vector<double> t(static_cast<size_t>(m));
    const double step = width / m;
    // A width of 4.4 gives m = 4 and a step of 1.1, so the offsets are -1.65, -0.55, 0.55 and
    // 1.65, symmetric about the axis.
    for (int j = 0; j < m; ++j) t[static_cast<size_t>(j)] = (j + 0.5) * step - width / 2;
    return t;
}

// The shared start of a row: n, m, s0, the search and projection lengths.
bool start_row(Row &row, double height, const Spacing &sp, const char *what, const char *func) {
    // The negated comparisons also reject NaN. Empty centres stop here too, so a row that passes
    // has at least one caliper.
    if (!(height >= 1) || !finite(height) || sp.centres.empty() || !(sp.width >= 1) || !finite(sp.width))
        return false;
    const std::int64_t n = samples_along(height), m = samples_along(sp.width);
    check_row(static_cast<std::int64_t>(sp.centres.size()), m, n, what, func);
    row.count = static_cast<int>(sp.centres.size());
    row.n = static_cast<int>(n);
    row.m = static_cast<int>(m);
    // The first sample lies half a pixel inside the search length: a height of 10 puts samples at
    // -4.5 to 4.5.
    row.s0 = -height / 2 + 0.5;
    row.height = height;
    row.width = sp.width;
    // The layout functions write records by index, so both arrays need their full size before the
    // loops start.
    row.lines.resize(static_cast<size_t>(4) * row.count * row.m);
    row.axis.resize(static_cast<size_t>(4) * row.count);
    return true;
}

// Writes one record of four doubles, a point and a unit direction. The readers of lines and axis
// index these slots directly, so the order is fixed.
void put(double *l, double x, double y, double dx, double dy) {
    l[0] = x;
    l[1] = y;
    l[2] = dx;
    l[3] = dy;
}

}  // namespace

lumenfold::geometry::RotateRect2f Row::box(int k) const {
    const double *a = &axis[static_cast<size_t>(4 * k)];
    // The angle is that of the search direction, not of the profile: over a segment along +x the
    // direction is (0, 1) and the boxes are turned by pi / 2.
    return lumenfold::geometry::RotateRect2f(
        lumenfold::geometry::Point2f(static_cast<float>(a[0]), static_cast<float>(a[1])),
        lumenfold::geometry::Size2f(static_cast<float>(height), static_cast<float>(width)),
        lumenfold::geometry::Radian(static_cast<float>(std::atan2(a[3], a[2]))));
}

std::vector<lumenfold::geometry::RotateRect2f> Row::boxes() const {
    std::vector<lumenfold::geometry::RotateRect2f> out;
    out.reserve(static_cast<size_t>(count));
    for (int k = 0; k < count; ++k) out.push_back(box(k));
    return out;
}

Spacing spacing(double len, int width, int space, bool automatic, const char *what, const char *func) {
    Spacing sp;
    // A degenerate length returns no centres, which start_row() turns into an empty row.
    if (!finite(len) || !(len > 0)) return sp;
    double pitch = 0, first = 0;
    std::int64_t count = 0;
    if (automatic) {
        // A length of 4.7 gives 4 calipers, 30 gives 5 because the rounded 3 is raised, and 87
        // gives 9.
        const double c = len < 5 ? std::floor(len) : std::max(5.0, std::floor(len / 10 + 0.5));
        // The count is compared as a double because converting one too large for 64 bits is
        // undefined; passing the cap plus one makes the check raise.
        if (c > static_cast<double>(kCap)) detail::check_raster_size(static_cast<std::int64_t>(kCap) + 1, 1, what, func);
        count = static_cast<std::int64_t>(c);
        if (count < 1) return sp;
        pitch = len / static_cast<double>(count);
        // Short profiles need the lower limit: a length of 4.7 has a pitch of 1.175, and three
        // quarters of it, 0.88, would be refused by start_row().
        sp.width = std::max(1.0, 0.75 * pitch);
        first = pitch / 2;
    } else {
        if (width < 1 || space < 0 || len < width) return sp;
        pitch = static_cast<double>(width) + space;
        // The last caliper needs no space after it, hence the width taken off first. Length 104,
        // width 10 and space 5 give floor(94 / 15) + 1 = 7 calipers.
        const double c = std::floor((len - width) / pitch) + 1;
        if (c > static_cast<double>(kCap)) detail::check_raster_size(static_cast<std::int64_t>(kCap) + 1, 1, what, func);
        count = static_cast<std::int64_t>(c);
        const double span = static_cast<double>(count) * width + static_cast<double>(count - 1) * space;
        sp.width = width;
        // The unused length is split between both ends: for 104 px and a span of 100 the first
        // centre is 2 + 5 = 7 and the last 97.
        first = (len - span) / 2 + width / 2.0;
    }
    sp.centres.resize(static_cast<size_t>(count));
    for (std::int64_t k = 0; k < count; ++k) sp.centres[static_cast<size_t>(k)] = first + static_cast<double>(k) * pitch;
    return sp;
}

Row line_row(double x0, double y0, double x1, double y1, double height, const Spacing &sp, const char *what,
             const char *func) {
    Row row;
    const double len = std::hypot(x1 - x0, y1 - y0);
    if (!finite(len) || !(len > 0) || !start_row(row, height, sp, what, func)) return Row();
    const double dx = (x1 - x0) / len, dy = (y1 - y0) / len;
    // The search direction is the segment's direction turned from +x toward +y, so swapping the
    // end points reverses the search and with it the polarities.
    const double ux = -dy, uy = dx;
    const std::vector<double> t = across(sp.width, row.m);
    for (int k = 0; k < row.count; ++k) {
        const double cx = x0 + sp.centres[static_cast<size_t>(k)] * dx, cy = y0 + sp.centres[static_cast<size_t>(k)] * dy;
        put(&row.axis[static_cast<size_t>(4 * k)], cx, cy, ux, uy);
        for (int j = 0; j < row.m; ++j) {
            const double tj = t[static_cast<size_t>(j)];
            // The lines of a caliper are parallel. For a segment from (0, 0) along +x, centre 5,
            // width 10 and height 10, the first line starts at (0.5, -4.5) and steps by (0, 1).
            put(&row.lines[static_cast<size_t>(4) * (static_cast<size_t>(k) * row.m + j)], cx + tj * dx + row.s0 * ux,
                cy + tj * dy + row.s0 * uy, ux, uy);
        }
    }
    return row;
}

Row arc_row(double cx, double cy, double r, double a1, double sweep, double height, const Spacing &sp,
            const char *what, const char *func) {
    Row row;
    // The sweep is only validated here; positions come from the centres alone, so the spacing has
    // to be made for the length r * sweep.
    if (!finite(cx) || !finite(cy) || !finite(r) || !(r > 0) || !finite(a1) || !finite(sweep) || !(sweep > 0) ||
        !start_row(row, height, sp, what, func))
        return Row();
    const std::vector<double> t = across(sp.width, row.m);
    for (int k = 0; k < row.count; ++k) {
        const double phi = a1 + sp.centres[static_cast<size_t>(k)] / r;
        const double c = std::cos(phi), s = std::sin(phi);
        put(&row.axis[static_cast<size_t>(4 * k)], cx + r * c, cy + r * s, c, s);
        for (int j = 0; j < row.m; ++j) {
            // Each line gets its own radial direction, so sample i of every line lies at radius r
            // + s0 + i and the projection follows a concentric arc.
            const double p = phi + t[static_cast<size_t>(j)] / r;
            const double pc = std::cos(p), ps = std::sin(p);
            put(&row.lines[static_cast<size_t>(4) * (static_cast<size_t>(k) * row.m + j)], cx + (r + row.s0) * pc,
                cy + (r + row.s0) * ps, pc, ps);
        }
    }
    return row;
}

namespace {

// An ellipse walked by its parameter t: E(t) = c + R(θ) (a cos t, b sin t),
// with a table of the arc length from the start parameter.
struct EllipseWalk {
    // a and b act as semi-axes, since point() scales the cosine and sine by them directly. ct and
    // st keep the rotation.
    double cx, cy, a, b, ct, st;
    // Set by tabulate(), which must run before at(): that method reads the last table entry and
    // divides by the number of steps.
    double t1 = 0, dt = 0;
    std::vector<double> len;  // arc length at t1 + i dt / (K - 1)

    EllipseWalk(const lumenfold::geometry::Ellipse2f &e)
        : cx(e.center.x), cy(e.center.y), a(e.axis.w), b(e.axis.h), ct(std::cos(e.radian.radian)),
          st(std::sin(e.radian.radian)) {}

    bool usable() const {
        // Positive axes keep speed() and the length of the unscaled normal above zero, and both
        // are used as divisors.
        return finite(cx) && finite(cy) && finite(a) && finite(b) && a > 0 && b > 0 && finite(ct) && finite(st);
    }
    // The parameter of the point in the polar direction `alpha`.
    double param(double alpha) const {
        const double beta = alpha - std::atan2(st, ct);
        // A polar angle is not the parameter unless a equals b. With a = 2, b = 1 and beta = 45
        // degrees, t is atan2(2, 1), about 63.4 degrees, and the point (0.894, 0.894) does lie at
        // 45 degrees.
        return std::atan2(a * std::sin(beta), b * std::cos(beta));
    }
    double speed(double t) const {
        const double s = std::sin(t), c = std::cos(t);
        return std::sqrt(a * a * s * s + b * b * c * c);
    }
    void tabulate(double alpha1, double sweep) {
        t1 = param(alpha1);
        // A whole turn is handled apart because its two end parameters coincide and their
        // difference would be about zero. Larger sweeps are cut to one turn.
        if (sweep >= 2 * M_PI) {
            dt = 2 * M_PI;
        } else {
            // param() returns angles within one turn around zero, so the difference can be
            // negative: from 3 to -3 it is -6, which the loop below brings to about 0.283.
            dt = param(alpha1 + sweep) - t1;
            while (dt < 0) dt += 2 * M_PI;
            while (dt > 2 * M_PI) dt -= 2 * M_PI;
        }
        const double est = dt / 2 * (a + b);
        // About four entries per pixel of estimated arc, limited before the conversion to int. A
        // full circle of radius 100 has an estimate of 628.3 and gets 2514 entries.
        const int k = static_cast<int>(std::min(65536.0, std::max(256.0, std::ceil(est * 4))));
        len.assign(static_cast<size_t>(k), 0.0);
        const double h = dt / (k - 1);
        // Each entry adds a positive step to the one before, which gives the ascending order that
        // the binary search in at() relies on.
        for (int i = 1; i < k; ++i) {
            const double ta = t1 + (i - 1) * h;
            // Simpson over the step.
            len[static_cast<size_t>(i)] =
                len[static_cast<size_t>(i - 1)] + h / 6 * (speed(ta) + 4 * speed(ta + h / 2) + speed(ta + h));
        }
    }
    double total() const { return len.empty() ? 0.0 : len.back(); }
    // The parameter at arc length l from the start (beyond the ends: along
    // the end's speed).
    double at(double l) const {
        const int k = static_cast<int>(len.size());
        const double h = dt / (k - 1);
        if (l <= 0) return t1 + l / speed(t1);
        if (l >= len.back()) return t1 + dt + (l - len.back()) / speed(t1 + dt);
        // The two returns above leave l strictly between the first and last entries, so the search
        // hits neither end and both i and i + 1 are valid.
        const auto it = std::upper_bound(len.begin(), len.end(), l);
        const int i = static_cast<int>(it - len.begin()) - 1;
        const double l0 = len[static_cast<size_t>(i)], l1 = len[static_cast<size_t>(i + 1)];
        // Interpolates within the step: between entries of 10 and 12, l = 10.5 lies a quarter of a
        // step past i.
        return t1 + h * (i + (l1 > l0 ? (l - l0) / (l1 - l0) : 0.0));
    }
    void point(double t, double &x, double &y) const {
        const double ex = a * std::cos(t), ey = b * std::sin(t);
        x = cx + ct * ex - st * ey;
        y = cy + st * ex + ct * ey;
    }
    void normal(double t, double &nx, double &ny) const {
        // The gradient (cos t / a, sin t / b) multiplied by a * b, which points outward and avoids
        // the divisions.
        const double ex = b * std::cos(t), ey = a * std::sin(t);
        const double l = std::hypot(ex, ey);
        nx = (ct * ex - st * ey) / l;
        ny = (st * ex + ct * ey) / l;
    }
};

}  // namespace

double ellipse_length(const lumenfold::geometry::Ellipse2f &e, double a1, double sweep) {
    EllipseWalk w(e);
    // A length of 0 makes spacing() return no centres, so an unusable ellipse ends as an empty
    // row.
    if (!w.usable() || !finite(a1) || !finite(sweep) || !(sweep > 0)) return 0;
    w.tabulate(a1, sweep);
    return w.total();
}

Row ellipse_row(const lumenfold::geometry::Ellipse2f &e, double a1, double sweep, double height, bool inward,
                const Spacing &sp, const char *what, const char *func) {
    Row row;
    EllipseWalk w(e);
    // start_row() comes last because it can raise: a degenerate profile returns an empty row
    // before any size is checked.
    if (!w.usable() || !finite(a1) || !finite(sweep) || !(sweep > 0) || !start_row(row, height, sp, what, func))
        return Row();
    w.tabulate(a1, sweep);
    // The sign multiplies the start offset as well as the direction, so an inward caliper begins
    // outside the ellipse.
    const double sign = inward ? -1.0 : 1.0;
    const std::vector<double> t = across(sp.width, row.m);
    for (int k = 0; k < row.count; ++k) {
        const double l = sp.centres[static_cast<size_t>(k)];
        double x, y, nx, ny;
        const double tk = w.at(l);
        w.point(tk, x, y);
        w.normal(tk, nx, ny);
        put(&row.axis[static_cast<size_t>(4 * k)], x, y, sign * nx, sign * ny);
        for (int j = 0; j < row.m; ++j) {
            // The across offset is added as arc length, so each line has its own foot and normal
            // on the ellipse instead of running parallel to the axis.
            const double tj = w.at(l + t[static_cast<size_t>(j)]);
            w.point(tj, x, y);
            w.normal(tj, nx, ny);
            put(&row.lines[static_cast<size_t>(4) * (static_cast<size_t>(k) * row.m + j)], x + row.s0 * sign * nx,
                y + row.s0 * sign * ny, sign * nx, sign * ny);
        }
    }
    return row;
}

// ---- masks -----------------------------------------------------------------------

namespace {

// Marks the samples of one line (n samples from (x0, y0) in unit steps
// (dx, dy)) that lie inside a polygon or on its boundary.
void mask_line(const lumenfold::geometry::MultiPolygon2f &mask, const double *l, int n, unsigned char *cells,
               std::vector<double> &cuts) {
    const double x0 = l[0], y0 = l[1], dx = l[2], dy = l[3];
    auto mark = [&](double lo, double hi) {
        // Rounds inward and keeps whole numbers: 2.3 to 5 marks samples 3, 4 and 5. An interval
        // wholly outside the line leaves i0 above i1 and marks nothing.
        const int i0 = static_cast<int>(std::max(0.0, std::ceil(lo))), i1 = static_cast<int>(std::min(n - 1.0, std::floor(hi)));
        for (int i = i0; i <= i1; ++i) cells[i] = 1;
    };
    auto ring_cuts = [&](const lumenfold::geometry::Ring2f &ring) {
        const size_t k = ring.size();
        for (size_t i = 0; i < k; ++i) {
            // The last vertex joins the first, so a ring need not repeat its starting point.
            const auto &p = ring[i], &q = ring[(i + 1) % k];
            const double px = p.x - x0, py = p.y - y0, qx = q.x - x0, qy = q.y - y0;
            // sp and sq are positions along the line in samples; tp and tq below are signed
            // distances from it.
            const double sp = px * dx + py * dy, sq = qx * dx + qy * dy;
            const double tp = dx * py - dy * px, tq = dx * qy - dy * qx;
            if (tp == 0 && tq == 0) {
                mark(std::min(sp, sq), std::max(sp, sq));  // along the line: boundary
            } else if ((tp > 0) != (tq > 0)) {
                // A vertex exactly on the line counts with the negative side, so passing through
                // it gives one cut, not two. With sp = 10, sq = 14, tp = 3 and tq = -1 the cut is
                // at 13.
                cuts.push_back(sp + (sq - sp) * tp / (tp - tq));
            }
        }
    };
    for (const auto &poly : mask) {
        // Cuts are paired per polygon, so overlapping polygons add up instead of cancelling each
        // other.
        cuts.clear();
        ring_cuts(poly.outer);
        for (const auto &hole : poly.inners) ring_cuts(hole);
        std::sort(cuts.begin(), cuts.end());
        // Outer and hole cuts are paired together after sorting: an outer ring cut at 2 and 20
        // with a hole at 8 and 12 marks 2 to 8 and 12 to 20.
        for (size_t i = 0; i + 1 < cuts.size(); i += 2) mark(cuts[i], cuts[i + 1]);
    }
}

}  // namespace

bool row_edges(const Mat &image, const Row &row, const lumenfold::geometry::MultiPolygon2f &mask, int half,
               const GreyLevel &contrast_threshold, RowEdges &out) {
    // Sized before any return, so entry k belongs to caliper k even when the call fails.
    out.edges.assign(static_cast<size_t>(row.count), {});
    out.usable.assign(static_cast<size_t>(row.count), 0);
    if (!image_ok(image)) return false;
    if (row.count == 0) return true;
    const int n = row.n, m = row.m;
    Mat samples;
    if (!detail::sample_lines(image, samples, n, row.count * m, row.lines.data(), kBorderReplicate | kBorderIsolated,
                              true))
        return false;
    const bool masked = !mask.empty();
    const DepthUnits units = depth_units(image);
    const double threshold = contrast_threshold.in(units);
    // Per caliper: its projection (m x n samples), the derivative's taps and
    // the scan for extrema; each caliper keeps its edges in its own slot.
    const detail::Work work =
        detail::Work::ops(static_cast<double>(row.count) * n * (m + 2.0 * half + 3 + 20) + (masked ? 40.0 * row.count * m : 0));
    // Each task writes only the slots of its own calipers in vectors already sized, so no lock is
    // needed. The usable flags are bytes, which threads can write side by side, unlike the packed
    // bits of vector<bool>.
    detail::parallel_run(0, row.count, work, [&](std::int64_t lo, std::int64_t hi) {
        std::vector<double> cuts;
        for (std::int64_t k = lo; k < hi; ++k) {
            Profile p;
            p.patch = samples.row_range(static_cast<int>(k) * m, static_cast<int>(k + 1) * m);
            if (masked) {
                p.masked.assign(static_cast<size_t>(m) * n, 0);
                for (int j = 0; j < m; ++j)
                    mask_line(mask, &row.lines[static_cast<size_t>(4) * (static_cast<size_t>(k) * m + j)], n,
                              &p.masked[static_cast<size_t>(j) * n], cuts);
            }
            // A caliper that cannot be analysed keeps usable at 0 and an empty list, without
            // failing the row.
            if (!analyse(p, half)) continue;
            out.usable[static_cast<size_t>(k)] = 1;
            const double *a = &row.axis[static_cast<size_t>(4 * k)];
            std::vector<RowEdge> &list = out.edges[static_cast<size_t>(k)];
            for (const Edge &e : find_edges(p, threshold)) {
                RowEdge r;
                // Edge positions count samples from the line's start: with s0 = -4.5, a position
                // of 6.25 is an offset of 1.75 from the caliper's centre.
                r.offset = row.s0 + e.pos;
                r.contrast = e.contrast;
                r.sensitivity = e.sensitivity;
                r.score = units.score(e.contrast);
                r.polarity = e.polarity;
                r.x = a[0] + r.offset * a[2];
                r.y = a[1] + r.offset * a[3];
                list.push_back(r);
            }
        }
    });
    return true;
}

// ---- find directions ---------------------------------------------------------------

bool find_direction_known(FindDirectionType d) {
    // walk() treats other values as left to right, so callers that must refuse them need this test
    // first.
    return d == kFindDirectionLeftToRight || d == kFindDirectionRightToLeft || d == kFindDirectionCenterOutward ||
           d == kFindDirectionOutsideIn;
}

std::vector<WalkEdge> walk(const std::vector<RowEdge> &edges, FindDirectionType d) {
    auto flip = [](EdgePolarityType p) {
        return p == EdgePolarityType::kDarkToLight ? EdgePolarityType::kLightToDark : EdgePolarityType::kDarkToLight;
    };
    std::vector<WalkEdge> out;
    out.reserve(edges.size());
    for (const RowEdge &e : edges) {
        WalkEdge w{e, e.offset, e.polarity};
        switch (d) {
            case kFindDirectionRightToLeft:
                // Negated keys reverse the order: offsets -3, 2 and 4 are visited as 4, 2, -3.
                w.key = -e.offset;
                w.polarity = flip(e.polarity);
                break;
            case kFindDirectionCenterOutward:
                w.key = std::fabs(e.offset);
                // On the negative side the walk outward runs against the search direction, so a
                // rise becomes a fall. Offsets -3, 2 and 4 are visited as 2, -3, 4.
                if (e.offset < 0) w.polarity = flip(e.polarity);
                break;
            case kFindDirectionOutsideIn:
                w.key = -std::fabs(e.offset);
                // Here the positive side is walked against the search direction. Offsets -3, 2 and
                // 4 are visited as 4, -3, 2.
                if (e.offset > 0) w.polarity = flip(e.polarity);
                break;
            default:
                break;
        }
        out.push_back(w);
    }
    // Offsets -3 and 3 tie when walking outward or inward; the stable sort keeps their input
    // order, so results do not vary.
    std::stable_sort(out.begin(), out.end(), [](const WalkEdge &p, const WalkEdge &q) { return p.key < q.key; });
    return out;
}

}  // namespace caliper
}  // namespace zenv
