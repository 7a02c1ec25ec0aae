#include "io/codecs/tiff_memory.h"

// libtiff's old integer names would clash with the library's own.
#define TIFF_DISABLE_DEPRECATED
#include <tiffio.h>

#include <algorithm>
#include <climits>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>

#include "zenv/core/defs.h"

namespace zenv {
namespace codecs {

namespace {

// Strips of about this many bytes (at least one row each).
constexpr std::size_t kStripBytes = 256 * 1024;
// The largest block libtiff may allocate at once for one handle (tag arrays,
// strip tables); image data never passes through its buffers here.
constexpr tmsize_t kMaxSingleAlloc = 256 * 1024 * 1024;
// Files whose data come near 4 GiB are written as BigTIFF.
constexpr std::uint64_t kClassicLimit = 0xF0000000u;

// One file in memory, as libtiff's client procedures see it: read from
// `in`, or written into `out` (libtiff seeks back to patch offsets).
struct MemFile {
    const unsigned char *in = nullptr;
    std::size_t in_size = 0;
    std::vector<unsigned char> *out = nullptr;
    std::uint64_t pos = 0;
    std::string error;  // libtiff's first error message

    std::size_t size() const { return out ? out->size() : in_size; }
    const unsigned char *bytes() const { return out ? out->data() : in; }
};

tmsize_t mem_read(thandle_t h, void *buf, tmsize_t n) {
    MemFile *f = static_cast<MemFile *>(h);
    if (n <= 0 || f->pos >= f->size()) return 0;
    const std::uint64_t left = f->size() - f->pos;
    const std::size_t k = static_cast<std::size_t>(std::min<std::uint64_t>(left, static_cast<std::uint64_t>(n)));
    std::memcpy(buf, f->bytes() + f->pos, k);
    f->pos += k;
    return static_cast<tmsize_t>(k);
}

tmsize_t mem_write(thandle_t h, void *buf, tmsize_t n) {
    MemFile *f = static_cast<MemFile *>(h);
    if (!f->out || n < 0) return -1;
    const std::uint64_t end = f->pos + static_cast<std::uint64_t>(n);
    if (end < f->pos || end > static_cast<std::uint64_t>(PTRDIFF_MAX)) return -1;
    try {
        if (end > f->out->size()) f->out->resize(static_cast<std::size_t>(end));
    } catch (const std::bad_alloc &) {
        return -1;
    }
    if (n) std::memcpy(f->out->data() + f->pos, buf, static_cast<std::size_t>(n));
    f->pos = end;
    return n;
}

toff_t mem_seek(thandle_t h, toff_t off, int whence) {
    MemFile *f = static_cast<MemFile *>(h);
    std::uint64_t base = 0;
    if (whence == SEEK_CUR) base = f->pos;
    else if (whence == SEEK_END) base = f->size();
    else if (whence != SEEK_SET) return static_cast<toff_t>(-1);
    // libtiff passes offsets as unsigned; a negative one arrives wrapped.
    const std::uint64_t to = base + static_cast<std::uint64_t>(off);
    if (whence != SEEK_SET && static_cast<std::int64_t>(off) < 0 && to > base) return static_cast<toff_t>(-1);
    if (to > static_cast<std::uint64_t>(PTRDIFF_MAX)) return static_cast<toff_t>(-1);
    f->pos = to;
    return static_cast<toff_t>(to);
}

int mem_close(thandle_t) { return 0; }
toff_t mem_size(thandle_t h) { return static_cast<toff_t>(static_cast<MemFile *>(h)->size()); }
int mem_map(thandle_t, void **, toff_t *) { return 0; }
void mem_unmap(thandle_t, void *, toff_t) {}

// Per-handle message handlers: errors are kept as the reason, warnings
// dropped; both report "handled", so libtiff's process-wide handlers (which
// print) are never reached.
int on_error(TIFF *, void *user, const char *module, const char *fmt, va_list ap) {
    MemFile *f = static_cast<MemFile *>(user);
    if (f && f->error.empty()) {
        char text[512];
        std::vsnprintf(text, sizeof text, fmt, ap);
        f->error = text;
    }
    return 1;
}

int on_warning(TIFF *, void *, const char *, const char *, va_list) { return 1; }

struct TiffCloser {
    void operator()(TIFF *t) const { TIFFClose(t); }
};
using TiffHandle = std::unique_ptr<TIFF, TiffCloser>;

struct OptionsFree {
    void operator()(TIFFOpenOptions *o) const { TIFFOpenOptionsFree(o); }
};

TiffHandle open_memory(MemFile &file, const char *mode) {
    std::unique_ptr<TIFFOpenOptions, OptionsFree> opts(TIFFOpenOptionsAlloc());
    if (!opts) return nullptr;
    TIFFOpenOptionsSetMaxSingleMemAlloc(opts.get(), kMaxSingleAlloc);
    TIFFOpenOptionsSetErrorHandlerExtR(opts.get(), on_error, &file);
    TIFFOpenOptionsSetWarningHandlerExtR(opts.get(), on_warning, &file);
    return TiffHandle(TIFFClientOpenExt("memory", mode, static_cast<thandle_t>(&file), mem_read, mem_write, mem_seek,
                                        mem_close, mem_size, mem_map, mem_unmap, opts.get()));
}

void set_reason(std::string *reason, const std::string &text) {
    if (reason) *reason = text;
}

std::string libtiff_reason(const MemFile &f, const char *fallback) {
    return f.error.empty() ? std::string(fallback) : f.error;
}

// Sample layout of a depth: bits per sample and sample format.
struct SampleKind {
    std::uint16_t bits;
    std::uint16_t format;
};

SampleKind sample_kind(int depth) {
    switch (depth) {
    case ZN_8U: return {8, SAMPLEFORMAT_UINT};
    case ZN_8S: return {8, SAMPLEFORMAT_INT};
    case ZN_16U: return {16, SAMPLEFORMAT_UINT};
    case ZN_16S: return {16, SAMPLEFORMAT_INT};
    case ZN_32S: return {32, SAMPLEFORMAT_INT};
    case ZN_32F: return {32, SAMPLEFORMAT_IEEEFP};
    case ZN_64F: return {64, SAMPLEFORMAT_IEEEFP};
    default: return {16, SAMPLEFORMAT_IEEEFP};  // ZN_16F
    }
}

// The depth of a sample layout, or -1 when the library has none.
int depth_of(std::uint16_t bits, std::uint16_t format) {
    if (format == SAMPLEFORMAT_UINT) return bits == 8 ? ZN_8U : bits == 16 ? ZN_16U : -1;
    if (format == SAMPLEFORMAT_INT) return bits == 8 ? ZN_8S : bits == 16 ? ZN_16S : bits == 32 ? ZN_32S : -1;
    if (format == SAMPLEFORMAT_IEEEFP) return bits == 16 ? ZN_16F : bits == 32 ? ZN_32F : bits == 64 ? ZN_64F : -1;
    return -1;
}

bool stored_as_rgb(int depth, int cn) { return (cn == 3 || cn == 4) && (depth == ZN_8U || depth == ZN_16U); }

// Copies `pixels` pixels of `cn` samples of `esz` bytes from src to dst with
// the first and third sample exchanged (BGR <-> RGB); src == dst exchanges in
// place. One pass over the pixels.
template <class T>
void copy_swapped(const unsigned char *src, unsigned char *dst, std::size_t pixels, int cn) {
    const T *s = reinterpret_cast<const T *>(src);
    T *d = reinterpret_cast<T *>(dst);
    if (cn == 3) {
        for (std::size_t i = 0; i < pixels; ++i, s += 3, d += 3) {
            const T b = s[0], g = s[1], r = s[2];
            d[0] = r;
            d[1] = g;
            d[2] = b;
        }
    } else {
        for (std::size_t i = 0; i < pixels; ++i, s += cn, d += cn) {
            const T b = s[0];
            d[0] = s[2];
            d[2] = b;
            if (src != dst) {
                d[1] = s[1];
                for (int k = 3; k < cn; ++k) d[k] = s[k];
            }
        }
    }
}

void copy_red_blue(const unsigned char *src, unsigned char *dst, std::size_t pixels, int cn, std::size_t esz) {
    switch (esz) {
    case 1: copy_swapped<std::uint8_t>(src, dst, pixels, cn); break;
    case 2: copy_swapped<std::uint16_t>(src, dst, pixels, cn); break;
    case 4: copy_swapped<std::uint32_t>(src, dst, pixels, cn); break;
    default: copy_swapped<std::uint64_t>(src, dst, pixels, cn); break;
    }
}

bool write_page(TIFF *tif, const Mat &m, const TiffWriteOptions &options, std::string *reason) {
    if (m.dims != 2 || m.rows <= 0 || m.cols <= 0) {
        set_reason(reason, m.dims > 2 ? "a TIFF page holds a 2-D image only" : "an image without elements");
        return false;
    }
    const int depth = m.depth(), cn = m.channels();
    const SampleKind kind = sample_kind(depth);
    const std::size_t esz = static_cast<std::size_t>(kind.bits / 8);
    const std::uint64_t row_bytes = static_cast<std::uint64_t>(m.cols) * static_cast<std::uint64_t>(cn) * esz;
    if (row_bytes > 0xFFFFFFFFu) {
        set_reason(reason, "a row of the image is too long for a TIFF strip");
        return false;
    }
    const bool rgb = stored_as_rgb(depth, cn);
    const int extra = rgb ? cn - 3 : cn - 1;
    std::uint32_t rows_per_strip = static_cast<std::uint32_t>(
        std::max<std::uint64_t>(1, std::min<std::uint64_t>(static_cast<std::uint64_t>(m.rows), kStripBytes / row_bytes)));

    bool ok = TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, static_cast<std::uint32_t>(m.cols)) &&
              TIFFSetField(tif, TIFFTAG_IMAGELENGTH, static_cast<std::uint32_t>(m.rows)) &&
              TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, static_cast<std::uint16_t>(cn)) &&
              TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, kind.bits) &&
              TIFFSetField(tif, TIFFTAG_SAMPLEFORMAT, kind.format) &&
              TIFFSetField(tif, TIFFTAG_PLANARCONFIG, static_cast<std::uint16_t>(PLANARCONFIG_CONTIG)) &&
              TIFFSetField(tif, TIFFTAG_PHOTOMETRIC,
                           static_cast<std::uint16_t>(rgb ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK)) &&
              TIFFSetField(tif, TIFFTAG_COMPRESSION, static_cast<std::uint16_t>(options.compression)) &&
              TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, rows_per_strip);
    if (ok && options.resolution_unit > 0) {
        ok = TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, static_cast<std::uint16_t>(options.resolution_unit)) &&
             TIFFSetField(tif, TIFFTAG_XRESOLUTION, static_cast<float>(options.x_resolution)) &&
             TIFFSetField(tif, TIFFTAG_YRESOLUTION, static_cast<float>(options.y_resolution));
    }
    if (ok && extra > 0) {
        std::vector<std::uint16_t> kinds(static_cast<std::size_t>(extra), EXTRASAMPLE_UNSPECIFIED);
        if (rgb) kinds[0] = EXTRASAMPLE_UNASSALPHA;
        ok = TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, static_cast<std::uint16_t>(extra), kinds.data());
    }
    if (!ok) {
        set_reason(reason, "the image's tags were refused");
        return false;
    }

    const std::uint32_t strips = static_cast<std::uint32_t>((static_cast<std::uint64_t>(m.rows) + rows_per_strip - 1) / rows_per_strip);
    const bool raw = options.compression == COMPRESSION_NONE;
    // libtiff's encoders may work in the buffer they are given: only raw
    // strips are written straight from the image's rows.
    const bool direct = raw && !rgb && m.is_continuous();
    std::vector<unsigned char> staging;
    for (std::uint32_t s = 0; s < strips; ++s) {
        const int r0 = static_cast<int>(static_cast<std::uint64_t>(s) * rows_per_strip);
        const int n = std::min<int>(static_cast<int>(rows_per_strip), m.rows - r0);
        const std::size_t bytes = static_cast<std::size_t>(row_bytes) * static_cast<std::size_t>(n);
        const unsigned char *src = m.ptr(r0);
        if (!direct && (rgb || n > 1 || !raw)) {
            staging.resize(bytes);
            for (int r = 0; r < n; ++r) {
                unsigned char *dst = staging.data() + static_cast<std::size_t>(r) * row_bytes;
                if (rgb) copy_red_blue(m.ptr(r0 + r), dst, static_cast<std::size_t>(m.cols), cn, esz);
                else std::memcpy(dst, m.ptr(r0 + r), static_cast<std::size_t>(row_bytes));
            }
            src = staging.data();
        }
        const tmsize_t written =
            raw ? TIFFWriteRawStrip(tif, s, const_cast<unsigned char *>(src), static_cast<tmsize_t>(bytes))
                : TIFFWriteEncodedStrip(tif, s, const_cast<unsigned char *>(src), static_cast<tmsize_t>(bytes));
        if (written != static_cast<tmsize_t>(bytes)) {
            set_reason(reason, "the image's data could not be written");
            return false;
        }
    }
    if (!TIFFWriteDirectory(tif)) {
        set_reason(reason, "the image's directory could not be written");
        return false;
    }
    return true;
}

