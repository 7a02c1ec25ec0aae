// The symbology library's reader over an image or a crop: its formats as
// bits of our own, its options, and its results in the texts the readers
// report.

#include <GlobalHistogramBinarizer.h>
#include <HybridBinarizer.h>
#include <MultiFormatReader.h>
#include <ReadBarcode.h>

#include <algorithm>
#include <cstdlib>

#include "inspection/codes/engine.h"
#include "zenv/inspection/barcode_defs.h"

namespace zenv {
namespace codes {

namespace {

using ZXing::BarcodeFormat;

// The library's formats behind each bit (the variants it returns).
struct FormatRow {
    int bit;
    BarcodeFormat asked;  // what is asked for
};

const FormatRow kFormats[] = {
    {1 << (kBarTypeCode128 - 1), BarcodeFormat::Code128}, {1 << (kBarTypeCode39 - 1), BarcodeFormat::Code39Std},
    {1 << (kBarTypeCode93 - 1), BarcodeFormat::Code93},   {1 << (kBarTypeEAN13 - 1), BarcodeFormat::EAN13},
    {1 << (kBarTypeEAN8 - 1), BarcodeFormat::EAN8},       {1 << (kBarTypeUPCA - 1), BarcodeFormat::UPCA},
    {1 << (kBarTypeUPCE - 1), BarcodeFormat::UPCE},       {format_dm(), BarcodeFormat::DataMatrix},
    {format_qr(), BarcodeFormat::QRCodeModel1},           {format_qr(), BarcodeFormat::QRCodeModel2},
    {format_micro_qr(), BarcodeFormat::MicroQRCode},
};

// The bit of a format the library returned (0 for one we never ask for).
int bit_of(BarcodeFormat f) {
    switch (f) {
    case BarcodeFormat::Code39:
    case BarcodeFormat::Code39Std:
    case BarcodeFormat::Code39Ext:
    case BarcodeFormat::Code32:
    case BarcodeFormat::PZN: return format_of_bar_type(kBarTypeCode39);
    case BarcodeFormat::QRCode: return format_qr();
    default: break;
    }
    for (const FormatRow& r : kFormats)
        if (r.asked == f) return r.bit;
    return 0;
}

ZXing::ReaderOptions options_of(const ReadOptions& o) {
    std::vector<BarcodeFormat> formats;
    for (const FormatRow& r : kFormats)
        if (o.formats & r.bit) formats.push_back(r.asked);
    // Code 39 as the library reads the symbology: also its Code 32 and PZN
    // forms, full ASCII only when asked.
    if (o.formats & format_of_bar_type(kBarTypeCode39)) {
        formats.push_back(BarcodeFormat::Code32);
        formats.push_back(BarcodeFormat::PZN);
        if (o.code39_extended) formats.push_back(BarcodeFormat::Code39Ext);
    }
    ZXing::ReaderOptions opts;
    opts.setFormats(ZXing::BarcodeFormats(std::move(formats)));
    opts.setTryHarder(o.try_harder);
    opts.setTryRotate(o.try_rotate);
    opts.setTryInvert(o.try_invert);
    opts.setTryDownscale(o.try_downscale);
    opts.setMinLineCount(static_cast<uint8_t>(std::max(1, std::min(255, o.min_lines))));
    opts.setMaxNumberOfSymbols(static_cast<uint8_t>(std::max(1, std::min(255, o.max_symbols))));
    opts.setValidateOptionalChecksum(o.code39_check);
    opts.setReturnErrors(o.return_errors);
    opts.setIsPure(o.pure);
    opts.setEanAddOnSymbol(ZXing::EanAddOnSymbol::Ignore);
    opts.setTextMode(ZXing::TextMode::Plain);
    switch (o.binarizer) {
    case Binarizer::kGlobalHistogram: opts.setBinarizer(ZXing::Binarizer::GlobalHistogram); break;
    case Binarizer::kFixedThreshold: opts.setBinarizer(ZXing::Binarizer::FixedThreshold); break;
    case Binarizer::kBoolCast: opts.setBinarizer(ZXing::Binarizer::BoolCast); break;
    default: opts.setBinarizer(ZXing::Binarizer::LocalAverage); break;
    }
    return opts;
}

// A 2-D symbol's modules across and down: from its sampled symbol, else
// from its version ("HxW" for Data Matrix, the number of a QR version, "M"
// and the number of a Micro QR version).
void modules_of(const ZXing::Barcode& b, int& x, int& y) {
    const ZXing::ImageView sym = b.symbol();
    if (sym.width() > 0 && sym.height() > 0) {
        x = sym.width();
        y = sym.height();
        return;
    }
    const std::string v = b.extra(ZXing::BarcodeExtra::Version);
    x = y = 0;
    if (v.empty()) return;
    const std::size_t times = v.find('x');
    if (times != std::string::npos) {
        y = std::atoi(v.c_str());
        x = std::atoi(v.c_str() + times + 1);
    } else if (v[0] == 'M') {
        x = y = 9 + 2 * std::atoi(v.c_str() + 1);
    } else if (v[0] >= '0' && v[0] <= '9') {
        x = y = 17 + 4 * std::atoi(v.c_str());
    }
}

// The result as a symbol of the asked formats: the library names a UPC-A
// or UPC-E symbol by its 13-digit GTIN and reads a UPC-A symbol as EAN-13
// when both are asked; the readers name them by their printed digits.
bool symbol_of(const ZXing::Barcode& b, int asked, Symbol& out) {
    if (b.format() == BarcodeFormat::None) return false;
    if (!b.isValid()) {
        out.error = true;
        const ZXing::Position& p = b.position();
        for (int k = 0; k < 4; ++k) {
            out.quad[2 * k] = p[k].x;
            out.quad[2 * k + 1] = p[k].y;
        }
        return true;
    }
    int bit = bit_of(b.format());
    std::string text = b.text(ZXing::TextMode::Plain);
    const int upca = format_of_bar_type(kBarTypeUPCA), ean13 = format_of_bar_type(kBarTypeEAN13);
    if (bit == upca && text.size() == 13 && text[0] == '0') text.erase(0, 1);
    if (bit == format_of_bar_type(kBarTypeUPCE)) {
        const std::string printed = b.extra(ZXing::BarcodeExtra::UPCE);
        if (!printed.empty()) text = printed;
    }
    if (bit == ean13 && (asked & upca) && text.size() == 13 && text[0] == '0') {
        bit = upca;
        text.erase(0, 1);
    }
    if (!(bit & asked)) return false;
    out.found = true;
    out.format = bit;
    out.text = std::move(text);
    const std::vector<uint8_t>& bytes = b.bytes();
    out.bytes.assign(bytes.begin(), bytes.end());
    const ZXing::Position& p = b.position();
    for (int k = 0; k < 4; ++k) {
        out.quad[2 * k] = p[k].x;
        out.quad[2 * k + 1] = p[k].y;
    }
    out.lines = b.lineCount();
    out.inverted = b.isInverted();
    out.mirrored = b.isMirrored();
    modules_of(b, out.modules_x, out.modules_y);
    const std::string id = b.symbologyIdentifier();
    out.check_valid = id.size() >= 3 && id[2] >= '0' && id[2] <= '9' && ((id[2] - '0') & 1) == 1;
    return true;
}

// The library's fixed-threshold binariser of one row (black at most the
// threshold), for 1-D reading alone.
class RowThreshold : public ZXing::BinaryBitmap {
public:
    RowThreshold(const ZXing::ImageView& row, uint8_t threshold) : ZXing::BinaryBitmap(row), threshold_(threshold) {}

