// The image codecs: PNG and JPEG through their C sides (raster_c.h), TIFF
// through the memory codec; the read modes and the write parameters.

#include "io/codecs/image_codecs.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "core/system/raise.h"
#include "io/codecs/raster_c.h"
#include "io/codecs/tiff_memory.h"
#include "zenv/core/channels.h"
#include "zenv/core/defs.h"
#include "zenv/core/reorder.h"
#include "zenv/imgproc/color.h"
#include "zenv/imgproc/defs.h"

namespace zenv {
namespace codecs {

namespace {

const char kFile[] = ZN_SOURCE_FILE;

// __LINE__ is the line of this helper for every refusal, so the message and func are what tell the
// cases apart.
[[noreturn]] void refuse(const std::string& msg, const char* func) {
    detail::throw_library_error<exceptions::ArgumentsError>(msg, func, kFile, __LINE__);
}

std::string lower(std::string s) {
    // std::tolower is undefined for negative values other than EOF, which a plain char above 0x7F
    // may be; hence the step through unsigned char.
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// ---- Decoding -----------------------------------------------------------------

// The caller's side of a C decoder's allocation: checks the shape and makes
// the image.
struct Target {
    Mat image;
    // Set when allocate turns the shape down; decode_stored then reports it in place of the C
    // decoder's text.
    std::string reason;
};

// The C decoders call this once the header is known and before they write pixels. It returns the
// first row and the distance between rows in bytes; null makes the decoder give up.
unsigned char* allocate(void* user, const zn_raster_shape* shape, size_t* stride) {
    Target* t = static_cast<Target*>(user);
    // Mat counts rows and columns in int, so larger values must be stopped before the casts below.
    if (shape->width == 0 || shape->height == 0 || shape->width > static_cast<uint32_t>(INT_MAX) ||
        shape->height > static_cast<uint32_t>(INT_MAX)) {
        t->reason = "the image size is out of range";
        return nullptr;
    }
    // The product is formed in 64 bits, where two values up to INT_MAX cannot overflow. 16384 x
    // 16384 is exactly 2^28 and passes; one more column is refused.
    if (static_cast<unsigned long long>(shape->width) * shape->height > kMaxPixels) {
        t->reason = "the image has more than 2^28 pixels";
        return nullptr;
    }
    if (shape->channels < 1 || shape->channels > 4 || (shape->bits != 8 && shape->bits != 16)) {
        t->reason = "the image has a sample layout that is not read";
        return nullptr;
    }
    t->image.create(static_cast<int>(shape->height), static_cast<int>(shape->width),
                    ZN_MAKETYPE(shape->bits == 16 ? ZN_16U : ZN_8U, shape->channels));
    *stride = t->image.step[0];
    return t->image.ptr(0);
}

// The image as stored, what its channels hold and the orientation the file
// records.
struct Stored {
    Mat image;
    // Numbered as in EXIF and TIFF, where 1 means upright; it stays 1 for PNG.
    int orientation = 1;
    TiffColour colour = TiffColour::kGrey;  // grey (and further), B, G, R (, ...), C, M, Y, K (, ...)
};

// Picks the decoder by format and raises through refuse on failure. Only the JPEG branch uses
// jpeg_want; the other two deliver the image as stored and leave the conversion to in_mode.
Stored decode_stored(Format f, const unsigned char* data, std::size_t size, int jpeg_want, const char* func) {
    Stored s;
    char err[256] = "";
    Target t;
    if (f == Format::kPng) {
        // When allocate refuses, the C side knows only that it got no memory, so the reason in the
        // target goes before err.
        if (!zn_png_decode(data, size, allocate, &t, err, sizeof err))
            refuse(std::string("cannot decode the PNG image: ") + (t.reason.empty() ? err : t.reason.c_str()), func);
        s.image = std::move(t.image);
        // One or two channels are grey with or without alpha; three or four are B, G, R with or
        // without alpha.
        s.colour = s.image.channels() >= 3 ? TiffColour::kBgr : TiffColour::kGrey;
    } else if (f == Format::kJpeg) {
        zn_jpeg_header header{};
        if (!zn_jpeg_decode(data, size, jpeg_want, allocate, &t, &header, err, sizeof err))
            refuse(std::string("cannot decode the JPEG image: ") + (t.reason.empty() ? err : t.reason.c_str()), func);
        s.image = std::move(t.image);
        s.orientation = header.orientation;
        // zn_jpeg_decode has already turned CMYK into B, G, R or grey, so the channel count alone
        // decides.
        s.colour = s.image.channels() == 3 ? TiffColour::kBgr : TiffColour::kGrey;
    } else if (f == Format::kTiff) {
        std::string reason;
        TiffPageInfo info;
        // Page 0, the first of the file, is the one decoded.
        if (!tiff_decode(data, size, 0, s.image, &reason, &info))
            refuse("cannot decode the TIFF image: " + reason, func);
        s.orientation = info.orientation;
        s.colour = info.colour;
    } else {
        refuse("cannot decode the image: no image format recognised", func);
    }
    return s;
}

// Undoes the recorded orientation. The quarter turns 6 and 8 exchange rows and columns: 480 rows
// by 640 columns become 640 by 480. Orientation 1 and values outside 2 to 8 give the image back as
// it came.
Mat oriented(const Mat& m, int orientation) {
    Mat out;
    switch (orientation) {
    case 2: flip(m, out, kHorizontal); return out;
    case 3: flip(m, out, kBoth); return out;
    case 4: flip(m, out, kVertical); return out;
    case 5: flip(m, out, kFlip45); return out;
    case 6: vertical_rotate(m, out, static_cast<VerticalRotateFlags>(kRotate90Clockwise)); return out;
    case 7: flip(m, out, kFlip135); return out;
    case 8: vertical_rotate(m, out, static_cast<VerticalRotateFlags>(kRotate90CounterClockwise)); return out;
    default: return m;
    }
}

// The first n channels of m (a copy unless they are all of them).
Mat first_channels(const Mat& m, int n) {
    if (m.channels() == n) return m;
    Mat out(m.rows, m.cols, ZN_MAKETYPE(m.depth(), n));
    // Pairs of source and destination channel, of which the first n are used: n = 1 copies only 0
    // to 0. The table has three pairs, so n may be 3 at most.
    const int pairs[] = {0, 0, 1, 1, 2, 2};
    mix_channels(&m, 1, &out, 1, pairs, static_cast<std::size_t>(n));
    return out;
}

// C, M, Y, K (ink amounts, 0 none) to B, G, R.
template <class T>
void inks_to_bgr(const Mat& m, Mat& out, unsigned max) {
    // The step between source pixels is the real channel count, so samples after K are passed
    // over. The image needs at least four channels.
    const int cn = m.channels();
    for (int r = 0; r < m.rows; ++r) {
        const T* s = reinterpret_cast<const T*>(m.ptr(r));
        T* d = reinterpret_cast<T*>(out.ptr(r));
        for (int x = 0; x < m.cols; ++x, s += cn, d += 3) {
            // Each ink takes away its complementary light: blue comes from yellow (s[2]), green
            // from magenta (s[1]) and red from cyan (s[0]), each darkened by K (s[3]).
            d[0] = static_cast<T>(zn_ink_light(s[2], s[3], max));
            d[1] = static_cast<T>(zn_ink_light(s[1], s[3], max));
            d[2] = static_cast<T>(zn_ink_light(s[0], s[3], max));
        }
    }
}

Mat cmyk_to_bgr(const Mat& m, const char* func) {
    Mat out(m.rows, m.cols, ZN_MAKETYPE(m.depth(), 3));
    // The last argument is the full ink amount of the depth, which has to match the sample type.
    if (m.depth() == ZN_8U) inks_to_bgr<std::uint8_t>(m, out, 0xFFu);
    else if (m.depth() == ZN_16U) inks_to_bgr<std::uint16_t>(m, out, 0xFFFFu);
    else refuse("cannot convert the CMYK image: the conversion takes depths 8U and 16U", func);
    return out;
}

// The channels a read mode asks for, from the stored image: B, G, R
// (`colour`), as stored without alpha and further samples (`keep`), or grey.
Mat with_channels(const Stored& s, bool colour, bool keep, const char* func) {
    const Mat& m = s.image;
    if (s.colour == TiffColour::kGrey) {
        Mat grey = first_channels(m, 1);
        // keep wins over colour for a grey image: with both flags set it stays at one channel.
        if (!colour || keep) return grey;
        Mat out(m.rows, m.cols, ZN_MAKETYPE(m.depth(), 3));
        // Channel 0 goes to all three destinations, so B, G and R are equal.
        const int pairs[] = {0, 0, 0, 1, 0, 2};
        mix_channels(&grey, 1, &out, 1, pairs, 3);
        return out;
    }
    Mat bgr = s.colour == TiffColour::kCmyk ? cmyk_to_bgr(m, func) : first_channels(m, 3);
    // Here both flags lead to the same result, three channels; a stored alpha channel was dropped
    // above. Only with neither flag is the image reduced to grey.
    if (colour || keep) return bgr;
    Mat out;
    cvt_color(bgr, out, kColorBGR2Gray);
    return out;
}

Mat to_8u(const Mat& m) {
    if (m.depth() == ZN_8U) return m;
    Mat out;
    // Scales 16 bits by 1/256, so 32768 becomes 128. Other depths keep their values, and only the
    // type changes.
    const double scale = m.depth() == ZN_16U ? 1.0 / 256 : 1.0;
    m.convert_to(out, ZN_MAKETYPE(ZN_8U, m.channels()), scale);
    return out;
}

void check_mode(int flags, const char* func) {
    // A negative mode means unchanged and has its high bits set, so its flag bits must not be
    // tested.
    if (flags >= 0 && (flags & kImreadLoadGdal)) refuse("kImreadLoadGdal: this build has no GDAL reader", func);
}

// The stored image converted by the read mode, in one order for every
// format: the depth (which the channel conversions may need to be 8U), the
// channels, the orientation.
Mat in_mode(Stored s, int flags, const char* func) {
    // Unchanged means just that: depth, alpha and further samples stay, CMYK is not converted and
    // the orientation is not applied.
    if (flags < 0) return s.image;
    if (!(flags & kImreadAnyDepth)) s.image = to_8u(s.image);
    Mat m = with_channels(s, (flags & kImreadColor) != 0, (flags & kImreadAnyColor) != 0, func);
    if (!(flags & kImreadIgnoreOrientation)) m = oriented(m, s.orientation);
    return m;
}

// ---- Encoding -----------------------------------------------------------------

struct Sink {
    // Borrowed from encode_image's caller, which must keep it alive during the encoding.
    std::vector<unsigned char>* out;
};

// Called from the C encoders, through which no exception may pass. A failed allocation therefore
// becomes the return value 0, which makes the encoder fail.
int append(void* user, const unsigned char* data, size_t size) {
    try {
        Sink* s = static_cast<Sink*>(user);
        s->out->insert(s->out->end(), data, data + size);
        return 1;
    } catch (...) {
        return 0;
    }
}

// Returns the value when it lies in lo to hi, both ends included, and raises otherwise.
int value_in(const char* func, int id, int value, int lo, int hi) {
    if (value < lo || value > hi)
        refuse("write parameter " + std::to_string(id) + ": " + std::to_string(value) + " is not in " +
                   std::to_string(lo) + " ... " + std::to_string(hi),
               func);
    return value;
}

struct Params {
    zn_png_params png{1, 0, 0};
    // The two -1 mean not given: zn_jpeg_encode uses a separate luma or chroma quality only from 0
    // up.
    zn_jpeg_params jpeg{95, 0, 0, 0, -1, -1};
    TiffWriteOptions tiff;
};

// Turns the flat list of id and value pairs into settings for all three formats. A later pair
// overrides an earlier one with the same id. Ids of another format are checked too but have no
// effect on the encoding; an unknown id raises.
Params read_params(const std::vector<int>& params, const char* func) {
    if (params.size() % 2) refuse("write parameters come in pairs of id and value", func);
    Params p;
    for (std::size_t i = 0; i < params.size(); i += 2) {
        const int id = params[i], v = params[i + 1];
        switch (id) {
        case kImwriteJpegQuality: p.jpeg.quality = value_in(func, id, v, 0, 100); break;
        case kImwriteJpegProgressive: p.jpeg.progressive = value_in(func, id, v, 0, 1); break;
        case kImwriteJpegOptimize: p.jpeg.optimize = value_in(func, id, v, 0, 1); break;
        case kImwriteJpegRstInterval: p.jpeg.restart_interval = value_in(func, id, v, 0, 65535); break;
        case kImwriteJpegLumaQuality: p.jpeg.luma_quality = value_in(func, id, v, 0, 100); break;
        case kImwriteJpegChromaQuality: p.jpeg.chroma_quality = value_in(func, id, v, 0, 100); break;
        case kImwritePngCompression: p.png.level = value_in(func, id, v, 0, 9); break;
        case kImwritePngStrategy: p.png.strategy = value_in(func, id, v, 0, 4); break;
        case kImwritePngBilevel: p.png.bilevel = value_in(func, id, v, 0, 1); break;
        case kImwriteTiffResunit: p.tiff.resolution_unit = value_in(func, id, v, 1, 3); break;
        case kImwriteTiffXdpi:
            p.tiff.x_resolution = value_in(func, id, v, 1, INT_MAX);
            // A resolution without a unit is taken per inch (2). An explicit unit wins in either
            // order: given earlier it is not zero here, given later it overwrites the 2.
            if (!p.tiff.resolution_unit) p.tiff.resolution_unit = 2;
            break;
        case kImwriteTiffYdpi:
            p.tiff.y_resolution = value_in(func, id, v, 1, INT_MAX);
            if (!p.tiff.resolution_unit) p.tiff.resolution_unit = 2;
            break;
        case kImwriteTiffCompression:
            if (v != 1 && v != 5 && v != 8 && v != 32773)
                refuse("write parameter 259: compression " + std::to_string(v) +
                           " is not 1 (none), 5 (LZW), 8 (Deflate) or 32773 (PackBits)",
                       func);
            p.tiff.compression = static_cast<unsigned>(v);
            break;
        default: refuse("write parameter " + std::to_string(id) + " is unknown", func);
        }
    }
    return p;
}

}  // namespace

Format format_of_name(const std::string& name) {
    const std::string::size_type dot = name.rfind('.');
    // A name without a dot is taken whole, so "png" alone names PNG, as does "a.b.PNG". In
    // "dir.png/file" the suffix is "png/file", which names no format.
    const std::string ext = lower(dot == std::string::npos ? name : name.substr(dot + 1));
    if (ext == "png") return Format::kPng;
    if (ext == "jpg" || ext == "jpeg" || ext == "jpe") return Format::kJpeg;
    if (ext == "tif" || ext == "tiff") return Format::kTiff;
    return Format::kNone;
}

// Each length test comes before its bytes are looked at, so a short or empty input is not read
// past its end.
Format format_of_bytes(const unsigned char* d, std::size_t n) {
    static const unsigned char kPng[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (n >= 8 && std::memcmp(d, kPng, 8) == 0) return Format::kPng;
    if (n >= 3 && d[0] == 0xFF && d[1] == 0xD8 && d[2] == 0xFF) return Format::kJpeg;
    if (tiff_signature(d, n)) return Format::kTiff;
    return Format::kNone;
}

const char* format_name(Format f) {
    switch (f) {
    case Format::kPng: return "PNG";
    case Format::kJpeg: return "JPEG";
    case Format::kTiff: return "TIFF";
    default: return "image";
    }
}

Mat decode_image(const unsigned char* data, std::size_t size, int flags, const char* func) {
    check_mode(flags, func);
    // JPEG decodes straight into what is asked.
    const bool unchanged = flags < 0;
    // The numbers are zn_jpeg_decode's: 2 as stored, 0 for B, G, R and 1 for grey. kImreadAnyColor
    // goes before kImreadColor, as in with_channels; flags of 0 give 1.
    const int jpeg_want = unchanged || (flags & kImreadAnyColor) ? 2 : (flags & kImreadColor) ? 0 : 1;
    return in_mode(decode_stored(format_of_bytes(data, size), data, size, jpeg_want, func), flags, func);
}

// Looks at the first bytes and tries the direct way for a TIFF file. If tiff_decode reports
// neither kDone nor kFailed, the file goes the way of the other formats: read whole and decoded
// from memory.
Mat decode_image(ByteSource& source, int flags, const char* func) {
    check_mode(flags, func);
    const std::uint64_t size = source.size();
    unsigned char head[8];
    // Eight bytes suffice for the longest signature, PNG's; a shorter file gives what it has.
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(size, sizeof head));
    if (!source.read_at(0, head, n)) source.raise_failure(func);
    if (format_of_bytes(head, n) == Format::kTiff) {
        Stored s;
        TiffPageInfo info;
        std::string reason;
        const TiffRead read = tiff_decode(source, 0, s.image, &reason, &info);
        if (read == TiffRead::kFailed) {
            // Comes first so that a failure of the source is reported as such; it returns when the
            // source itself has no error to raise, and then the decoder's reason is used.
            source.raise_failure(func);
            refuse("cannot decode the TIFF image: " + reason, func);
        }
        if (read == TiffRead::kDone) {
            s.orientation = info.orientation;
            s.colour = info.colour;
            return in_mode(std::move(s), flags, func);
        }
    }
    // Larger sizes cannot be held in one array, and this check also keeps the casts to size_t
    // below from cutting the value.
    if (size > static_cast<std::uint64_t>(PTRDIFF_MAX)) refuse("cannot read the image: the file is too large", func);
    // new without an initialiser leaves the bytes unset, which saves clearing memory that read_at
    // fills next.
    std::unique_ptr<unsigned char[]> bytes(new unsigned char[static_cast<std::size_t>(size)]);
    if (!source.read_at(0, bytes.get(), static_cast<std::size_t>(size))) {
        source.raise_failure(func);
        refuse("cannot read the image: the file was cut short while it was read", func);
    }
    return decode_image(bytes.get(), static_cast<std::size_t>(size), flags, func);
}

bool encode_image(Format format, const Mat& img, const std::vector<int>& params, std::vector<unsigned char>& out,
                  const char* func) {
    // Emptied before the parameters are read, so out holds no old data even when they raise.
    out.clear();
    // Read before the image is looked at: a bad parameter raises even for an image that the format
    // could not hold.
    const Params p = read_params(params, func);
    if (img.empty() || img.dims != 2) return false;
    const int depth = img.depth(), cn = img.channels();
    char err[256] = "";
    Sink sink{&out};
    bool ok = false;
    switch (format) {
    case Format::kPng:
        if ((depth != ZN_8U && depth != ZN_16U) || cn > 4) return false;
        ok = zn_png_encode(img.ptr(0), img.step[0], static_cast<uint32_t>(img.cols), static_cast<uint32_t>(img.rows),
                           cn, depth == ZN_16U ? 16 : 8, &p.png, append, &sink, err, sizeof err);
        break;
    case Format::kJpeg:
        // 65500 is libjpeg's own limit on either side; of the depths, only 8U is taken.
        if (depth != ZN_8U || (cn != 1 && cn != 3) || img.cols > 65500 || img.rows > 65500) return false;
        ok = zn_jpeg_encode(img.ptr(0), img.step[0], static_cast<uint32_t>(img.cols),
                            static_cast<uint32_t>(img.rows), cn, &p.jpeg, append, &sink, err, sizeof err);
        break;
    case Format::kTiff: {
        std::string reason;
        ok = tiff_encode({&img}, out, &reason, p.tiff);
        break;
    }
    default: return false;
    }
    // An encoder may have appended part of its output before it failed.
    if (!ok) out.clear();
    return ok;
}

}  // namespace codecs
}  // namespace zenv