// The bytes of a page's image data, or 0 when it has none or the count
// does not fit 64 bits.
std::uint64_t data_bytes(const Mat &m) {
    if (m.dims != 2 || m.rows <= 0 || m.cols <= 0) return 0;
    const std::uint64_t esz = static_cast<std::uint64_t>(m.elem_size());
    return static_cast<std::uint64_t>(m.rows) * static_cast<std::uint64_t>(m.cols) * esz;
}

}  // namespace

bool tiff_encode(const std::vector<const Mat *> &pages, std::vector<unsigned char> &out, std::string *reason,
                 const TiffWriteOptions &options) {
    out.clear();
    if (pages.empty()) {
        set_reason(reason, "no image to write");
        return false;
    }
    std::uint64_t total = 0;
    for (const Mat *m : pages) {
        if (!m || data_bytes(*m) == 0) {
            set_reason(reason, m && m->dims > 2 ? "a TIFF page holds a 2-D image only" : "an image without elements");
            return false;
        }
        total += data_bytes(*m);
    }
    // Room for the data, the directories and the strip tables at once, so
    // that the file is written without moving.
    const std::uint64_t estimate = total + 8192u * pages.size() + total / kStripBytes * 16u + 64u;
    try {
        if (estimate < static_cast<std::uint64_t>(PTRDIFF_MAX)) out.reserve(static_cast<std::size_t>(estimate));
    } catch (const std::bad_alloc &) {
        // written without the reservation
    }
    MemFile file;
    file.out = &out;
    {
        TiffHandle tif = open_memory(file, total > kClassicLimit ? "w8l" : "wl");
        if (!tif) {
            out.clear();
            set_reason(reason, libtiff_reason(file, "libtiff could not start a file"));
            return false;
        }
        for (const Mat *m : pages) {
            if (!write_page(tif.get(), *m, options, reason)) {
                if (reason && !file.error.empty()) *reason += ": " + file.error;
                tif.reset();
                out.clear();
                return false;
            }
        }
    }
    if (!file.error.empty()) {
        out.clear();
        set_reason(reason, file.error);
        return false;
    }
    return true;
}

