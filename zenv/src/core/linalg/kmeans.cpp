// k-means clustering by Lloyd iterations, seeded by k-means++, by random
// samples or by labels given.
//
// The assignment pass runs in fixed stripes of samples on the library pool;
// each stripe keeps its own sums, which are added in stripe order, so the
// results do not depend on the number of threads. Distances for the
// assignment are computed in single precision with the centres transposed
// (d rows of K values), so the inner loop over the centres vectorises; sums,
// centres' moves and the compactness are computed in double.

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "core/linalg/kmeans_kernel.h"
#include "core/parallel/parallel.h"
#include "core/system/raise.h"
#include "zenv/core/rng.h"
#include "zenv/core/clustering.h"

namespace zenv {

namespace {

const char kFile[] = ZN_SOURCE_FILE;
const char kFunc[] = "kmeans";
const std::int64_t kStripeSamples = 4096;
const long long kMaxWork = 1LL << 26;

[[noreturn]] void bad_argument(const std::string& msg, int line) {
    detail::throw_library_error<exceptions::ArgumentsError>(msg, kFunc, kFile, line);
}

struct Samples {
    int n = 0, d = 0;
    const float* base = nullptr;  // n rows of d values
    std::vector<float> copy;      // their storage when the matrix has gaps
    const float* row(int i) const { return base + static_cast<size_t>(i) * static_cast<size_t>(d); }
};

// The rows of a 32F matrix, or the points of a one-row list of multi-channel
// elements.
Samples read_samples(const Mat& m) {
    if (m.empty() || m.total() == 0) bad_argument("The samples are empty", __LINE__);
    if (m.dims > 2) bad_argument("The samples must be a matrix of at most two dimensions", __LINE__);
    if (m.depth() != ZN_32F) bad_argument("The samples must have depth 32F", __LINE__);
    const int cn = m.channels();
    Samples s;
    const bool point_row = m.rows == 1 && cn > 1;
    s.n = point_row ? m.cols : m.rows;
    s.d = point_row ? cn : m.cols * cn;
    if (m.is_continuous()) {
        s.base = reinterpret_cast<const float*>(m.ptr(0));
        return s;
    }
    s.copy.resize(static_cast<size_t>(s.n) * static_cast<size_t>(s.d));
    const size_t row_values = static_cast<size_t>(m.cols) * static_cast<size_t>(cn);
    for (int r = 0; r < m.rows; ++r) {
        std::memcpy(s.copy.data() + static_cast<size_t>(r) * row_values, m.ptr(r), row_values * sizeof(float));
    }
    s.base = s.copy.data();
    return s;
}

double squared_distance(const float* a, const float* b, int d) {
    double s = 0;
    for (int j = 0; j < d; ++j) {
        const double t = static_cast<double>(a[j]) - static_cast<double>(b[j]);
        s += t * t;
    }
    return s;
}

// The assignment kernel of this processor (AVX2 where it has it).
void nearest_rows(const float* x, std::int64_t rows, int d, const float* ct, int k, float* dp, int* label,
                  float* dist) {
    static const bool avx2 = __builtin_cpu_supports("avx2");
    if (avx2) {
        detail::kmeans_avx2::nearest_rows(x, rows, d, ct, k, dp, label, dist);
    } else {
        detail::kmeans_base::nearest_rows(x, rows, d, ct, k, dp, label, dist);
    }
}

std::int64_t stripe_count(int n) { return std::max<std::int64_t>(1, (n + kStripeSamples - 1) / kStripeSamples); }

// Stripe k of the partition parallel_run makes of [0, n) into `stripes`.
std::int64_t stripe_of(std::int64_t lo, int n, std::int64_t stripes) {
    // lo = k * n / stripes exactly; the smallest such k.
    std::int64_t k = lo * stripes / n;
    while (k * n / stripes < lo) ++k;
    while (k > 0 && (k - 1) * n / stripes >= lo) --k;
    return k;
}

class Lloyd {
public:
    Lloyd(const Samples& s, int k) : s_(s), k_(k), stripes_(stripe_count(s.n)) {
        centres_.resize(static_cast<size_t>(k) * static_cast<size_t>(s.d));
        labels_.assign(static_cast<size_t>(s.n), -1);
        dist_.assign(static_cast<size_t>(s.n), 0.0);
    }

    std::vector<float>& centres() { return centres_; }
    std::vector<int>& labels() { return labels_; }

