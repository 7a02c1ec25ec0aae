// The RANSAC execution of RansacFit<M> against a plain transcription of its
// rules (the Mersenne twister seeded from rand(), the shuffle and the
// rejection draw), and a counting model through its edge cases.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "zenv/calib3d/ransac_fit.h"
#include "zenv/core/exceptions.h"

#include "expect.h"

namespace {

using zn_test::expect;

// ---- the transcription ------------------------------------------------------

struct Twister {
    uint32_t mt[624];
    int index = 624;

    explicit Twister(uint32_t seed) {
        mt[0] = seed;
        for (uint32_t i = 1; i < 624; ++i) mt[i] = 1812433253u * (mt[i - 1] ^ (mt[i - 1] >> 30)) + i;
    }
    uint32_t next() {
        if (index >= 624) {
            for (int i = 0; i < 624; ++i) {
                const uint32_t y = (mt[i] & 0x80000000u) | (mt[(i + 1) % 624] & 0x7fffffffu);
                mt[i] = mt[(i + 397) % 624] ^ (y >> 1) ^ ((y & 1u) ? 0x9908b0dfu : 0u);
            }
            index = 0;
        }
        uint32_t y = mt[index++];
        y ^= y >> 11;
        y ^= (y << 7) & 0x9d2c5680u;
        y ^= (y << 15) & 0xefc60000u;
        y ^= y >> 18;
        return y;
    }
};

uint32_t draw(Twister &g, uint32_t m) {
    for (;;) {
        const uint32_t u = g.next();
        if (u / m < 0xFFFFFFFFu / m || 0xFFFFFFFFu % m == m - 1) return u % m;
    }
}

void shuffle(std::vector<int> &p, Twister &g) {
    for (size_t i = 1; i < p.size(); ++i) {
        const size_t j = draw(g, uint32_t(i + 1));
        if (j != i) std::swap(p[i], p[j]);
    }
}

// The samples the rules draw in `iterations` iterations after srand(seed).
std::vector<std::vector<int>> transcribed_samples(unsigned seed, int n, int k, int iterations) {
    std::srand(seed);
    std::vector<int> p(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) p[size_t(i)] = i;
    std::vector<std::vector<int>> out;
    for (int it = 0; it < iterations; ++it) {
        Twister g(uint32_t(std::rand()));
        shuffle(p, g);
        out.emplace_back(p.begin(), p.begin() + k);
    }
    return out;
}

// ---- a model that counts -------------------------------------------------------

struct Counting : zenv::FitModelBase {
    int k = 2;
    int min_calls = 0, init_calls = 0, fit_calls = 0, distance_calls = 0;
    std::vector<std::vector<int>> samples;
    std::vector<int> fitted;
    // Per iteration (the init_model call's number): whether it succeeds and
    // the residuals distance writes.
    std::function<bool(int)> init_ok = [](int) { return true; };
    std::function<std::vector<double>(int)> residuals = [](int) { return std::vector<double>(); };
    int residual_type = ZN_64FC1;
    bool fit_ok = true;

    int get_min_sample_num() override {
        ++min_calls;
        return k;
    }
    bool init_model(const zenv::Mat &, const std::vector<int> &indexes) override {
        samples.push_back(indexes);
        return init_ok(init_calls++);
    }
    bool fit(const zenv::Mat &, const std::vector<int> &indexes) override {
        ++fit_calls;
        fitted = indexes;
        return fit_ok;
    }
    bool distance(const zenv::Mat &points, zenv::Mat &dist, const std::vector<int> &indexes) override {
        ++distance_calls;
        expect(indexes.empty(), "distance gets an empty index list");
        const std::vector<double> r = residuals(init_calls - 1);
        dist.create(int(r.size()), 1, residual_type);
        for (size_t i = 0; i < r.size(); ++i) {
            if (residual_type == ZN_64FC1) {
                reinterpret_cast<double *>(dist.ptr(int(i)))[0] = r[i];
            } else {
                reinterpret_cast<float *>(dist.ptr(int(i)))[0] = float(r[i]);
            }
        }
        return true;
    }
};

struct Fitter : zenv::RansacFit<Counting> {
    // The fitter's own model, as get_fitted_model lends it.
    Counting &model() { return const_cast<Counting &>(get_fitted_model()); }
};

zenv::Mat data(int rows, int type = ZN_64FC1) {
    zenv::Mat m(rows, 2, type);
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < 2 * (ZN_MAT_CN(type)); ++c) m.ptr(r)[c] = uchar(r + c);
    return m;
}

