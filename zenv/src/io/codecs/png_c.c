/* PNG on libpng's full interface (the simplified one premultiplies 16-bit
   alpha and offers no compression settings). libpng's errors long-jump
   back into the function that set them up; nothing leaves this file that
   way. */
#include "io/codecs/raster_c.h"

#include <png.h>
#include <setjmp.h>
#include <stdio.h>
#include <string.h>

/* State shared by one decode or encode call and the libpng callbacks, which get it back as the
   error pointer and the I/O pointer. Decoding uses data, size and pos and leaves the sink null;
   encoding uses sink and user and leaves the input empty. */
typedef struct png_job {
    const unsigned char *data;
    size_t size;
    size_t pos;
    zn_raster_sink sink;
    void *user;
    char *err;
    size_t errlen;
} png_job;

/* Keeps only the first message, which relies on both entry points clearing err[0] beforehand.
   libpng forbids an error handler to return, hence the jump. */
static void on_error(png_structp png, png_const_charp msg) {
    png_job *job = (png_job *)png_get_error_ptr(png);
    if (job->err && job->errlen && !job->err[0]) snprintf(job->err, job->errlen, "%s", msg);
    png_longjmp(png, 1);
}

/* Passing no handler would let libpng print its warnings to standard error. */
static void on_warning(png_structp png, png_const_charp msg) {
    (void)png;
    (void)msg;
}

static void read_bytes(png_structp png, png_bytep out, size_t n) {
    png_job *job = (png_job *)png_get_io_ptr(png);
    /* pos never passes size, so the subtraction cannot wrap: with size 100 and pos 90, a request
       for 20 fails and one for 10 succeeds. png_error does not return, so the copy is not reached. */
    if (n > job->size - job->pos) png_error(png, "the data are cut short");
    memcpy(out, job->data + job->pos, n);
    job->pos += n;
}

static void write_bytes(png_structp png, png_bytep data, size_t n) {
    png_job *job = (png_job *)png_get_io_ptr(png);
    if (!job->sink(job->user, data, n)) png_error(png, "the output could not take the data");
}

/* Nothing is buffered here, but a null flush callback would make libpng's default treat the job as
   a FILE. */
static void flush_bytes(png_structp png) { (void)png; }

/* Samples per pixel once palettes are expanded and transparency is an
   alpha channel. */
static int expanded_channels(int color_type, int trns) {
    /* trns is 0 or 1 and counts the alpha channel made from a tRNS chunk. PNG does not allow that
       chunk with the two types that already carry alpha. */
    switch (color_type) {
    case PNG_COLOR_TYPE_GRAY: return 1 + trns;
    case PNG_COLOR_TYPE_GRAY_ALPHA: return 2;
    case PNG_COLOR_TYPE_RGB: return 3 + trns;
    case PNG_COLOR_TYPE_PALETTE: return 3 + trns;
    default: return 4;
    }
}

