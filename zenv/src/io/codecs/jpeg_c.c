/* JPEG on libjpeg(-turbo). Its errors long-jump back into the function that
   set them up; its warnings (cut or corrupt data, which it would otherwise
   fill with grey) are errors here; it prints nothing. Nothing leaves this
   file by a jump. */
#include "io/codecs/raster_c.h"

#include <setjmp.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <jerror.h>
#include <jpeglib.h>

/* The example quantisation tables of the JPEG standard (ITU-T T.81, Annex
   K), which jpeg_set_quality scales; the separate luma and chroma qualities
   scale them each on their own. */
static const unsigned int kLumaTable[64] = {
    16, 11, 10, 16, 24,  40,  51,  61,  12, 12, 14, 19, 26,  58,  60,  55,
    14, 13, 16, 24, 40,  57,  69,  56,  14, 17, 22, 29, 51,  87,  80,  62,
    18, 22, 37, 56, 68,  109, 103, 77,  24, 35, 55, 64, 81,  104, 113, 92,
    49, 64, 78, 87, 103, 121, 120, 101, 72, 92, 95, 98, 112, 100, 103, 99};
/* Like the luma table, this is in natural order, row by row, which jpeg_add_quant_table expects;
   it is not in zigzag order. */
static const unsigned int kChromaTable[64] = {
    17, 18, 24, 47, 99, 99, 99, 99, 18, 21, 26, 66, 99, 99, 99, 99,
    24, 26, 56, 99, 99, 99, 99, 99, 47, 66, 99, 99, 99, 99, 99, 99,
    99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99,
    99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99};

typedef struct jpeg_fail {
    /* Must stay the first member: libjpeg knows only the address of mgr, and fail_with_message
       casts it back to the whole struct. */
    struct jpeg_error_mgr mgr;
    jmp_buf jump;
    char *err;
    size_t errlen;
} jpeg_fail;

/* Stands in for error_exit, which must not return to libjpeg. The first message is kept, as a text
   already in err is not overwritten. */
static void fail_with_message(j_common_ptr cinfo) {
    jpeg_fail *f = (jpeg_fail *)cinfo->err;
    if (f->err && f->errlen && !f->err[0]) {
        char text[JMSG_LENGTH_MAX];
        (*cinfo->err->format_message)(cinfo, text);
        snprintf(f->err, f->errlen, "%s", text);
    }
    /* Lands in the setjmp of the zn_jpeg_ function that is running, whose frame is still alive
       because libjpeg was called from it. */
    longjmp(f->jump, 1);
}

static void on_message(j_common_ptr cinfo, int level) {
    /* level -1: a warning, which libjpeg gives for corrupt or cut data. */
    if (level < 0) fail_with_message(cinfo);
}

static void no_output(j_common_ptr cinfo) { (void)cinfo; }

static void setup_errors(jpeg_fail *f, char *err, size_t errlen) {
    /* Fills in all the handlers, so the replacements have to come after it. */
    jpeg_std_error(&f->mgr);
    f->mgr.error_exit = fail_with_message;
    f->mgr.emit_message = on_message;
    f->mgr.output_message = no_output;
    f->err = err;
    f->errlen = errlen;
    /* An empty text marks that no message has been stored yet, which fail_with_message tests. */
    if (err && errlen) err[0] = 0;
}

/* ---- EXIF orientation: tag 0x0112 of IFD0 in an APP1 "Exif" marker ---- */

static unsigned read16(const unsigned char *p, int le) { return le ? p[0] | (p[1] << 8) : (p[0] << 8) | p[1]; }

static unsigned long read32(const unsigned char *p, int le) {
    /* The bytes are widened before the shift, since a byte from 0x80 up shifted by 24 does not fit
       a signed int. */
    return le ? (unsigned long)p[0] | ((unsigned long)p[1] << 8) | ((unsigned long)p[2] << 16) |
                    ((unsigned long)p[3] << 24)
              : ((unsigned long)p[0] << 24) | ((unsigned long)p[1] << 16) | ((unsigned long)p[2] << 8) |
                    (unsigned long)p[3];
}

/* Returns the orientation, 1 to 8, or 1 whenever the data is cut short, malformed or without the
   tag. Offsets in the block count from the TIFF header at t, after the six bytes of "Exif". */
