// TemplateMatchRuntime: settings, the search entries and their results.

#include <cmath>

#include "inspection/matching/model_data.h"
#include "inspection/matching/shape_search.h"
#include "zenv/core/base_defs.h"
#include "zenv/core/detail/polygon_raster.h"

namespace zenv {

using matching::Access;
using matching::RuntimeData;

// Keeps the settings of a template search behind one mutex and runs the search on request. Setters
// store their value under the lock; an execute call rasterises its region and passes it to run,
// which takes a snapshot of settings, model and search ranges, searches without holding that lock,
// and fills a fresh result set for get_result_set to hand out. A trained model has to be set
// before a search can succeed.
TemplateMatchRuntime::TemplateMatchRuntime() : impl_(std::make_shared<RuntimeData>()) {}
TemplateMatchRuntime::~TemplateMatchRuntime() = default;

bool TemplateMatchRuntime::set_model(const TemplateMatchModel& model) {
    std::lock_guard<std::mutex> hold(impl_->lock);
    // Whether the model is trained is not checked here; run tests that at each search and returns
    // false if it is not.
    impl_->model = model;
    impl_->has_model = true;
    return true;
}

bool TemplateMatchRuntime::set_dof(const TemplateMatchDof& dof) {
    std::lock_guard<std::mutex> hold(impl_->lock);
    impl_->dof = dof;
    return true;
}

bool TemplateMatchRuntime::set_accept_threshold(double threshold) {
    // Written as a negated range test so that NaN, which fails both comparisons, is refused too;
    // the old value then stays.
    if (!(threshold >= 0.0 && threshold <= 1.0)) return false;
    std::lock_guard<std::mutex> hold(impl_->lock);
    // The search also derives its early cut from this value: at 0.5, candidates scoring below 0.8
    // * 0.5 = 0.4 are dropped before the fit.
    impl_->accept = threshold;
    return true;
}

double TemplateMatchRuntime::get_accept_threshold() const {
    std::lock_guard<std::mutex> hold(impl_->lock);
    return impl_->accept;
}

// At least one, and no more than 2^16 matches at once.
bool TemplateMatchRuntime::set_num_to_find(long num) {
    if (num < 1 || num > 65536) return false;
    std::lock_guard<std::mutex> hold(impl_->lock);
    // This also bounds the candidates refined, min(8 + 4 * num, 4096): 12 for one match, and the
    // cap is reached at 1022.
    impl_->num_to_find = num;
    return true;
}

long TemplateMatchRuntime::get_num_to_find() const {
    std::lock_guard<std::mutex> hold(impl_->lock);
    return static_cast<long>(impl_->num_to_find);
}

void TemplateMatchRuntime::set_ignore_polarity(bool ignore) {
    std::lock_guard<std::mutex> hold(impl_->lock);
    // When set, the search takes the absolute cosine between model and image gradients, so a
    // reversed edge (-1) counts as a full match (1).
    impl_->ignore_polarity = ignore;
}

bool TemplateMatchRuntime::get_ignore_polarity() const {
    std::lock_guard<std::mutex> hold(impl_->lock);
    return impl_->ignore_polarity;
}

bool TemplateMatchRuntime::set_iou_threshold(double threshold) {
    if (!(threshold >= 0.0 && threshold <= 1.0)) return false;
    std::lock_guard<std::mutex> hold(impl_->lock);
    impl_->iou = threshold;
    return true;
}

double TemplateMatchRuntime::get_iou_threshold() const {
    std::lock_guard<std::mutex> hold(impl_->lock);
    return impl_->iou;
}

// Any value is kept; the search treats values other than kQuick and
// kRobustFine as kFine.
void TemplateMatchRuntime::set_search_mode(SearchMode mode) {
    std::lock_guard<std::mutex> hold(impl_->lock);
    impl_->search_mode = static_cast<int>(mode);
}

int TemplateMatchRuntime::get_search_mode() const {
    std::lock_guard<std::mutex> hold(impl_->lock);
    return impl_->search_mode;
}

bool TemplateMatchRuntime::set_time_limit(long milliseconds) {
    if (milliseconds < 0) return false;
    std::lock_guard<std::mutex> hold(impl_->lock);
    // Zero means no limit, because the search compares the elapsed time only when the limit is
    // positive.
    impl_->time_limit_ms = milliseconds;
    return true;
}

long TemplateMatchRuntime::get_time_limit() const {
    std::lock_guard<std::mutex> hold(impl_->lock);
    return static_cast<long>(impl_->time_limit_ms);
}

namespace {

bool search_image_ok(const Mat& image) {
    if (image.empty() || image.dims != 2 || image.channels() != 1) return false;
    const int d = image.depth();
    return d == ZN_8U || d == ZN_16U || d == ZN_16S || d == ZN_32F || d == ZN_64F;
}

// Runs the search with the runtime's settings over the region mask; the
// runtime's result set is replaced by a new one (sets taken before keep
// their results). False when no trained model is set or the image is not
// searchable; the new set is empty then.
bool run(RuntimeData& rt, const Mat& image, const raster::Area& area) {
    matching::SearchModel sm;
    matching::SearchRanges ranges;
    matching::SearchSettings st;
    TemplateMatchResultSet results;
    bool ok = false;
    {
        // Everything the search needs is gathered in this block, so setters are not blocked while
        // it runs and cannot change its settings midway. The model and dof locks are taken inside
        // rt.lock, one after the other; taking them in the opposite order elsewhere could
        // deadlock.
        std::lock_guard<std::mutex> hold(rt.lock);
        st.accept = rt.accept, st.num_to_find = rt.num_to_find, st.ignore_polarity = rt.ignore_polarity;
        st.iou = rt.iou, st.mode = rt.search_mode, st.time_limit_ms = rt.time_limit_ms;
        if (rt.has_model) {
            const matching::ModelData& md = *Access::data(rt.model);
            std::lock_guard<std::mutex> hold_model(md.lock);
            // A model with a fixed dataset size accepts images of exactly that size: fixed at 640
            // x 480, a 640 x 481 image makes run return false.
            const bool size_ok = !md.settings.dataset_fixed ||
                                 (image.cols == md.settings.dataset_width && image.rows == md.settings.dataset_height);
            if (md.trained && size_ok) {
                sm.model = md.model;
                sm.noise = md.settings.noise_thre;
                ok = true;
            }
        }
        {
            const matching::DofData& d = *Access::data(rt.dof);
            std::lock_guard<std::mutex> hold_dof(d.lock);
            ranges.rot_nominal = d.rotate_nominal, ranges.rot_low = d.rotate_low, ranges.rot_high = d.rotate_high;
            ranges.rot_period = d.rotate_period;
            ranges.size = d.size, ranges.size_x = d.size_x, ranges.size_y = d.size_y;
        }
        // Replaced before the checks below, so a failed run leaves an empty set rather than the
        // previous matches. With overlapping runs, the last one to reach this line decides which
        // set the runtime keeps.
        rt.results = results;
    }
    if (!ok || !search_image_ok(image)) return false;
    // The mask has the image's size and starts at zero, so pixels outside the area are excluded. A
    // match is tested by its rounded origin: (10.6, 20.2) looks up column 11, row 20, and its
    // rectangle may reach outside the region.
    Mat region(image.rows, image.cols, ZN_8UC1, Scalar(0));
    raster::write_mask(area, region);
    std::vector<matching::MatchData> found;
    matching::shape_search(sm, ranges, st, image, region, found);
    // This relies on rt.results sharing its data with results, which is how matches added here
    // reach get_result_set.
    matching::ResultSetData& set = *Access::data(results);
    std::lock_guard<std::mutex> hold(set.lock);
    for (matching::MatchData& m : found) {
        TemplateMatchResult r;
        *Access::data(r) = std::move(m);
        set.results.push_back(r);
    }
    // True means that the search ran, even if it found nothing or the time limit cut it short;
    // unfinished candidates are left out.
    return true;
}

}  // namespace

bool TemplateMatchRuntime::execute(const Mat& image, const lumenfold::geometry::Rect2f& region) {
    raster::Area area;
    raster::add_shape(area, region);
    return run(*impl_, image, area);
}

bool TemplateMatchRuntime::execute(const Mat& image, const lumenfold::geometry::MultiPolygon2f& region) {
    raster::Area area;
    raster::add_shape(area, region);
    return run(*impl_, image, area);
}

// There is no separate device: the search runs on the processor.
bool TemplateMatchRuntime::execute_GPU(const Mat& image, const lumenfold::geometry::Rect2f& region) {
    return execute(image, region);
}

TemplateMatchResultSet TemplateMatchRuntime::get_result_set() const {
    std::lock_guard<std::mutex> hold(impl_->lock);
    // A set taken while a run is still searching can be empty, since its matches are added at the
    // end.
    return impl_->results;
}

}  // namespace zenv
