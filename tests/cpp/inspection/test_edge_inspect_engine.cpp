// The edge inspections' engine on scenes of known answers: a straight edge
// with a bump and a stretch without contrast, a circular edge with a dent,
// and a light band whose two edges are inspected as a pair. Defects come
// back with their side, calipers, size and area; gaps with their calipers;
// the fit stays on the edge; base models stand in for the fit; the outcome
// is the same on one thread and on all.

#include <cmath>
#include <string>
#include <vector>

#include "core/utility"
#include "expect.h"
#include "inspection/edge/inspect.h"
#include "lumenfold/geometry/circle.h"
#include "lumenfold/geometry/line.h"
#include "zenv/inspection/edge_inspect.h"
#include "zenv/inspection/edge_inspect_results.h"

namespace {

using zn_test::expect;
using zenv::Mat;
using zenv::edge::Flaw;
using zenv::edge::Outcome;

constexpr double kDark = 60, kContrast = 100;

// 8-bit levels dark + contrast * coverage, where coverage(x, y) is the part
// of pixel (x, y) on the light side; sampled 16 x 16 per pixel.
template <class Light>
Mat scene(int w, int h, Light light) {
    Mat m(h, w, ZN_8UC1);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            int in = 0;
            for (int j = 0; j < 16; ++j)
                for (int i = 0; i < 16; ++i) in += light(x - 0.5 + (i + 0.5) / 16, y - 0.5 + (j + 0.5) / 16) ? 1 : 0;
            m.ptr(y)[x] = static_cast<unsigned char>(std::lround(kDark + kContrast * in / 256.0));
        }
    return m;
}

// The straight edge y = 100 (light below) along x in [20, 220], moved to
// y = 103 over x in [80, 110], without contrast over x in [150, 170].
Mat straight() {
    return scene(240, 200, [](double x, double y) {
        if (x >= 150 && x < 170) return false;
        return y > (x >= 80 && x < 110 ? 103.0 : 100.0);
    });
}

zenv::LineProfileCaliperSet line_set() {
    zenv::LineProfileCaliperSet s;
    s.set_lineseg(lumenfold::geometry::Segment2f(lumenfold::geometry::Point2f(20, 100), lumenfold::geometry::Point2f(220, 100)));
    s.set_caliper_height(40);
    s.set_caliper_width(10);
    s.set_caliper_space(0);
    return s;
}

zenv::edge::Settings settings() {
    zenv::edge::Settings s;
    s.fit_params = zenv::EdgeFitParams(true, 1, false, false);
    s.defect_params = zenv::EdgePositionDefectParams(1.0, 1000.0, true, 0.0, 1000.0, true, 0.0, 1.0e6);
    return s;
}

// A single-edge run of polarity both with the default score parameters;
// `ok` its answer.
Outcome single(const Mat &img, const zenv::ProfileCaliperSet &set, const zenv::edge::Settings &s,
               const zenv::edge::BaseModel &model = zenv::edge::BaseModel(), bool *ok = nullptr) {
    Outcome out;
    const bool done = zenv::edge::inspect_single(img, set, s, zenv::EdgePolarityType::kBoth,
                                                 zenv::SingleEdgeScoreParams(), model, "test", out);
    if (ok) *ok = done;
    return out;
}

std::string describe(const Flaw &f) {
    return "type " + std::to_string(f.type) + " calipers " + std::to_string(f.first) + "-" + std::to_string(f.last) +
           " size " + std::to_string(f.size) + " area " + std::to_string(f.area) + " at " + std::to_string(f.x) + ", " +
           std::to_string(f.y);
}

