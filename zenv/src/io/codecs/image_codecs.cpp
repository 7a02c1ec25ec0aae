// The image codecs: PNG and JPEG through their C sides (raster_c.h), TIFF
// through the memory codec; the read modes and the write parameters.

#include "io/codecs/image_codecs.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstring>

#include "core/system/raise.h"
#include "io/codecs/raster_c.h"
#include "io/codecs/tiff_memory.h"
#include "zenv/core/defs.h"
#include "zenv/core/reorder.h"
#include "zenv/imgproc/color.h"
#include "zenv/imgproc/defs.h"

namespace zenv {
namespace codecs {

namespace {

const char kFile[] = ZN_SOURCE_FILE;

[[noreturn]] void refuse(const std::string& msg, const char* func) {
    detail::throw_library_error<exceptions::ArgumentsError>(msg, func, kFile, __LINE__);
}

std::string lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// ---- Decoding -----------------------------------------------------------------

// The caller's side of a C decoder's allocation: checks the shape and makes
// the image.
struct Target {
    Mat image;
    std::string reason;
};

unsigned char* allocate(void* user, const zn_raster_shape* shape, size_t* stride) {
    Target* t = static_cast<Target*>(user);
    if (shape->width == 0 || shape->height == 0 || shape->width > static_cast<uint32_t>(INT_MAX) ||
        shape->height > static_cast<uint32_t>(INT_MAX)) {
        t->reason = "the image size is out of range";
        return nullptr;
    }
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

// The image as stored and the orientation the file records.
struct Stored {
    Mat image;
    int orientation = 1;
    bool colour = false;  // the first three channels are B, G, R
};

Stored decode_stored(Format f, const unsigned char* data, std::size_t size, int jpeg_want, const char* func) {
    Stored s;
    char err[256] = "";
    Target t;
    if (f == Format::kPng) {
        if (!zn_png_decode(data, size, allocate, &t, err, sizeof err))
            refuse(std::string("cannot decode the PNG image: ") + (t.reason.empty() ? err : t.reason.c_str()), func);
        s.image = std::move(t.image);
        s.colour = s.image.channels() >= 3;
    } else if (f == Format::kJpeg) {
        zn_jpeg_header header{};
        if (!zn_jpeg_decode(data, size, jpeg_want, allocate, &t, &header, err, sizeof err))
            refuse(std::string("cannot decode the JPEG image: ") + (t.reason.empty() ? err : t.reason.c_str()), func);
        s.image = std::move(t.image);
        s.orientation = header.orientation;
        s.colour = s.image.channels() == 3;
    } else if (f == Format::kTiff) {
        std::string reason;
        if (!tiff_decode(data, size, 0, s.image, &reason, &s.orientation))
            refuse("cannot decode the TIFF image: " + reason, func);
        s.colour = s.image.channels() >= 3;
    } else {
        refuse("cannot decode the image: no image format recognised", func);
    }
    return s;
}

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

// The channels a read mode asks for, from the stored image.
Mat with_channels(const Stored& s, bool colour, bool keep) {
    const Mat& m = s.image;
    const int cn = m.channels();
    if (keep) {
        // As stored, alpha and further samples dropped.
        if (s.colour && cn > 3) return m.reshape(1, m.rows * m.cols).col_range(0, 3).clone().reshape(3, m.rows);
        if (!s.colour && cn > 1) return m.reshape(1, m.rows * m.cols).col(0).clone().reshape(1, m.rows);
        return m;
    }
    if (colour) {
        if (s.colour && cn == 3) return m;
        if (s.colour) return m.reshape(1, m.rows * m.cols).col_range(0, 3).clone().reshape(3, m.rows);
        Mat grey = cn == 1 ? m : m.reshape(1, m.rows * m.cols).col(0).clone().reshape(1, m.rows), out;
        cvt_color(grey, out, kColorGray2BGR);
        return out;
    }
    if (!s.colour) return cn == 1 ? m : m.reshape(1, m.rows * m.cols).col(0).clone().reshape(1, m.rows);
    Mat bgr = cn == 3 ? m : m.reshape(1, m.rows * m.cols).col_range(0, 3).clone().reshape(3, m.rows), out;
    cvt_color(bgr, out, kColorBGR2Gray);
    return out;
}

Mat to_8u(const Mat& m) {
    if (m.depth() == ZN_8U) return m;
    Mat out;
    const double scale = m.depth() == ZN_16U ? 1.0 / 256 : 1.0;
    m.convert_to(out, ZN_MAKETYPE(ZN_8U, m.channels()), scale);
    return out;
}

// ---- Encoding -----------------------------------------------------------------

struct Sink {
    std::vector<unsigned char>* out;
};

int append(void* user, const unsigned char* data, size_t size) {
    try {
        Sink* s = static_cast<Sink*>(user);
        s->out->insert(s->out->end(), data, data + size);
        return 1;
    } catch (...) {
        return 0;
    }
}

int value_in(const char* func, int id, int value, int lo, int hi) {
    if (value < lo || value > hi)
        refuse("write parameter " + std::to_string(id) + ": " + std::to_string(value) + " is not in " +
                   std::to_string(lo) + " ... " + std::to_string(hi),
               func);
    return value;
}

struct Params {
    zn_png_params png{1, 0, 0};
    zn_jpeg_params jpeg{95, 0, 0, 0, -1, -1};
    TiffWriteOptions tiff;
};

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
    const std::string ext = lower(dot == std::string::npos ? name : name.substr(dot + 1));
    if (ext == "png") return Format::kPng;
    if (ext == "jpg" || ext == "jpeg" || ext == "jpe") return Format::kJpeg;
    if (ext == "tif" || ext == "tiff") return Format::kTiff;
    return Format::kNone;
}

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
    const bool unchanged = flags < 0;
    if (!unchanged && (flags & kImreadLoadGdal)) refuse("kImreadLoadGdal: this build has no GDAL reader", func);
    const bool any_depth = unchanged || (flags & kImreadAnyDepth);
    const bool any_colour = !unchanged && (flags & kImreadAnyColor);
    const bool colour = !unchanged && (flags & kImreadColor);
    const Format f = format_of_bytes(data, size);
    // JPEG decodes straight into what is asked.
    const int jpeg_want = unchanged || any_colour ? 2 : colour ? 0 : 1;
    Stored s = decode_stored(f, data, size, jpeg_want, func);
    if (unchanged) return s.image;
    Mat m = with_channels(s, colour, any_colour);
    if (!any_depth) m = to_8u(m);
    if (!(flags & kImreadIgnoreOrientation)) m = oriented(m, s.orientation);
    return m;
}

bool encode_image(Format format, const Mat& img, const std::vector<int>& params, std::vector<unsigned char>& out,
                  const char* func) {
    out.clear();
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
    if (!ok) out.clear();
    return ok;
}

}  // namespace codecs
}  // namespace zenv
