"""TIFF pages of every layout libtiff stores, read with each read mode and
compared with tifffile (with imagecodecs for its codecs) or Pillow: grey,
RGB(A) and CMYK samples of 1 to 64 bits, contiguous and in separate planes,
in strips and tiles, palettes, white as 0, associated and unassociated
alpha, orientation tags, every compression the peers write (LZW, Deflate,
LZMA and Zstandard with predictors in either byte order, PackBits, JPEG
with YCbCr, CCITT G4), big-endian files, pages no peer writes (written
byte by byte: 4-bit palettes, the other fill
order, subsampled YCbCr without JPEG, which only libtiff's RGBA interface
converts: compared with imagecodecs' own libtiff), Pillow's files and the
module's own of every depth. Each file is decoded from memory and read from
a file (which reads uncompressed pages at offsets): both must agree. The
reference of a mode is the peer's stored samples put through the mode's
rules: the depth first (16U scaled by 1/256, others saturated, NaN 0), then
the channels (grey copied into B, G, R; B, G, R to grey by the module's
cvt_color, whose formula is the module's; CMYK to B, G, R by (max - ink)
(max - K) / max, which Pillow's conversion gives for 8 bits), then the
orientation by NumPy (checked against Pillow's). Damaged files (cut, unknown
compressions, huge claimed sizes, noise in compressed data) must raise
ValueError in every mode (but a Deflate stream whose noise makes it go on
beyond its strip: as imagecodecs' libtiff reads it). The rows are the equality gate's alone: never
timed."""
import ctypes
import io
import os
import sys
import tempfile

import numpy as np

from case import Case
from tests.helpers import TEST_EXT
from tests.io.tiff_bytes import SHORT, tiff_file, with_count, with_tag

DTYPES = [np.uint8, np.int8, np.uint16, np.int16, np.int32, np.float32, np.float64, np.float16]
# Read modes: unchanged, grey, colour, any depth, any depth | colour, any
# colour, any depth | any colour, colour without the orientation.
MODES = (-1, 0, 1, 2, 3, 4, 6, 129)


