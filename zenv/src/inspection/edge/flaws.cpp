// Position defects and gaps as runs of calipers, and their records and
// regions (inspect.h).

#include <algorithm>
#include <cmath>

#include "inspection/edge/inspect.h"

namespace zenv {
namespace edge {

namespace {

constexpr double kTwoPi = 2 * M_PI;

bool within(double v, double lo, double hi) { return v >= lo && v <= hi; }

// The point of caliper k on the reference (its axis point where the
// reference misses it).
void on_reference(const Layout &layout, const Track &track, int k, double &x, double &y) {
    const double *a = layout.axis(k);
    const double s = track.crosses[static_cast<size_t>(k)] ? track.ref_offset[static_cast<size_t>(k)] : 0.0;
    x = a[0] + s * a[2];
    y = a[1] + s * a[3];
}

// The run's middle on the reference and, about a circle's centre, the
// angles its section spans (half a pitch beyond its first and last caliper).
void place(const Layout &layout, const Track &track, Flaw &f) {
    double xa, ya, xb, yb;
    on_reference(layout, track, f.first, xa, ya);
    on_reference(layout, track, f.last, xb, yb);
    const Reference &ref = track.ref;
    if (ref.kind != Reference::kCircle) {
        f.x = (xa + xb) / 2;
        f.y = (ya + yb) / 2;
        return;
    }
    const double t0 = std::atan2(ya - ref.cy, xa - ref.cx);
    double sweep = std::atan2(yb - ref.cy, xb - ref.cx) - t0;
    while (sweep < 0) sweep += kTwoPi;
    while (sweep >= kTwoPi) sweep -= kTwoPi;
    const double mid = t0 + sweep / 2, half = layout.pitch / 2 / ref.r;
    f.x = ref.cx + ref.r * std::cos(mid);
    f.y = ref.cy + ref.r * std::sin(mid);
    f.a0 = t0 - half;
    f.a1 = t0 + sweep + half;
}

// Sorts by the sort type (size and area: largest first; position: by the
// first caliper) and keeps at most max_num.
void order(std::vector<Flaw> &flaws, EdgeFlawSortType sort, int max_num) {
    if (sort == kEdgeFlawSortBySize)
        std::stable_sort(flaws.begin(), flaws.end(), [](const Flaw &a, const Flaw &b) { return a.size > b.size; });
    else if (sort == kEdgeFlawSortByArea)
        std::stable_sort(flaws.begin(), flaws.end(), [](const Flaw &a, const Flaw &b) { return a.area > b.area; });
    if (flaws.size() > static_cast<size_t>(std::max(0, max_num))) flaws.resize(static_cast<size_t>(std::max(0, max_num)));
}

}  // namespace

std::vector<Flaw> defects(const Layout &layout, const Track &track, const EdgePositionDefectParams &params) {
    double dlo, dhi, slo, shi, alo, ahi;
    params.get_defect_distance(dlo, dhi);
    params.get_defect_size(slo, shi);
    params.get_defect_area(alo, ahi);
    const bool by_size = params.get_defect_size_enabled(), by_area = params.get_defect_area_enabled();
    const bool drop_left = params.get_filter_left_defect_enabled(), drop_right = params.get_filter_right_defect_enabled();
    const int n = layout.count();
    std::vector<Flaw> out;
    Flaw run;
    int side = 0;  // of the open run: +1 left, -1 right, 0 none
    auto close = [&](int last) {
        if (side == 0) return;
        run.last = last;
        run.type = side > 0 ? kEdgeFlawLeftDefect : kEdgeFlawRightDefect;
        run.size = (run.last - run.first + 1) * layout.pitch;
        side = 0;
        if ((run.type == kEdgeFlawLeftDefect && drop_left) || (run.type == kEdgeFlawRightDefect && drop_right)) return;
        if (by_size && !within(run.size, slo, shi)) return;
        if (by_area && !within(run.area, alo, ahi)) return;
        place(layout, track, run);
        out.push_back(run);
    };
    for (int k = 0; k < n; ++k) {
        const Hit &h = track.hits[static_cast<size_t>(k)];
        int s = 0;
        double d = 0;
        if (h.found && track.crosses[static_cast<size_t>(k)]) {
            d = h.offset - track.ref_offset[static_cast<size_t>(k)];
            if (within(std::fabs(d), dlo, dhi)) s = d > 0 ? 1 : -1;
        }
        if (s != side) {
            close(k - 1);
            if (s != 0) {
                run = Flaw();
                run.first = k;
                side = s;
            }
        }
        if (s != 0) {
            run.area += std::fabs(d) * layout.pitch;
            run.extent = std::max(run.extent, std::fabs(d));
        }
    }
    close(n - 1);
    order(out, params.get_defects_sort_type(), params.get_defect_max_num());
    return out;
}

std::vector<Flaw> gaps(const Layout &layout, const Track &track, const std::vector<unsigned char> &found,
                       const EdgeGapParams &params) {
    std::vector<Flaw> out;
    if (!params.get_gap_enabled()) return out;
    double lo, hi;
    params.get_gap_size(lo, hi);
    const bool skip_ends = params.get_ignore_gap_end_enabled();
    const int n = layout.count();
    for (int k = 0; k < n;) {
        if (found[static_cast<size_t>(k)]) {
            ++k;
            continue;
        }
        Flaw run;
        run.type = kEdgeFlawGap;
        run.first = k;
        while (k < n && !found[static_cast<size_t>(k)]) ++k;
        run.last = k - 1;
        run.size = (run.last - run.first + 1) * layout.pitch;
        run.area = run.size * layout.row.height;
        if (skip_ends && (run.first == 0 || run.last == n - 1)) continue;
        if (!within(run.size, lo, hi)) continue;
        place(layout, track, run);
        out.push_back(run);
    }
    order(out, params.get_gaps_sort_type(), params.get_gap_maxnum());
    return out;
}

// ---- records and regions -------------------------------------------------------------

EdgeFlaw flaw_record(const Flaw &flaw) {
    EdgeFlaw r;
    r.pos = lumenfold::geometry::Point2f(static_cast<float>(flaw.x), static_cast<float>(flaw.y));
    r.area = flaw.area;
    r.size = flaw.size;
    r.start_calip_index = flaw.first;
    r.end_calip_index = flaw.last;
    r.flaw_type = flaw.type;
    return r;
}

lumenfold::geometry::RotateRect2f flaw_rect(const Layout &layout, const Track &track, const Flaw &flaw) {
    // Along the reference over the run; across it from the reference to the
    // farthest edge of a defect, or over the caliper height for a gap.
    const bool gap = flaw.type == kEdgeFlawGap;
    const double *a = layout.axis((flaw.first + flaw.last) / 2);
    const double shift = gap ? 0.0 : (flaw.type == kEdgeFlawLeftDefect ? 1.0 : -1.0) * flaw.extent / 2;
    const double across = gap ? layout.row.height : flaw.extent;
    return lumenfold::geometry::RotateRect2f(
        lumenfold::geometry::Point2f(static_cast<float>(flaw.x + shift * a[2]), static_cast<float>(flaw.y + shift * a[3])),
        lumenfold::geometry::Size2f(static_cast<float>(flaw.size), static_cast<float>(across)),
        lumenfold::geometry::Radian(static_cast<float>(std::atan2(track.ref.dy, track.ref.dx))));
}

CircularAnnulusSection flaw_section(const Layout &layout, const Track &track, const Flaw &flaw) {
    // The arc of the run at the middle of its radial extent: from the
    // reference to the farthest edge of a defect, the caliper height for a
    // gap; radial_scale is that extent over the caliper height.
    const bool gap = flaw.type == kEdgeFlawGap;
    const double shift = gap ? 0.0 : (flaw.type == kEdgeFlawLeftDefect ? 1.0 : -1.0) * flaw.extent / 2;
    CircularAnnulusSection s;
    s.arc.center.x = static_cast<float>(track.ref.cx);
    s.arc.center.y = static_cast<float>(track.ref.cy);
    s.arc.radius = static_cast<float>(track.ref.r + shift);
    s.arc.start_angle.radian = static_cast<float>(flaw.a0);
    s.arc.end_angle.radian = static_cast<float>(flaw.a1);
    s.radial_scale = gap ? 1.0 : flaw.extent / layout.row.height;
    return s;
}

}  // namespace edge
}  // namespace zenv