static int exif_orientation(const unsigned char *d, size_t n) {
    const unsigned char *t;
    size_t len;
    int le;
    unsigned long ifd;
    unsigned count, i;
    /* 14 is the six byte prefix and the eight byte TIFF header, which is read below without
       further checks. */
    if (n < 14 || memcmp(d, "Exif\0\0", 6) != 0) return 1;
    t = d + 6;
    len = n - 6;
    if (t[0] == 'I' && t[1] == 'I') le = 1;
    else if (t[0] == 'M' && t[1] == 'M') le = 0;
    else return 1;
    if (read16(t + 2, le) != 42) return 1;
    ifd = read32(t + 4, le);
    /* Comparing first keeps the subtraction from wrapping; two bytes are needed for the entry
       count. */
    if (ifd > len || len - ifd < 2) return 1;
    count = read16(t + ifd, le);
    for (i = 0; i < count; ++i) {
        /* Entries of 12 bytes follow the two byte count. With the directory at 8 and len 26, entry
           0 starts at 10 and fits in the 16 bytes left; entry 1 starts at 22 with only 4 left,
           which ends the search. */
        const size_t e = ifd + 2 + (size_t)i * 12;
        if (e > len || len - e < 12) return 1;
        /* Type 3 is a 16 bit value, stored in the entry itself at byte 8. */
        if (read16(t + e, le) == 0x0112 && read16(t + e + 2, le) == 3) {
            const unsigned v = read16(t + e + 8, le);
            return v >= 1 && v <= 8 ? (int)v : 1;
        }
    }
    return 1;
}

int zn_jpeg_decode(const unsigned char *data, size_t size, int want, zn_raster_alloc alloc, void *user,
                   zn_jpeg_header *header, char *err, size_t errlen) {
    struct jpeg_decompress_struct cinfo;
    jpeg_fail fail;
    /* Locals changed after setjmp have no defined value after a longjmp unless volatile; ok and
       cmyk_row are both used after the jump. */
    volatile int ok = 0;
    unsigned char *volatile cmyk_row = NULL;
    if (size < 3 || data[0] != 0xFF || data[1] != 0xD8) {
        if (err && errlen) snprintf(err, errlen, "not a JPEG file");
        return 0;
    }
    int want_grey = want == 1;
    memset(&cinfo, 0, sizeof cinfo);
    setup_errors(&fail, err, errlen);
    /* Has to be in place before jpeg_create_decompress, which can already raise an error. */
    cinfo.err = &fail.mgr;
    /* An error comes back here with a value other than 0, skips the block and reaches the clean-up
       with ok still 0. */
    if (setjmp(fail.jump) == 0) {
        zn_raster_shape shape;
        jpeg_saved_marker_ptr m;
        size_t stride = 0;
        unsigned char *base;
        jpeg_create_decompress(&cinfo);
        jpeg_mem_src(&cinfo, data, (unsigned long)size);
        /* libjpeg drops APP1 markers unless told to keep them before the header is read; 0xFFFF
           covers the longest segment. */
        jpeg_save_markers(&cinfo, JPEG_APP0 + 1, 0xFFFF);
        jpeg_read_header(&cinfo, TRUE);
        header->width = cinfo.image_width;
        header->height = cinfo.image_height;
        header->components = cinfo.num_components;
        header->cmyk = cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK;
        header->orientation = 1;
        for (m = cinfo.marker_list; m; m = m->next)
            if (m->marker == JPEG_APP0 + 1) {
                header->orientation = exif_orientation(m->data, m->data_length);
                break;
            }
        if (want == 2) want_grey = cinfo.num_components == 1;
        /* libjpeg turns YCCK into CMYK but neither into RGB, so both are taken as CMYK and
           converted row by row below. */
        if (header->cmyk) cinfo.out_color_space = JCS_CMYK;
        else cinfo.out_color_space = want_grey ? JCS_GRAYSCALE : JCS_EXT_BGR;
        /* The shape is checked before libjpeg starts: a progressive file
           has it buffer every coefficient then. */
        jpeg_calc_output_dimensions(&cinfo);
        shape.width = cinfo.output_width;
        shape.height = cinfo.output_height;
        /* For CMYK this is the count after the conversion, not the four samples that libjpeg
           delivers. */
        shape.channels = header->cmyk ? (want_grey ? 1 : 3) : cinfo.output_components;
        shape.bits = 8;
        /* On null nothing is decoded and ok stays 0; err stays empty, as the caller's side knows
           the reason. */
        base = alloc(user, &shape, &stride);
        if (base) jpeg_start_decompress(&cinfo);
        if (base) {
            if (header->cmyk) cmyk_row = (unsigned char *)malloc((size_t)cinfo.output_width * 4);
            if (header->cmyk && !cmyk_row) {
                if (err && errlen) snprintf(err, errlen, "out of memory");
            } else {
                /* With the marker present, x ^ 255 equals 255 - x: a stored 255 is no ink, a
                   stored 0 full ink. */
                const int inverted = cinfo.saw_Adobe_marker;
                while (cinfo.output_scanline < cinfo.output_height) {
                    /* Taken before the read, because jpeg_read_scanlines advances output_scanline. */
                    unsigned char *row = base + (size_t)cinfo.output_scanline * stride;
                    JSAMPROW rows[1];
                    rows[0] = header->cmyk ? cmyk_row : row;
                    jpeg_read_scanlines(&cinfo, rows, 1);
                    if (header->cmyk) {
                        /* CMYK (Adobe files store it inverted) to B, G, R or grey. */
                        JDIMENSION x;
                        for (x = 0; x < cinfo.output_width; ++x) {
                            const unsigned char *s = cmyk_row + 4 * x;
                            const unsigned flip = inverted ? 255 : 0;
                            const unsigned k = s[3] ^ flip;
                            const unsigned r = zn_ink_light(s[0] ^ flip, k, 255),
                                           g = zn_ink_light(s[1] ^ flip, k, 255),
                                           b = zn_ink_light(s[2] ^ flip, k, 255);
                            if (want_grey) {
                                /* The weights add up to 16384, which is 2^14, and 8192 rounds to
                                   nearest; white, with all three at 255, gives 255 again. */
                                row[x] = (unsigned char)((r * 4899 + g * 9617 + b * 1868 + 8192) >> 14);
                            } else {
                                row[3 * x] = (unsigned char)b;
                                row[3 * x + 1] = (unsigned char)g;
                                row[3 * x + 2] = (unsigned char)r;
                            }
                        }
                    }
                }
                jpeg_finish_decompress(&cinfo);
                /* Only set here, since finishing can still meet a warning and jump. */
                ok = 1;
            }
        }
    }
    free(cmyk_row);
    jpeg_destroy_decompress(&cinfo);
    return ok;
}

