// SHA-3's absorbing loop against nettle's permutation: random states and
// blocks of every SHA-3 rate, one and several blocks at a time.

#include <nettle/sha3.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "expect.h"
#include "io/digest/keccak.h"

using zn_test::expect;

// Feeds the same random state and message to the absorb routine and to a reference spelled out
// here, then compares the whole states once, after the last block. The reference XORs each block
// into the leading lanes and permutes before it takes the next. Where keccak_fast() is false the
// program reports without comparing anything.
int main() {
    if (!zenv::digest::keccak_fast()) return zn_test::report();  // nettle alone runs here
    std::mt19937_64 rng(11);
    for (std::size_t rate : {144u, 136u, 104u, 72u}) {
        for (std::size_t blocks : {1u, 2u, 7u}) {
            sha3_state ours, theirs;
            for (auto &lane : ours.a) lane = rng();
            theirs = ours;
            std::vector<unsigned char> data(rate * blocks);
            for (auto &b : data) b = static_cast<unsigned char>(rng());
            // The last argument counts 64-bit lanes, not bytes: a rate of 136 gives 17.
            zenv::digest::keccak_absorb_bmi(ours.a, data.data(), blocks, rate / 8);
            for (std::size_t k = 0; k < blocks; ++k) {
                for (std::size_t i = 0; i < rate / 8; ++i) {
                    std::uint64_t v;
                    std::memcpy(&v, data.data() + k * rate + 8 * i, 8);
                    theirs.a[i] ^= v;
                }
                nettle_sha3_permute(&theirs);
            }
            expect(std::memcmp(ours.a, theirs.a, sizeof ours.a) == 0,
                   "rate " + std::to_string(rate) + ", " + std::to_string(blocks) + " blocks");
        }
    }
    return zn_test::report();
}