void test_draw_and_shuffle() {
    // The inline shuffle against the transcription, for srand(1).
    std::srand(1);
    const unsigned seed = unsigned(std::rand());
    std::mt19937 engine(seed);
    Twister g(seed);
    Fitter::Twister ours(seed);
    for (int i = 0; i < 2000; ++i) {
        const uint32_t a = uint32_t(engine());
        expect(a == g.next(), "the twister's outputs");
        expect(a == ours(), "the fitter's twister");
    }
    std::vector<int> a(37), b(37);
    for (int i = 0; i < 37; ++i) a[size_t(i)] = b[size_t(i)] = i;
    // A fresh twister per shuffle, as each iteration seeds its own; the
    // permutation carries over. 1500 entries take more than one block of
    // the twister's outputs.
    const std::vector<double> inv = Fitter::reciprocals(37);
    for (unsigned round = 0; round < 5; ++round) {
        Fitter::Twister e2(seed + round);
        Twister g2(seed + round);
        Fitter::shuffle(a, e2, inv);
        shuffle(b, g2);
    }
    expect(a == b, "shuffles accumulate as transcribed");
    std::vector<int> c(1500), d(1500);
    for (int i = 0; i < 1500; ++i) c[size_t(i)] = d[size_t(i)] = i;
    const std::vector<double> inv_c = Fitter::reciprocals(1500);
    for (unsigned round = 0; round < 3; ++round) {
        Fitter::Twister e2(seed ^ round);
        Twister g2(seed ^ round);
        Fitter::shuffle(c, e2, inv_c);
        shuffle(d, g2);
    }
    expect(c == d, "shuffles longer than a block of outputs");
    // The draw's rejection: m dividing 2^32 takes every output.
    std::mt19937 e3(5);
    Twister g3(5);
    for (int i = 0; i < 100; ++i) expect(Fitter::draw(e3, 1u << 31) == draw(g3, 1u << 31), "draw by 2^31");
    for (uint32_t m : {1u, 2u, 3u, 7u, 1000u, 12345u, 1u << 20, 0x7FFFFFFFu, 0x80000001u, 0xC0000000u, 0xFFFFFFFEu,
                       0xFFFFFFFFu}) {
        std::mt19937 e4(9);
        Twister g4(9);
        bool same = true;
        for (int i = 0; i < 2000; ++i) same &= Fitter::draw(e4, m) == draw(g4, m);
        expect(same, "draw by " + std::to_string(m));
    }
    // The shuffle's form of the draw at exact multiples of m and their
    // neighbours, where the reciprocal's estimate of the quotient is off by
    // one, and at outputs near 2^32, which are rejected: the same j as the
    // transcription given the same outputs.
    bool same = true;
    for (uint32_t m : {3u, 7u, 10u, 641u, 99991u, 6700417u, 0x7FFFFFFFu, 0x80000001u, 0xC0000001u, 0xFFFFFFFFu}) {
        std::vector<uint32_t> firsts;
        for (uint32_t k : {1u, 2u, 1000u, 0xFFFFFFFFu / m - 1, 0xFFFFFFFFu / m})
            for (int d = -1; d <= 1; ++d) firsts.push_back(uint32_t(uint64_t(k) * m + uint64_t(int64_t(d))));
        for (uint32_t top = 0; top < 4; ++top) firsts.push_back(0xFFFFFFFFu - top);
        for (uint32_t first : firsts) {
            Twister rest(first);
            std::vector<uint32_t> given{first};
            for (int i = 0; i < 8; ++i) given.push_back(rest.next());
            size_t at = 1;
            const uint32_t got = Fitter::draw_fast(first, m, 1.0 / double(m), [&]() { return given[at++]; });
            struct Replay {
                const std::vector<uint32_t> &w;
                size_t k = 0;
                uint32_t next() { return w[k++]; }
            } replay{given};
            uint32_t want;
            for (;;) {
                const uint32_t u = replay.next();
                if (u / m < 0xFFFFFFFFu / m || 0xFFFFFFFFu % m == m - 1) {
                    want = u % m;
                    break;
                }
            }
            same &= got == want && at == replay.k;
        }
    }
    expect(same, "the shuffle's draw at multiples and near 2^32");

    // The block draws on such outputs, four lanes at a time and the rest: u
    // mod m up to the first output at or above 2^32 - m, where they stop.
    for (uint32_t m0 : {2u, 638u, 99989u, 6700415u}) {
        for (size_t stop : {size_t(0), size_t(3), size_t(4), size_t(13), size_t(22), size_t(23)}) {
            std::vector<uint32_t> u;
            std::vector<double> inv;
            for (uint32_t k = 0; k < 23; ++k) {
                // Near multiples of m low and high, and the largest output
                // taken at once.
                const uint32_t m = m0 + k;
                const uint64_t q = k % 2 ? 1 + k : 0xFFFFFFFFu / m - 2;
                u.push_back(k % 7 == 6 ? 0xFFFFFFFFu - m : uint32_t(q * m + uint64_t(int64_t(k % 5) - 2)));
                inv.push_back(1.0 / double(m));
            }
            if (stop < u.size()) u[stop] = 0xFFFFFFFFu - uint32_t(stop % 2) * (m0 + uint32_t(stop) - 1);
            std::vector<uint32_t> j(u.size(), 0xFFFFFFFFu);
            const size_t got = Fitter::draws(u.data(), u.size(), m0, inv.data(), j.data());
            bool right = got == stop;
            for (size_t k = 0; k < got; ++k) right &= j[k] == u[k] % (m0 + uint32_t(k));
            expect(right, "block draws by " + std::to_string(m0) + ", stop at " + std::to_string(stop));
#if defined(__x86_64__) && defined(__GNUC__)
            // Each vector form the processor runs: its whole groups up to the
            // one holding the stop.
            struct Form {
                size_t lanes;
                bool runs;
                size_t (*draws)(const uint32_t *, size_t, uint32_t, const double *, uint32_t *);
            };
            for (const Form &form : {Form{4, __builtin_cpu_supports("avx2") != 0, &Fitter::draws_avx2},
                                     Form{8, __builtin_cpu_supports("avx512f") != 0, &Fitter::draws_avx512}}) {
                if (!form.runs) continue;
                std::vector<uint32_t> jf(u.size(), 0xFFFFFFFFu);
                const size_t k = form.draws(u.data(), u.size(), m0, inv.data(), jf.data());
                bool same = k == std::min(stop, u.size()) / form.lanes * form.lanes;
                for (size_t i = 0; i < k; ++i) same &= jf[i] == u[i] % (m0 + uint32_t(i));
                expect(same, std::to_string(form.lanes) + " lanes by " + std::to_string(m0) + ", stop at " +
                                 std::to_string(stop));
            }
#endif
        }
    }

    // A shuffle whose twister gives an output that the draw rejects (the first
    // such seed from 1 on, for 20000 entries): the same permutation.
    const size_t n = 20000;
    auto taken = [](uint32_t u, uint32_t m) { return u / m < 0xFFFFFFFFu / m || 0xFFFFFFFFu % m == m - 1; };
    uint32_t rejecting = 0;
    for (uint32_t s = 1; s < 5000 && rejecting == 0; ++s) {
        Twister g(s);
        for (size_t i = 1; i < n && rejecting == 0; ++i)
            if (!taken(g.next(), uint32_t(i + 1))) rejecting = s;
    }
    expect(rejecting != 0, "a seed whose shuffle meets a rejection");
    std::vector<int> e(n), f(n);
    for (size_t i = 0; i < n; ++i) e[i] = f[i] = int(i);
    Fitter::Twister e5(rejecting);
    Twister g5(rejecting);
    Fitter::shuffle(e, e5, Fitter::reciprocals(n));
    shuffle(f, g5);
    expect(e == f, "a shuffle through a rejected output");
}