void straight_edge() {
    const Mat img = straight();
    bool ok = false;
    const Outcome out = single(img, line_set(), settings(), zenv::edge::BaseModel(), &ok);
    expect(ok && out.tracks.size() == 1 && out.layout.count() == 20, "a run over 20 calipers");
    if (!ok) return;
    const zenv::edge::Track &t = out.tracks[0];
    // The fit: the line y = 100, running as the profile does.
    const double y_at_20 = t.ref.py + (20 - t.ref.px) / t.ref.dx * t.ref.dy;
    const double y_at_220 = t.ref.py + (220 - t.ref.px) / t.ref.dx * t.ref.dy;
    expect(t.ref.kind == zenv::edge::Reference::kLine && t.ref.dx > 0 && std::fabs(y_at_20 - 100) < 0.05 &&
               std::fabs(y_at_220 - 100) < 0.05,
           "the fit stays on the edge: " + std::to_string(y_at_20) + ", " + std::to_string(y_at_220));
    // The bump: 3 px along +y (the search direction: left), calipers 6 to 8.
    expect(t.defects.size() == 1, "one defect, got " + std::to_string(t.defects.size()));
    if (t.defects.size() == 1) {
        const Flaw &f = t.defects[0];
        expect(f.type == zenv::kEdgeFlawLeftDefect && f.first == 6 && f.last == 8, "the bump: " + describe(f));
        expect(std::fabs(f.size - 30) < 1e-9 && std::fabs(f.area - 90) < 9 && std::fabs(f.extent - 3) < 0.3,
               "its size and area: " + describe(f));
        expect(std::fabs(f.x - 95) < 1e-3 && std::fabs(f.y - 100) < 0.05, "its centre: " + describe(f));
        const lumenfold::geometry::RotateRect2f r = zenv::edge::flaw_rect(out.layout, t, f);
        expect(std::fabs(r.center.y - 101.5) < 0.2 && std::fabs(r.size.w - 30) < 1e-4 && std::fabs(r.size.h - 3) < 0.3,
               "its rectangle from the reference to the edge");
    }
    // The stretch without contrast: calipers 13 and 14.
    expect(out.gaps.size() == 1 && out.gaps[0].first == 13 && out.gaps[0].last == 14 &&
               out.gaps[0].type == zenv::kEdgeFlawGap && std::fabs(out.gaps[0].size - 20) < 1e-9,
           "the gap");

    // Right defects filtered out, left ones kept; left filtered: none.
    zenv::edge::Settings s = settings();
    s.defect_params.enable_filter_right_defect(true);
    const Outcome kept = single(img, line_set(), s);
    s.defect_params.enable_filter_left_defect(true);
    const Outcome none = single(img, line_set(), s);
    expect(kept.tracks.size() == 1 && kept.tracks[0].defects.size() == 1 && none.tracks.size() == 1 &&
               none.tracks[0].defects.empty(),
           "the side switches drop their side");

    // A gap at the end of the profile is dropped with ignore_gap_end; the
    // size pair bounds gaps.
    const Mat cut = scene(240, 200, [](double x, double y) { return x < 200 && y > 100; });
    s = settings();
    const Outcome ends = single(cut, line_set(), s);
    s.gap_params.enable_ignore_gap_end(true);
    const Outcome inner = single(cut, line_set(), s);
    expect(ends.gaps.size() == 1 && ends.gaps[0].last == 19 && inner.tracks.size() == 1 && inner.gaps.empty(),
           "an end gap, dropped with ignore_gap_end");
}

void base_models() {
    const Mat img = straight();
    zenv::edge::Settings s = settings();
    s.fit = false;
    // A line 2 px above the edge: every caliper with an edge is 2 px (the
    // bump 5 px) to the left of it; the gap splits the run.
    zenv::edge::BaseModel model;
    const lumenfold::geometry::Line2f line(lumenfold::geometry::Point2f(0, 98), lumenfold::geometry::Point2f(10, 98));
    expect(zenv::edge::base_model_of(line, model), "a line is a base model");
    bool ok = false;
    const Outcome out = single(img, line_set(), s, model, &ok);
    const std::vector<Flaw> &d = out.tracks.empty() ? std::vector<Flaw>() : out.tracks[0].defects;
    expect(ok && d.size() == 2 && d[0].first == 0 && d[0].last == 12 && d[1].first == 15 && d[1].last == 19 &&
               d[0].type == zenv::kEdgeFlawLeftDefect && std::fabs(d[1].area - 5 * 10 * 2) < 1,
           "distances from the base model");
    // A circle for a line set: no reference.
    zenv::edge::BaseModel circle;
    expect(zenv::edge::base_model_of(lumenfold::geometry::Circle2f(lumenfold::geometry::Point2f(0, 0), 5), circle),
           "a circle is a base model");
    const Outcome none = single(img, line_set(), s, circle, &ok);
    expect(!ok && none.tracks.empty(),
           "a circle model on a line set");
    // Written back into a shape of its own type only.
    lumenfold::geometry::Line2f back(0, 0, 0);
    lumenfold::geometry::Segment2f seg;
    expect(zenv::edge::write_base_model(model, back) && back.a == line.a && back.b == line.b && back.c == line.c,
           "the model written back");
    expect(!zenv::edge::write_base_model(model, seg) && seg.first.x == 0 && seg.second.x == 0,
           "not into a shape of another type");
    expect(!zenv::edge::base_model_of(lumenfold::geometry::Circle2f(lumenfold::geometry::Point2f(0, 0), 0), circle) &&
               !zenv::edge::base_model_of(lumenfold::geometry::Point2f(1, 2), circle),
           "no radius, no model type");
}

