// The shape finders (zenv/inspection/finders.h): calipers over a region of
// interest, one edge per caliper, a consensus fit.

#include "zenv/inspection/finders.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "inspection/caliper/choose.h"
#include "inspection/caliper/row.h"
#include "inspection/caliper/set_access.h"
#include "inspection/finder/consensus.h"
#include "zenv/core/detail/polygon_raster.h"

namespace zenv {

namespace {

using caliper::Row;
using caliper::RowEdge;
using caliper::RowEdges;

// The settings every finder shares and the edges of its last run.
struct Common {
    // Finds a line, circle, ellipse or pair of edges by laying a row of calipers over a region,
    // keeping one edge or edge pair per caliper and fitting a shape through the kept points. The
    // line, circle and ellipse finders build a Row from their region, pass it to Common::run, fit
    // by consensus and then mark the inliers. FindEdgePair takes its row from a caliper set and
    // carries two point lists through the same steps. The points and flags stay in the Impl, so
    // the point getters report the last execute, even one whose fit failed.
    EdgePolarityType polarity = EdgePolarityType::kBoth;
    caliper::GreyLevel threshold{5};
    EdgeOrderType order = EdgeOrderType::kBestScore;
    int edge_width = 4;
    bool automatic = true;
    int caliper_width = 10;
    int caliper_space = 5;
    double ratio = 0.3;
    // Set as soon as run starts, so it tells that a run was tried, not that it succeeded.
    bool ran = false;
    lumenfold::geometry::MultiPoint2f points;
    // One flag for each entry of points, in the same order.
    std::vector<bool> inliers;

    bool set_polarity(EdgePolarityType p) {
        if (!caliper::polarity_known(p)) return false;
        polarity = p;
        return true;
    }
    bool set_threshold(double t) {
        if (!caliper::threshold_ok(t)) return false;
        threshold.set(t);
        return true;
    }
    bool set_edge_width(int w) {
        if (!caliper::half_size_ok(w)) return false;
        edge_width = w;
        return true;
    }
    bool set_width(int w) {
        if (w < 1) return false;
        caliper_width = w;
        return true;
    }
    bool set_space(int s) {
        if (s < 0) return false;
        caliper_space = s;
        return true;
    }
    bool set_ratio(double r) {
        // The negated range also refuses NaN. At 0 the fit needs every point as an inlier; at 1 it
        // is content with as many inliers as a minimal sample has points.
        if (!(r >= 0 && r <= 1)) return false;
        ratio = r;
        return true;
    }
    // The line, circle and ellipse rows all get their spacing through here, each passing the
    // length its calipers are spread over, so the width, space and auto settings act alike on the
    // three.
    caliper::Spacing spacing(double len, const char *what, const char *func) const {
        return caliper::spacing(len, caliper_width, caliper_space, automatic, what, func);
    }
    // Inliers lie within half the edge width of the shape, at least 1 px.
    double band() const { return std::max(1.0, edge_width / 2.0); }