int zn_png_decode(const unsigned char *data, size_t size, zn_raster_alloc alloc, void *user, char *err,
                  size_t errlen) {
    png_job job = {data, size, 0, NULL, NULL, err, errlen};
    png_structp png;
    png_infop info;
    volatile int ok = 0;
    if (err && errlen) err[0] = 0;
    /* Only compares the signature; pos stays 0, so libpng reads those eight bytes again itself. */
    if (size < 8 || png_sig_cmp(data, 0, 8)) {
        if (err && errlen) snprintf(err, errlen, "not a PNG file");
        return 0;
    }
    png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &job, on_error, on_warning);
    if (!png) return 0;
    info = png_create_info_struct(png);
    if (!info) {
        png_destroy_read_struct(&png, NULL, NULL);
        return 0;
    }
    if (setjmp(png_jmpbuf(png)) == 0) {
        zn_raster_shape shape;
        png_uint_32 width, height;
        int bit_depth, color_type, passes, pass;
        size_t stride = 0;
        unsigned char *base;
        int trns;
        png_set_read_fn(png, &job, read_bytes);
        /* Lifts libpng's default limit of a million pixels per side, leaving the decision on size
           to alloc. */
        png_set_user_limits(png, 0x7fffffffu, 0x7fffffffu);
        png_read_info(png, info);
        png_get_IHDR(png, info, &width, &height, &bit_depth, &color_type, NULL, NULL, NULL);
        trns = png_get_valid(png, info, PNG_INFO_tRNS) != 0;
        if (color_type == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
        /* Scales samples to the full range, so a 1-bit 1 becomes 255. Palette indices are left out
           because they must be looked up, not scaled. */
        if (color_type == PNG_COLOR_TYPE_GRAY && bit_depth < 8) png_set_expand_gray_1_2_4_to_8(png);
        if (trns) png_set_tRNS_to_alpha(png);
        if (bit_depth == 16) png_set_swap(png);
        png_set_bgr(png);
        passes = png_set_interlace_handling(png);
        /* The shape the transforms give, checked (and the image allocated)
           before libpng takes its row buffers in png_read_update_info. */
        shape.width = width;
        shape.height = height;
        shape.channels = expanded_channels(color_type, trns);
        shape.bits = bit_depth == 16 ? 16 : 8;
        base = alloc(user, &shape, &stride);
        /* On a null base err stays empty and ok stays 0, so the caller's own reason stands. */
        if (base) {
            png_read_update_info(png, info);
            /* The storage was sized from the predicted shape, so libpng's actual layout must agree
               with it before any row is written. */
            if (png_get_channels(png, info) != shape.channels || png_get_bit_depth(png, info) != shape.bits ||
                png_get_rowbytes(png, info) > stride)
                png_error(png, "the image has a sample layout that is not read");
            /* An interlaced image takes seven passes over the same rows, each adding its pixels to
               those already there; other images take one. */
            for (pass = 0; pass < passes; ++pass) {
                png_uint_32 y;
                for (y = 0; y < height; ++y) png_read_row(png, base + (size_t)y * stride, NULL);
            }
            /* Reads on to the end chunk, so a file cut after its last row still fails. */
            png_read_end(png, NULL);
            ok = 1;
        }
    }
    /* Reached after success, refusal and an error jump alike. */
    png_destroy_read_struct(&png, &info, NULL);
    return ok;
}

int zn_png_encode(const unsigned char *base, size_t stride, uint32_t width, uint32_t height, int channels, int bits,
                  const zn_png_params *params, zn_raster_sink sink, void *user, char *err, size_t errlen) {
    png_job job = {NULL, 0, 0, sink, user, err, errlen};
    png_structp png;
    png_infop info;
    volatile int ok = 0;
    /* Volatile because it is assigned after setjmp: otherwise its value would be indeterminate
       after a jump, and the free below depends on it. */
    unsigned char *volatile packed = NULL;
    if (err && errlen) err[0] = 0;
    png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &job, on_error, on_warning);
    if (!png) return 0;
    info = png_create_info_struct(png);
    if (!info) {
        png_destroy_write_struct(&png, NULL);
        return 0;
    }
    if (setjmp(png_jmpbuf(png)) == 0) {
        /* Indexed by the channel count, which must therefore be 1 to 4. */
        static const int kTypes[5] = {0, PNG_COLOR_TYPE_GRAY, PNG_COLOR_TYPE_GRAY_ALPHA, PNG_COLOR_TYPE_RGB,
                                      PNG_COLOR_TYPE_RGB_ALPHA};
        const int bilevel = params->bilevel && channels == 1 && bits == 8;
        uint32_t y;
        png_set_write_fn(png, &job, write_bytes, flush_bytes);
        png_set_compression_level(png, params->level);
        png_set_compression_strategy(png, params->strategy);
        png_set_IHDR(png, info, width, height, bilevel ? 1 : bits, kTypes[channels], PNG_INTERLACE_NONE,
                     PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        png_write_info(png, info);
        /* PNG stores the high byte first. libpng ignores this request until the header is written
           and the bit depth known, so it follows png_write_info. */
        if (bits == 16) png_set_swap(png);
        if (channels >= 3) png_set_bgr(png);
        if (bilevel) {
            packed = (unsigned char *)png_malloc(png, ((size_t)width + 7) / 8);
        }
        for (y = 0; y < height; ++y) {
            const unsigned char *row = base + (size_t)y * stride;
            if (bilevel) {
                uint32_t x;
                /* Bits are only ORed in below, so the previous row must be cleared; this also
                   zeroes the padding. For width 10 a row takes 2 bytes, and pixel 10 >> 3 style
                   indexing puts x = 9 in byte 1 as 0x40. */
                memset(packed, 0, ((size_t)width + 7) / 8);
                for (x = 0; x < width; ++x)
                    if (row[x]) packed[x >> 3] |= (unsigned char)(0x80u >> (x & 7));
                png_write_row(png, packed);
            } else {
                png_write_row(png, row);
            }
        }
        png_write_end(png, info);
        ok = 1;
    }
    if (packed) png_free(png, packed);
    png_destroy_write_struct(&png, &info);
    return ok;
}
