// The image filters' row kernels (zenv/src/imgproc/filter/lanes.h): the baseline
// build against the comparisons and sums they stand for, bit for bit (NaN,
// infinities and signed zeros included), and the AVX2 build against the
// baseline, on lengths around the vector widths.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "imgproc/filter/lanes.h"

#include "expect.h"

namespace {

using zn_test::expect;
namespace base = zenv::filter::lanes_base;
namespace avx2 = zenv::filter::lanes_avx2;

const float kInf = std::numeric_limits<float>::infinity();
const float kNaN = std::numeric_limits<float>::quiet_NaN();
// Lengths sit just below, at and above 4, 8, 16 and 32. 0 checks that an empty row is accepted,
// and 67 and 130 leave 3 and 2 elements after whole blocks of 8.
const std::size_t kLengths[] = {0, 1, 3, 4, 7, 8, 15, 16, 17, 31, 32, 33, 67, 130};

// Values with every case the comparisons treat apart, in a fixed order.
std::vector<float> values(std::size_t n, unsigned seed) {
    const float special[] = {kNaN, kInf, -kInf, 0.0f, -0.0f, 1.5f, -1.5f};
    std::vector<float> v(n);
    // A linear congruential generator in wrapping 32-bit arithmetic, so a given seed yields the
    // same row on each run and platform.
    std::uint32_t s = seed * 2654435761u + 1u;
    for (std::size_t i = 0; i < n; ++i) {
        s = s * 1664525u + 1013904223u;
        // The top four bits are below 3 for 3 of 16 values, and those become one of the seven
        // specials. The rest are whole numbers from -1000 to 1000 divided by 7, mostly inexact in
        // binary, so a changed order of summing can show in the last bits.
        v[i] = (s >> 28) < 3 ? special[(s >> 8) % 7] : static_cast<float>(static_cast<int>(s >> 12) % 2001 - 1000) / 7.0f;
    }
    return v;
}

template <class T>
bool same_bits(const std::vector<T>& a, const std::vector<T>& b) {
    // memcmp tells 0.0 from -0.0 and compares NaN payloads, which == can't do. Empty vectors are
    // handled first because their data() may be null, which memcmp doesn't allow.
    return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(T)) == 0);
}

// Asked at run time, because calling the AVX2 build on a processor without it would stop on an
// illegal instruction. There the AVX2 checks are skipped and the baseline ones still run.
bool have_avx2() { return __builtin_cpu_supports("avx2"); }

// The references spell out which operand wins. For the extremes b is taken only when strictly
// better, so a stays on ties and whenever either value is NaN: with a = 0.0 and b = -0.0 the
// minimum is 0.0.
void test_extremes_and_pairs() {
    for (std::size_t n : kLengths) {
        const std::vector<float> a = values(n, 1), b = values(n, 2);
        for (bool want_min : {true, false}) {
            std::vector<float> ref(n), got(n), wide(n);
            for (std::size_t i = 0; i < n; ++i)
                ref[i] = want_min ? (b[i] < a[i] ? b[i] : a[i]) : (a[i] < b[i] ? b[i] : a[i]);
            base::extreme_f32(want_min, a.data(), b.data(), got.data(), n);
            expect(same_bits(got, ref), "extreme_f32 is the comparison, n = " + std::to_string(n));
            std::vector<double> da(a.begin(), a.end()), db(b.begin(), b.end()), dref(n), dgot(n), dwide(n);
            for (std::size_t i = 0; i < n; ++i)
                dref[i] = want_min ? (db[i] < da[i] ? db[i] : da[i]) : (da[i] < db[i] ? db[i] : da[i]);
            base::extreme_f64(want_min, da.data(), db.data(), dgot.data(), n);
            expect(same_bits(dgot, dref), "extreme_f64 is the comparison, n = " + std::to_string(n));
            if (have_avx2()) {
                avx2::extreme_f32(want_min, a.data(), b.data(), wide.data(), n);
                avx2::extreme_f64(want_min, da.data(), db.data(), dwide.data(), n);
                expect(same_bits(wide, ref) && same_bits(dwide, dref), "AVX2 extremes, n = " + std::to_string(n));
            }
        }
        // In place with the second operand ahead of the output, as the
        // doubling window passes call it.
        for (std::size_t shift : {1, 2, 5, 9}) {
            // The row is shift elements longer than n. The comparison covers the whole row, so a
            // kernel writing past n would be caught.
            std::vector<float> row = values(n + shift, 3), ref = row, got = row, wide = row;
            // Going upward, ref[i + shift] is still the original value when it is read. With shift
            // 1 and n = 2, {3, 1, 2} becomes {1, 1, 2}. A vector build must likewise load ahead
            // before its stores reach those elements.
            for (std::size_t i = 0; i < n; ++i) ref[i] = ref[i + shift] < ref[i] ? ref[i + shift] : ref[i];
            base::extreme_f32(true, got.data(), got.data() + shift, got.data(), n);
            expect(same_bits(got, ref), "extreme_f32 in place, shift " + std::to_string(shift));
            if (have_avx2()) {
                avx2::extreme_f32(true, wide.data(), wide.data() + shift, wide.data(), n);
                expect(same_bits(wide, ref), "AVX2 extreme_f32 in place, shift " + std::to_string(shift));
            }
        }
        std::vector<float> lo = values(n, 4), hi = values(n, 5), rlo = lo, rhi = hi;
        for (std::size_t i = 0; i < n; ++i) {
            // Both values are read before either is written. When x < z is false the pair is
            // swapped, ties and NaN included: x = 2, z = NaN gives lo = NaN and hi = 2, while x =
            // NaN, z = 2 gives lo = 2 and hi = NaN.
            const float x = rlo[i], z = rhi[i];
            rlo[i] = x < z ? x : z;
            rhi[i] = x < z ? z : x;
        }
        // Copies for the AVX2 run, taken now because the baseline call sorts lo and hi in place.
        std::vector<float> wlo = lo, whi = hi;
        base::sort_pair_f32(lo.data(), hi.data(), n);
        expect(same_bits(lo, rlo) && same_bits(hi, rhi), "sort_pair_f32 is the comparator, n = " + std::to_string(n));
        if (have_avx2()) {
            avx2::sort_pair_f32(wlo.data(), whi.data(), n);
            expect(same_bits(wlo, rlo) && same_bits(whi, rhi), "AVX2 sort_pair_f32, n = " + std::to_string(n));
        }
    }
}