    // Runs the calipers and keeps one edge of each (by the edge order):
    // false for an image the engine cannot read or settings naming no
    // enumerator.
    bool run(const Mat &image, const Row &row, const lumenfold::geometry::MultiPolygon2f &mask,
             std::vector<finder::Pt> &pts) {
        // The old results go before any check, so a run that fails early leaves no points of an
        // earlier image behind.
        ran = true;
        points.clear();
        inliers.clear();
        pts.clear();
        // set_edge_order stores its value unchecked, so an unknown order has to be stopped here,
        // before the picking loop below would treat it as some mixture of the known ones.
        if (!caliper::polarity_known(polarity) ||
            (order != EdgeOrderType::kBestScore && order != EdgeOrderType::kFirstEdge &&
             order != EdgeOrderType::kLastEdge))
            return false;
        RowEdges found;
        if (!caliper::row_edges(image, row, mask, edge_width, threshold, found)) return false;
        for (const std::vector<RowEdge> &edges : found.edges) {
            const RowEdge *pick = nullptr;
            for (const RowEdge &e : edges) {
                // Edges of the wrong polarity drop out before the order is applied, so the first
                // edge means the first one that matches, not the first in the caliper.
                if (!caliper::polarity_matches(polarity, e.polarity)) continue;
                // The first match is taken in any case. After that kLastEdge replaces it with each
                // later match, kBestScore only with one that ranks before it, and kFirstEdge has
                // already left the loop. For matches e1, e2, e3 in list order, kFirstEdge gives e1
                // and kLastEdge gives e3.
                if (!pick || order == EdgeOrderType::kLastEdge ||
                    (order == EdgeOrderType::kBestScore &&
                     caliper::ranks_before(e.score, e.contrast, pick->score, pick->contrast)))
                    pick = &e;
                if (order == EdgeOrderType::kFirstEdge) break;
            }
            // A caliper without a matching edge adds nothing, so an index into the points is not a
            // caliper number.
            if (!pick) continue;
            pts.push_back({pick->x, pick->y});
            // pts feeds the fit in double and points keeps a float copy for the getter. Both must
            // grow together, because the flags the fit returns for pts are applied to points by
            // index.
            points.push_back(lumenfold::geometry::Point2f(static_cast<float>(pick->x), static_cast<float>(pick->y)));
        }
        // The flags start out false, so if the fit then fails the points can still be read, with
        // none marked as an inlier.
        inliers.assign(pts.size(), false);
        return true;
    }
    void mark(const finder::Consensus &c) {
        // Both lengths bound the loop, so an outcome with no flags leaves the stored ones
        // unchanged.
        for (size_t i = 0; i < inliers.size() && i < c.inlier.size(); ++i) inliers[i] = c.inlier[i] != 0;
    }
    bool edge_points(lumenfold::geometry::MultiPoint2f &out, std::vector<bool> *flags) const {
        // out and flags are overwritten whatever the result; when it is false both end up empty.
        // True means that edges were found, not that a shape was fitted through them.
        out.assign(points.begin(), points.end());
        if (flags) *flags = inliers;
        return ran && !points.empty();
    }
};

bool finite_point(const lumenfold::geometry::Point2f &p) { return std::isfinite(p.x) && std::isfinite(p.y); }

// Capped at one full turn, since a longer sweep would run over the start of the arc again.
double sweep_of(float a1, float a2) { return std::min(raster::sweep_of(a1, a2), 2 * M_PI); }

}  // namespace

// The settings the three finders share, forwarded to their Common part (the
// caliper auto switch and the outliers ratio differ in their results and
// stand with each class).
#define ZN_FINDER_SETTINGS(Finder)                                                                              \
    bool Finder::set_edge_polarity(EdgePolarityType polarity) { return impl_->set_polarity(polarity); }     \
    EdgePolarityType Finder::get_edge_polarity() const { return impl_->polarity; }                         \
    bool Finder::set_edge_threshold(double threshold) { return impl_->set_threshold(threshold); }           \
    double Finder::get_edge_threshold() const { return impl_->threshold.get(); }                           \
    void Finder::set_edge_order(EdgeOrderType order) { impl_->order = order; }                             \
    EdgeOrderType Finder::get_edge_order() const { return impl_->order; }                                  \
    bool Finder::set_edge_width(int width) { return impl_->set_edge_width(width); }                        \
    int Finder::get_edge_width() const { return impl_->edge_width; }                                       \
    bool Finder::is_caliper_auto() const { return impl_->automatic; }                                      \
    bool Finder::set_caliper_width(int width) { return impl_->set_width(width); }                          \
    int Finder::get_caliper_width() const { return impl_->caliper_width; }                                 \
    bool Finder::set_caliper_space(int space) { return impl_->set_space(space); }                          \
    int Finder::get_caliper_space() const { return impl_->caliper_space; }

// ---- FindLine ---------------------------------------------------------------------

struct FindLine::Impl : Common {};

namespace {

Row line_row_of(const lumenfold::geometry::RotateRect2f &roi, const Common &c, const char *func) {
    // A region with a non-finite value yields a default Row instead of reaching the caliper code.
    const double w = roi.size.w, h = roi.size.h;
    if (!finite_point(roi.center) || !std::isfinite(w) || !std::isfinite(h) || !std::isfinite(roi.radian.radian))
        return Row();
    double co = 1, si = 0;
    raster::turn_of(roi.radian.radian, &co, &si);
    // The row runs along the middle line of the rectangle, from half the width before the centre
    // to half the width after it, and the height is handed on separately. With centre (50, 20),
    // width 40, co = 1 and si = 0 it goes from (30, 20) to (70, 20).
    const double x0 = roi.center.x - w / 2 * co, y0 = roi.center.y - w / 2 * si;
    const double x1 = roi.center.x + w / 2 * co, y1 = roi.center.y + w / 2 * si;
    return caliper::line_row(x0, y0, x1, y1, h, c.spacing(w, "roi", func), "roi", func);
}

}  // namespace

FindLine::FindLine() : impl_(std::make_shared<Impl>()) {}

FindLine::~FindLine() = default;

bool FindLine::set_roi(const lumenfold::geometry::RotateRect2f &roi) {
    // All values are tested before the first one is stored, so a refused region leaves the
    // previous one whole. Sides shorter than 1 are refused.
    if (!finite_point(roi.center) || !std::isfinite(roi.size.w) || !std::isfinite(roi.size.h) ||
        !std::isfinite(roi.radian.radian) || roi.size.w < 1 || roi.size.h < 1)
        return false;
    roi_.center = roi.center;
    roi_.size = roi.size;
    roi_.radian.radian = roi.radian.radian;
    return true;
}

void FindLine::get_roi(lumenfold::geometry::RotateRect2f &roi) const {
    roi.center = roi_.center;
    roi.size = roi_.size;
    roi.radian.radian = roi_.radian.radian;
}

ZN_FINDER_SETTINGS(FindLine)
bool FindLine::set_caliper_auto(bool enable) {
    impl_->automatic = enable;
    return true;
}
bool FindLine::set_outliers_ratio(double ratio) { return impl_->set_ratio(ratio); }
double FindLine::get_outliers_ratio() const { return impl_->ratio; }
void FindLine::set_mask_region(const lumenfold::geometry::MultiPolygon2f &mask) { mask_ = mask; }
const lumenfold::geometry::MultiPolygon2f &FindLine::get_mask_region() const { return mask_; }

bool FindLine::execute(const Mat &image, lumenfold::geometry::Segment2f &line, double *rms) {
    Impl &s = *impl_;
    const Mat src = image;
    // One copy of the region serves both the row and the clipping, so the line is cut to the same
    // rectangle that was searched.
    const lumenfold::geometry::RotateRect2f roi = roi_;
    const Row row = line_row_of(roi, s, "FindLine::execute");
    std::vector<finder::Pt> pts;
    // run stands first in the condition because it also clears the old results; testing the row
    // count before it would leave them in place for an empty row.
    if (!s.run(src, row, mask_, pts) || row.count == 0) return false;
    finder::LineModel model;
    finder::Consensus c;
    // Fewer than two points, or too few inliers for the outliers ratio, end here. The edge points
    // stay readable for a look at what was found.
    if (!finder::fit_line(pts, s.band(), s.ratio, model, c)) return false;
    double co = 1, si = 0;
    raster::turn_of(roi.radian.radian, &co, &si);
    lumenfold::geometry::Segment2f seg;
    // The fitted line has no ends, so it is cut to the region, running along the region's width
    // axis. The inliers are marked after this, so a line that misses the region reports none.
    if (!finder::clip(model, roi.center.x, roi.center.y, co, si, roi.size.w / 2.0, roi.size.h / 2.0, seg)) return false;
    s.mark(c);
    line.first = seg.first;
    line.second = seg.second;
    // The caller's line and rms are written only once every step has succeeded; a false return
    // leaves them untouched.
    if (rms) *rms = c.rms;
    return true;
}

bool FindLine::get_edge_points(lumenfold::geometry::MultiPoint2f &points, std::vector<bool> *inliers) const {
    return impl_->edge_points(points, inliers);
}

std::vector<lumenfold::geometry::RotateRect2f> FindLine::get_caliper_rects() const {
    // Worked out from the present region and settings, so it needs no execute and may differ from
    // the row of the last run.
    return line_row_of(roi_, *impl_, "FindLine::get_caliper_rects").boxes();
}

// ---- FindCircle ---------------------------------------------------------------------

struct FindCircle::Impl : Common {
    lumenfold::geometry::Point2f center;
    // Radius of the middle of the search ring. The ring reaches half of length inwards and half
    // outwards from it.
    double radius = 0;
    double length = 0;
    float a1 = 0, a2 = 0;