// A disc of radius 60 about (100, 100), light inside, dented by 4 px over
// the angles [0.5, 0.8), without contrast over [2.0, 2.3).
void circular_edge() {
    const Mat img = scene(200, 200, [](double x, double y) {
        const double a = std::atan2(y - 100, x - 100);
        if (a >= 2.0 && a < 2.3) return false;
        return std::hypot(x - 100, y - 100) < (a >= 0.5 && a < 0.8 ? 56.0 : 60.0);
    });
    zenv::CircleProfileCaliperSet set;
    set.set_arc(lumenfold::geometry::Arc2f(lumenfold::geometry::Point2f(100, 100), 60, lumenfold::geometry::Radian(0),
                                           lumenfold::geometry::Radian(3)));
    set.set_caliper_height(30);
    set.set_caliper_width(4);
    set.set_caliper_space(0);
    bool ok = false;
    const Outcome out = single(img, set, settings(), zenv::edge::BaseModel(), &ok);
    expect(ok && out.tracks.size() == 1, "a run along the arc");
    if (!ok) return;
    const zenv::edge::Track &t = out.tracks[0];
    expect(t.ref.kind == zenv::edge::Reference::kCircle && std::fabs(t.ref.cx - 100) < 0.05 &&
               std::fabs(t.ref.cy - 100) < 0.05 && std::fabs(t.ref.r - 60) < 0.05,
           "the circle fit: " + std::to_string(t.ref.cx) + ", " + std::to_string(t.ref.cy) + ", " +
               std::to_string(t.ref.r));
    // Calipers of 4 px from angle 0 (the group centred on 180 px of arc):
    // caliper k at (k + 0.5) * 4 / 60 rad.
    expect(t.defects.size() == 1, "one dent, got " + std::to_string(t.defects.size()));
    if (t.defects.size() == 1) {
        const Flaw &f = t.defects[0];
        const double mid = (f.first + f.last + 1) * 2.0 / 60;
        expect(f.type == zenv::kEdgeFlawRightDefect && std::abs(f.first - 7) <= 1 && std::abs(f.last - 11) <= 1 &&
                   std::fabs(f.size - 18) <= 4 && std::fabs(mid - 0.65) < 4.0 / 60,
               "the dent inward (right): " + describe(f));
        const zenv::CircularAnnulusSection sec = zenv::edge::flaw_section(out.layout, t, f);
        expect(std::fabs(sec.arc.radius - 58) < 0.3 && std::fabs(sec.radial_scale - 4.0 / 30) < 0.02,
               "its section: radius " + std::to_string(sec.arc.radius) + " scale " + std::to_string(sec.radial_scale));
    }
    expect(out.gaps.size() == 1 && std::abs(out.gaps[0].first - 30) <= 1 && std::abs(out.gaps[0].last - 33) <= 1,
           "the stretch without contrast");
}

// A light band between y = 90 and y = 110, narrowed at the top to y = 93
// over x in [120, 150).
void edge_pair() {
    const Mat img = scene(240, 200, [](double x, double y) { return y > (x >= 120 && x < 150 ? 93.0 : 90.0) && y < 110; });
    zenv::LineProfileCaliperSet set = line_set();
    set.set_caliper_height(60);
    Outcome out;
    const bool ok = zenv::edge::inspect_dual(img, set, settings(), zenv::EdgePolarityType::kDarkToLight,
                                             zenv::EdgePolarityType::kLightToDark, zenv::DualEdgeScoreParams(),
                                             zenv::edge::BaseModel(), zenv::edge::BaseModel(), "test", out);
    expect(ok && out.tracks.size() == 2, "a pair run");
    if (!ok) return;
    expect(out.tracks[0].defects.size() == 1 && out.tracks[1].defects.empty() && out.gaps.empty(),
           "edge 1 dented, edge 2 straight");
    if (out.tracks[0].defects.size() == 1) {
        const Flaw &f = out.tracks[0].defects[0];
        expect(f.type == zenv::kEdgeFlawLeftDefect && f.first == 10 && f.last == 12, "the dent of edge 1: " + describe(f));
    }
    const zenv::edge::Track &two = out.tracks[1];
    const double y2 = two.ref.py + (120 - two.ref.px) / two.ref.dx * two.ref.dy;
    expect(std::fabs(y2 - 110) < 0.05, "edge 2's fit: " + std::to_string(y2));
}