    // Assigns every sample to its nearest centre (the first of equals) and
    // records its squared distance; returns whether any label changed.
    // With sums, also accumulates each cluster's sum and count.
    bool assign(bool with_sums) {
        const int n = s_.n, d = s_.d, k = k_;
        std::vector<float> ct(static_cast<size_t>(d) * static_cast<size_t>(k));
        for (int c = 0; c < k; ++c) {
            for (int j = 0; j < d; ++j) ct[static_cast<size_t>(j) * k + c] = centres_[static_cast<size_t>(c) * d + j];
        }
        if (with_sums) {
            part_sums_.assign(static_cast<size_t>(stripes_) * k * d, 0.0);
            part_counts_.assign(static_cast<size_t>(stripes_) * k, 0);
        }
        std::atomic<bool> changed(false);
        // Every sample against every centre over d values, then its sums.
        const detail::Work work = detail::Work::ops(static_cast<double>(n) * (static_cast<double>(k) * d + 2 * d));
        detail::parallel_run(0, n, stripes_, work, [&](std::int64_t lo, std::int64_t hi) {
            const std::int64_t rows = hi - lo;
            std::vector<float> dp(static_cast<size_t>(k)), near(static_cast<size_t>(rows));
            std::vector<int> label(static_cast<size_t>(rows));
            nearest_rows(s_.row(static_cast<int>(lo)), rows, d, ct.data(), k, dp.data(), label.data(), near.data());
            const std::int64_t stripe = stripe_of(lo, n, stripes_);
            double* sums = with_sums ? part_sums_.data() + static_cast<size_t>(stripe) * k * d : nullptr;
            long long* counts = with_sums ? part_counts_.data() + static_cast<size_t>(stripe) * k : nullptr;
            bool any = false;
            for (std::int64_t i = lo; i < hi; ++i) {
                const float* x = s_.row(static_cast<int>(i));
                const int best = label[static_cast<size_t>(i - lo)];
                int& l = labels_[static_cast<size_t>(i)];
                if (l != best) any = true;
                l = best;
                // The compactness of the last pass is summed in double; the
                // distances of the others only rank samples for relocation.
                dist_[static_cast<size_t>(i)] =
                    with_sums ? static_cast<double>(near[static_cast<size_t>(i - lo)])
                              : squared_distance(x, centres_.data() + static_cast<size_t>(best) * d, d);
                if (with_sums) {
                    double* sb = sums + static_cast<size_t>(best) * d;
                    for (int j = 0; j < d; ++j) sb[j] += x[j];
                    ++counts[best];
                }
            }
            if (any) changed.store(true, std::memory_order_relaxed);
        });
        return changed.load();
    }

    // New centres from the sums of the last assignment (or, with
    // from_labels, from the labels as they stand); an empty cluster takes the
    // sample farthest from its centre among clusters of two or more.
    // Returns the largest squared move of a centre.
    double update(bool from_labels) {
        const int n = s_.n, d = s_.d, k = k_;
        std::vector<double> sums(static_cast<size_t>(k) * d, 0.0);
        std::vector<long long> counts(static_cast<size_t>(k), 0);
        if (from_labels) {
            for (int i = 0; i < n; ++i) {
                const int c = labels_[static_cast<size_t>(i)];
                for (int j = 0; j < d; ++j) sums[static_cast<size_t>(c) * d + j] += s_.row(i)[j];
                ++counts[static_cast<size_t>(c)];
            }
        } else {
            for (std::int64_t p = 0; p < stripes_; ++p) {
                for (size_t t = 0; t < sums.size(); ++t) sums[t] += part_sums_[static_cast<size_t>(p) * k * d + t];
                for (int c = 0; c < k; ++c) counts[static_cast<size_t>(c)] += part_counts_[static_cast<size_t>(p) * k + c];
            }
        }
        for (int c = 0; c < k; ++c) {
            if (counts[static_cast<size_t>(c)] > 0) continue;
            int far = -1;
            for (int i = 0; i < n; ++i) {
                if (counts[static_cast<size_t>(labels_[static_cast<size_t>(i)])] < 2) continue;
                if (far < 0 || dist_[static_cast<size_t>(i)] > dist_[static_cast<size_t>(far)]) far = i;
            }
            if (far < 0) break;  // cannot happen for K <= N
            const int old = labels_[static_cast<size_t>(far)];
            for (int j = 0; j < d; ++j) {
                sums[static_cast<size_t>(old) * d + j] -= s_.row(far)[j];
                sums[static_cast<size_t>(c) * d + j] += s_.row(far)[j];
            }
            --counts[static_cast<size_t>(old)];
            ++counts[static_cast<size_t>(c)];
            labels_[static_cast<size_t>(far)] = c;
            dist_[static_cast<size_t>(far)] = 0.0;
        }
        double shift = 0;
        for (int c = 0; c < k; ++c) {
            double move = 0;
            for (int j = 0; j < d; ++j) {
                float& v = centres_[static_cast<size_t>(c) * d + j];
                const float nv = static_cast<float>(sums[static_cast<size_t>(c) * d + j] /
                                                    static_cast<double>(counts[static_cast<size_t>(c)]));
                const double t = static_cast<double>(nv) - static_cast<double>(v);
                move += t * t;
                v = nv;
            }
            shift = std::max(shift, move);
        }
        return shift;
    }