    Row row(const char *func) const {
        // The calipers are spread over the arc length, radius times sweep in radians: radius 100
        // over half a turn gives about 314.
        const double sw = sweep_of(a1, a2);
        return caliper::arc_row(center.x, center.y, radius, a1, sw, length, spacing(radius * sw, "roi", func), "roi",
                                func);
    }
};

FindCircle::FindCircle() : impl_(std::make_shared<Impl>()) {}

FindCircle::~FindCircle() = default;

bool FindCircle::set_roi(const lumenfold::geometry::Arc2f &arc, double search_length) {
    // Tested as a whole before anything is stored. The radius must be above 0 and the search
    // length at least 1.
    if (!finite_point(arc.center) || !std::isfinite(arc.radius) || !(arc.radius > 0) ||
        !std::isfinite(arc.start_angle.radian) || !std::isfinite(arc.end_angle.radian) ||
        !std::isfinite(search_length) || search_length < 1)
        return false;
    Impl &s = *impl_;
    s.center = arc.center;
    s.radius = arc.radius;
    s.length = search_length;
    s.a1 = arc.start_angle.radian;
    s.a2 = arc.end_angle.radian;
    return true;
}

bool FindCircle::set_roi(const lumenfold::geometry::Point2f &center, double r1, double r2,
                         lumenfold::geometry::Radian a1, lumenfold::geometry::Radian a2) {
    // r1 may be 0, a full disc. The gap between the radii becomes the search length and so has the
    // same minimum of 1 as in the other overload.
    if (!finite_point(center) || !std::isfinite(r1) || !std::isfinite(r2) || !std::isfinite(a1.radian) ||
        !std::isfinite(a2.radian) || r1 < 0 || !(r2 - r1 >= 1))
        return false;
    Impl &s = *impl_;
    s.center = center;
    // The ring is stored as its middle radius and its width, the form of the other overload: r1 =
    // 40 and r2 = 60 become 50 and 20.
    s.radius = (r1 + r2) / 2;
    s.length = r2 - r1;
    s.a1 = a1.radian;
    s.a2 = a2.radian;
    return true;
}

void FindCircle::get_roi(lumenfold::geometry::Arc2f &arc, double &search_length) const {
    const Impl &s = *impl_;
    arc.center = s.center;
    arc.radius = static_cast<float>(s.radius);
    arc.start_angle.radian = s.a1;
    arc.end_angle.radian = s.a2;
    search_length = s.length;
}

void FindCircle::get_roi(lumenfold::geometry::Point2f &center, double &r1, double &r2, lumenfold::geometry::Radian &a1,
                         lumenfold::geometry::Radian &a2) {
    const Impl &s = *impl_;
    center.x = s.center.x;
    center.y = s.center.y;
    // Undoes the conversion of set_roi, 50 and 20 giving 40 and 60 again, so a region set through
    // one overload can be read through the other.
    r1 = s.radius - s.length / 2;
    r2 = s.radius + s.length / 2;
    a1.radian = s.a1;
    a2.radian = s.a2;
}

ZN_FINDER_SETTINGS(FindCircle)
bool FindCircle::set_caliper_auto(bool enable) {
    impl_->automatic = enable;
    return true;
}
bool FindCircle::set_outliers_ratio(double ratio) { return impl_->set_ratio(ratio); }
double FindCircle::get_outliers_ratio() const { return impl_->ratio; }
void FindCircle::set_mask_region(const lumenfold::geometry::MultiPolygon2f &mask) { mask_ = mask; }
const lumenfold::geometry::MultiPolygon2f &FindCircle::get_mask_region() const { return mask_; }

bool FindCircle::execute(const Mat &image, lumenfold::geometry::Arc2f &arc, double *rms) {
    Impl &s = *impl_;
    const Mat src = image;
    const Row row = s.row("FindCircle::execute");
    std::vector<finder::Pt> pts;
    // As for the line, run must be called even for an empty row so that the results of the last
    // image are cleared.
    if (!s.run(src, row, mask_, pts) || row.count == 0) return false;
    finder::CircleModel model;
    finder::Consensus c;
    // Needs at least three points. A failure leaves arc and rms as they were and the stored flags
    // false.
    if (!finder::fit_circle(pts, s.band(), s.ratio, model, c)) return false;
    s.mark(c);
    arc.center = lumenfold::geometry::Point2f(static_cast<float>(model.cx), static_cast<float>(model.cy));
    arc.radius = static_cast<float>(model.r);
    // The fit settles the centre and radius alone. The angles are those of the search region, now
    // taken about the fitted centre, and do not show how far edges were found.
    arc.start_angle.radian = s.a1;
    arc.end_angle.radian = s.a2;
    if (rms) *rms = c.rms;
    return true;
}

bool FindCircle::get_edge_points(lumenfold::geometry::MultiPoint2f &points, std::vector<bool> *inliers) const {
    return impl_->edge_points(points, inliers);
}

std::vector<lumenfold::geometry::RotateRect2f> FindCircle::get_caliper_rects() const {
    return impl_->row("FindCircle::get_caliper_rects").boxes();
}

// ---- FindEllipse ---------------------------------------------------------------------

struct FindEllipse::Impl : Common {
    lumenfold::geometry::Ellipse2f ellipse;
    // Kept in float as given, so get_roi returns exactly the angles that were set.
    float a1 = 0, a2 = 0;
    double length = 0;
    CaliperDirectionType direction = CaliperDirectionType::kInnerToOuter;
    FitConstraint constraint = kLeastSquare;
    // Sets the axis direction under kExpectedOrientation; execute requires it to be finite under
    // the other constraints too.
    float orientation = 0;
    // Held in the Impl, unlike the mask_ member that FindLine and FindCircle use.
    lumenfold::geometry::MultiPolygon2f mask;

