#pragma once

// The Keccak-f[1600] sponge's absorbing loop for SHA-3, ours in front of
// nettle where the processor has BMI1/BMI2 (and-not, rotations without
// flags): nettle's permutation is a third slower there. The state is
// nettle's (`sha3_state::a`, lane x + 5y little-endian), so either side may
// continue what the other began.

#include <cstddef>
#include <cstdint>

namespace zenv {
namespace digest {

// XORs `blocks` blocks of `lanes` 64-bit lanes from data into the state,
// permuting after each.
void keccak_absorb_bmi(std::uint64_t state[25], const unsigned char *data, std::size_t blocks, std::size_t lanes);

// Whether keccak_absorb_bmi may run here (decided once per process).
inline bool keccak_fast() {
    static const bool fast =
        __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") && __builtin_cpu_supports("bmi2");
    return fast;
}

}  // namespace digest
}  // namespace zenv