bool tiff_signature(const unsigned char *data, std::size_t size) {
    if (!data || size < 4) return false;
    const bool le = data[0] == 'I' && data[1] == 'I', be = data[0] == 'M' && data[1] == 'M';
    if (!le && !be) return false;
    const unsigned version = le ? data[2] | (data[3] << 8) : (data[2] << 8) | data[3];
    return version == 42 || version == 43;
}

namespace {

// A TIFF file in memory opened for reading, or null with the reason.
TiffHandle open_reading(const unsigned char *data, std::size_t size, MemFile &file, std::string *reason) {
    if (!tiff_signature(data, size)) {
        set_reason(reason, "not a TIFF file");
        return nullptr;
    }
    file.in = data;
    file.in_size = size;
    TiffHandle tif = open_memory(file, "rmc");
    if (!tif) set_reason(reason, libtiff_reason(file, "not a readable TIFF file"));
    return tif;
}

}  // namespace

int tiff_page_count(const unsigned char *data, std::size_t size, std::string *reason) {
    MemFile file;
    TiffHandle tif = open_reading(data, size, file, reason);
    if (!tif) return -1;
    const tdir_t n = TIFFNumberOfDirectories(tif.get());
    if (!file.error.empty()) {
        set_reason(reason, file.error);
        return -1;
    }
    return n > static_cast<tdir_t>(INT_MAX) ? INT_MAX : static_cast<int>(n);
}

