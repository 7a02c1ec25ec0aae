#pragma once

// Random sample consensus over a fit model (fit_model.h), inline: every
// binary that uses a fitter compiles it.
//
// execute(data):
// 1. false for empty data or data with more than one channel, and for fewer
//    rows than the model's minimal sample;
// 2. the permutation P = 0 .. n-1 of the rows is made once and carries over
//    from one iteration to the next;
// 3. each of the iteration count's iterations asks the model for its sample
//    size k, seeds a fresh 32-bit Mersenne twister with one value of the C
//    runtime's rand(), shuffles P with it (for i = 1 .. n-1: j uniform in
//    0 .. i by rejection, P[i] and P[j] exchanged when they differ), draws
//    the model from the first k entries of P (init_model; a refusal ends the
//    iteration), measures every row (distance with an empty index list) and
//    counts the rows whose residual r, the first element of its row, has
//    -t < r < t; a count larger than the best so far makes that inlier list
//    (ascending) the best, so equal counts keep the earlier list;
// 4. false when no iteration found an inlier, and when a residual matrix
//    with rows is not one-channel 64F; otherwise the model's fit on the best
//    list decides.
// The threshold t (0.5 in a new fitter) and the count (10) are set by
// set_inner_thresh and set_iter_num, which refuse negative values.

#include <cstdlib>
#include <random>
#include <vector>

#include "zenv/calib3d/fit_model.h"
#include "zenv/core/mat.h"

namespace zenv {

template <class M>
class RansacFit {
public:
    RansacFit() : model_(), inner_thresh_(0.5), iter_num_(10) {}
    ~RansacFit() {}

    bool set_inner_thresh(double thresh) {
        if (thresh < 0) return false;
        inner_thresh_ = thresh;
        return true;
    }
    double get_inner_thresh() { return inner_thresh_; }
    bool set_iter_num(int num) {
        if (num < 0) return false;
        iter_num_ = num;
        return true;
    }
    int get_iter_num() { return iter_num_; }
    bool execute(const Mat &data);
    void set_fit_model(const M &model) { model_ = model; }
    const M &get_fitted_model() const { return model_; }

#ifndef SWIG
    // j uniform in 0 .. m-1 from the engine's 32-bit outputs: an output u is
    // taken when floor(u / m) < floor((2^32 - 1) / m), or when (2^32 - 1) mod m
    // is m - 1 (m divides 2^32); then j = u mod m.
    static unsigned draw(std::mt19937 &engine, unsigned m) {
        const unsigned top = 0xFFFFFFFFu;
        for (;;) {
            const unsigned u = static_cast<unsigned>(engine());
            if (u / m < top / m || top % m == m - 1) return u % m;
        }
    }
    // For i = 1 .. n-1: j = draw(i + 1), P[i] and P[j] exchanged when j != i.
    static void shuffle(std::vector<int> &p, std::mt19937 &engine) {
        for (size_t i = 1; i < p.size(); ++i) {
            const size_t j = draw(engine, static_cast<unsigned>(i + 1));
            if (j != i) {
                const int t = p[i];
                p[i] = p[j];
                p[j] = t;
            }
        }
    }

private:
    M model_;
    double inner_thresh_;
    int iter_num_;
#endif
};

#ifndef SWIG

template <class M>
bool RansacFit<M>::execute(const Mat &data) {
    const Mat points = data;  // a header that shares the elements
    if (points.empty() || (points.flags & ZN_MAT_CN_MASK) != 0) return false;
    FitModelBase &model = model_;
    int k = model.get_min_sample_num();
    const int n = points.rows;
    if (n < k) return false;
    std::vector<int> perm(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) perm[static_cast<size_t>(i)] = i;
    std::vector<int> best, inliers, sample;
    const std::vector<int> none;
    const double t = inner_thresh_;
    for (int it = 0; it < iter_num_; ++it) {
        k = model.get_min_sample_num();
        std::mt19937 engine(static_cast<std::mt19937::result_type>(std::rand()));
        shuffle(perm, engine);
        const size_t take = k < 0 ? 0 : (static_cast<size_t>(k) < perm.size() ? static_cast<size_t>(k) : perm.size());
        sample.assign(perm.begin(), perm.begin() + static_cast<long>(take));
        if (!model.init_model(points, sample)) continue;
        Mat residuals;
        model.distance(points, residuals, none);
        if (residuals.rows > 0 && (residuals.depth() != ZN_64F || residuals.channels() != 1)) return false;
        inliers.clear();
        for (int i = 0; i < residuals.rows; ++i) {
            const double r = *reinterpret_cast<const double *>(residuals.ptr(i));
            if (-t < r && r < t) inliers.push_back(i);
        }
        if (inliers.size() > best.size()) best.swap(inliers);
    }
    if (best.empty()) return false;
    return model.fit(points, best);
}

#endif  // SWIG

}  // namespace zenv
