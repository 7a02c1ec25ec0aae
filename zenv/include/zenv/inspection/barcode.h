#pragma once

// Barcode reading: the decode parameters of each symbology (held through
// std::shared_ptr), the result record of one barcode, the single-type reader
// ZnvBarcodeReader and the general reader BarcodeReader. Rules in
// docs/architecture/codes.md.
//
// Defaults: a parameter object names its own symbology in `type` (the base
// kBarTypeNone) with the quiet zone on; Code 39 checks no check character
// and reads no full ASCII. A new BarcodeReader reads the seven types with one
// parameter object of each, in the Standard model, over 10 scan lines; a new
// ZnvBarcodeReader reads Code 128 with the quiet zone on.
//
// The copy and move members that the headers define inline are exported entry
// points of every binary that compiles them, the parameters' virtual tables
// too.

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "lumenfold/geometry/rotate_rect.h"
#include "zenv/core/exports.h"
#include "zenv/core/mat.h"
#include "zenv/inspection/barcode_defs.h"

namespace zenv {

// The decode parameters of one symbology. A reader keeps the object it is
// given (not a copy), keyed by `type` as it is at that moment.
class ZENV_EXPORTS BarDecodeParam {
public:
    // type kBarTypeNone, quiet zone on.
    BarDecodeParam();
    BarDecodeParam(const BarDecodeParam &other);
    BarDecodeParam &operator=(const BarDecodeParam &other);

    BarType type;
    // On: a code needs its quiet zone (the light margin before and after the
    // bars) in the image. Off: a code that runs up to the edge of the image
    // or of its region is padded with the background before it is read.
    bool enable_quiet_zone;
    virtual ~BarDecodeParam();
};

// One class per symbology; `type` starts as that symbology.
class ZENV_EXPORTS BarDecodeParamCode128 : public BarDecodeParam {
public:
    BarDecodeParamCode128();
    BarDecodeParamCode128(const BarDecodeParamCode128 &other);
    BarDecodeParamCode128(BarDecodeParamCode128 &&other);
    BarDecodeParamCode128 &operator=(const BarDecodeParamCode128 &other);
    BarDecodeParamCode128 &operator=(BarDecodeParamCode128 &&other);
    ~BarDecodeParamCode128() override;
};

class ZENV_EXPORTS BarDecodeParamCode39 : public BarDecodeParam {
public:
    BarDecodeParamCode39();
    BarDecodeParamCode39(const BarDecodeParamCode39 &other);
    BarDecodeParamCode39(BarDecodeParamCode39 &&other);
    BarDecodeParamCode39 &operator=(const BarDecodeParamCode39 &other);
    BarDecodeParamCode39 &operator=(BarDecodeParamCode39 &&other);

