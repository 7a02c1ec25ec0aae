#pragma once

// 2-D code reading: the records of one decoded code (Code2DResult), of the
// decoding parameters (Code2DDecoderParameter) and of an error-correction
// block (ECB), and the decoders: Code2DDecoderBase with its two kinds
// DMCodeDecoder (Data Matrix ECC 200) and QRCodeDecoder (QR and Micro QR),
// and ZnvCode2DDecoder, which works through one DMCodeDecoder. Rules in
// docs/architecture/codes.md.
//
// The records' members and the copy, move and destroy members the header
// defines are inline and exported entry points of every binary that compiles
// them.

#include <string>
#include <utility>
#include <vector>

#include "lumenfold/geometry/point_sequence.h"
#include "zenv/core/exports.h"
#include "zenv/core/mat.h"
#include "zenv/core/interface.h"
#include "zenv/core/range.h"

namespace zenv {

// The symbologies a decoder reads: kAnyType every one of its kind (a QR
// decoder: QR and Micro QR), kDMECC200 Data Matrix, kQR, kQRM1 and kQRM2 QR
// (model 2 symbols, which model 1 readers also print), kMicroQR Micro QR.
enum class Code2DModelType {
    kAnyType = 0,
    kDMECC200 = 1,
    kQR = 2,
    kQRM1 = 3,
    kQRM2 = 4,
    kMicroQR = 5,
};

// kDarkInLight: dark modules on a light ground; kLightInDark: inverted;
// kAnyPolarity: either (other values count as kAnyPolarity).
enum class Code2DPolarity {
    kAnyPolarity = 0,
    kLightInDark = 1,
    kDarkInLight = 2,
};

// kOnlyBinary: the image is binarised as it is; kWhole: also contrast
// stretched and every binariser tried; kbyDeepNet: as kWhole (no network
// model is part of the library).
enum class Code2DPreProcessControlBit {
    kOnlyBinary = 0,
    kWhole = 1,
    kbyDeepNet = 2,
};

enum class Code2DTrainInfos {
    kImageInvaild = -2,
    kTimeout = -1,
    kNotTraining = 0,
    kSuccess = 1,
    kFailureToEnhance = 2,
    kFailureToBinary = 3,
    kFailureToCorrection = 4,
    kFailureToFindVersion = 5,
    kFailureToReconstruct = 6,
    kFailureToDecode = 7,
};

enum class Code2DErrorCorrrectLevel {
    kGradeUnkown = 0,
    kGradeL = 1,
    kGradeM = 2,
    kGradeQ = 3,
    kGradeH = 4,
};

// One decoded 2-D code.
struct ZENV_EXPORTS Code2DResult {
    Code2DResult();
    Code2DResult(bool valid, const std::string &code_string, const std::vector<uchar> &raw_result,
                 const lumenfold::geometry::Ring2f &boundary);
    Code2DResult(const Code2DResult &other);
    Code2DResult(Code2DResult &&other);
    Code2DResult &operator=(const Code2DResult &other);
    Code2DResult &operator=(Code2DResult &&other);

    // True for a decoded code; a region given to execute in which nothing
    // was decoded has a record with valid false and the region as boundary.
    bool valid;
    // The text (UTF-8).
    std::string code_string;
    // The decoded bytes as the symbol holds them, before any character-set
    // conversion.
    std::vector<uchar> raw_result;
    // The code's four corners in the image, closed (first point repeated).
    lumenfold::geometry::Ring2f boundary;
    ~Code2DResult();
};

// The settings and the trained values of a decoder.
struct ZENV_EXPORTS Code2DDecoderParameter {
    Code2DDecoderParameter();

    // The number of samples the last training read.
    int same_class_count;
    // The symbol version (or, for Data Matrix, the number of module rows)
    // shared by every trained sample; -1 for any.
    int version;
    Code2DPolarity polarity;
    // Module widths in pixels, start to end; -1 and -1: any.
    Range module_width_range;
    Code2DPreProcessControlBit control_bit;
    // Quarter turns tried beyond the first: -1 every one (0 to 3); 0 to 3:
    // that many.
    int increment;
    // Whether mirrored symbols are read too.
    bool mirrory;
    // The scale applied to a code before it is read; 1 none.
    float amplification;
    // A scale below 1 applied to large images before the search; -1 none.
    float reduction;
    ~Code2DDecoderParameter();
};

// An error-correction block: total codewords, data codewords, correctable
// errors and the p value (misdecode protection codewords).
struct ZENV_EXPORTS ECB {
    // Every count 0.
    ECB();
    ECB(uchar const number_total_codewords, uchar const number_data_codewords,
        uchar const capacity_correctable_error, uchar const p_value);

    uchar number_total_codewords;
    uchar number_data_codewords;
    uchar capacity_correctable_error;
    uchar p_value;
};

namespace detail {
struct Code2DEngine;
}  // namespace detail

// The operations of a 2-D code decoder. No object of the base itself is made;
// its kinds fix the symbologies.
class ZENV_EXPORTS Code2DDecoderBase {
public:

    // Module widths in pixels that codes may have: 1 <= min <= max <= 256,
    // or -1 and -1 for any; false (unchanged) otherwise.
    bool set_module_width_range(int min, int max);
    void get_module_width_range(int &min, int &max);
    void set_polarity(Code2DPolarity polarity);
    Code2DPolarity get_polarity() const;
    // Milliseconds a call to execute or train may take, checked between the
    // variants it tries; 0 or less: no limit.
    void set_time_limit(int ms);
    long get_time_limit() const;
    // Tries parameter variants in a fixed order and keeps the first that
    // decodes a code in every image (inside its ring, one per image, when
    // rings are given; an empty ring list: the whole images), writing the
    // texts into texts (cleared first). False (nothing kept, texts empty)
    // for no image, a ring list of another length, an image that is not
    // 8-bit with 1, 3 or 4 channels, or no variant that decodes every image.
    bool train(const std::vector<Mat> &images, const std::vector<lumenfold::geometry::Ring2f> &rings,
               std::vector<std::string> &texts);
    // The trained values go back to those of the settings.
    void reset_trained_params();
    // Decodes the codes in the image (results cleared first): with no ring,
    // every code found; with rings, one record per ring in ring order (the
    // code inside it, or valid false). True when a code was decoded.
    bool execute(const Mat &image, const std::vector<lumenfold::geometry::Ring2f> &rings,
                 std::vector<Code2DResult> &results);
    virtual ~Code2DDecoderBase();

#ifndef SWIG
    // The stored part, in declaration order: whether the parameters are
    // trained, the parameters, the model type (a Code2DModelType).
    bool &trained() { return trained_; }
    Code2DDecoderParameter &parameters() { return params_; }
    int &model_type() { return model_type_; }
#endif

protected:
    explicit Code2DDecoderBase(Code2DModelType model);

#ifndef SWIG
private:
    // Settings that training does not change.
    int time_limit_;
    Code2DPolarity user_polarity_;
    // Stored.
    bool trained_;
    Code2DDecoderParameter params_;
    int model_type_;
#endif
};

class ZENV_EXPORTS DMCodeDecoder : public Code2DDecoderBase {
public:
    DMCodeDecoder();
    ~DMCodeDecoder() override;
};

class ZENV_EXPORTS QRCodeDecoder : public Code2DDecoderBase {
public:
    QRCodeDecoder();
    ~QRCodeDecoder() override;
    // kAnyType (QR and Micro QR), kQR, kQRM1, kQRM2 or kMicroQR; other
    // values are kept and read as kAnyType.
    void set_model_type(Code2DModelType model);
};

// A Data Matrix decoder in a class of its own: each operation is that of the
// DMCodeDecoder it consists of.
class ZENV_EXPORTS ZnvCode2DDecoder {
public:
    ZnvCode2DDecoder();

    bool set_module_width_range(int min, int max);
    void get_module_width_range(int &min, int &max);
    void set_polarity(Code2DPolarity polarity);
    Code2DPolarity get_polarity() const;
    bool train(const std::vector<Mat> &images, const std::vector<lumenfold::geometry::Ring2f> &rings,
               std::vector<std::string> &texts);
    void reset_trained_params();
    void set_time_limit(int ms);
    int get_time_limit() const;
    bool execute(const Mat &image, const std::vector<lumenfold::geometry::Ring2f> &rings,
                 std::vector<Code2DResult> &results);
    ~ZnvCode2DDecoder();

#ifndef SWIG
    DMCodeDecoder &decoder() { return decoder_; }

private:
    DMCodeDecoder decoder_;
#endif
};

#ifndef SWIG

__attribute__((used)) inline Code2DResult::Code2DResult() : valid(false) {}

__attribute__((used)) inline Code2DResult::Code2DResult(bool valid_, const std::string &code_string_,
                                                         const std::vector<uchar> &raw_result_,
                                                         const lumenfold::geometry::Ring2f &boundary_)
    : valid(valid_), code_string(code_string_), raw_result(raw_result_), boundary(boundary_) {}

__attribute__((used)) inline Code2DResult::Code2DResult(const Code2DResult &other)
    : valid(other.valid), code_string(other.code_string), raw_result(other.raw_result), boundary(other.boundary) {}

__attribute__((used)) inline Code2DResult::Code2DResult(Code2DResult &&other)
    : valid(other.valid),
      code_string(std::move(other.code_string)),
      raw_result(std::move(other.raw_result)),
      boundary(std::move(other.boundary)) {}

__attribute__((used)) inline Code2DResult &Code2DResult::operator=(const Code2DResult &other) {
    valid = other.valid;
    code_string = other.code_string;
    raw_result = other.raw_result;
    boundary = other.boundary;
    return *this;
}

__attribute__((used)) inline Code2DResult &Code2DResult::operator=(Code2DResult &&other) {
    valid = other.valid;
    code_string = std::move(other.code_string);
    raw_result = std::move(other.raw_result);
    boundary = std::move(other.boundary);
    return *this;
}

// The members go in reverse order: the ring's points, the bytes, the text.
__attribute__((used)) inline Code2DResult::~Code2DResult() {}

__attribute__((used)) inline Code2DDecoderParameter::Code2DDecoderParameter()
    : same_class_count(0),
      version(-1),
      polarity(Code2DPolarity::kAnyPolarity),
      module_width_range(-1, -1),
      control_bit(Code2DPreProcessControlBit::kbyDeepNet),
      increment(-1),
      mirrory(false),
      amplification(1.0f),
      reduction(-1.0f) {}

__attribute__((used)) inline Code2DDecoderParameter::~Code2DDecoderParameter() {}

__attribute__((used)) inline ECB::ECB()
    : number_total_codewords(0), number_data_codewords(0), capacity_correctable_error(0), p_value(0) {}

__attribute__((used)) inline ECB::ECB(uchar const number_total_codewords_, uchar const number_data_codewords_,
                                      uchar const capacity_correctable_error_, uchar const p_value_)
    : number_total_codewords(number_total_codewords_),
      number_data_codewords(number_data_codewords_),
      capacity_correctable_error(capacity_correctable_error_),
      p_value(p_value_) {}

#endif  // SWIG

}  // namespace zenv
