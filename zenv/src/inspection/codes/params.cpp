// The records of code reading that the library constructs: the decode
// parameters of each symbology and the barcode result.

#include "zenv/inspection/barcode.h"

namespace zenv {

BarDecodeParam::BarDecodeParam() : type(kBarTypeNone), enable_quiet_zone(true) {}
BarDecodeParam::~BarDecodeParam() {}

BarDecodeParamCode128::BarDecodeParamCode128() { type = kBarTypeCode128; }
BarDecodeParamCode39::BarDecodeParamCode39() : check_sum_character(kBarCheckSumTypeCheckNone), full_ascii(false) {
    type = kBarTypeCode39;
}
BarDecodeParamCode93::BarDecodeParamCode93() { type = kBarTypeCode93; }
BarDecodeParamEAN13::BarDecodeParamEAN13() { type = kBarTypeEAN13; }
BarDecodeParamEAN8::BarDecodeParamEAN8() { type = kBarTypeEAN8; }
BarDecodeParamUPCA::BarDecodeParamUPCA() { type = kBarTypeUPCA; }
BarDecodeParamUPCE::BarDecodeParamUPCE() { type = kBarTypeUPCE; }

BarcodeResult::BarcodeResult() : score(0), barcode_type(kBarTypeNone), region() {}

}  // namespace zenv