void test_samples_follow_rand() {
    Fitter f;
    f.set_iter_num(6);
    Counting &m = f.model();
    m.k = 3;
    m.residuals = [](int) { return std::vector<double>(12, 0.0); };
    std::srand(1);
    expect(f.execute(data(12)), "execute");
    expect(m.samples == transcribed_samples(1, 12, 3, 6), "samples of srand(1)");
    expect(m.min_calls == 7, "one get_min_sample_num before, one per iteration");
    expect(m.fit_calls == 1 && m.fitted.size() == 12, "fit on all inliers");
}

void test_edge_cases() {
    {  // no rows, two channels, fewer rows than k: no model call but the count
        Fitter f;
        expect(!f.execute(zenv::Mat()), "empty data");
        expect(f.model().min_calls == 0, "empty: no call");
        expect(!f.execute(zenv::Mat(5, 1, ZN_64FC2)), "two channels");
        expect(f.model().min_calls == 0, "two channels: no call");
        f.model().k = 6;
        expect(!f.execute(data(5)), "fewer rows than k");
        expect(f.model().min_calls == 1 && f.model().init_calls == 0, "one get_min_sample_num");
    }
    {  // count 0
        Fitter f;
        f.set_iter_num(0);
        expect(!f.execute(data(5)), "count 0");
        expect(f.model().init_calls == 0, "count 0: no sample");
    }
    {  // n = k: every sample is all points
        Fitter f;
        f.model().k = 4;
        f.model().residuals = [](int) { return std::vector<double>{0.1, 0.2, 0.3, 0.4}; };
        std::srand(3);
        expect(f.execute(data(4)), "n = k");
        bool all = true;
        for (auto s : f.model().samples) {
            std::sort(s.begin(), s.end());
            all &= s == std::vector<int>({0, 1, 2, 3});
        }
        expect(all && f.model().samples.size() == 10, "n = k: all points each time");
    }
    {  // threshold 0 and strict bounds: +-t are outliers, NaN never counts
        Fitter f;
        f.set_inner_thresh(0.0);
        f.model().residuals = [](int) { return std::vector<double>{0.0, -0.0, 0.0}; };
        expect(!f.execute(data(3)), "threshold 0");
        expect(f.model().fit_calls == 0, "threshold 0: no fit");
        Fitter g;
        g.set_inner_thresh(0.5);
        const double inf = std::numeric_limits<double>::infinity();
        g.model().residuals = [inf](int) {
            return std::vector<double>{0.5, -0.5, 0.4999, -0.4999, std::nan(""), inf, -inf, 0.1, -0.1, std::nan("")};
        };
        expect(g.execute(data(10)), "strict bounds");
        expect(g.model().fitted == std::vector<int>({2, 3, 7, 8}), "strict bounds: rows 2, 3, 7 and 8");
    }
    {  // ties keep the earlier list; a failed init_model still counts
        Fitter f;
        f.set_iter_num(5);
        f.model().init_ok = [](int it) { return it != 0; };
        f.model().residuals = [](int it) {
            std::vector<double> r(6, 9.0);
            if (it == 1) r[0] = r[1] = 0;  // two inliers
            if (it == 2) r[4] = r[5] = 0;  // as many: the earlier set stays
            if (it == 3) r[2] = 0;
            return r;
        };
        expect(f.execute(data(6)), "ties");
        expect(f.model().init_calls == 5 && f.model().distance_calls == 4, "failed init still counts");
        expect(f.model().fitted == std::vector<int>({0, 1}), "ties keep the earlier set");
    }
    {  // a failing refit gives false
        Fitter f;
        f.model().fit_ok = false;
        f.model().residuals = [](int) { return std::vector<double>{0, 0, 0}; };
        expect(!f.execute(data(3)), "failing refit");
        expect(f.model().fit_calls == 1, "refit called once");
    }
    {  // a residual matrix that is not one-channel 64F gives false (no 8-byte reads from 4-byte rows)
        Fitter f;
        f.model().residual_type = ZN_32FC1;
        f.model().residuals = [](int) { return std::vector<double>{0, 0, 0}; };
        expect(!f.execute(data(3)), "32F residuals");
        expect(f.model().fit_calls == 0, "32F residuals: no fit");
        Fitter g;
        g.model().residuals = [](int) { return std::vector<double>(); };  // no rows: no inliers
        expect(!g.execute(data(3)), "no residual rows");
        expect(g.model().distance_calls == 10, "no residual rows: every iteration measured");
    }
    {  // settings
        Fitter f;
        expect(f.get_inner_thresh() == 0.5 && f.get_iter_num() == 10, "defaults");
        expect(!f.set_inner_thresh(-0.1) && f.get_inner_thresh() == 0.5, "negative threshold");
        expect(f.set_inner_thresh(std::nan("")) && std::isnan(f.get_inner_thresh()), "NaN stored");
        expect(!f.set_iter_num(-1) && f.get_iter_num() == 10, "negative count");
    }
}

}  // namespace

int main() {
    test_draw_and_shuffle();
    test_samples_follow_rand();
    test_edge_cases();
    return zn_test::report();
}
