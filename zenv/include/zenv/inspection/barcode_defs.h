#pragma once

// Constants of the vision library: barcode reading.

namespace zenv {

// Barcode types
enum BarType {
    kBarTypeNone = 0,
    kBarTypeCode128 = 1,
    kBarTypeCode39 = 2,
    kBarTypeCode93 = 3,
    kBarTypeEAN13 = 4,
    kBarTypeEAN8 = 5,
    kBarTypeUPCA = 6,
    kBarTypeUPCE = 7,
};

// Barcode decode models
enum BarDecodeModelType {
    kBarDecodeModelTypeAdvance = 0,
    kBarDecodeModelTypeFast = 1,
    kBarDecodeModelTypeStandard = 2,
};

// Barcode check-sum modes
enum BarCheckSumType {
    kBarCheckSumTypeCheckNone = 0,
    kBarCheckSumTypeVerify = 1,
    kBarCheckSumTypeVerifyAndTransmit = 2,
};

}  // namespace zenv