def cases():
    import tifffile
    import imagecodecs
    from PIL import Image, ImageOps

    import pyzenv
    if TEST_EXT not in sys.path:
        sys.path.insert(0, TEST_EXT)
    import _zntest

    def mat_of(a):
        a = np.ascontiguousarray(a)
        cn = a.shape[2] if a.ndim == 3 else 1
        m = pyzenv.Mat(a.shape[0], a.shape[1], DTYPES.index(a.dtype.type) + 8 * (cn - 1))
        ctypes.memmove(int(m.data), a.ctypes.data, a.nbytes)
        return m

    def array_of(m):
        cn = m.channels()
        out = np.empty((m.rows, m.cols) + ((cn,) if cn > 1 else ()), DTYPES[m.type() & 7])
        if out.size:
            ctypes.memmove(out.ctypes.data, int(m.data), out.nbytes)
        return out

    def byte_mat(data):
        return pyzenv._InputArray(mat_of(np.frombuffer(data, np.uint8).reshape(1, -1)))

    tmp = tempfile.mkdtemp(prefix="zn_bench_tiff_")

    def read_all(data, path):
        """{mode: our array, or the name of the exception}, decoded from
        memory, and read from the file alike (which reads uncompressed pages
        at offsets)."""
        src = byte_mat(data)
        with open(path, "wb") as f:
            f.write(data)
        out = {}
        for mode in MODES:
            got = []
            for read in (lambda: pyzenv.imdecode(src, mode), lambda: pyzenv.imread(path, mode)):
                try:
                    got.append(array_of(read()))
                except Exception as e:  # noqa: BLE001  (the type is the result)
                    got.append(type(e).__name__)
            a, b = got
            alike = (a == b) if isinstance(a, str) or isinstance(b, str) else \
                a.dtype == b.dtype and a.shape == b.shape and np.array_equal(a.view(np.uint8), b.view(np.uint8))
            out[mode] = a if alike else "imread and imdecode differ"
        return out

    # ---- the reference of a read mode ----------------------------------------

    def to_8u(a):
        if a.dtype == np.uint8:
            return a
        if a.dtype == np.uint16:
            return np.clip(np.rint(a / 256.0), 0, 255).astype(np.uint8)
        f = np.nan_to_num(a.astype(np.float64), nan=0.0, posinf=255.0, neginf=0.0)
        return np.clip(np.rint(f), 0, 255).astype(np.uint8)

    def bgr_to_grey(a):
        out = pyzenv.Mat()
        pyzenv.cvt_color(mat_of(a), out, pyzenv.kColorBGR2Gray)
        return array_of(out)

    def cmyk_to_bgr(a):
        if a.dtype not in (np.uint8, np.uint16):
            raise ValueError("the CMYK conversion takes 8U and 16U")
        big = 255 if a.dtype == np.uint8 else 65535
        c = a.astype(np.uint64)
        light = lambda i: ((big - c[..., i]) * (big - c[..., 3]) + big // 2) // big  # noqa: E731
        return np.dstack([light(2), light(1), light(0)]).astype(a.dtype)

    def oriented(a, o):
        turn = {2: lambda x: x[:, ::-1], 3: lambda x: x[::-1, ::-1], 4: lambda x: x[::-1],
                5: lambda x: np.swapaxes(x, 0, 1), 6: lambda x: np.rot90(x, -1),
                7: lambda x: np.swapaxes(x[::-1, ::-1], 0, 1), 8: lambda x: np.rot90(x, 1)}
        return np.ascontiguousarray(turn[o](a)) if o in turn else a

    def by_mode(stored, kind, orientation=1, cmyk_colour=None):
        """{mode: the reference} of stored samples (B, G, R order) of a kind
        ("grey", "bgr", "cmyk")."""
        out = {}
        for mode in MODES:
            if mode < 0:
                out[mode] = stored
                continue
            x = stored if mode & 2 else to_8u(stored)
            colour, keep = bool(mode & 1), bool(mode & 4)
            try:
                if kind == "grey":
                    g = x[..., 0] if x.ndim == 3 else x
                    y = np.dstack([g, g, g]) if colour and not keep else g
                else:
                    if kind == "cmyk":
                        b = cmyk_colour if cmyk_colour is not None and x.dtype == np.uint8 else cmyk_to_bgr(x)
                    else:
                        b = x[..., :3]
                    y = b if colour or keep else bgr_to_grey(b)
            except ValueError as e:  # the module's conversion refuses the depth
                out[mode] = type(e).__name__
                continue
            out[mode] = y if mode & 128 else oriented(y, orientation)
        return out

    # ---- the peers' stored samples ----------------------------------------------

    def tifffile_stored(data):
        """The first page's samples as tifffile reads them (height, width[,
        samples]) and the page."""
        with tifffile.TiffFile(io.BytesIO(data)) as tif:
            page = tif.pages[0]
            a = page.asarray()
            if page.planarconfig == 2 and page.samplesperpixel > 1:
                a = np.moveaxis(a, 0, -1)
            return np.ascontiguousarray(a), page

    def bgr(a):
        out = a.copy()
        out[..., 0], out[..., 2] = a[..., 2], a[..., 0]
        return out

    def spread(a, bits):
        return (a.astype(np.uint32) * 255 // ((1 << bits) - 1)).astype(np.uint8)

    def reference(data, kind, bits=None, orientation=1, palette=False, pillow_cmyk=False):
        def peer():
            a, page = tifffile_stored(data)
            if a.dtype == bool:
                a = a.astype(np.uint8)
            if page.photometric == 0:  # white as 0, which tifffile leaves as stored
                a = ((1 << (bits or 8)) - 1 - a).astype(a.dtype)
            if palette:
                cmap = (page.colormap >> 8).astype(np.uint8)
                a = np.dstack([cmap[2][a], cmap[1][a], cmap[0][a]])
            elif bits is not None and bits < 8:
                a = spread(a, bits)
            if kind == "bgr" and not palette:
                a = bgr(a)
            cmyk_colour = None
            if pillow_cmyk:
                with Image.open(io.BytesIO(data)) as im:
                    cmyk_colour = np.asarray(im.convert("RGB"))[..., ::-1]
            return by_mode(a, kind, orientation, cmyk_colour)
        return peer

    def pillow_reference(data, kind, orientation=1):
        """Pages tifffile leaves as stored where Pillow interprets them
        (white as 0): Pillow's grey or RGB as the stored samples."""
        def peer():
            with Image.open(io.BytesIO(data)) as im:
                a = np.asarray(im.convert("L" if kind == "grey" else "RGB"))
            return by_mode(a if kind == "grey" else bgr(a), kind, orientation)
        return peer

    def libtiff_reference(data, orientation=1):
        """Pages only libtiff's RGBA interface converts, as imagecodecs'
        own libtiff gives them."""
        def peer():
            return by_mode(bgr(imagecodecs.tiff_decode(data)[..., :3]), "bgr", orientation)
        return peer

    def same(a, b):
        if set(a) != set(b):
            return "modes %s != %s" % (sorted(a), sorted(b))
        for mode in MODES:
            x, y = a[mode], b[mode]
            if isinstance(x, str) or isinstance(y, str):
                if not (isinstance(x, str) and isinstance(y, str) and x == y):
                    return "mode %d: %s != %s" % (mode, x if isinstance(x, str) else "an image",
                                                  y if isinstance(y, str) else "an image")
                continue
            if x.dtype != y.dtype or x.shape != y.shape:
                return "mode %d: %s %s != %s %s" % (mode, x.dtype, x.shape, y.dtype, y.shape)
            if not np.array_equal(np.ascontiguousarray(x).view(np.uint8), np.ascontiguousarray(y).view(np.uint8)):
                d = np.argwhere(x != y)
                at = tuple(d[0]) if len(d) else "NaN payloads"
                return "mode %d: differ at %s (%s != %s)" % (mode, at, x[at] if len(d) else "", y[at] if len(d) else "")
        return None

    # ---- the layouts ----------------------------------------------------------------

    rng = np.random.default_rng(65)

    def rand(shape, dtype):
        if np.dtype(dtype).kind == "f":
            return (rng.standard_normal(shape) * 300).astype(dtype)
        info = np.iinfo(dtype)
        return rng.integers(info.min, info.max, shape, dtype=dtype, endpoint=True)

    def tf(data, **kw):
        b = io.BytesIO()
        tifffile.imwrite(b, data, **kw)
        return b.getvalue()

    def pil(img, **kw):
        b = io.BytesIO()
        img.save(b, format="TIFF", **kw)
        return b.getvalue()

    H, W = 37, 53  # partial strips and tiles everywhere
    rows = []

    def group(name, files, peer_name="tifffile"):
        """One row of several files [(label, bytes, peer)]."""
        paths = [os.path.join(tmp, "%d_%d.tif" % (len(rows), i)) for i in range(len(files))]

        def ours():
            return {label: read_all(d, path) for (label, d, _), path in zip(files, paths)}

        def peer():
            return {label: ref() for label, _, ref in files}

        def compare(a, b):
            for label, _, _ in files:
                msg = same(a[label], b[label])
                if msg:
                    return "%s: %s" % (label, msg) if len(files) > 1 else msg
            return None
        size = "%d bytes" % len(files[0][1]) if len(files) == 1 else "%d files" % len(files)
        rows.append(Case("tiff_pages", name, ours, peer, peer_name, size=size, compare=compare, timed=False))

    def row(name, data, peer, peer_name="tifffile"):
        group(name, [(name, data, peer)], peer_name)

    # Grey of every depth, strips of 8 rows; big-endian; extra samples.
    for dt in DTYPES:
        a = rand((H, W), dt)
        row("grey %s" % np.dtype(dt).name, tf(a, rowsperstrip=8), reference(tf(a, rowsperstrip=8), "grey"))
    a = rand((H, W), np.uint16)
    d = tf(a, byteorder=">", rowsperstrip=5)
    row("grey uint16 big-endian", d, reference(d, "grey"))
    d = tf(rand((H, W), np.float64), byteorder=">")
    row("grey float64 big-endian", d, reference(d, "grey"))
    d = tf(rand((H, W, 2), np.uint8), photometric="minisblack", planarconfig="contig")
    row("grey + 1 extra sample", d, reference(d, "grey"))
    d = tf(rand((3, H, W), np.int16), photometric="minisblack", planarconfig="separate")
    row("grey + 2 extra samples int16 planar", d, reference(d, "grey"))
    # 1 to 7 and 12 bits.
    for bits in (1, 2, 4, 12):
        a = rand((H, W), np.uint16 if bits > 8 else np.uint8) % (1 << bits)
        d = tf(a.astype(bool) if bits == 1 else a, bitspersample=bits, rowsperstrip=9)
        row("grey %d-bit" % bits, d, reference(d, "grey", bits=bits))
    d = tf(rand((H, W, 3), np.uint8) % 16, photometric="rgb", bitspersample=4)
    row("RGB 4-bit", d, reference(d, "bgr", bits=4))
    # White as 0.
    d = tf(rand((H, W), np.uint8), photometric="miniswhite")
    row("white as 0 uint8", d, pillow_reference(d, "grey"), "Pillow")
    d = pil(Image.fromarray(rand((H, W), np.uint8) > 127), compression="group4")
    row("white as 0 1-bit CCITT G4 (Pillow)", d, pillow_reference(d, "grey"), "Pillow")
    # RGB and RGBA, contiguous and planar, both alphas.
    for dt in (np.uint8, np.uint16, np.float32):
        for planar in ("contig", "separate"):
            a = rand((H, W, 3), dt)
            d = tf(a if planar == "contig" else np.moveaxis(a, -1, 0), photometric="rgb", planarconfig=planar,
                   rowsperstrip=16)
            row("RGB %s %s" % (np.dtype(dt).name, planar), d, reference(d, "bgr"))
    for alpha in ("unassalpha", "assocalpha"):
        for planar in ("contig", "separate"):
            a = rand((H, W, 4), np.uint8)
            d = tf(a if planar == "contig" else np.moveaxis(a, -1, 0), photometric="rgb", planarconfig=planar,
                   extrasamples=[alpha])
            row("RGBA %s %s" % (alpha, planar), d, reference(d, "bgr"))
    a = rand((4, H, W), np.uint16)
    d = tf(a, photometric="rgb", planarconfig="separate", extrasamples=["unassalpha"])
    row("RGBA unassalpha uint16 separate", d, reference(d, "bgr"))
    # Tiles.
    for dt, cn, planar in ((np.uint8, 1, "contig"), (np.uint8, 3, "separate"), (np.uint16, 3, "contig"),
                           (np.float32, 4, "separate")):
        a = rand((H, W, cn) if cn > 1 else (H, W), dt)
        shaped = np.moveaxis(a, -1, 0) if planar == "separate" else a
        kw = dict(photometric="rgb", extrasamples=["unassalpha"] * (cn - 3)) if cn >= 3 else {}
        d = tf(shaped, tile=(16, 32), planarconfig=planar if cn > 1 else None, **kw)
        row("tiles %s %dch %s" % (np.dtype(dt).name, cn, planar), d, reference(d, "bgr" if cn >= 3 else "grey"))
    # Palettes.
    idx = rand((H, W), np.uint8)
    d = tf(idx, photometric="palette", colormap=rand((3, 256), np.uint8).astype(np.uint16) * 257)
    row("palette 8-bit", d, reference(d, "bgr", palette=True))
    idx = (rand((H, W), np.uint8) % 16).astype(np.uint8)
    packed = ((idx[:, 0::2] << 4) | np.pad(idx, ((0, 0), (0, 1)))[:, 1::2][:, :(W + 1) // 2]).astype(np.uint8)
    cmap = rand((3, 16), np.uint16)
    d = tiff_file(W, H, {258: (SHORT, [4]), 262: (SHORT, [3]), 320: (SHORT, list(cmap.ravel()))}, [packed.tobytes()])
    row("palette 4-bit (by hand)", d, reference(d, "bgr", palette=True))
    d = pil(Image.fromarray(rand((H, W, 3), np.uint8)).quantize(37))
    row("palette (Pillow)", d, pillow_reference(d, "bgr"), "Pillow")
    # CMYK.
    for dt, planar in ((np.uint8, "contig"), (np.uint8, "separate"), (np.uint16, "contig")):
        a = rand((H, W, 4), dt)
        d = tf(a if planar == "contig" else np.moveaxis(a, -1, 0), photometric="separated", planarconfig=planar)
        row("CMYK %s %s" % (np.dtype(dt).name, planar), d, reference(d, "cmyk", pillow_cmyk=dt == np.uint8))
    # Bits in the other fill order.
    bits_lsb = rand((H, W), np.uint8) > 127
    rows_bytes = np.packbits(bits_lsb, axis=1, bitorder="little")
    d = tiff_file(W, H, {258: (SHORT, [1]), 262: (SHORT, [1]), 266: (SHORT, [2])}, [rows_bytes.tobytes()])
    row("grey 1-bit, fill order 2 (by hand)", d, reference(d, "grey", bits=1))
    # YCbCr without JPEG, 2 x 2 subsampled: libtiff's RGBA conversion, the
    # same as imagecodecs' libtiff.
    ycc_w, ycc_h = 16, 12
    blocks = rand((ycc_h // 2, ycc_w // 2, 6), np.uint8)
    blocks[..., 4:] = 96 + blocks[..., 4:] % 64  # chroma near grey: colours within range
    ycc_tags = {258: (SHORT, [8, 8, 8]), 262: (SHORT, [6]), 277: (SHORT, [3]), 530: (SHORT, [2, 2])}
    d = tiff_file(ycc_w, ycc_h, ycc_tags, [blocks.tobytes()])
    row("YCbCr 4:2:0 uncompressed (by hand)", d, libtiff_reference(d), "imagecodecs")
    # With an orientation tag the rows still come as stored (imagecodecs
    # flips them, and so reads the page without the tag), the mode turns them.
    files = []
    for o in (3, 6, 7):
        turned = tiff_file(ycc_w, ycc_h, {**ycc_tags, 274: (SHORT, [o])}, [blocks.tobytes()])
        files.append(("orientation %d" % o, turned, libtiff_reference(d, o)))
    group("YCbCr 4:2:0 uncompressed with orientation 3, 6, 7 (by hand)", files, "imagecodecs")
    x = rand((H, W, 3), np.uint8)
    d = tf(x, photometric="ycbcr")
    row("YCbCr 4:4:4 uncompressed", d, libtiff_reference(d), "imagecodecs")
    # Compressions.
    for comp, kw in (("lzw", {}), ("lzw", {"predictor": True}), ("zlib", {"predictor": True}),
                     ("packbits", {})):
        for dt, cn in ((np.uint8, 3), (np.uint16, 1)):
            a = rand((H, W, cn) if cn > 1 else (H, W), dt)
            d = tf(a, compression=comp, rowsperstrip=10, photometric="rgb" if cn == 3 else "minisblack", **kw)
            row("%s%s %s %dch" % (comp, " predictor" if kw else "", np.dtype(dt).name, cn), d,
                reference(d, "bgr" if cn == 3 else "grey"))
    a = rand((H, W), np.float32)
    d = tf(a, compression="zlib", predictor=3, tile=(16, 16))
    row("zlib float predictor tiles float32", d, reference(d, "grey"))
    # Deflate, LZMA and Zstandard with the predictors their samples take, in
    # both byte orders, as strips of contiguous samples, separate planes and
    # tiles.
    files = []
    layouts = (dict(planarconfig="contig", rowsperstrip=10), dict(planarconfig="separate", rowsperstrip=10),
               dict(planarconfig="contig", tile=(16, 32)))
    for comp in ("zlib", "lzma", "zstd"):
        for dt, pred in ((np.uint8, 2), (np.uint16, 2), (np.int32, 2), (np.float16, 3), (np.float32, 3),
                         (np.float64, 3)):
            for predictor in (None, pred):
                for order in ("<", ">"):
                    layout = layouts[len(files) % 3]
                    a = rand((H, W, 3), dt)
                    shaped = np.moveaxis(a, -1, 0) if layout["planarconfig"] == "separate" else a
                    d = tf(shaped, compression=comp, predictor=predictor, byteorder=order, photometric="minisblack",
                           **layout)
                    label = "%s %s predictor %s %s %s" % (comp, np.dtype(dt).name, predictor or 1, order,
                                                          "tiles" if "tile" in layout else layout["planarconfig"])
                    files.append((label, d, reference(d, "grey")))
    group("Deflate, LZMA, Zstandard: predictors, byte orders, planes, tiles", files)
    smooth = (np.add.outer(np.arange(64), np.arange(48)) * 2).astype(np.uint8)
    d = tf(np.dstack([smooth, 255 - smooth, smooth // 2]), compression="jpeg", photometric="rgb", rowsperstrip=16)
    row("JPEG YCbCr 4:2:0", d, reference(d, "bgr"))
    d = tf(smooth, compression="jpeg", tile=(16, 16))
    row("JPEG grey tiles", d, reference(d, "grey"))
    # Orientation tags on a planar and a contiguous page; NumPy's turns
    # checked against Pillow's.
    def pillow_turned(data, o):
        def peer():
            ref = reference(data, "bgr", orientation=o)()
            with Image.open(io.BytesIO(data)) as im:
                shown = np.asarray(ImageOps.exif_transpose(im).convert("RGB"))
            if not np.array_equal(shown, ref[1][..., ::-1]):
                return {mode: "Pillow turns it otherwise" for mode in MODES}
            return ref
        return peer

    files = []
    for o in range(1, 9):
        a = rand((H, W, 3), np.uint8)
        d = tf(np.moveaxis(a, -1, 0), photometric="rgb", planarconfig="separate", extratags=[(274, 3, 1, o, True)])
        files.append(("orientation %d" % o, d, pillow_turned(d, o)))
    group("orientation 1-8, RGB separate", files, "tifffile, Pillow")
    d = tf(rand((H, W), np.int16), extratags=[(274, 3, 1, 6, True)])
    row("orientation 6 grey int16", d, reference(d, "grey", orientation=6))
    # Pillow's own files.
    for mode in ("L", "LA", "RGB", "RGBA", "I;16", "F", "1"):
        shape = {"L": (H, W), "LA": (H, W, 2), "RGB": (H, W, 3), "RGBA": (H, W, 4), "I;16": (H, W), "F": (H, W),
                 "1": (H, W)}[mode]
        src = rand(shape, np.uint8)
        img = Image.fromarray(src)
        if mode == "I;16":
            img = Image.fromarray(rand(shape, np.uint16))
        elif mode == "F":
            img = Image.fromarray(rand(shape, np.float32))
        elif mode == "1":
            img = img.convert("1")
        for comp in (None, "tiff_lzw"):
            d = pil(img, compression=comp) if comp else pil(img)
            kind = "bgr" if mode in ("RGB", "RGBA") else "grey"
            row("Pillow %s%s" % (mode, " LZW" if comp else ""), d, reference(d, kind, bits=1 if mode == "1" else None))
    # The module's own files: one row per depth, of 1 to 4 channels and
    # every compression it writes.
    for dt in DTYPES:
        files = []
        for cn in (1, 2, 3, 4):
            for comp in (1, 5, 8, 32773):
                a = rand((H, W, cn) if cn > 1 else (H, W), dt)
                buf = _zntest.uchar_vector([])
                assert pyzenv.imencode(".tif", pyzenv._InputArray(mat_of(a)), buf, _zntest.int_vector([259, comp]))
                d = bytes(_zntest.number_vector_values(buf))
                rgb = cn >= 3
                files.append(("%dch compression %d" % (cn, comp), d, reference(d, "bgr" if rgb else "grey")))
        group("own %s, 1-4 channels, 4 compressions" % np.dtype(dt).name, files)

    # ---- damaged files ----------------------------------------------------------------

    def raises():
        return {mode: "ValueError" for mode in MODES}

    def libtiff_or_raises(data):
        """A grey page as imagecodecs' own libtiff reads it, which decodes a
        block only as far as the block (a stream that goes on beyond it is
        taken, its rest unread), or ValueError where libtiff refuses it."""
        def peer():
            try:
                a = imagecodecs.tiff_decode(data)
            except Exception:  # noqa: BLE001  (any refusal)
                return raises()
            return by_mode(a, "grey")
        return peer

    broken = {}

    def damaged(kind, name, data):
        broken.setdefault(kind, []).append((name, data, raises))

    lzw = tf(rand((H, W, 3), np.uint8), compression="lzw", photometric="rgb")
    planar = tf(np.moveaxis(rand((H, W, 3), np.uint16), -1, 0), photometric="rgb", planarconfig="separate")
    pal = tf(rand((64, 64), np.uint8) % 16, photometric="palette", colormap=rand((3, 256), np.uint16),
             compression="zlib")
    raw = tf(rand((H, W), np.uint8))
    tiled = tf(rand((64, 64), np.uint8), tile=(16, 16), compression="zlib")
    jpeg_page = tf(np.dstack([smooth, smooth, smooth]), compression="jpeg", photometric="rgb")
    for name, data in (("LZW RGB", lzw), ("planar RGB uint16", planar), ("palette Deflate", pal),
                       ("tiles Deflate", tiled), ("JPEG YCbCr", jpeg_page)):
        for cut in (len(data) // 3, len(data) // 2, len(data) - 40):
            damaged("cut", "%s cut at %d of %d" % (name, cut, len(data)), data[:cut])
    # tifffile gives a 4-bit palette 256 entries where the format has 16:
    # libtiff drops the colour map, and so the page.
    d = tf((rand((H, W), np.uint8) % 16).astype(np.uint8), photometric="palette", bitspersample=4,
           colormap=rand((3, 256), np.uint16))
    damaged("tags", "palette 4-bit with 256 colours (tifffile)", d)
    for comp in (0, 9999, 65535):
        damaged("tags", "compression %d" % comp, with_tag(lzw, 259, comp))
        damaged("tags", "palette compression %d" % comp, with_tag(pal, 259, comp))
    damaged("huge", "palette claiming 16000 x 16000", with_tag(with_tag(pal, 256, 16000), 257, 16000))
    one_strip = tf(rand((64, 64), np.uint8), photometric="palette", colormap=rand((3, 256), np.uint16),
                   compression="zlib", rowsperstrip=64)
    damaged("huge", "palette of one strip claiming 16000 x 16000",
            with_tag(with_tag(with_tag(one_strip, 256, 16000), 257, 16000), 278, 16000))
    damaged("huge", "palette of one strip, raw, claiming 16000 x 16000",
            with_tag(with_tag(with_tag(with_tag(one_strip, 259, 1), 256, 16000), 257, 16000), 278, 16000))
    for name, data in (("LZW RGB", lzw), ("JPEG YCbCr", jpeg_page), ("tiles Deflate", tiled)):
        bad = bytearray(data)
        at = len(bad) // 2
        bad[at:at + 64] = bytes(rng.integers(0, 256, 64, dtype=np.uint8))
        damaged("noise", "%s with 64 bytes of noise in the data" % name, bytes(bad))
    for comp in ("zlib", "lzma", "zstd"):
        d = tf(rand((H, W), np.uint8) // 8, compression=comp, rowsperstrip=8)
        bad = bytearray(d)
        page = tifffile.TiffFile(io.BytesIO(d)).pages[0]
        end = page.dataoffsets[-1] + page.databytecounts[-1]
        bad[end - 40:end] = bytes(rng.integers(0, 256, 40, dtype=np.uint8))
        # The noise of the Deflate strip makes its stream go on beyond the
        # strip, which libtiff takes as we do; the others are refused where
        # their decoders read on past the strip's bytes (check values),
        # which libtiff does not read.
        broken.setdefault("noise", []).append(("%s with 40 bytes of noise over its last strip" % comp, bytes(bad),
                                               libtiff_or_raises(bytes(bad)) if comp == "zlib" else raises))
    damaged("tags", "no strip offsets", with_count(raw, 273, 0))
    damaged("huge", "Deflate claiming 20000 x 20000", with_tag(with_tag(tiled, 256, 20000), 257, 20000))
    damaged("huge", "raw claiming 4096 rows", with_tag(raw, 257, 4096))
    damaged("huge", "raw claiming 2^31 - 1 columns", with_tag(raw, 256, 2**31 - 1))
    titles = {"cut": "damaged: files cut short",
              "tags": "damaged: unknown compressions, a colour map refused, strip offsets missing",
              "huge": "damaged: huge claimed sizes", "noise": "damaged: noise in compressed data"}
    for kind, files in broken.items():
        group(titles[kind], files, "")
    return rows