namespace {

bool refuse(std::string *reason, const std::string &text) {
    set_reason(reason, text);
    return false;
}

// Pages of a kind the native reader does not take: libtiff's RGBA reading,
// as 8-bit B, G, R, A, top row first (its orientation tag applied by libtiff
// and so not reported).
bool decode_rgba(TIFF *t, MemFile &file, std::uint32_t width, std::uint32_t height, Mat &out, std::string *reason) {
    char why[1024] = "";
    if (!TIFFRGBAImageOK(t, why)) return refuse(reason, why[0] ? why : "the page's kind of image is not read");
    if (static_cast<unsigned long long>(width) * height > kMaxDecodedPixels)
        return refuse(reason, "the image has more than 2^28 pixels");
    Mat image(static_cast<int>(height), static_cast<int>(width), ZN_8UC4);
    std::uint32_t *px = reinterpret_cast<std::uint32_t *>(image.ptr(0));
    if (!TIFFReadRGBAImageOriented(t, width, height, px, ORIENTATION_TOPLEFT, 0))
        return refuse(reason, libtiff_reason(file, "the image data cannot be decoded"));
    // libtiff packs R, G, B, A into the bytes of each word from the low end.
    const std::size_t n = static_cast<std::size_t>(width) * height;
    copy_red_blue(image.ptr(0), image.ptr(0), n, 4, 1);
    out = std::move(image);
    return true;
}

// The strips (or tiles) of a page whose samples are stored as the image
// holds them: raw strips copied from the checked bytes, everything else
// through libtiff's decoders into the image's rows.
bool decode_native(TIFF *t, MemFile &file, const unsigned char *data, std::size_t size, std::uint32_t width,
                   std::uint32_t height, std::uint16_t spp, int depth, std::uint16_t compression, bool rgb,
                   Mat &out, std::string *reason) {
    const bool raw = compression == COMPRESSION_NONE;
    const std::uint64_t esz = ZN_ELEM_SIZE1(depth);
    const std::uint64_t row_bytes = static_cast<std::uint64_t>(width) * spp * esz;
    const std::uint64_t total = row_bytes * height;  // below 2^31 * 2^31 * 2^12: no overflow
    // Uncompressed data are bounded by the bytes; decoded ones by the pixel cap.
    if (raw ? total > size : static_cast<std::uint64_t>(width) * height > kMaxDecodedPixels)
        return refuse(reason, raw ? "the image data are cut short" : "the image has more than 2^28 pixels");
    Mat image;
    if (TIFFIsTiled(t)) {
        std::uint32_t tw = 0, th = 0;
        TIFFGetField(t, TIFFTAG_TILEWIDTH, &tw);
        TIFFGetField(t, TIFFTAG_TILELENGTH, &th);
        if (tw == 0 || th == 0 || static_cast<std::uint64_t>(tw) * th > kMaxDecodedPixels)
            return refuse(reason, "the tiles' size is out of range");
        const std::uint64_t tile_row = static_cast<std::uint64_t>(tw) * spp * esz;
        const tmsize_t tile_bytes = static_cast<tmsize_t>(tile_row * th);
        if (raw) {
            const std::uint32_t tiles = TIFFNumberOfTiles(t);
            for (std::uint32_t k = 0; k < tiles; ++k) {
                int err = 0;
                const std::uint64_t offset = TIFFGetStrileOffsetWithErr(t, k, &err);
                const std::uint64_t count = err ? 0 : TIFFGetStrileByteCountWithErr(t, k, &err);
                if (err || count < static_cast<std::uint64_t>(tile_bytes) || offset > size ||
                    size - offset < static_cast<std::uint64_t>(tile_bytes))
                    return refuse(reason, "the image data are cut short");
            }
        }
        image.create(static_cast<int>(height), static_cast<int>(width), ZN_MAKETYPE(depth, spp));
        std::vector<unsigned char> buf(static_cast<std::size_t>(tile_bytes));
        for (std::uint32_t y = 0; y < height; y += th) {
            for (std::uint32_t x = 0; x < width; x += tw) {
                if (TIFFReadTile(t, buf.data(), x, y, 0, 0) < 0)
                    return refuse(reason, libtiff_reason(file, "the image data cannot be decoded"));
                const std::uint32_t h = std::min(th, height - y), w = std::min(tw, width - x);
                for (std::uint32_t r = 0; r < h; ++r) {
                    const unsigned char *from = buf.data() + r * tile_row;
                    unsigned char *to = image.ptr(static_cast<int>(y + r)) + x * spp * esz;
                    if (rgb) copy_red_blue(from, to, w, spp, static_cast<std::size_t>(esz));
                    else std::memcpy(to, from, static_cast<std::size_t>(w * spp * esz));
                }
            }
        }
    } else {
        std::uint32_t rows_per_strip = height;
        TIFFGetFieldDefaulted(t, TIFFTAG_ROWSPERSTRIP, &rows_per_strip);
        if (rows_per_strip == 0 || rows_per_strip > height) rows_per_strip = height;
        const std::uint32_t strips = (height + rows_per_strip - 1) / rows_per_strip;
        if (TIFFNumberOfStrips(t) < strips) return refuse(reason, "the image lacks strips");
        if (raw) {
            for (std::uint32_t s = 0; s < strips; ++s) {
                const std::uint64_t rows =
                    std::min<std::uint64_t>(rows_per_strip, height - static_cast<std::uint64_t>(s) * rows_per_strip);
                const std::uint64_t need = rows * row_bytes;
                int err = 0;
                const std::uint64_t offset = TIFFGetStrileOffsetWithErr(t, s, &err);
                const std::uint64_t count = err ? 0 : TIFFGetStrileByteCountWithErr(t, s, &err);
                if (err || count < need || offset > size || size - offset < need)
                    return refuse(reason, "the image data are cut short");
            }
        }
        image.create(static_cast<int>(height), static_cast<int>(width), ZN_MAKETYPE(depth, spp));
        const std::size_t row = static_cast<std::size_t>(row_bytes);
        for (std::uint32_t s = 0; s < strips; ++s) {
            const std::uint32_t r0 = s * rows_per_strip;
            const std::size_t rows = std::min<std::size_t>(rows_per_strip, height - r0);
            unsigned char *to = image.ptr(static_cast<int>(r0));
            if (raw) {
                // The strips' bytes were checked to lie within the input: each
                // is copied straight from there (colour exchanged on the way).
                int err = 0;
                const unsigned char *from = data + TIFFGetStrileOffsetWithErr(t, s, &err);
                if (rgb) copy_red_blue(from, to, rows * width, spp, static_cast<std::size_t>(esz));
                else std::memcpy(to, from, rows * row);
            } else {
                const tmsize_t need = static_cast<tmsize_t>(rows * row);
                if (TIFFReadEncodedStrip(t, s, to, need) != need)
                    return refuse(reason, libtiff_reason(file, "the image data are cut short"));
                if (rgb) copy_red_blue(to, to, rows * width, spp, static_cast<std::size_t>(esz));
            }
        }
    }
    // libtiff's decoders give native byte order; raw strips are as stored.
    if (raw && TIFFIsByteSwapped(t)) {
        unsigned char *px = image.ptr(0);
        const tmsize_t count = static_cast<tmsize_t>(total / esz);
        if (esz == 2) TIFFSwabArrayOfShort(reinterpret_cast<std::uint16_t *>(px), count);
        else if (esz == 4) TIFFSwabArrayOfLong(reinterpret_cast<std::uint32_t *>(px), count);
        else if (esz == 8) TIFFSwabArrayOfLong8(reinterpret_cast<std::uint64_t *>(px), count);
    }
    out = std::move(image);
    return true;
}

}  // namespace