// The outcome does not depend on the thread count.
void threads() {
    const Mat img = straight();
    auto run = [&](int n) {
        zenv::set_thread_num(n);
        return single(img, line_set(), settings());
    };
    const Outcome one = run(1), all = run(-1);
    bool same = one.tracks.size() == 1 && all.tracks.size() == 1;
    for (size_t k = 0; same && k < one.tracks[0].hits.size(); ++k)
        same = one.tracks[0].hits[k].offset == all.tracks[0].hits[k].offset;
    same = same && one.tracks[0].ref.px == all.tracks[0].ref.px && one.tracks[0].ref.dy == all.tracks[0].ref.dy;
    expect(same, "one thread and all give the same outcome");
    zenv::set_thread_num(-1);
}

// The inspectors fill a result of their set's kind, answer false for the
// other kind writing nothing, and make one for an empty holder.
void inspectors() {
    const Mat img = straight();
    zenv::SingleEdgeInspect insp(line_set());
    insp.set_defect_params(settings().defect_params);
    insp.set_edge_fit_param(settings().fit_params);
    std::shared_ptr<zenv::SingleEdgeInspectResultBase> line = std::make_shared<zenv::LineSingleEdgeInspectResult>();
    expect(!insp.get_inspect_result(line), "no result before a run");
    expect(insp.execute(img) && insp.get_inspect_result(line), "a run and its result");
    const auto &r = static_cast<zenv::LineSingleEdgeInspectResult &>(*line);
    expect(r.edges.caplier_results.size() == 20 && r.edges.caplier_results[0].size() == 1 &&
               r.edges.caplier_results[13].empty() && r.edges.fit_pts[13].size() == 1 && r.defects.size() == 1 &&
               r.defect_regions.size() == 1 && r.gaps.size() == 1 && r.gap_regions.size() == 1 &&
               r.defects[0].start_calip_index == 6 && r.defects[0].end_calip_index == 8,
           "the line result");
    expect(std::fabs(r.fit_result.first.y - 100) < 0.05 && std::fabs(r.fit_result.first.x - 20) < 1e-3 &&
               std::fabs(r.fit_result.second.x - 220) < 1e-3,
           "the fit clipped to the set's region");
    std::shared_ptr<zenv::SingleEdgeInspectResultBase> circle = std::make_shared<zenv::CircleSingleEdgeInspectResult>();
    expect(!insp.get_inspect_result(circle) && circle->edges.caplier_results.empty(), "not into the other kind");
    std::shared_ptr<zenv::SingleEdgeInspectResultBase> empty;
    expect(insp.get_inspect_result(empty) && dynamic_cast<zenv::LineSingleEdgeInspectResult *>(empty.get()),
           "a new result for an empty holder");
    // A copy shares the last result; a failed run forgets it.
    zenv::SingleEdgeInspect copy(insp);
    expect(copy.get_inspect_result(empty) && !copy.execute(Mat()) && !insp.get_inspect_result(empty),
           "copies share the implementation");

    zenv::LineProfileCaliperSet band = line_set();
    band.set_caliper_height(60);
    zenv::DualEdgeInspect pair(band);
    const Mat two = scene(240, 200, [](double, double y) { return y > 90 && y < 110; });
    std::shared_ptr<zenv::DualEdgeInspectResultBase> dual = std::make_shared<zenv::LineDualEdgeInspectResult>();
    expect(pair.execute(two) && pair.get_inspect_result(dual), "a pair run and its result");
    const auto &d = static_cast<zenv::LineDualEdgeInspectResult &>(*dual);
    expect(d.edges.caliper_edges.size() == 20 && d.edges.caliper_edges[3].size() == 2 &&
               std::fabs(d.fit_result_edge1.first.y - 90) < 0.05 && std::fabs(d.fit_result_edge2.first.y - 110) < 0.05,
           "both edges and their fits");
    std::shared_ptr<zenv::DualEdgeInspectResultBase> other = std::make_shared<zenv::CircleDualEdgeInspectResult>();
    expect(!pair.get_inspect_result(other), "not into the other kind");
}

}  // namespace

int main() {
    straight_edge();
    base_models();
    circular_edge();
    edge_pair();
    threads();
    inspectors();
    return zn_test::report();
}
