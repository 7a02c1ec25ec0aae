#pragma once

// The argument adapters through which library functions take arrays: small
// value objects that record what kind of array they stand for, how it may be
// accessed and where it lives. They never own the array.

#include "zenv/core/exports.h"

namespace zenv {

class ZENV_EXPORTS _InputArray {
public:
    // Layout of the flag word: the kind in bits 16-20, the fixed-size and
    // fixed-type marks in bits 30 and 31. The element type occupies bits 0-11
    // and the access bits 24-26 (AccessFlag).
    enum KindFlag {
        kKindShift = 16,
        kFixedType = static_cast<int>(0x80000000u),
        kFixedSize = 0x40000000,
        kKindMask = 0x1F0000,

        kNone = 0,
        kMat = 0x10000,
        kMatx = 0x20000,
        kStdVector = 0x30000,
        kStdVectorVector = 0x40000,
        kStdVectorMat = 0x50000,
        kExpr = 0x60000,
        kStdBoolVector = 0xC0000,
        kStdArray = 0xE0000,
        kStdArrayMat = 0xF0000
    };

    // An adapter of kind kNone that stands for no array.
    _InputArray();
    virtual ~_InputArray();

protected:
    int flags;
    void* obj;
    int sz[2];  // a fixed shape: width, then height
};

class ZENV_EXPORTS _OutputArray : public _InputArray {
public:
    // Bit sets of depths (bit d for depth d) that an output accepts.
    enum DepthMask {
        kDepthMask8U = 1,
        kDepthMask8S = 2,
        kDepthMask16U = 4,
        kDepthMask16S = 8,
        kDepthMask32S = 16,
        kDepthMask32F = 32,
        kDepthMask64F = 64,
        kDepthMask16F = 128,
        kDepthMaskAll = 127,
        kDepthMaskAllBut8S = 125,
        kDepthMaskAll16F = 255,
        kDepthMaskFlt = 96
    };

    _OutputArray();
    ~_OutputArray() override;
};

class ZENV_EXPORTS _InputOutputArray : public _OutputArray {
public:
    _InputOutputArray();
    ~_InputOutputArray() override;
};

}  // namespace zenv
