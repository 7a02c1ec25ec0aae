#pragma once

// Looking at the bits of numbers. Part of zenv/core/types.h; include that
// header.
//
// The unions overlay a signed integer, an unsigned integer and (for 32 and 64
// bits) a floating-point number in the same storage: writing one member and
// reading another reinterprets the bits in the machine's (little-endian)
// order. They stand at global scope.
//
// float16_t is an IEEE 754 binary16 (half-precision) value held as its 16-bit
// pattern. It is built from a float by a conversion done in software, exact
// to the bit on every machine, or from raw bits. Its members are inline
// (core/impl/types.impl).

#include "zenv/core/exports.h"
#include "zenv/core/interface.h"

typedef long long int64;
typedef unsigned long long uint64;

union zn16suf {
    short i;
    ushort u;
};

union zn32suf {
    int i;
    unsigned int u;
    float f;
};

union zn64suf {
    int64 i;
    uint64 u;
    double f;
};

namespace zenv {

class float16_t {
public:
    // +0 (bits 0x0000).
    float16_t();
    // x rounded to the nearest binary16 value, ties to even. Magnitudes from
    // 65520 up become infinities, values below the smallest subnormal half
    // (2^-24) round to a subnormal or to zero, and every NaN becomes the
    // quiet NaN 0x7E00 with x's sign (0xFE00 when the sign bit is set).
    explicit float16_t(float x);

    // The value with the bit pattern b, NaN and subnormal patterns included.
    static float16_t fromBits(ushort b);
    // +0.
    static float16_t zero();
    // The bit pattern: sign in bit 15, exponent in bits 10-14, fraction in
    // bits 0-9.
    ushort bits() const;

protected:
    ushort w;
};

}  // namespace zenv
