// The TIFF memory codec's libtiff client and its writer (tiff_read.cpp reads
// the pages).

#include "io/codecs/tiff_memory.h"

#include <algorithm>
#include <climits>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>

#include "io/codecs/tiff_client.h"
#include "zenv/core/defs.h"

namespace zenv {
namespace codecs {

namespace tiff {

namespace {

// The largest block libtiff may allocate at once for one handle (tag arrays,
// strip tables, a strip's decoding buffer).
constexpr tmsize_t kMaxSingleAlloc = 256 * 1024 * 1024;

tmsize_t mem_read(thandle_t h, void *buf, tmsize_t n) {
    MemFile *f = static_cast<MemFile *>(h);
    if (n <= 0 || f->pos >= f->size()) return 0;
    const std::uint64_t left = f->size() - f->pos;
    const std::size_t k = static_cast<std::size_t>(std::min<std::uint64_t>(left, static_cast<std::uint64_t>(n)));
    if (f->source) {
        if (!f->source->read_at(f->pos, buf, k)) return 0;
    } else {
        std::memcpy(buf, (f->out ? f->out->data() : f->in) + f->pos, k);
    }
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

// Input is handed to libtiff as mapped: it then reads tags and strips in
// place, and takes its tile-reading branch that works (4.5 refuses valid
// tiles of separate planes when it must read them through mem_read).
int mem_map(thandle_t h, void **base, toff_t *size) {
    MemFile *f = static_cast<MemFile *>(h);
    if (f->out || !f->in) return 0;
    *base = const_cast<unsigned char *>(f->in);
    *size = static_cast<toff_t>(f->in_size);
    return 1;
}

void mem_unmap(thandle_t, void *, toff_t) {}

void record(MemFile *f, const char *fmt, va_list ap) {
    if (f && f->error.empty()) {
        char text[512];
        std::vsnprintf(text, sizeof text, fmt, ap);
        f->error = text[0] ? text : "libtiff reported a failure";
    }
}

// Per-handle message handlers (see MemFile). Both report "handled", so
// libtiff's process-wide handlers (which print) are never reached.
int on_error(TIFF *, void *user, const char *, const char *fmt, va_list ap) {
    record(static_cast<MemFile *>(user), fmt, ap);
    return 1;
}

// libtiff's PackBits decoder warns when a run goes on beyond the bytes it
// was asked for, and stops there: the rest of a stream beyond what the image
// takes is not read, as by the reader's own decoders (tiff_streams.h).
bool run_beyond_the_block(const char *module, const char *fmt) {
    return module && fmt && std::strcmp(module, "PackBitsDecode") == 0 && std::strncmp(fmt, "Discarding ", 11) == 0;
}

int on_warning(TIFF *, void *user, const char *module, const char *fmt, va_list ap) {
    MemFile *f = static_cast<MemFile *>(user);
    if (f && f->data_phase && !run_beyond_the_block(module, fmt)) record(f, fmt, ap);
    return 1;
}

struct OptionsFree {
    void operator()(TIFFOpenOptions *o) const { TIFFOpenOptionsFree(o); }
};

// Sample copy with red and blue exchanged, of one sample size.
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

}  // namespace

TiffHandle open_memory(MemFile &file, const char *mode) {
    std::unique_ptr<TIFFOpenOptions, OptionsFree> opts(TIFFOpenOptionsAlloc());
    if (!opts) return nullptr;
    TIFFOpenOptionsSetMaxSingleMemAlloc(opts.get(), kMaxSingleAlloc);
    TIFFOpenOptionsSetErrorHandlerExtR(opts.get(), on_error, &file);
    TIFFOpenOptionsSetWarningHandlerExtR(opts.get(), on_warning, &file);
    return TiffHandle(TIFFClientOpenExt("memory", mode, static_cast<thandle_t>(&file), mem_read, mem_write, mem_seek,
                                        mem_close, mem_size, mem_map, mem_unmap, opts.get()));
}

void copy_red_blue(const unsigned char *src, unsigned char *dst, std::size_t pixels, int cn, std::size_t esz) {
    switch (esz) {
    case 1: copy_swapped<std::uint8_t>(src, dst, pixels, cn); break;
    case 2: copy_swapped<std::uint16_t>(src, dst, pixels, cn); break;
    case 4: copy_swapped<std::uint32_t>(src, dst, pixels, cn); break;
    default: copy_swapped<std::uint64_t>(src, dst, pixels, cn); break;
    }
}

}  // namespace tiff

namespace {

using namespace tiff;

// Strips of about this many bytes (at least one row each).
constexpr std::size_t kStripBytes = 256 * 1024;
// Files whose data come near 4 GiB are written as BigTIFF.
constexpr std::uint64_t kClassicLimit = 0xF0000000u;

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

// Colour images of every depth are stored as R, G, B(, A) marked RGB; other
// channel counts as grey with further samples.
bool stored_as_rgb(int cn) { return cn == 3 || cn == 4; }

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
    const bool rgb = stored_as_rgb(cn);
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

}  // namespace codecs
}  // namespace zenv