// Sums of taps in the kernel's order, row and column forms, four rows at a
// time for kernels shorter and longer than four.
void test_taps() {
    for (std::size_t n : kLengths) {
        for (int nk : {1, 2, 3, 4, 5, 13}) {
            std::vector<float> k = values(static_cast<std::size_t>(nk), 6);
            // Weights are made finite, so a NaN or infinity in the input row comes from the data.
            // Dividing by 100 keeps the weights small.
            for (float& w : k) w = std::isfinite(w) ? w / 100.0f : 0.25f;
            const std::size_t step = 3;
            // The last read is at n - 1 + 3 * (nk - 1), which stays inside this length.
            const std::vector<float> p = values(n + step * static_cast<std::size_t>(nk), 7);
            std::vector<float> ref(n), got(n), wide(n);
            for (std::size_t i = 0; i < n; ++i) {
                // Starts from the first product, not from 0, since 0.0 + -0.0 would lose the sign
                // of a zero. The taps are then added strictly left to right because float addition
                // isn't associative.
                float s = k[0] * p[i];
                for (int t = 1; t < nk; ++t) s += k[static_cast<std::size_t>(t)] * p[i + static_cast<std::size_t>(t) * step];
                ref[i] = s;
            }
            base::row_taps_f32(p.data(), step, k.data(), nk, got.data(), n);
            // NaN results compare as NaN: the payload of a NaN made from two
            // NaNs is the processor's choice.
            auto same_values = [](const std::vector<float>& x, const std::vector<float>& y) {
                for (std::size_t i = 0; i < x.size(); ++i)
                    if (!(std::isnan(x[i]) && std::isnan(y[i])) && std::memcmp(&x[i], &y[i], sizeof(float)) != 0)
                        return false;
                return true;
            };
            const std::string what = ", n = " + std::to_string(n) + ", taps " + std::to_string(nk);
            expect(same_values(got, ref), "row_taps_f32 sums in order" + what);
            std::vector<std::vector<float>> rows;
            // Output row r sums rows r to r + nk - 1, so four outputs need nk + 3 input rows.
            for (int t = 0; t < nk + 3; ++t) rows.push_back(values(n, 10 + static_cast<unsigned>(t)));
            std::vector<const float*> rp;
            for (const auto& r : rows) rp.push_back(r.data());
            std::vector<std::vector<float>> cref(4, std::vector<float>(n)), cgot = cref, four = cref, cwide = cref;
            for (int r = 0; r < 4; ++r)
                for (std::size_t i = 0; i < n; ++i) {
                    float s = k[0] * rows[static_cast<std::size_t>(r)][i];
                    for (int t = 1; t < nk; ++t) s += k[static_cast<std::size_t>(t)] * rows[static_cast<std::size_t>(r + t)][i];
                    cref[static_cast<std::size_t>(r)][i] = s;
                }
            bool col = true;
            for (int r = 0; r < 4; ++r) {
                // Moving the pointer list on by r selects the window of rows for output r, so the
                // single-row kernel can be held against the same references as the four-row one.
                base::column_taps_f32(rp.data() + r, k.data(), nk, cgot[static_cast<std::size_t>(r)].data(), n);
                col = col && same_values(cgot[static_cast<std::size_t>(r)], cref[static_cast<std::size_t>(r)]);
            }
            expect(col, "column_taps_f32 sums in order" + what);
            float* outs[4] = {four[0].data(), four[1].data(), four[2].data(), four[3].data()};
            base::column_taps4_f32(rp.data(), k.data(), nk, outs, n);
            bool f = true;
            // Each of the four outputs must match its own reference, so a kernel mixing up rows
            // would fail even if the sums were right.
            for (int r = 0; r < 4; ++r) f = f && same_values(four[static_cast<std::size_t>(r)], cref[static_cast<std::size_t>(r)]);
            expect(f, "column_taps4_f32 is four column sums" + what);
            if (have_avx2()) {
                avx2::row_taps_f32(p.data(), step, k.data(), nk, wide.data(), n);
                float* wouts[4] = {cwide[0].data(), cwide[1].data(), cwide[2].data(), cwide[3].data()};
                avx2::column_taps4_f32(rp.data(), k.data(), nk, wouts, n);
                bool w = same_values(wide, ref);
                for (int r = 0; r < 4; ++r) w = w && same_values(cwide[static_cast<std::size_t>(r)], cref[static_cast<std::size_t>(r)]);
                expect(w, "AVX2 taps" + what);
            }
        }
    }
}