    Row row(const char *func) const {
        const double sw = sweep_of(a1, a2);
        // An ellipse has no simple arc length like the circle's radius times sweep, so the length
        // for the spacing is worked out by a function of its own.
        const double len = caliper::ellipse_length(ellipse, a1, sw);
        return caliper::ellipse_row(ellipse, a1, sw, length, direction == CaliperDirectionType::kOuterToInner,
                                    spacing(len, "roi", func), "roi", func);
    }
};

FindEllipse::FindEllipse() : impl_(std::make_shared<Impl>()) {}

FindEllipse::~FindEllipse() = default;

bool FindEllipse::set_roi(const lumenfold::geometry::Ellipse2f &ellipse, const lumenfold::geometry::Radian &a1,
                          const lumenfold::geometry::Radian &a2, double search_length, CaliperDirectionType direction) {
    // The direction is checked here because row compares it with kOuterToInner alone, and an
    // unknown value would pass there as inner to outer. Both semi-axes must be above 0 and the
    // search length at least 1.
    if (!finite_point(ellipse.center) || !std::isfinite(ellipse.axis.w) || !std::isfinite(ellipse.axis.h) ||
        !(ellipse.axis.w > 0) || !(ellipse.axis.h > 0) || !std::isfinite(ellipse.radian.radian) ||
        !std::isfinite(a1.radian) || !std::isfinite(a2.radian) || !std::isfinite(search_length) ||
        search_length < 1 ||
        (direction != CaliperDirectionType::kInnerToOuter && direction != CaliperDirectionType::kOuterToInner))
        return false;
    Impl &s = *impl_;
    s.ellipse.center = ellipse.center;
    s.ellipse.axis = ellipse.axis;
    s.ellipse.radian.radian = ellipse.radian.radian;
    s.a1 = a1.radian;
    s.a2 = a2.radian;
    s.length = search_length;
    s.direction = direction;
    return true;
}

void FindEllipse::get_roi(lumenfold::geometry::Ellipse2f &ellipse, lumenfold::geometry::Radian &a1,
                          lumenfold::geometry::Radian &a2, double &search_length,
                          CaliperDirectionType &direction) const {
    const Impl &s = *impl_;
    ellipse.center = s.ellipse.center;
    ellipse.axis = s.ellipse.axis;
    ellipse.radian.radian = s.ellipse.radian.radian;
    a1.radian = s.a1;
    a2.radian = s.a2;
    search_length = s.length;
    direction = s.direction;
}

ZN_FINDER_SETTINGS(FindEllipse)
#undef ZN_FINDER_SETTINGS
void FindEllipse::set_caliper_auto(bool enable) { impl_->automatic = enable; }
// Any value is stored; execute is where one outside the enumerators makes the run fail.
void FindEllipse::set_fit_constraint(FitConstraint constraint) { impl_->constraint = constraint; }
FindEllipse::FitConstraint FindEllipse::get_fit_constraint() const { return impl_->constraint; }
void FindEllipse::set_expected_orientation(const lumenfold::geometry::Radian &orientation) {
    impl_->orientation = orientation.radian;
}
lumenfold::geometry::Radian FindEllipse::get_expected_orientation() const {
    return lumenfold::geometry::Radian(impl_->orientation);
}
void FindEllipse::set_mask_region(const lumenfold::geometry::MultiPolygon2f &mask) { impl_->mask = mask; }
const lumenfold::geometry::MultiPolygon2f &FindEllipse::get_mask_region() const { return impl_->mask; }

bool FindEllipse::execute(const Mat &image, lumenfold::geometry::Ellipse2f &ellipse) {
    Impl &s = *impl_;
    const Mat src = image;
    const Row row = s.row("FindEllipse::execute");
    std::vector<finder::Pt> pts;
    if (!s.run(src, row, s.mask, pts) || row.count == 0) return false;
    const int constraint = static_cast<int>(s.constraint);
    // These settings have unchecked setters, so they are tested here before the cast below. As the
    // calipers have already run, the edge points can be read even when this test fails.
    if (constraint < kLeastSquare || constraint > kExpectedOrientation || !std::isfinite(s.orientation)) return false;
    const bool fixed = constraint == kExpectedOrientation;
    // kExpectedOrientation is no fit method but a fixed angle, so it goes with plain least
    // squares. The other constraints are cast by number, so FitConstraint and FitMode must keep
    // equal values for the same method.
    const FitMode mode = fixed ? zenv::kLeastSquare : static_cast<FitMode>(constraint);
    finder::EllipseModel model;
    finder::Consensus c;
    // Needs five points, or four when the orientation is fixed, since the angle is then no longer
    // unknown.
    if (!finder::fit_ellipse(pts, s.band(), s.ratio, mode, fixed, s.orientation, model, c)) return false;
    s.mark(c);
    ellipse.center = lumenfold::geometry::Point2f(static_cast<float>(model.cx), static_cast<float>(model.cy));
    // These are semi-axes, not full diameters, in the same order as in the region: w along the
    // ellipse's angle, h across it.
    ellipse.axis = lumenfold::geometry::Size2f(static_cast<float>(model.a), static_cast<float>(model.b));
    ellipse.radian.radian = static_cast<float>(model.theta);
    return true;
}

bool FindEllipse::get_edge_points(lumenfold::geometry::MultiPoint2f &points) const {
    return impl_->edge_points(points, nullptr);
}

std::vector<lumenfold::geometry::RotateRect2f> FindEllipse::get_caliper_rects() const {
    return impl_->row("FindEllipse::get_caliper_rects").boxes();
}

// ---- FindEdgePair ---------------------------------------------------------------------

struct FindEdgePair::Impl {
    // Used without a null test in execute and the getters, so it must hold a set at all times; the
    // constructor and set_profile_caliperset fill it.
    std::shared_ptr<ProfileCaliperSet> set;
    // While off, size is kept and still handed to the pair search parameters, but the choice
    // between pairs goes by rank.
    bool sized = false;
    double size = 10;
    FindDirectionType direction = kFindDirectionLeftToRight;
    double percent = 0;
    caliper::GreyLevel contrast{5};
    EdgePolarityType polarity1 = EdgePolarityType::kDarkToLight;
    EdgePolarityType polarity2 = EdgePolarityType::kLightToDark;
    // Serves twice in execute: as the filter size for the edge search and as the base of the
    // inlier band.
    int half = 4;
    double ratio = 0.3;
    lumenfold::geometry::MultiPolygon2f mask;
    bool ran = false;
    lumenfold::geometry::MultiPoint2f points1, points2;
    std::vector<bool> inliers1, inliers2;
    // True only when both shapes of the last execute were fitted. The line and arc getters depend
    // on it, whereas the point getters go by ran and the stored points.
    bool found = false;
    // The type of the set as it was at the last fit. The set may be replaced later, so the result
    // getters go by this and not by the set.
    ProfileCaliperSet::ProfileType kind = ProfileCaliperSet::kLineSeg;
    lumenfold::geometry::Segment2f line1, line2;
    lumenfold::geometry::Arc2f arc1, arc2;
};

FindEdgePair::FindEdgePair(const ProfileCaliperSet &caliper_set) : impl_(std::make_shared<Impl>()) {
    impl_->set = caliper::SetAccess::copy(caliper_set);
}

FindEdgePair::~FindEdgePair() = default;

bool FindEdgePair::set_profile_caliperset(const ProfileCaliperSet &caliper_set) {
    // Results of the last execute are left alone, so they still describe the former set until
    // execute is called again.
    impl_->set = caliper::SetAccess::copy(caliper_set);
    return true;
}

bool FindEdgePair::get_profile_caliperset(ProfileCaliperSet &caliper_set) {
    return caliper::SetAccess::assign(caliper_set, *impl_->set);
}

void FindEdgePair::enable_pair_size(bool enable) { impl_->sized = enable; }
bool FindEdgePair::get_pair_size_enabled() const { return impl_->sized; }
bool FindEdgePair::set_pair_size(double size) {
    if (!std::isfinite(size) || !(size > 0)) return false;
    impl_->size = size;
    return true;
}
double FindEdgePair::get_pair_size() const { return impl_->size; }
bool FindEdgePair::set_find_direction(FindDirectionType direction) {
    if (!caliper::find_direction_known(direction)) return false;
    impl_->direction = direction;
    return true;
}
FindDirectionType FindEdgePair::get_find_direction() const { return impl_->direction; }
bool FindEdgePair::set_contrast_percent_threshold(double percent) {
    // Both ends are allowed; the negated form refuses NaN too.
    if (!(percent >= 0 && percent <= 100)) return false;
    impl_->percent = percent;
    return true;
}
double FindEdgePair::get_contrast_percent_threshold() const { return impl_->percent; }
bool FindEdgePair::set_contrast_threshold(double threshold) {
    if (!caliper::threshold_ok(threshold)) return false;
    impl_->contrast.set(threshold);
    return true;
}
double FindEdgePair::get_contrast_threshold() const { return impl_->contrast.get(); }
void FindEdgePair::set_edge_polarity(EdgePolarityType edge1, EdgePolarityType edge2) {
    // Stored unchecked; execute returns false if either is not a known polarity.
    impl_->polarity1 = edge1;
    impl_->polarity2 = edge2;
}
EdgePolarityType FindEdgePair::get_edge1_polarity() const { return impl_->polarity1; }
EdgePolarityType FindEdgePair::get_edge2_polarity() const { return impl_->polarity2; }
bool FindEdgePair::set_filter_half_size(int half_size) {
    if (!caliper::half_size_ok(half_size)) return false;
    impl_->half = half_size;
    return true;
}
int FindEdgePair::get_filter_half_size() const { return impl_->half; }
bool FindEdgePair::set_outlier_ratio(double ratio) {
    // Applied to each of the two edges on its own, so both must reach the share of inliers.
    if (!(ratio >= 0 && ratio <= 1)) return false;
    impl_->ratio = ratio;
    return true;
}
double FindEdgePair::get_outlier_ratio() const { return impl_->ratio; }
void FindEdgePair::set_mask_region(const lumenfold::geometry::MultiPolygon2f &mask) { impl_->mask = mask; }
const lumenfold::geometry::MultiPolygon2f &FindEdgePair::get_mask_region() const { return impl_->mask; }

bool FindEdgePair::execute(const Mat &image) {
    Impl &s = *impl_;
    const Mat src = image;
    const Row row = caliper::SetAccess::row(*s.set, "caliper set", "FindEdgePair::execute");
    // Everything a getter could return is reset before the first check. The old lines and arcs
    // keep their values, but found = false keeps them from being handed out.
    s.ran = true;
    s.found = false;
    s.points1.clear();
    s.points2.clear();
    s.inliers1.clear();
    s.inliers2.clear();
    if (!caliper::polarity_known(s.polarity1) || !caliper::polarity_known(s.polarity2) ||
        !caliper::find_direction_known(s.direction) || row.count == 0)
        return false;
    RowEdges found;
    if (!caliper::row_edges(src, row, s.mask, s.half, s.contrast, found)) return false;
    // Every pair counts (score threshold 0); the choice is made here.
    const DualEdgeScoreParams params(SingleEdgeScoreParams(false, true, 0), s.sized, s.size);
    std::vector<finder::Pt> pts1, pts2;
    for (const std::vector<RowEdge> &edges : found.edges) {
        // The find direction acts here, through walk, before the edges are paired; the polarities
        // are passed in the order first edge, second edge.
        const std::vector<caliper::PairPick> pairs =
            caliper::edge_pairs(caliper::walk(edges, s.direction), s.polarity1, s.polarity2, s.percent, params, 0,
                                std::numeric_limits<double>::infinity());
        // A caliper without a pair adds to neither list, so equal indices in the two lists come
        // from the same caliper.
        if (pairs.empty()) continue;
        size_t pick = 0;
        for (size_t i = 1; i < pairs.size(); ++i) {
            const caliper::PairPick &a = pairs[i], &b = pairs[pick];
            const double da = std::fabs(a.width - s.size), db = std::fabs(b.width - s.size);
            // With the size enabled the width nearest to it wins and rank only settles a tie: for
            // size 10 and widths 8, 11 and 12 the distances are 2, 1 and 2, so 11 is taken.
            // Otherwise rank alone decides, and the earlier pair stays unless a later one outranks
            // it.
            const bool better = s.sized ? (da < db || (da == db && a.outranks(b))) : a.outranks(b);
            if (better) pick = i;
        }
        const caliper::PairPick &p = pairs[pick];
        pts1.push_back({p.first.edge.x, p.first.edge.y});
        pts2.push_back({p.second.edge.x, p.second.edge.y});
        // The float copies are kept for the point getters and filled in step with pts1 and pts2,
        // so the inlier flags fit both.
        s.points1.push_back(lumenfold::geometry::Point2f(static_cast<float>(p.first.edge.x), static_cast<float>(p.first.edge.y)));
        s.points2.push_back(lumenfold::geometry::Point2f(static_cast<float>(p.second.edge.x), static_cast<float>(p.second.edge.y)));
    }
    s.inliers1.assign(pts1.size(), false);
    s.inliers2.assign(pts2.size(), false);
    // The same rule as Common::band, with the filter half size in place of the edge width: 4 gives
    // a band of 2 pixels, while 1 is raised to 1 pixel.
    const double band = std::max(1.0, s.half / 2.0);
    finder::Consensus c1, c2;
    // Called for both edges after both shapes are complete, so one good fit beside a failed one
    // does not show up as inliers.
    auto flags = [](const finder::Consensus &c, std::vector<bool> &out) {
        for (size_t i = 0; i < out.size() && i < c.inlier.size(); ++i) out[i] = c.inlier[i] != 0;
    };
    // Recorded before the fits, and it also decides which class the set is cast to below. The
    // static casts are unchecked and rely on the type matching the object.
    s.kind = s.set->get_type();
    if (s.kind == ProfileCaliperSet::kLineSeg) {
        finder::LineModel m1, m2;
        // Each edge is fitted separately; nothing here forces the two lines to be parallel or at
        // the wanted distance.
        if (!finder::fit_line(pts1, band, s.ratio, m1, c1) || !finder::fit_line(pts2, band, s.ratio, m2, c2))
            return false;
        lumenfold::geometry::RotateRect2f roi;
        static_cast<const LineProfileCaliperSet &>(*s.set).get_roi(roi);
        double co = 1, si = 0;
        raster::turn_of(roi.radian.radian, &co, &si);
        // clip writes straight into the stored lines, so line1 may already be new when line2
        // misses the region. found is still false at that point, so the mixed state cannot be
        // read.
        if (!finder::clip(m1, roi.center.x, roi.center.y, co, si, roi.size.w / 2.0, roi.size.h / 2.0, s.line1) ||
            !finder::clip(m2, roi.center.x, roi.center.y, co, si, roi.size.w / 2.0, roi.size.h / 2.0, s.line2))
            return false;
    } else {
        finder::CircleModel m1, m2;
        // The two circles are fitted separately as well, so their centres may differ.
        if (!finder::fit_circle(pts1, band, s.ratio, m1, c1) || !finder::fit_circle(pts2, band, s.ratio, m2, c2))
            return false;
        const lumenfold::geometry::Arc2f arc = static_cast<const CircleProfileCaliperSet &>(*s.set).get_arc();
        auto put = [&](const finder::CircleModel &m, lumenfold::geometry::Arc2f &out) {
            out.center = lumenfold::geometry::Point2f(static_cast<float>(m.cx), static_cast<float>(m.cy));
            out.radius = static_cast<float>(m.r);
            // Both arcs take their angles from the set's arc; the fit supplies centre and radius.
            out.start_angle.radian = arc.start_angle.radian;
            out.end_angle.radian = arc.end_angle.radian;
        };
        put(m1, s.arc1);
        put(m2, s.arc2);
    }
    flags(c1, s.inliers1);
    flags(c2, s.inliers2);
    // Set last, after every step that can fail, and this is what opens the line or arc getter.
    s.found = true;
    return true;
}

std::vector<lumenfold::geometry::RotateRect2f> FindEdgePair::get_caliper_rects() const {
    // Follows the set now held, whether or not execute has run with it.
    return caliper::SetAccess::row(*impl_->set, "caliper set", "FindEdgePair::get_caliper_rects").boxes();
}

bool FindEdgePair::get_edge1_points(lumenfold::geometry::MultiPoint2f &points, std::vector<bool> *inliers) const {
    // Filled before the result is known: a false return leaves points empty. The points are
    // available after a failed fit, with their flags all false.
    points.assign(impl_->points1.begin(), impl_->points1.end());
    if (inliers) *inliers = impl_->inliers1;
    return impl_->ran && !impl_->points1.empty();
}

bool FindEdgePair::get_edge2_points(lumenfold::geometry::MultiPoint2f &points, std::vector<bool> *inliers) const {
    points.assign(impl_->points2.begin(), impl_->points2.end());
    if (inliers) *inliers = impl_->inliers2;
    return impl_->ran && !impl_->points2.empty();
}

bool FindEdgePair::get_line_edge_pair(lumenfold::geometry::Segment2f &edge1, lumenfold::geometry::Segment2f &edge2) const {
    const Impl &s = *impl_;
    // A result from an arc set is refused here, and edge1 and edge2 stay as they were.
    if (!s.found || s.kind != ProfileCaliperSet::kLineSeg) return false;
    edge1.first = s.line1.first;
    edge1.second = s.line1.second;
    edge2.first = s.line2.first;
    edge2.second = s.line2.second;
    return true;
}

bool FindEdgePair::get_arc_edge_pair(lumenfold::geometry::Arc2f &edge1, lumenfold::geometry::Arc2f &edge2) const {
    const Impl &s = *impl_;
    // The counterpart for arcs: after a fit on a line set this returns false without touching the
    // outputs.
    if (!s.found || s.kind != ProfileCaliperSet::kCircleArc) return false;
    edge1.center = s.arc1.center;
    edge1.radius = s.arc1.radius;
    edge1.start_angle.radian = s.arc1.start_angle.radian;
    edge1.end_angle.radian = s.arc1.end_angle.radian;
    edge2.center = s.arc2.center;
    edge2.radius = s.arc2.radius;
    edge2.start_angle.radian = s.arc2.start_angle.radian;
    edge2.end_angle.radian = s.arc2.end_angle.radian;
    return true;
}

}  // namespace zenv