    // kBarCheckSumTypeCheckNone: no check character is read;
    // kBarCheckSumTypeVerify: the last character must be the modulo-43 check
    // character, and is dropped from the text;
    // kBarCheckSumTypeVerifyAndTransmit: the same, kept in the text. Other
    // values count as kBarCheckSumTypeCheckNone.
    BarCheckSumType check_sum_character;
    // Full ASCII: the shift pairs ($A, %U, /C, +B, ...) are read as one
    // character each.
    bool full_ascii;
    ~BarDecodeParamCode39() override;
};

class ZENV_EXPORTS BarDecodeParamCode93 : public BarDecodeParam {
public:
    BarDecodeParamCode93();
    BarDecodeParamCode93(const BarDecodeParamCode93 &other);
    BarDecodeParamCode93(BarDecodeParamCode93 &&other);
    BarDecodeParamCode93 &operator=(const BarDecodeParamCode93 &other);
    BarDecodeParamCode93 &operator=(BarDecodeParamCode93 &&other);
    ~BarDecodeParamCode93() override;
};

class ZENV_EXPORTS BarDecodeParamEAN13 : public BarDecodeParam {
public:
    BarDecodeParamEAN13();
    BarDecodeParamEAN13(const BarDecodeParamEAN13 &other);
    BarDecodeParamEAN13(BarDecodeParamEAN13 &&other);
    BarDecodeParamEAN13 &operator=(const BarDecodeParamEAN13 &other);
    BarDecodeParamEAN13 &operator=(BarDecodeParamEAN13 &&other);
    ~BarDecodeParamEAN13() override;
};

class ZENV_EXPORTS BarDecodeParamEAN8 : public BarDecodeParam {
public:
    BarDecodeParamEAN8();
    BarDecodeParamEAN8(const BarDecodeParamEAN8 &other);
    BarDecodeParamEAN8(BarDecodeParamEAN8 &&other);
    BarDecodeParamEAN8 &operator=(const BarDecodeParamEAN8 &other);
    BarDecodeParamEAN8 &operator=(BarDecodeParamEAN8 &&other);
    ~BarDecodeParamEAN8() override;
};

class ZENV_EXPORTS BarDecodeParamUPCA : public BarDecodeParam {
public:
    BarDecodeParamUPCA();
    BarDecodeParamUPCA(const BarDecodeParamUPCA &other);
    BarDecodeParamUPCA(BarDecodeParamUPCA &&other);
    BarDecodeParamUPCA &operator=(const BarDecodeParamUPCA &other);
    BarDecodeParamUPCA &operator=(BarDecodeParamUPCA &&other);
    ~BarDecodeParamUPCA() override;
};

class ZENV_EXPORTS BarDecodeParamUPCE : public BarDecodeParam {
public:
    BarDecodeParamUPCE();
    BarDecodeParamUPCE(const BarDecodeParamUPCE &other);
    BarDecodeParamUPCE(BarDecodeParamUPCE &&other);
    BarDecodeParamUPCE &operator=(const BarDecodeParamUPCE &other);
    BarDecodeParamUPCE &operator=(BarDecodeParamUPCE &&other);
    ~BarDecodeParamUPCE() override;
};

// One barcode: what a reader decoded, or (for a candidate that was not
// decoded) why not.
class ZENV_EXPORTS BarcodeResult {
public:
    // score 0, empty texts, kBarTypeNone, a zero rectangle.
    BarcodeResult();
    BarcodeResult(const BarcodeResult &other);
    BarcodeResult(BarcodeResult &&other);
    BarcodeResult &operator=(const BarcodeResult &other);
    BarcodeResult &operator=(BarcodeResult &&other);

    // The share of the scan lines that read this text, in (0, 1].
    float score;
    // The decoded text (UTF-8).
    std::string code_string;
    // Empty for a decoded code; else the reason.
    std::string error_msg;
    BarType barcode_type;
    // The code in the image: centre, width along the reading direction
    // (first bar to last bar), height across it, angle of the reading
    // direction in radians.
    lumenfold::geometry::RotateRect2f region;
    ~BarcodeResult();
};

namespace detail {
struct BarcodeSettings;
struct BarcodeScratch;
}  // namespace detail

// The general reader: finds barcodes of its symbologies in an image at any
// angle (detect), decodes one inside a rotated rectangle (decode), or both.
// Copies share the settings and the scratch of the reader they come from.
class ZENV_EXPORTS BarcodeReader {
public:
    BarcodeReader();
    BarcodeReader(const BarcodeReader &other);
    BarcodeReader(BarcodeReader &&other);
    BarcodeReader &operator=(const BarcodeReader &other);
    BarcodeReader &operator=(BarcodeReader &&other);

    // The symbologies to read, kBarTypeCode128 ... kBarTypeUPCE, duplicates
    // once, in the given order. Raises ArgumentsError for any other value
    // (the reader unchanged).
    void set_barcode_types(const std::vector<BarType> &types);
    std::vector<BarType> get_barcode_types();
    // Keeps the object itself for its `type`; false (nothing kept) for an
    // empty pointer or a type outside kBarTypeCode128 ... kBarTypeUPCE.
    bool set_decode_param(const std::shared_ptr<BarDecodeParam> &param);
    // The object kept for the type; empty for a type outside the seven.
    std::shared_ptr<BarDecodeParam> get_decode_param(BarType type);
    // kBarDecodeModelTypeFast, Standard or Advance; raises ArgumentsError
    // for any other value (the model unchanged).
    void set_decode_model_type(BarDecodeModelType model);
    BarDecodeModelType get_decode_model_type();
    // The number of scan lines across a code, 1 to 256; false (unchanged)
    // for any other count.
    bool set_num_scanlines(int count);
    int get_num_scanlines();