void test_bytes_and_window_sums() {
    const float cases[] = {kNaN, -kInf, kInf, -0.5f, -0.0f, 0.5f, 1.5f, 2.5f, 127.49f, 254.5f, 255.0f, 255.5f, 1e10f, -3.0f, 100.25f, 7.5f};
    for (std::size_t n : kLengths) {
        std::vector<float> v = values(n, 20);
        // Every third element is a hand-picked case. As 3 and 16 share no factor, all 16 turn up
        // once i reaches 45, so only the lengths 67 and 130 see the full list. The shift by 128
        // puts ordinary values between about -15 and 271, past both ends of the byte range.
        for (std::size_t i = 0; i < n; ++i) v[i] = i % 3 == 0 ? cases[i % 16] : v[i] + 128.0f;
        std::vector<unsigned char> ref(n), got(n), wide(n);
        for (std::size_t i = 0; i < n; ++i) {
            const double x = v[i];
            // NaN goes to 0 and must be tested first, as converting it to a byte is undefined.
            // Clamping precedes rounding, since 255.5 would round to 256 and not fit. In the
            // default rounding mode 0.5 gives 0, 1.5 gives 2 and 254.5 gives 254.
            ref[i] = std::isnan(x) ? 0 : static_cast<unsigned char>(std::nearbyint(x < 0 ? 0 : (x > 255 ? 255 : x)));
        }
        base::f32_to_u8(v.data(), got.data(), n);
        expect(got == ref, "f32_to_u8 rounds half to even and clamps, n = " + std::to_string(n));
        // The widest window, 24, starting at n - 1 reads up to index n + 22, within the 40 extra
        // elements.
        std::vector<std::uint32_t> u(n + 40), sref(n), sgot(n), swide(n);
        // Values spread over the full 32-bit range, so window sums overflow. For k = 2 at i = 2,
        // 1013904226 + 3668339987 = 4682244213, which wraps to 387276917.
        for (std::size_t i = 0; i < u.size(); ++i) u[i] = static_cast<std::uint32_t>(i * 2654435761u);
        for (int k : {1, 2, 7, 24}) {
            for (std::size_t i = 0; i < n; ++i) {
                std::uint32_t s = 0;
                for (int t = 0; t < k; ++t) s += u[i + static_cast<std::size_t>(t)];
                sref[i] = s;
            }
            base::window_sum_u32(u.data(), 1, k, sgot.data(), n);
            expect(sgot == sref, "window_sum_u32 wraps like the scalar sum, n = " + std::to_string(n));
            if (have_avx2()) {
                avx2::window_sum_u32(u.data(), 1, k, swide.data(), n);
                expect(swide == sref, "AVX2 window_sum_u32, n = " + std::to_string(n));
            }
        }
        if (have_avx2()) {
            // Held against the scalar reference rather than the baseline's output, so a baseline
            // failure can't hide or cause one here.
            avx2::f32_to_u8(v.data(), wide.data(), n);
            expect(wide == ref, "AVX2 f32_to_u8, n = " + std::to_string(n));
        }
    }
}

}  // namespace

int main() {
    test_extremes_and_pairs();
    test_taps();
    test_bytes_and_window_sums();
    return zn_test::report();
}
