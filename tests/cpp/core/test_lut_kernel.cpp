// The builds of the 8-bit table look-up give the same bytes: every one
// of the 256 index values through several tables, at lengths around the
// vector width and at unaligned offsets.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "core/elementwise/lut_kernel.h"
#include "expect.h"

namespace {

using zn_test::expect;

// A table that differs in every row: rows must not be confused.
std::vector<unsigned char> make_table(std::uint32_t seed) {
    // The table has one entry for each possible byte, so no index can fall outside it.
    std::vector<unsigned char> t(256);
    for (auto& e : t) {
        // Unsigned arithmetic wraps modulo 2^32, which makes the sequence the same on each run.
        // The entry comes from the top byte, since the low bits of such a generator repeat after
        // short periods.
        seed = seed * 1664525u + 1013904223u;
        e = static_cast<unsigned char>(seed >> 24);
    }
    return t;
}

void test_builds_agree() {
    // Every value, each at every position modulo 32, then a noisy tail.
    std::vector<unsigned char> src(256 * 33 + 101);
    // 257 is one more than a multiple of 32, so each cycle moves a value on by one position in the
    // vector; 32 cycles take 8224 of the 8448 bytes. The cast turns the 257th value, 256, into 0.
    for (size_t i = 0; i < src.size(); ++i) src[i] = static_cast<unsigned char>(i < 256 * 33 ? i % 257 : i * 73);
    std::vector<std::vector<unsigned char>> tables = {make_table(1), make_table(77)};
    std::vector<unsigned char> identity(256), reversed(256);
    for (int v = 0; v < 256; ++v) identity[v] = static_cast<unsigned char>(v), reversed[v] = static_cast<unsigned char>(255 - v);
    tables.push_back(identity);
    tables.push_back(reversed);
    for (size_t k = 0; k < tables.size(); ++k) {
        const unsigned char* t = tables[k].data();
        for (size_t offset : {0, 1, 7}) {
            for (size_t n : {0, 1, 31, 32, 33, 63, 64, 65, 127, 129, 257, 1001}) {
                if (offset + n > src.size()) continue;
                // One byte beyond the length holds a marker, so a write past the end shows. At
                // length 0 the marker is the whole buffer.
                std::vector<unsigned char> a(n + 1, 0xA5), b(n + 1, 0xA5);
                zenv::detail::lut_base::lut8_run(t, src.data() + offset, a.data(), n);
                bool right = a[n] == 0xA5;
                for (size_t i = 0; i < n; ++i) right = right && a[i] == t[src[offset + i]];
                expect(right, "baseline look-up, table " + std::to_string(k) + ", length " + std::to_string(n));
                const std::string where = ", table " + std::to_string(k) + ", offset " + std::to_string(offset) +
                                          ", length " + std::to_string(n);
                if (__builtin_cpu_supports("avx2")) {
                    zenv::detail::lut_avx2::lut8_run(t, src.data() + offset, b.data(), n);
                    // The comparison covers the marker byte as well as the results.
                    expect(a == b, "the AVX2 look-up agrees byte for byte" + where);
                }
                if (zenv::detail::lut8_build() == zenv::detail::Lut8Build::kAvx512) {
                    // b still holds the AVX2 results, which would hide a build that writes
                    // nothing.
                    std::fill(b.begin(), b.end(), 0xA5);
                    zenv::detail::lut_avx512::lut8_run(t, src.data() + offset, b.data(), n);
                    expect(a == b, "the AVX-512 look-up agrees byte for byte" + where);
                }
            }
        }
        const size_t n = src.size();
        std::vector<unsigned char> a(n), b(n);
        zenv::detail::lut_base::lut8_run(t, src.data(), a.data(), n);
        // This call goes through the run-time choice, while the calls above name their build.
        zenv::detail::lut8_run(t, src.data(), b.data(), n);
        expect(a == b, "the chosen build agrees on all 256 values, table " + std::to_string(k));
    }
}

}  // namespace

int main() {
    test_builds_agree();
    return zn_test::report();
}
