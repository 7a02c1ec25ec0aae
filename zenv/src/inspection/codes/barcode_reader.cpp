// The barcode readers: their settings, and the calls into the 1-D pipeline
// (inspection/codes/linear.cpp) over detected candidates or given boxes.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <string>

#include "core/system/raise.h"
#include "inspection/codes/engine.h"
#include "zenv/inspection/barcode.h"

namespace zenv {
namespace detail {

// Keeps the barcode readers' settings and turns them into the pipeline's LinearSettings for each
// decoding call. BarcodeReader changes the settings through its setters; its detecting and
// decoding methods make a gray copy, run the pipeline and convert boxes and reads back into public
// types with rect_of and fill. ZnvBarcodeReader wraps one BarcodeReader, borrows its options and
// reads a single symbology. The detecting and decoding methods of a BarcodeReader share one gray
// buffer, so calls on the same reader must not overlap.
struct BarcodeSettings {
    std::vector<BarType> types;
    // Keyed by BarType value. The objects are shared with the caller and read again at each
    // decode, so a later edit to one takes effect without another set_decode_param.
    std::map<int, std::shared_ptr<BarDecodeParam>> params;
    BarDecodeModelType model = kBarDecodeModelTypeStandard;
    int scanlines = 10;
};

// Buffers reused from call to call.
struct BarcodeScratch {
    Mat gray;
};

}  // namespace detail

namespace {

// Relies on the symbologies being consecutive values, as the loop in default_settings does. A new
// one must lie within this range and have a case in default_param, or its default entry is null.
bool known_type(int type) { return type >= kBarTypeCode128 && type <= kBarTypeUPCE; }

std::shared_ptr<BarDecodeParam> default_param(int type) {
    switch (type) {
    case kBarTypeCode128: return std::make_shared<BarDecodeParamCode128>();
    case kBarTypeCode39: return std::make_shared<BarDecodeParamCode39>();
    case kBarTypeCode93: return std::make_shared<BarDecodeParamCode93>();
    case kBarTypeEAN13: return std::make_shared<BarDecodeParamEAN13>();
    case kBarTypeEAN8: return std::make_shared<BarDecodeParamEAN8>();
    case kBarTypeUPCA: return std::make_shared<BarDecodeParamUPCA>();
    case kBarTypeUPCE: return std::make_shared<BarDecodeParamUPCE>();
    default: return nullptr;
    }
}

std::shared_ptr<detail::BarcodeSettings> default_settings() {
    auto s = std::make_shared<detail::BarcodeSettings>();
    for (int t = kBarTypeCode128; t <= kBarTypeUPCE; ++t) {
        s->types.push_back(BarType(t));
        s->params[t] = default_param(t);
    }
    return s;
}

// What the pipeline reads of one symbology, from its parameter object.
codes::LinearType linear_type(int type, const BarDecodeParam* param) {
    codes::LinearType t;
    t.type = type;
    // Without a parameter object the LinearType keeps its own defaults.
    if (param) {
        t.quiet_zone = param->enable_quiet_zone;
        if (const auto* c39 = dynamic_cast<const BarDecodeParamCode39*>(param)) {
            t.check = c39->check_sum_character;
            t.full_ascii = c39->full_ascii;
        }
    }
    return t;
}

// The rectangle's width runs along the reading direction and becomes the box's length; its height
// becomes the extent across the bars.
codes::Box box_of(const lumenfold::geometry::RotateRect2f& r) {
    codes::Box b;
    b.cx = r.center.x;
    b.cy = r.center.y;
    b.length = r.size.w;
    b.across = r.size.h;
    b.angle = r.radian.radian;
    return b;
}

lumenfold::geometry::RotateRect2f rect_of(const codes::Box& b) {
    // An angle of 4.0, for example, leaves as 4.0 - 2 pi, about -2.283.
    double a = b.angle;
    // The reading direction as an angle in (-pi, pi].
    a = std::remainder(a, 2 * M_PI);
    return lumenfold::geometry::RotateRect2f(
        lumenfold::geometry::Point2f(float(b.cx), float(b.cy)),
        lumenfold::geometry::Size2f(float(std::max(0.0, b.length)), float(std::max(0.0, b.across))),
        lumenfold::geometry::Radian(float(a)));
}

// Starts from an empty result so that nothing of an earlier read survives. A failed read carries
// its error text alone; a caller that wants its region must set it, as detect_and_decode does.
void fill(BarcodeResult& result, const codes::LinearRead& read) {
    result = BarcodeResult();
    if (read.ok) {
        result.score = read.score;
        result.code_string = read.text;
        result.barcode_type = BarType(read.type);
        result.region = rect_of(read.region);
    } else {
        result.error_msg = read.error;
    }
}

}  // namespace

// ---- BarcodeReader --------------------------------------------------------------

BarcodeReader::BarcodeReader()
    : settings_(default_settings()), scratch_(std::make_shared<detail::BarcodeScratch>()) {}

namespace {

// Takes the pointer by reference so that settings made here stay with the reader instead of being
// lost on return.
detail::BarcodeSettings& settings_of(std::shared_ptr<detail::BarcodeSettings>& s) {
    if (!s) s = default_settings();  // a reader moved from starts afresh
    return *s;
}

detail::BarcodeScratch& scratch_of(std::shared_ptr<detail::BarcodeScratch>& s) {
    if (!s) s = std::make_shared<detail::BarcodeScratch>();
    return *s;
}

// Built anew for every decode. A type with no entry in params is passed on with a null parameter,
// which linear_type accepts.
codes::LinearSettings linear_settings(const detail::BarcodeSettings& s) {
    codes::LinearSettings out;
    for (BarType t : s.types) {
        auto it = s.params.find(t);
        out.types.push_back(linear_type(t, it == s.params.end() ? nullptr : it->second.get()));
    }
    out.model = s.model;
    out.scanlines = s.scanlines;
    return out;
}

}  // namespace

// Collects into a separate list, so an unknown type throws with the reader's present types
// unchanged. Repeats are dropped at their later places: EAN13, Code39, EAN13 becomes EAN13,
// Code39.
void BarcodeReader::set_barcode_types(const std::vector<BarType>& types) {
    std::vector<BarType> kept;
    for (BarType t : types) {
        if (!known_type(t))
            detail::throw_library_error<exceptions::ArgumentsError>(
                "unknown barcode type " + std::to_string(int(t)) + " (kBarTypeCode128 ... kBarTypeUPCE)",
                "set_barcode_types", ZN_SOURCE_FILE, __LINE__);
        if (std::find(kept.begin(), kept.end(), t) == kept.end()) kept.push_back(t);
    }
    settings_of(settings_).types = kept;
}

std::vector<BarType> BarcodeReader::get_barcode_types() { return settings_of(settings_).types; }

// Replaces the entry of the parameter's own type. It doesn't enable that type for reading;
// set_barcode_types decides that.
bool BarcodeReader::set_decode_param(const std::shared_ptr<BarDecodeParam>& param) {
    if (!param || !known_type(param->type)) return false;
    settings_of(settings_).params[param->type] = param;
    return true;
}

// Hands out the stored object itself, so changes made through it reach the next decode.
std::shared_ptr<BarDecodeParam> BarcodeReader::get_decode_param(BarType type) {
    detail::BarcodeSettings& s = settings_of(settings_);
    auto it = s.params.find(type);
    return it == s.params.end() ? nullptr : it->second;
}

void BarcodeReader::set_decode_model_type(BarDecodeModelType model) {
    if (model != kBarDecodeModelTypeAdvance && model != kBarDecodeModelTypeFast && model != kBarDecodeModelTypeStandard)
        detail::throw_library_error<exceptions::ArgumentsError>(
            "unknown decode model " + std::to_string(int(model)) +
                " (kBarDecodeModelTypeAdvance, kBarDecodeModelTypeFast or kBarDecodeModelTypeStandard)",
            "set_decode_model_type", ZN_SOURCE_FILE, __LINE__);
    settings_of(settings_).model = model;
}

BarDecodeModelType BarcodeReader::get_decode_model_type() { return settings_of(settings_).model; }

bool BarcodeReader::set_num_scanlines(int count) {
    // A refused count leaves the old one in place. The upper bound also limits the row factor of
    // decode_region's work estimate to 256 + 24 = 280.
    if (count < 1 || count > 256) return false;
    settings_of(settings_).scanlines = count;
    return true;
}

int BarcodeReader::get_num_scanlines() { return settings_of(settings_).scanlines; }

// Locates candidates, fits a box to each and keeps those with enough elements across them. The
// result is false both for an unsupported image and when no box is kept, with rects empty either
// way.
bool BarcodeReader::detect(const Mat& image, std::vector<lumenfold::geometry::RotateRect2f>& rects) {
    rects.clear();
    Mat& gray = scratch_of(scratch_).gray;
    if (!codes::gray_of(image, gray)) return false;
    for (const codes::Candidate& c : codes::locate_linear(gray)) {
        const codes::Box box = codes::fit_linear(gray, c.box);
        if (codes::elements_across(gray, box) >= codes::kMinElements) rects.push_back(rect_of(box));
    }
    // Must follow the last use of gray, which for a one-channel image was assigned from the image
    // itself.
    codes::release_shared(gray, image);
    return !rects.empty();
}

namespace {

// Decodes the code in a given rectangle with the settings.
bool decode_region(const Mat& image, const lumenfold::geometry::RotateRect2f& region,
                   const codes::LinearSettings& settings, Mat& gray, BarcodeResult& result) {
    result = BarcodeResult();
    if (!codes::gray_of(image, gray)) {
        result.error_msg = "the image is not 8-bit with 1, 3 or 4 channels";
        return false;
    }
    const codes::Box box = box_of(region);
    // Comes before the work estimate because a NaN length would make that NaN, and the comparison
    // with the limit would then let it through.
    if (!(std::isfinite(box.cx) && std::isfinite(box.cy) && std::isfinite(box.angle) && std::isfinite(box.length) &&
          std::isfinite(box.across) && box.length > 0 && box.across > 0)) {
        result.error_msg = "the region is empty or not finite";
        return false;
    }
    // The scan lines and the fit sample strips as long as the region (and
    // its margins), rows as many as the scan lines and 24 more.
    const double work = (2.5 * std::max(box.length, box.across) + 24) * (settings.scanlines + 24);
    // With 10 scan lines a region 1000 long and 200 across gives (2500 + 24) * 34 = 85816, far
    // below the limit of 67108864. With 256 scan lines the longer side may reach about 95860
    // pixels.
    if (work > double(std::int64_t(1) << 26))
        detail::throw_library_error<exceptions::ArgumentsError>(
            "region: a rectangle of this size asks for more than 2^26 pixels of work", "decode", ZN_SOURCE_FILE, __LINE__);
    // A Deadline of 0 is inactive, so the read runs without a time limit.
    const codes::LinearRead read = codes::read_linear(gray, box, true, settings, codes::Deadline(0));
    fill(result, read);
    return read.ok;
}

}  // namespace

bool BarcodeReader::decode(const Mat& image, const lumenfold::geometry::RotateRect2f& region, BarcodeResult& result) {
    Mat& gray = scratch_of(scratch_).gray;
    const bool ok = decode_region(image, region, linear_settings(settings_of(settings_)), gray, result);
    codes::release_shared(gray, image);
    return ok;
}

// With add_failed the results may hold failed reads while the return value is false; it is true
// when at least one code was read.
bool BarcodeReader::detect_and_decode(const Mat& image, std::vector<BarcodeResult>& results, bool add_failed) {
    results.clear();
    Mat& gray = scratch_of(scratch_).gray;
    if (!codes::gray_of(image, gray)) return false;
    bool any = false;
    for (const codes::LinearRead& read :
         codes::read_linear_image(gray, linear_settings(settings_of(settings_)), codes::Deadline(0), add_failed)) {
        BarcodeResult r;
        fill(r, read);
        // fill leaves the region of a failed read empty, so it is set here to show where the
        // attempt was made.
        if (!read.ok) r.region = rect_of(read.region);
        results.push_back(std::move(r));
        any = any || read.ok;
    }
    codes::release_shared(gray, image);
    return any;
}

// ---- ZnvBarcodeReader -------------------------------------------------------------

ZnvBarcodeReader::ZnvBarcodeReader() : type_(kBarTypeCode128), quiet_zone_(true), last_decoded_(false) {}

ZnvBarcodeReader::~ZnvBarcodeReader() {}

// Reports an unknown type by returning false, where BarcodeReader::set_barcode_types throws.
bool ZnvBarcodeReader::set_barcode_type(BarType type) {
    if (!known_type(type)) return false;
    type_ = type;
    return true;
}

BarType ZnvBarcodeReader::get_barcode_type() const { return BarType(type_); }

void ZnvBarcodeReader::set_enable_quiet_zone(bool enable) { quiet_zone_ = enable; }

bool ZnvBarcodeReader::get_enable_quiet_zone() const { return quiet_zone_; }

bool ZnvBarcodeReader::decode(const Mat& image, const lumenfold::geometry::RotateRect2f& region,
                              BarcodeResult& result) {
    // The model, the scan lines and the symbology's options (Code 39) are
    // those of the reader it works through; the symbology and the quiet zone
    // its own.
    const std::shared_ptr<BarDecodeParam> param = reader_.get_decode_param(BarType(type_));
    codes::LinearSettings settings;
    settings.types.push_back(linear_type(type_, param.get()));
    // Has to come after linear_type, which may have copied the quiet zone from the parameter
    // object.
    settings.types.back().quiet_zone = quiet_zone_;
    settings.model = reader_.get_decode_model_type();
    settings.scanlines = reader_.get_num_scanlines();
    Mat gray;
    // If decode_region throws for an oversized region, last_decoded_ keeps the outcome of the call
    // before.
    last_decoded_ = decode_region(image, region, settings, gray, result);
    return last_decoded_;
}

}  // namespace zenv