    // The rectangles of barcode candidates, strongest first, reading
    // direction along the width (rects cleared first). False for an image
    // that is not 8-bit with 1, 3 or 4 channels, or with no candidate.
    bool detect(const Mat &image, std::vector<lumenfold::geometry::RotateRect2f> &rects);
    // Decodes one barcode inside the region (any angle; its quiet zone may
    // reach beyond it) into result, which is reset first. False when nothing
    // was decoded; error_msg says why.
    bool decode(const Mat &image, const lumenfold::geometry::RotateRect2f &region, BarcodeResult &result);
    // Detects and decodes (results cleared first): every decoded code, one
    // record each; with add_failed also a record (score 0, kBarTypeNone,
    // error_msg set) for each candidate that was not decoded. True when a
    // code was decoded.
    bool detect_and_decode(const Mat &image, std::vector<BarcodeResult> &results, bool add_failed);
    ~BarcodeReader();

private:
    std::shared_ptr<detail::BarcodeSettings> settings_;
    std::shared_ptr<detail::BarcodeScratch> scratch_;
};

// Reads one symbology inside a given rotated rectangle.
class ZENV_EXPORTS ZnvBarcodeReader {
public:
    ZnvBarcodeReader();
    ZnvBarcodeReader(const ZnvBarcodeReader &other);
    ZnvBarcodeReader &operator=(const ZnvBarcodeReader &other);

