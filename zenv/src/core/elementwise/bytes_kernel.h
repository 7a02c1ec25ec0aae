#pragma once

// The byte-wise kernel of the bitwise operations (AND, OR, XOR of two runs,
// NOT of one), built twice: for the baseline and for AVX2 (bytes_kernel.cpp).
// bytes_run picks one of the two builds once per process by CPU feature; both
// give the same bytes.

#include <cstddef>

namespace zenv {
namespace detail {

enum class BytesOp { kAnd, kOr, kXor, kNot };

namespace bytes_base {
void bytes_run(BytesOp op, const unsigned char* a, const unsigned char* b, unsigned char* d, std::size_t n);
}
namespace bytes_avx2 {
void bytes_run(BytesOp op, const unsigned char* a, const unsigned char* b, unsigned char* d, std::size_t n);
}

inline void bytes_run(BytesOp op, const unsigned char* a, const unsigned char* b, unsigned char* d, std::size_t n) {
    static const bool avx2 = __builtin_cpu_supports("avx2");
    if (avx2) bytes_avx2::bytes_run(op, a, b, d, n);
    else bytes_base::bytes_run(op, a, b, d, n);
}

}  // namespace detail
}  // namespace zenv
