/* The C side of the PNG and JPEG codecs: libpng's and libjpeg's error jumps
   (setjmp/longjmp) stay inside png_c.c and jpeg_c.c, whose functions report
   failure by their result and an error text. No output reaches the standard
   error stream: warnings are dropped (libpng) or are errors (libjpeg, whose
   warnings are corrupt or cut data).

   A decoder reads the header, hands the image's shape to the caller's
   `alloc`, which checks it and returns the first row of the storage to
   decode into and the row stride (null to stop, with its own reason), and
   then decodes every row there. */
#ifndef ZN_IO_RASTER_C_H
#define ZN_IO_RASTER_C_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct zn_raster_shape {
    uint32_t width;
    uint32_t height;
    int channels;   /* samples per pixel after the decoder's transforms */
    int bits;       /* 8 or 16 */
} zn_raster_shape;

typedef unsigned char *(*zn_raster_alloc)(void *user, const zn_raster_shape *shape, size_t *stride);

/* The light of one colour from its ink and the black ink, each 0 (none)
   ... max: (max - ink) (max - black) / max, rounded. CMYK pages of JPEG
   and TIFF files become B, G, R by it. */
static inline unsigned zn_ink_light(unsigned ink, unsigned black, unsigned max) {
    return (unsigned)(((unsigned long long)(max - ink) * (max - black) + max / 2) / max);
}

/* Appends bytes to the encoder's output; returns 0 when it cannot. */
typedef int (*zn_raster_sink)(void *user, const unsigned char *data, size_t size);

/* ---- PNG ---- */

/* Decodes a PNG file: palettes and low bit depths expanded to 8 bits,
   transparency to an alpha channel, 16-bit samples kept (little-endian),
   colour samples in B, G, R(, A) order. Returns 1, or 0 with the reason in
   err (empty when alloc refused). */
int zn_png_decode(const unsigned char *data, size_t size, zn_raster_alloc alloc, void *user, char *err,
                  size_t errlen);

typedef struct zn_png_params {
    int level;     /* zlib level 0 ... 9 */
    int strategy;  /* zlib strategy 0 ... 4 */
    int bilevel;   /* 1: one bit per sample (8-bit grey only), non-zero samples 1 */
} zn_png_params;

/* Encodes rows of 8- or 16-bit samples (native order), 1 to 4 channels
   (B, G, R(, A) for 3 and 4). */
int zn_png_encode(const unsigned char *base, size_t stride, uint32_t width, uint32_t height, int channels, int bits,
                  const zn_png_params *params, zn_raster_sink sink, void *user, char *err, size_t errlen);

/* ---- JPEG ---- */

typedef struct zn_jpeg_header {
    uint32_t width;
    uint32_t height;
    int components;   /* 1, 3 or 4 */
    int cmyk;         /* the components are CMYK or YCCK */
    int orientation;  /* EXIF orientation 1 ... 8, 1 when none */
} zn_jpeg_header;

/* Decodes a JPEG file into B, G, R samples (want 0), grey (want 1) or what
   the file holds (want 2: grey for one component, else B, G, R); CMYK files
   are converted. Reads the EXIF orientation into *header. */
int zn_jpeg_decode(const unsigned char *data, size_t size, int want, zn_raster_alloc alloc, void *user,
                   zn_jpeg_header *header, char *err, size_t errlen);

typedef struct zn_jpeg_params {
    int quality;          /* 0 ... 100 */
    int progressive;
    int optimize;
    int restart_interval; /* in MCU rows... 0 ... 65535 MCUs */
    int luma_quality;     /* -1: quality */
    int chroma_quality;   /* -1: quality */
} zn_jpeg_params;

/* Encodes 8-bit grey (channels 1) or B, G, R (channels 3) rows. */
int zn_jpeg_encode(const unsigned char *base, size_t stride, uint32_t width, uint32_t height, int channels,
                   const zn_jpeg_params *params, zn_raster_sink sink, void *user, char *err, size_t errlen);

#ifdef __cplusplus
}
#endif

#endif