    // Distances of every sample to the centre of its label, for the
    // relocation of empty clusters before the first update from labels.
    void distances_to_labels() {
        for (int i = 0; i < s_.n; ++i) {
            const int c = labels_[static_cast<size_t>(i)];
            dist_[static_cast<size_t>(i)] =
                squared_distance(s_.row(i), centres_.data() + static_cast<size_t>(c) * s_.d, s_.d);
        }
    }

    double compactness() const {
        double sum = 0;
        for (double v : dist_) sum += v;
        return sum;
    }

private:
    const Samples& s_;
    int k_;
    std::int64_t stripes_;
    std::vector<float> centres_;
    std::vector<int> labels_;
    std::vector<double> dist_;
    std::vector<double> part_sums_;
    std::vector<long long> part_counts_;
};

// Sum over the samples of f(i), in stripe order; f does ops operations.
template <class F>
double striped_sum(int n, double ops, F f) {
    const std::int64_t stripes = stripe_count(n);
    std::vector<double> part(static_cast<size_t>(stripes), 0.0);
    detail::parallel_run(0, n, stripes, detail::Work::ops(ops * n), [&](std::int64_t lo, std::int64_t hi) {
        double s = 0;
        for (std::int64_t i = lo; i < hi; ++i) s += f(static_cast<int>(i));
        part[static_cast<size_t>(stripe_of(lo, n, stripes))] = s;
    });
    double sum = 0;
    for (double v : part) sum += v;
    return sum;
}

// The first index whose running sum of w exceeds r; the last positive
// weight when rounding leaves r beyond the total.
int pick_by_weight(const std::vector<double>& w, double r) {
    double run = 0;
    int last = -1;
    for (size_t i = 0; i < w.size(); ++i) {
        if (w[i] <= 0) continue;
        run += w[i];
        last = static_cast<int>(i);
        if (run > r) return last;
    }
    return last;
}

// k-means++ with 2 + floor(ln K) candidates per centre, the one that lowers
// the potential most kept.
void seed_pp(const Samples& s, int k, RNG& rng, std::vector<float>& centres) {
    const int n = s.n, d = s.d;
    const int trials = 2 + static_cast<int>(std::log(static_cast<double>(k)));
    int first = rng.uniform(0, n);
    std::copy(s.row(first), s.row(first) + d, centres.begin());
    std::vector<double> closest(static_cast<size_t>(n));
    double pot = striped_sum(n, 3.0 * d, [&](int i) {
        return closest[static_cast<size_t>(i)] = squared_distance(s.row(i), s.row(first), d);
    });
    std::vector<double> trial_d(static_cast<size_t>(n)), best_d(static_cast<size_t>(n));
    for (int c = 1; c < k; ++c) {
        int best = -1;
        double best_pot = 0;
        for (int t = 0; t < trials; ++t) {
            int cand = pot > 0 ? pick_by_weight(closest, rng.uniform(0.0, pot)) : -1;
            if (cand < 0) cand = rng.uniform(0, n);
            const double p = striped_sum(n, 3.0 * d + 2, [&](int i) {
                const double v = std::min(closest[static_cast<size_t>(i)], squared_distance(s.row(i), s.row(cand), d));
                trial_d[static_cast<size_t>(i)] = v;
                return v;
            });
            if (best < 0 || p < best_pot) {
                best = cand;
                best_pot = p;
                best_d.swap(trial_d);
            }
        }
        closest.swap(best_d);
        pot = best_pot;
        std::copy(s.row(best), s.row(best) + d, centres.begin() + static_cast<std::ptrdiff_t>(c) * d);
    }
}

// K distinct samples, drawn by a partial shuffle of the indices.
void seed_random(const Samples& s, int k, RNG& rng, std::vector<float>& centres) {
    std::vector<int> idx(static_cast<size_t>(s.n));
    for (int i = 0; i < s.n; ++i) idx[static_cast<size_t>(i)] = i;
    for (int c = 0; c < k; ++c) {
        const int r = rng.uniform(c, s.n);
        std::swap(idx[static_cast<size_t>(c)], idx[static_cast<size_t>(r)]);
        const float* x = s.row(idx[static_cast<size_t>(c)]);
        std::copy(x, x + s.d, centres.begin() + static_cast<std::ptrdiff_t>(c) * s.d);
    }
}

std::vector<int> read_labels(const Mat& m, int n, int k) {
    if (m.type() != ZN_32SC1 || m.dims > 2 || static_cast<long long>(m.total()) != n || (m.rows != 1 && m.cols != 1)) {
        bad_argument("The initial labels must be a row or column of one 32S value per sample", __LINE__);
    }
    std::vector<int> labels(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        const int v = m.rows == 1 ? reinterpret_cast<const int*>(m.ptr(0))[i] : *reinterpret_cast<const int*>(m.ptr(i));
        if (v < 0 || v >= k) bad_argument("The initial labels must lie in [0, K)", __LINE__);
        labels[static_cast<size_t>(i)] = v;
    }
    return labels;
}

}  // namespace

double kmeans(InputArray data, int K, InputOutputArray best_labels, TermCriteria criteria, int attempts,
              KmeansFlags flags, OutputArray centers) {
    const Mat source = data.get_mat();  // keeps the samples' storage for the call
    const Samples s = read_samples(source);
    if (K < 1 || K > s.n) bad_argument("K must lie in 1 ... the number of samples", __LINE__);
    if (attempts < 1) bad_argument("attempts must be positive", __LINE__);
    if (attempts > kMaxWork) bad_argument("attempts exceeds 2^26", __LINE__);
    int iterations = 100;
    if (criteria.type & TermCriteria::kCount) {
        if (criteria.max_count > kMaxWork) bad_argument("criteria.max_count exceeds 2^26", __LINE__);
        iterations = std::max(criteria.max_count, 0);
    }
    double eps2 = 0;
    if ((criteria.type & TermCriteria::kEps) && criteria.epsilon > 0) eps2 = criteria.epsilon * criteria.epsilon;

    std::vector<int> initial;
    if (flags & kKmeansUseInitialLabels) initial = read_labels(best_labels.get_mat(), s.n, K);

    RNG& rng = the_rng();
    double best = std::numeric_limits<double>::infinity();
    std::vector<int> best_l;
    std::vector<float> best_c;
    for (int a = 0; a < attempts; ++a) {
        Lloyd run(s, K);
        if (a == 0 && !initial.empty()) {
            // Centres of the labels given; clusters they leave empty are
            // filled from the samples farthest from their own centre.
            run.labels() = initial;
            std::vector<long long> counts(static_cast<size_t>(K), 0);
            std::vector<double> sums(static_cast<size_t>(K) * s.d, 0.0);
            for (int i = 0; i < s.n; ++i) {
                const int c = initial[static_cast<size_t>(i)];
                ++counts[static_cast<size_t>(c)];
                for (int j = 0; j < s.d; ++j) sums[static_cast<size_t>(c) * s.d + j] += s.row(i)[j];
            }
            for (int c = 0; c < K; ++c) {
                for (int j = 0; j < s.d; ++j) {
                    run.centres()[static_cast<size_t>(c) * s.d + j] =
                        counts[static_cast<size_t>(c)]
                            ? static_cast<float>(sums[static_cast<size_t>(c) * s.d + j] /
                                                 static_cast<double>(counts[static_cast<size_t>(c)]))
                            : 0.f;
                }
            }
            run.distances_to_labels();
            run.update(true);
        } else if (flags & kKmeansPPCenters) {
            seed_pp(s, K, rng, run.centres());
        } else {
            seed_random(s, K, rng, run.centres());
        }
        for (int it = 0; it < iterations; ++it) {
            const bool changed = run.assign(true);
            if (!changed && it > 0) break;
            if (run.update(false) <= eps2) break;
        }
        run.assign(false);
        const double c = run.compactness();
        if (c < best || best_l.empty()) {
            best = c;
            best_l = run.labels();
            best_c = run.centres();
        }
    }

    best_labels.create(s.n, 1, ZN_32SC1, -1, true);
    Mat out = best_labels.get_mat();
    for (int i = 0; i < s.n; ++i) {
        int* p = out.rows == 1 ? reinterpret_cast<int*>(out.ptr(0)) + i : reinterpret_cast<int*>(out.ptr(i));
        *p = best_l[static_cast<size_t>(i)];
    }
    if (centers.needed()) {
        centers.create(K, s.d, ZN_32FC1);
        Mat c = centers.get_mat();
        for (int r = 0; r < K; ++r) {
            std::memcpy(c.ptr(r), best_c.data() + static_cast<size_t>(r) * s.d, static_cast<size_t>(s.d) * sizeof(float));
        }
    }
    return best;
}

}  // namespace zenv