    // kBarTypeCode128 ... kBarTypeUPCE; false (unchanged) for any other.
    bool set_barcode_type(BarType type);
    BarType get_barcode_type() const;
    void set_enable_quiet_zone(bool enable);
    bool get_enable_quiet_zone() const;
    // As BarcodeReader::decode, for the one symbology.
    bool decode(const Mat &image, const lumenfold::geometry::RotateRect2f &region, BarcodeResult &result);
    ~ZnvBarcodeReader();

private:
    // The reader whose model, scan lines and scratch it uses; the symbology
    // and the quiet-zone switch are its own.
    BarcodeReader reader_;
    int type_;
    bool quiet_zone_;
    // Whether the last decode decoded a code.
    bool last_decoded_;
};

#ifndef SWIG

__attribute__((used)) inline BarDecodeParam::BarDecodeParam(const BarDecodeParam &other)
    : type(other.type), enable_quiet_zone(other.enable_quiet_zone) {}

__attribute__((used)) inline BarDecodeParam &BarDecodeParam::operator=(const BarDecodeParam &other) {
    type = other.type;
    enable_quiet_zone = other.enable_quiet_zone;
    return *this;
}

// The subclasses without members of their own: their copies and moves copy the
// base's members.
#define ZENV_BAR_DECODE_PARAM_INLINE(Class)                                                                      \
    __attribute__((used)) inline Class::Class(const Class &other) : BarDecodeParam(other) {}                   \
    __attribute__((used)) inline Class::Class(Class &&other) : BarDecodeParam(other) {}                        \
    __attribute__((used)) inline Class &Class::operator=(const Class &other) {                                  \
        BarDecodeParam::operator=(other);                                                                       \
        return *this;                                                                                           \
    }                                                                                                           \
    __attribute__((used)) inline Class &Class::operator=(Class &&other) {                                       \
        BarDecodeParam::operator=(other);                                                                       \
        return *this;                                                                                           \
    }                                                                                                           \
    __attribute__((used)) inline Class::~Class() {}

ZENV_BAR_DECODE_PARAM_INLINE(BarDecodeParamCode128)
ZENV_BAR_DECODE_PARAM_INLINE(BarDecodeParamCode93)
ZENV_BAR_DECODE_PARAM_INLINE(BarDecodeParamEAN13)
ZENV_BAR_DECODE_PARAM_INLINE(BarDecodeParamEAN8)
ZENV_BAR_DECODE_PARAM_INLINE(BarDecodeParamUPCA)
ZENV_BAR_DECODE_PARAM_INLINE(BarDecodeParamUPCE)

#undef ZENV_BAR_DECODE_PARAM_INLINE

__attribute__((used)) inline BarDecodeParamCode39::BarDecodeParamCode39(const BarDecodeParamCode39 &other)
    : BarDecodeParam(other), check_sum_character(other.check_sum_character), full_ascii(other.full_ascii) {}

__attribute__((used)) inline BarDecodeParamCode39::BarDecodeParamCode39(BarDecodeParamCode39 &&other)
    : BarDecodeParam(other), check_sum_character(other.check_sum_character), full_ascii(other.full_ascii) {}

__attribute__((used)) inline BarDecodeParamCode39 &BarDecodeParamCode39::operator=(const BarDecodeParamCode39 &other) {
    BarDecodeParam::operator=(other);
    check_sum_character = other.check_sum_character;
    full_ascii = other.full_ascii;
    return *this;
}

__attribute__((used)) inline BarDecodeParamCode39 &BarDecodeParamCode39::operator=(BarDecodeParamCode39 &&other) {
    BarDecodeParam::operator=(other);
    check_sum_character = other.check_sum_character;
    full_ascii = other.full_ascii;
    return *this;
}

__attribute__((used)) inline BarDecodeParamCode39::~BarDecodeParamCode39() {}

__attribute__((used)) inline BarcodeResult::BarcodeResult(const BarcodeResult &other)
    : score(other.score),
      code_string(other.code_string),
      error_msg(other.error_msg),
      barcode_type(other.barcode_type),
      region(other.region) {}

__attribute__((used)) inline BarcodeResult::BarcodeResult(BarcodeResult &&other)
    : score(other.score),
      code_string(std::move(other.code_string)),
      error_msg(std::move(other.error_msg)),
      barcode_type(other.barcode_type),
      region(other.region) {}

__attribute__((used)) inline BarcodeResult &BarcodeResult::operator=(const BarcodeResult &other) {
    score = other.score;
    code_string = other.code_string;
    error_msg = other.error_msg;
    barcode_type = other.barcode_type;
    region = other.region;
    return *this;
}

__attribute__((used)) inline BarcodeResult &BarcodeResult::operator=(BarcodeResult &&other) {
    score = other.score;
    code_string = std::move(other.code_string);
    error_msg = std::move(other.error_msg);
    barcode_type = other.barcode_type;
    region = other.region;
    return *this;
}

// The members go in reverse order: error_msg, then code_string.
__attribute__((used)) inline BarcodeResult::~BarcodeResult() {}

__attribute__((used)) inline BarcodeReader::BarcodeReader(const BarcodeReader &other)
    : settings_(other.settings_), scratch_(other.scratch_) {}

__attribute__((used)) inline BarcodeReader::BarcodeReader(BarcodeReader &&other)
    : settings_(std::move(other.settings_)), scratch_(std::move(other.scratch_)) {}

__attribute__((used)) inline BarcodeReader &BarcodeReader::operator=(const BarcodeReader &other) {
    settings_ = other.settings_;
    scratch_ = other.scratch_;
    return *this;
}

__attribute__((used)) inline BarcodeReader &BarcodeReader::operator=(BarcodeReader &&other) {
    settings_ = std::move(other.settings_);
    scratch_ = std::move(other.scratch_);
    return *this;
}

// The members go in reverse order: the scratch, then the settings.
__attribute__((used)) inline BarcodeReader::~BarcodeReader() {}

__attribute__((used)) inline ZnvBarcodeReader::ZnvBarcodeReader(const ZnvBarcodeReader &other)
    : reader_(other.reader_), type_(other.type_), quiet_zone_(other.quiet_zone_), last_decoded_(other.last_decoded_) {}

__attribute__((used)) inline ZnvBarcodeReader &ZnvBarcodeReader::operator=(const ZnvBarcodeReader &other) {
    reader_ = other.reader_;
    type_ = other.type_;
    quiet_zone_ = other.quiet_zone_;
    last_decoded_ = other.last_decoded_;
    return *this;
}

#endif  // SWIG

}  // namespace zenv
