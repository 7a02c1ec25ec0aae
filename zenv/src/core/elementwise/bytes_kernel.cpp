// The byte-wise kernel of the bitwise operations (bytes_kernel.h). This file
// is compiled twice: as it is, and with ZN_BYTES_AVX2 and -mavx2 (never
// -mfma); the loops are the same, only the vector width differs.

#include "core/elementwise/bytes_kernel.h"

#ifdef ZN_BYTES_AVX2
#define ZN_BYTES_NS bytes_avx2
#else
#define ZN_BYTES_NS bytes_base
#endif

namespace zenv {
namespace detail {
namespace ZN_BYTES_NS {

void bytes_run(BytesOp op, const unsigned char* a, const unsigned char* b, unsigned char* d, std::size_t n) {
    switch (op) {
    case BytesOp::kAnd:
        for (std::size_t i = 0; i < n; ++i) d[i] = a[i] & b[i];
        break;
    case BytesOp::kOr:
        for (std::size_t i = 0; i < n; ++i) d[i] = a[i] | b[i];
        break;
    case BytesOp::kXor:
        for (std::size_t i = 0; i < n; ++i) d[i] = a[i] ^ b[i];
        break;
    default:  // kNot
        for (std::size_t i = 0; i < n; ++i) d[i] = static_cast<unsigned char>(~a[i]);
        break;
    }
}

}  // namespace ZN_BYTES_NS
}  // namespace detail
}  // namespace zenv
