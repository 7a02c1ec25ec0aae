// Keccak-f[1600] (FIPS 202): theta, rho and pi, chi and iota over the 25
// lanes, the loops fully unrolled so the lanes live in registers. Built
// with BMI1/BMI2 only (zenv/CMakeLists.txt); keccak.h says when it runs.

#include "io/digest/keccak.h"

#include <cstring>

namespace zenv {
namespace digest {

namespace {

constexpr std::uint64_t kRound[24] = {
    0x0000000000000001ull, 0x0000000000008082ull, 0x800000000000808aull, 0x8000000080008000ull,
    0x000000000000808bull, 0x0000000080000001ull, 0x8000000080008081ull, 0x8000000000008009ull,
    0x000000000000008aull, 0x0000000000000088ull, 0x0000000080008009ull, 0x000000008000000aull,
    0x000000008000808bull, 0x800000000000008bull, 0x8000000000008089ull, 0x8000000000008003ull,
    0x8000000000008002ull, 0x8000000000000080ull, 0x000000000000800aull, 0x800000008000000aull,
    0x8000000080008081ull, 0x8000000000008080ull, 0x0000000080000001ull, 0x8000000080008008ull};

// The rotation of lane x + 5y (rho).
constexpr unsigned kRho[25] = {0,  1,  62, 28, 27, 36, 44, 6,  55, 20, 3,  10, 43,
                               25, 39, 41, 45, 15, 21, 8,  18, 2,  61, 56, 14};

inline std::uint64_t rol(std::uint64_t v, unsigned n) { return n ? (v << n) | (v >> (64 - n)) : v; }

inline void permute(std::uint64_t s[25]) {
    for (int r = 0; r < 24; ++r) {
        std::uint64_t c[5], b[25];
#pragma GCC unroll 5
        for (int x = 0; x < 5; ++x) c[x] = s[x] ^ s[x + 5] ^ s[x + 10] ^ s[x + 15] ^ s[x + 20];
#pragma GCC unroll 5
        for (int x = 0; x < 5; ++x) {
            const std::uint64_t d = c[(x + 4) % 5] ^ rol(c[(x + 1) % 5], 1);
#pragma GCC unroll 5
            for (int y = 0; y < 5; ++y) s[x + 5 * y] ^= d;
        }
        // Lane (x, y) moves to (y, 2x + 3y), rotated.
#pragma GCC unroll 5
        for (int x = 0; x < 5; ++x)
#pragma GCC unroll 5
            for (int y = 0; y < 5; ++y) b[y + 5 * ((2 * x + 3 * y) % 5)] = rol(s[x + 5 * y], kRho[x + 5 * y]);
#pragma GCC unroll 5
        for (int y = 0; y < 5; ++y)
#pragma GCC unroll 5
            for (int x = 0; x < 5; ++x)
                s[x + 5 * y] = b[x + 5 * y] ^ (~b[(x + 1) % 5 + 5 * y] & b[(x + 2) % 5 + 5 * y]);
        s[0] ^= kRound[r];
    }
}

}  // namespace

void keccak_absorb_bmi(std::uint64_t state[25], const unsigned char *data, std::size_t blocks, std::size_t lanes) {
    std::uint64_t s[25];
    std::memcpy(s, state, sizeof s);
    for (std::size_t k = 0; k < blocks; ++k, data += 8 * lanes) {
        for (std::size_t i = 0; i < lanes; ++i) {
            std::uint64_t v;
            std::memcpy(&v, data + 8 * i, 8);  // little-endian lanes (x86-64)
            s[i] ^= v;
        }
        permute(s);
    }
    std::memcpy(state, s, sizeof s);
}

}  // namespace digest
}  // namespace zenv
