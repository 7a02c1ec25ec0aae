// The symbology library's reader over a crop. Its 1-D scans are called one
// image at a time (ReadBarcode): the library's multi-symbol scan stops the
// process on an upright 1-D code in the packaged release.

#ifndef ZX_USE_UTF8
#define ZX_USE_UTF8 1
#endif
#include <ZXing/BarcodeFormat.h>
#include <ZXing/DecodeHints.h>
#include <ZXing/ImageView.h>
#include <ZXing/ReadBarcode.h>
#include <ZXing/Result.h>

#include "inspection/codes/engine.h"
#include "zenv/inspection/barcode_defs.h"

namespace zenv {
namespace codes {

namespace {

constexpr int bits(ZXing::BarcodeFormat f) { return static_cast<int>(f); }

}  // namespace

int format_of_bar_type(int bar_type) {
    switch (bar_type) {
    case kBarTypeCode128: return bits(ZXing::BarcodeFormat::Code128);
    case kBarTypeCode39: return bits(ZXing::BarcodeFormat::Code39);
    case kBarTypeCode93: return bits(ZXing::BarcodeFormat::Code93);
    case kBarTypeEAN13: return bits(ZXing::BarcodeFormat::EAN13);
    case kBarTypeEAN8: return bits(ZXing::BarcodeFormat::EAN8);
    case kBarTypeUPCA: return bits(ZXing::BarcodeFormat::UPCA);
    case kBarTypeUPCE: return bits(ZXing::BarcodeFormat::UPCE);
    default: return 0;
    }
}

int bar_type_of_format(int format) {
    for (int t = kBarTypeCode128; t <= kBarTypeUPCE; ++t)
        if (format_of_bar_type(t) == format) return t;
    return kBarTypeNone;
}

int format_dm() { return bits(ZXing::BarcodeFormat::DataMatrix); }
int format_qr() { return bits(ZXing::BarcodeFormat::QRCode); }
int format_micro_qr() { return bits(ZXing::BarcodeFormat::MicroQRCode); }

Symbol read_symbol(const Mat& image, const ReadOptions& options) {
    Symbol out;
    if (image.empty() || image.type() != ZN_8UC1 || options.formats == 0) return out;
    const ZXing::ImageView view(image.ptr(0), image.cols, image.rows, ZXing::ImageFormat::Lum,
                                int(image.step[0]));
    ZXing::DecodeHints hints;
    hints.setFormats(ZXing::BarcodeFormats(static_cast<ZXing::BarcodeFormat>(options.formats)));
    hints.setTryHarder(options.try_harder);
    hints.setTryRotate(false);
    hints.setTryDownscale(false);
    hints.setMinLineCount(static_cast<uint8_t>(options.min_lines));
    hints.setTryCode39ExtendedMode(options.code39_extended);
    hints.setValidateCode39CheckSum(options.code39_check);
    switch (options.binarizer) {
    case Binarizer::kGlobalHistogram: hints.setBinarizer(ZXing::Binarizer::GlobalHistogram); break;
    case Binarizer::kFixedThreshold: hints.setBinarizer(ZXing::Binarizer::FixedThreshold); break;
    default: hints.setBinarizer(ZXing::Binarizer::LocalAverage); break;
    }
    const ZXing::Result r = ZXing::ReadBarcode(view, hints);
    // The library also names formats it was not asked for (an EAN-13 code
    // read by the UPC-A reader): only the asked ones count.
    const int format = bits(r.format());
    if (!r.isValid() || !(format & options.formats)) return out;
    out.found = true;
    out.format = format;
    out.text = r.text();
    const ZXing::ByteArray& bytes = r.bytes();
    out.bytes.assign(bytes.begin(), bytes.end());
    const ZXing::Position& p = r.position();
    for (int k = 0; k < 4; ++k) {
        out.quad[2 * k] = p[k].x;
        out.quad[2 * k + 1] = p[k].y;
    }
    return out;
}

}  // namespace codes
}  // namespace zenv