int zn_jpeg_encode(const unsigned char *base, size_t stride, uint32_t width, uint32_t height, int channels,
                   const zn_jpeg_params *params, zn_raster_sink sink, void *user, char *err, size_t errlen) {
    struct jpeg_compress_struct cinfo;
    jpeg_fail fail;
    volatile int ok = 0;
    /* Null makes libjpeg allocate the output itself; it is volatile because free needs it after a
       jump. */
    unsigned char *volatile out = NULL;
    unsigned long out_size = 0;
    memset(&cinfo, 0, sizeof cinfo);
    setup_errors(&fail, err, errlen);
    cinfo.err = &fail.mgr;
    if (setjmp(fail.jump) == 0) {
        jpeg_create_compress(&cinfo);
        jpeg_mem_dest(&cinfo, (unsigned char **)&out, &out_size);
        cinfo.image_width = width;
        cinfo.image_height = height;
        cinfo.input_components = channels;
        cinfo.in_color_space = channels == 1 ? JCS_GRAYSCALE : JCS_EXT_BGR;
        /* Depends on in_color_space, and resets the quality and scan settings, so it stands
           between the two. */
        jpeg_set_defaults(&cinfo);
        jpeg_set_quality(&cinfo, params->quality, TRUE);
        /* One separate quality is enough to replace both tables; the one not given follows the
           general quality. With quality 95, luma 50 and chroma -1, luma is scaled by 100 percent
           (16 stays 16) and chroma by 10 percent (17 becomes 2). */
        if (params->luma_quality >= 0 || params->chroma_quality >= 0) {
            jpeg_add_quant_table(&cinfo, 0, kLumaTable,
                                 jpeg_quality_scaling(params->luma_quality >= 0 ? params->luma_quality
                                                                                : params->quality),
                                 TRUE);
            jpeg_add_quant_table(&cinfo, 1, kChromaTable,
                                 jpeg_quality_scaling(params->chroma_quality >= 0 ? params->chroma_quality
                                                                                  : params->quality),
                                 TRUE);
        }
        if (params->progressive) jpeg_simple_progression(&cinfo);
        cinfo.optimize_coding = params->optimize ? TRUE : FALSE;
        cinfo.restart_interval = (unsigned int)params->restart_interval;
        jpeg_start_compress(&cinfo, TRUE);
        while (cinfo.next_scanline < cinfo.image_height) {
            JSAMPROW rows[1];
            /* The cast drops const only because JSAMPROW has none; libjpeg just reads these rows. */
            rows[0] = (JSAMPROW)(base + (size_t)cinfo.next_scanline * stride);
            jpeg_write_scanlines(&cinfo, rows, 1);
        }
        /* Flushes the last bytes and sets the final pointer and size, so out is complete only
           after this call. */
        jpeg_finish_compress(&cinfo);
        ok = 1;
    }
    jpeg_destroy_compress(&cinfo);
    /* Called once with the whole file, outside the setjmp block and only after success, so the
       sink gets no partial output from a failed encoding. */
    if (ok && !sink(user, out, out_size)) {
        if (err && errlen) snprintf(err, errlen, "the output could not take the data");
        ok = 0;
    }
    free(out);
    return ok;
}
