/* Barcode reading: the decode parameters (BarDecodeParam and its seven
   symbology classes, held through std::shared_ptr), the result record
   BarcodeResult, the single-type reader ZnvBarcodeReader and the general
   reader BarcodeReader. Rules in docs/architecture/codes.md. */
%{
#include "zenv/inspection/barcode.h"
%}

/* The parameter family: proxies wrap holders of their own class
   (module/runtime.i, %zn_shared_ptr). */
%zn_shared_ptr(zenv::BarDecodeParam)
%zn_shared_ptr(zenv::BarDecodeParamCode128)
%zn_shared_ptr(zenv::BarDecodeParamCode39)
%zn_shared_ptr(zenv::BarDecodeParamCode93)
%zn_shared_ptr(zenv::BarDecodeParamEAN13)
%zn_shared_ptr(zenv::BarDecodeParamEAN8)
%zn_shared_ptr(zenv::BarDecodeParamUPCA)
%zn_shared_ptr(zenv::BarDecodeParamUPCE)

/* Copies and moves have no Python entry. */
%ignore zenv::BarDecodeParam::BarDecodeParam(const BarDecodeParam &);
%ignore zenv::BarDecodeParam::operator=;
%ignore zenv::BarDecodeParamCode128::BarDecodeParamCode128(const BarDecodeParamCode128 &);
%ignore zenv::BarDecodeParamCode128::BarDecodeParamCode128(BarDecodeParamCode128 &&);
%ignore zenv::BarDecodeParamCode128::operator=;
%ignore zenv::BarDecodeParamCode39::BarDecodeParamCode39(const BarDecodeParamCode39 &);
%ignore zenv::BarDecodeParamCode39::BarDecodeParamCode39(BarDecodeParamCode39 &&);
%ignore zenv::BarDecodeParamCode39::operator=;
%ignore zenv::BarDecodeParamCode93::BarDecodeParamCode93(const BarDecodeParamCode93 &);
%ignore zenv::BarDecodeParamCode93::BarDecodeParamCode93(BarDecodeParamCode93 &&);
%ignore zenv::BarDecodeParamCode93::operator=;
%ignore zenv::BarDecodeParamEAN13::BarDecodeParamEAN13(const BarDecodeParamEAN13 &);
%ignore zenv::BarDecodeParamEAN13::BarDecodeParamEAN13(BarDecodeParamEAN13 &&);
%ignore zenv::BarDecodeParamEAN13::operator=;
%ignore zenv::BarDecodeParamEAN8::BarDecodeParamEAN8(const BarDecodeParamEAN8 &);
%ignore zenv::BarDecodeParamEAN8::BarDecodeParamEAN8(BarDecodeParamEAN8 &&);
%ignore zenv::BarDecodeParamEAN8::operator=;
%ignore zenv::BarDecodeParamUPCA::BarDecodeParamUPCA(const BarDecodeParamUPCA &);
%ignore zenv::BarDecodeParamUPCA::BarDecodeParamUPCA(BarDecodeParamUPCA &&);
%ignore zenv::BarDecodeParamUPCA::operator=;
%ignore zenv::BarDecodeParamUPCE::BarDecodeParamUPCE(const BarDecodeParamUPCE &);
%ignore zenv::BarDecodeParamUPCE::BarDecodeParamUPCE(BarDecodeParamUPCE &&);
%ignore zenv::BarDecodeParamUPCE::operator=;
%ignore zenv::BarcodeResult::BarcodeResult(const BarcodeResult &);
%ignore zenv::BarcodeResult::BarcodeResult(BarcodeResult &&);
%ignore zenv::BarcodeResult::operator=;
%ignore zenv::BarcodeReader::BarcodeReader(const BarcodeReader &);
%ignore zenv::BarcodeReader::BarcodeReader(BarcodeReader &&);
%ignore zenv::BarcodeReader::operator=;
%ignore zenv::ZnvBarcodeReader::ZnvBarcodeReader(const ZnvBarcodeReader &);
%ignore zenv::ZnvBarcodeReader::operator=;

/* Texts of the record: a str (ZN_TEXT), None the null reference. */
%apply const std::string &ZN_TEXT { const std::string &code_string, const std::string &error_msg };

/* The record's rectangle: a view that keeps the record alive and is lent by
   it (an element of a ZnBarcodeResultVec that moves leaves it an owned
   copy). */
%zn_record_member_view(lumenfold::geometry::RotateRect2f, region)

%include "zenv/inspection/barcode.h"

%clear const std::string &code_string, const std::string &error_msg;
%clear lumenfold::geometry::RotateRect2f *region;