bool tiff_decode(const unsigned char *data, std::size_t size, int page, Mat &out, std::string *reason,
                 int *orientation) {
    if (orientation) *orientation = 1;
    MemFile file;
    TiffHandle tif = open_reading(data, size, file, reason);
    if (!tif) return false;
    TIFF *t = tif.get();
    if (page < 0 || (page > 0 && !TIFFSetDirectory(t, static_cast<tdir_t>(page))))
        return refuse(reason, "the file has no page " + std::to_string(page));
    std::uint32_t width = 0, height = 0;
    std::uint16_t spp = 1, bits = 1, format = SAMPLEFORMAT_UINT, planar = PLANARCONFIG_CONTIG,
                  compression = COMPRESSION_NONE, photometric = PHOTOMETRIC_MINISBLACK, orient = ORIENTATION_TOPLEFT;
    if (!TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &width) || !TIFFGetField(t, TIFFTAG_IMAGELENGTH, &height))
        return refuse(reason, libtiff_reason(file, "the page has no image size"));
    TIFFGetFieldDefaulted(t, TIFFTAG_SAMPLESPERPIXEL, &spp);
    TIFFGetFieldDefaulted(t, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetFieldDefaulted(t, TIFFTAG_SAMPLEFORMAT, &format);
    TIFFGetFieldDefaulted(t, TIFFTAG_PLANARCONFIG, &planar);
    TIFFGetFieldDefaulted(t, TIFFTAG_COMPRESSION, &compression);
    if (!TIFFGetField(t, TIFFTAG_PHOTOMETRIC, &photometric)) photometric = PHOTOMETRIC_MINISBLACK;
    if (width == 0 || height == 0 || width > static_cast<std::uint32_t>(INT_MAX) ||
        height > static_cast<std::uint32_t>(INT_MAX))
        return refuse(reason, "the image size is out of range");
    if (spp == 0 || spp > ZN_CN_MAX)
        return refuse(reason, "the image has " + std::to_string(spp) + " samples per pixel");
    const int depth = depth_of(bits, format);
    const bool native = depth >= 0 && planar == PLANARCONFIG_CONTIG &&
                        (photometric == PHOTOMETRIC_MINISBLACK ||
                         (photometric == PHOTOMETRIC_RGB && spp >= 3));
    if (!native) return decode_rgba(t, file, width, height, out, reason);
    if (TIFFGetField(t, TIFFTAG_ORIENTATION, &orient) && orientation && orient >= 1 && orient <= 8)
        *orientation = orient;
    return decode_native(t, file, data, size, width, height, spp, depth, compression,
                         photometric == PHOTOMETRIC_RGB, out, reason);
}

}  // namespace codecs
}  // namespace zenv
