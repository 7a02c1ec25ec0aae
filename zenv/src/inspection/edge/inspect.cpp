// The runs of the edge inspections (inspect.h): the edges of every caliper,
// the one edge (pair) the score parameters choose on each, the reference,
// then the defects and the gaps.

#include <cmath>
#include <limits>

#include "inspection/caliper/choose.h"
#include "inspection/edge/inspect.h"

namespace zenv {
namespace edge {

namespace {

// A default Hit has found false, so a caliper whose hit never comes from here counts as part of a
// gap later on.
Hit hit_of(const caliper::WalkEdge &w) {
    Hit h;
    h.found = true;
    h.offset = w.edge.offset;
    h.x = w.edge.x;
    h.y = w.edge.y;
    return h;
}

// The layout and the edges of every caliper; false (the outcome empty) for
// settings naming no enumerator, a set without calipers or an image the
// engine cannot read.
bool start(const Mat &image, const ProfileCaliperSet &set, const Settings &settings, bool polarities_known,
           const char *func, Outcome &out, caliper::RowEdges &found) {
    // Cleared before any check, so an outcome reused from an earlier run keeps nothing of it when
    // this returns false.
    out = Outcome();
    Layout layout = layout_of(set, func);
    if (!polarities_known || !caliper::find_direction_known(settings.direction) || layout.count() == 0 ||
        !caliper::image_ok(image))
        return false;
    if (!caliper::row_edges(image, layout.row, lumenfold::geometry::MultiPolygon2f(), settings.half, settings.contrast,
                            found))
        return false;
    // Moved last, because row_edges still reads layout.row, and a failure up to here must leave
    // the outcome empty.
    out.layout = std::move(layout);
    return true;
}

// A line reference must cross the set's region to give a fit.
bool meets(const Layout &layout, const Reference &ref) {
    lumenfold::geometry::Segment2f seg;
    // Only the return value matters and the segment is dropped. A circle set passes without a
    // test.
    return layout.kind != ProfileCaliperSet::kLineSeg || fit_segment(layout, ref, seg);
}

// The reference of a track: the fit of its edges (again after the rescore
// when refitting), or the base model. `rescore` takes on each caliper the
// candidate nearest the first fit.
template <class Rescore>
bool settle(const Layout &layout, const Settings &settings, const BaseModel &model, Track &track, Rescore rescore) {
    // With a base model the hits have no say in the reference, and the rescore and refit switches
    // are not looked at.
    if (!settings.fit) {
        if (!reference_of(model, layout, track.ref)) return false;
        cross(layout, track);
        return meets(layout, track.ref);
    }
    if (!fit_reference(layout, track.hits, settings.fit_params, track.ref)) return false;
    // Fills crosses and ref_offset, which the rescore reads, so it has to come before it.
    cross(layout, track);
    if (settings.fit_params.get_rescore_enabled()) rescore();
    // The rescore changes hits only. With refitting off, the moved hits are still measured against
    // the first fit.
    if (settings.fit_params.get_refit_enabled()) {
        if (!fit_reference(layout, track.hits, settings.fit_params, track.ref)) return false;
        // The offsets still belong to the first fit until this runs again, and defects() subtracts
        // them from the hits.
        cross(layout, track);
    }
    return meets(layout, track.ref);
}

std::vector<unsigned char> found_flags(const Track &track) {
    std::vector<unsigned char> f(track.hits.size(), 0);
    for (size_t k = 0; k < f.size(); ++k) f[k] = track.hits[k].found ? 1 : 0;
    return f;
}

}  // namespace

// Picks an edge per caliper by score, settles the reference on those picks, then derives defects
// and gaps from the final hits.
bool inspect_single(const Mat &image, const ProfileCaliperSet &set, const Settings &settings,
                    EdgePolarityType polarity, const SingleEdgeScoreParams &score, const BaseModel &model,
                    const char *func, Outcome &out) {
    caliper::RowEdges found;
    if (!start(image, set, settings, caliper::polarity_known(polarity), func, out, found)) return false;
    const Layout &layout = out.layout;
    const int n = layout.count();
    Track track;
    // One entry per caliper, found or not, so index k means the same caliper in hits, candidates,
    // ref_offset and crosses.
    track.hits.assign(static_cast<size_t>(n), Hit());
    std::vector<std::vector<caliper::WalkEdge>> candidates(static_cast<size_t>(n));
    for (int k = 0; k < n; ++k) {
        std::vector<caliper::WalkEdge> &c = candidates[static_cast<size_t>(k)];
        // The whole list is kept for the rescore, which therefore cannot bring back an edge that
        // was left out here.
        c = caliper::counting(caliper::walk(found.edges[static_cast<size_t>(k)], settings.direction), polarity, 0.0,
                              score.get_score_threshold());
        caliper::WalkEdge pick;
        if (caliper::choose_edge(c, score, pick)) track.hits[static_cast<size_t>(k)] = hit_of(pick);
    }
    // Called by settle between the first fit and the refit. Nearness replaces the score: with the
    // fit at offset 10 and candidates at 4 and 11, the hit becomes 11 even if 4 was chosen before.
    const auto rescore = [&]() {
        for (int k = 0; k < n; ++k) {
            if (!track.crosses[static_cast<size_t>(k)]) continue;
            const double at = track.ref_offset[static_cast<size_t>(k)];
            const caliper::WalkEdge *best = nullptr;
            // The strict comparison keeps the earlier candidate on a tie, such as 9 and 11 around
            // 10.
            for (const caliper::WalkEdge &w : candidates[static_cast<size_t>(k)])
                if (!best || std::fabs(w.edge.offset - at) < std::fabs(best->edge.offset - at)) best = &w;
            // This can also give a hit to a caliper where choose_edge picked none, so the found
            // flags are taken only after settle.
            if (best) track.hits[static_cast<size_t>(k)] = hit_of(*best);
        }
    };
    if (!settle(layout, settings, model, track, rescore)) {
        // start has already stored the layout, so it must be emptied again on failure.
        out = Outcome();
        return false;
    }
    track.defects = defects(layout, track, settings.defect_params);
    out.gaps = gaps(layout, track, found_flags(track), settings.gap_params);
    // The move comes last because both defects and gaps read the track.
    out.tracks.push_back(std::move(track));
    return true;
}

// Works like inspect_single, but on pairs: both tracks take their hits from the same pair on each
// caliper, so they are found or missing together.
bool inspect_dual(const Mat &image, const ProfileCaliperSet &set, const Settings &settings, EdgePolarityType polarity1,
                  EdgePolarityType polarity2, const DualEdgeScoreParams &score, const BaseModel &model1,
                  const BaseModel &model2, const char *func, Outcome &out) {
    caliper::RowEdges found;
    if (!start(image, set, settings, caliper::polarity_known(polarity1) && caliper::polarity_known(polarity2), func,
               out, found))
        return false;
    const Layout &layout = out.layout;
    const int n = layout.count();
    const SingleEdgeScoreParams single = score.get_single_edge_score_param();
    Track one, two;
    one.hits.assign(static_cast<size_t>(n), Hit());
    two.hits.assign(static_cast<size_t>(n), Hit());
    std::vector<std::vector<caliper::PairPick>> candidates(static_cast<size_t>(n));
    for (int k = 0; k < n; ++k) {
        std::vector<caliper::PairPick> &c = candidates[static_cast<size_t>(k)];
        c = caliper::edge_pairs(caliper::walk(found.edges[static_cast<size_t>(k)], settings.direction), polarity1,
                                polarity2, 0.0, score, 0.0, std::numeric_limits<double>::infinity());
        caliper::PairPick pick;
        if (caliper::choose_pair(c, caliper::PairRule::kParams, single, pick)) {
            one.hits[static_cast<size_t>(k)] = hit_of(pick.first);
            two.hits[static_cast<size_t>(k)] = hit_of(pick.second);
        }
    }
    // Each edge gets its own reference; the rescore takes on each caliper the
    // pair nearest both first fits.
    const bool fit = settings.fit;
    // The copy limits settle to the first fit. Choosing a pair needs both references at once, so
    // rescore and refit are done below and the empty callbacks are never called.
    Settings first = settings;
    first.fit_params.enable_rescore(false);
    first.fit_params.enable_refit(false);
    if (!settle(layout, first, model1, one, [] {}) || !settle(layout, first, model2, two, [] {})) {
        out = Outcome();
        return false;
    }
    if (fit && settings.fit_params.get_rescore_enabled()) {
        for (int k = 0; k < n; ++k) {
            // A pair can be judged only where both references cross the caliper; elsewhere the
            // first choice stays.
            if (!one.crosses[static_cast<size_t>(k)] || !two.crosses[static_cast<size_t>(k)]) continue;
            const double at1 = one.ref_offset[static_cast<size_t>(k)], at2 = two.ref_offset[static_cast<size_t>(k)];
            const caliper::PairPick *best = nullptr;
            double best_d = 0;
            for (const caliper::PairPick &p : candidates[static_cast<size_t>(k)]) {
                // The two distances are summed. With fits at 10 and 30, the pair (11, 35) costs 6
                // and (13, 31) costs 4, so the second wins although its first edge lies farther
                // off.
                const double d = std::fabs(p.first.edge.offset - at1) + std::fabs(p.second.edge.offset - at2);
                if (!best || d < best_d) best = &p, best_d = d;
            }
            if (best) {
                one.hits[static_cast<size_t>(k)] = hit_of(best->first);
                two.hits[static_cast<size_t>(k)] = hit_of(best->second);
            }
        }
    }
    if (fit && settings.fit_params.get_refit_enabled()) {
        for (Track *t : {&one, &two}) {
            // Each track is refitted on its own hits, but a failure of either one discards the
            // whole outcome.
            if (!fit_reference(layout, t->hits, settings.fit_params, t->ref) || !meets(layout, t->ref)) {
                out = Outcome();
                return false;
            }
            cross(layout, *t);
        }
    }
    one.defects = defects(layout, one, settings.defect_params);
    two.defects = defects(layout, two, settings.defect_params);
    // The flags of the first track stand for both, since hits are set in pairs. The gaps are
    // placed on the first track's reference.
    out.gaps = gaps(layout, one, found_flags(one), settings.gap_params);
    out.tracks.push_back(std::move(one));
    out.tracks.push_back(std::move(two));
    return true;
}

}  // namespace edge
}  // namespace zenv