    bool getPatternRow(int row, int rotation, ZXing::PatternRow& res) const override {
        if (rotation != 0) return false;
        const uint8_t* p = _buffer.data(0, row);
        const int n = _buffer.width();
        res.clear();
        bool last = false;
        int from = 0;
        for (int x = 0; x < n; ++x) {
            const bool black = p[x] <= threshold_;
            if (black != last) {
                res.push_back(static_cast<ZXing::PatternRow::value_type>(x - from));
                last = black;
                from = x;
            }
        }
        res.push_back(static_cast<ZXing::PatternRow::value_type>(n - from));
        if (n > 0 && p[n - 1] <= threshold_) res.push_back(0);
        return true;
    }

    std::shared_ptr<const ZXing::BitMatrix> getBlackMatrix() const override { return nullptr; }

private:
    uint8_t threshold_;
};

ZXing::ImageView view_of(const Mat& image) {
    return ZXing::ImageView(image.ptr(0), image.cols, image.rows, ZXing::ImageFormat::Lum, int(image.step[0]));
}


// The library's search; its refusals (an image beyond its limits of 65535
// pixels a side) find nothing.
ZXing::Barcodes search(const Mat& image, const ReadOptions& options) {
    if (image.empty() || image.type() != ZN_8UC1 || options.formats == 0 || image.cols > 0xffff ||
        image.rows > 0xffff)
        return {};
    try {
        return ZXing::ReadBarcodes(view_of(image), options_of(options));
    } catch (const std::exception&) {
        return {};
    }
}

}  // namespace

int format_of_bar_type(int bar_type) {
    return bar_type >= kBarTypeCode128 && bar_type <= kBarTypeUPCE ? 1 << (bar_type - 1) : 0;
}

int bar_type_of_format(int format) {
    for (int t = kBarTypeCode128; t <= kBarTypeUPCE; ++t)
        if (format_of_bar_type(t) == format) return t;
    return kBarTypeNone;
}

Symbol read_symbol(const Mat& image, const ReadOptions& options) {
    Symbol out;
    ReadOptions one = options;
    one.max_symbols = options.return_errors ? 255 : 1;
    for (const ZXing::Barcode& b : search(image, one)) {
        Symbol s;
        if (!symbol_of(b, options.formats, s)) continue;
        if (s.found) return s;
        if (!out.error) out = s;
    }
    return out;
}

std::vector<std::vector<Symbol>> read_rows(const Mat& lines, const ReadOptions& options) {
    std::vector<std::vector<Symbol>> out(std::size_t(std::max(0, lines.rows)));
    if (lines.empty() || lines.type() != ZN_8UC1 || options.formats == 0 || lines.cols > 0xffff) return out;
    // One reader for every row (its set-up costs as much as reading a short
    // row), each row a one-row image of its own.
    ReadOptions one = options;
    one.min_lines = 1;
    one.try_rotate = one.try_downscale = one.try_invert = false;
    const ZXing::ReaderOptions opts = options_of(one);
    try {
        const ZXing::MultiFormatReader reader(opts);
        for (int r = 0; r < lines.rows; ++r) {
            const ZXing::ImageView row(lines.ptr(r), lines.cols, 1, ZXing::ImageFormat::Lum, int(lines.step[0]));
            std::unique_ptr<ZXing::BinaryBitmap> bitmap;
            switch (options.binarizer) {
            case Binarizer::kBoolCast: bitmap = std::make_unique<RowThreshold>(row, 0); break;
            case Binarizer::kFixedThreshold: bitmap = std::make_unique<RowThreshold>(row, 127); break;
            case Binarizer::kGlobalHistogram: bitmap = std::make_unique<ZXing::GlobalHistogramBinarizer>(row); break;
            default: bitmap = std::make_unique<ZXing::HybridBinarizer>(row); break;
            }
            for (const ZXing::Barcode& b : reader.read(*bitmap, std::max(1, std::min(255, options.max_symbols)))) {
                Symbol s;
                if (symbol_of(b, options.formats, s) && s.found) out[std::size_t(r)].push_back(std::move(s));
            }
        }
    } catch (const std::exception&) {
    }
    return out;
}

bool search_downscales(const Mat& image, const ReadOptions& options) {
    if (!options.try_downscale) return false;
    const ZXing::ReaderOptions opts = options_of(options);
    return std::max(image.cols, image.rows) > int(opts.downscaleThreshold()) &&
           std::min(image.cols, image.rows) >= int(opts.downscaleFactor());
}

std::vector<Symbol> read_symbols(const Mat& image, const ReadOptions& options) {
    std::vector<Symbol> out;
    for (const ZXing::Barcode& b : search(image, options)) {
        Symbol s;
        if (symbol_of(b, options.formats, s) && s.found) out.push_back(std::move(s));
    }
    return out;
}

}  // namespace codes
}  // namespace zenv
