"""Image files: imread and imwrite of 4096 x 4096 images (8UC3 and 8UC1) as
PNG (zlib level 1 on both sides), JPEG (quality 95, 4:2:0) and TIFF
(uncompressed), against Pillow, the faster of the usual peers (imageio reads
and writes these formats through Pillow). The pixels must agree first: the
same file read by both (JPEG too: both decode with libjpeg-turbo), and the
files each side writes read back by Pillow (JPEG within 1). Goal: at most
1.1x Pillow.

LZW pages decoded from memory on one thread against tifffile with
imagecodecs (one worker): pages of no content (all zero, in strips of 64
rows and in one strip), of text on white, photo-like and of noise, and a
17 x 16384 image in one 16384 x 16384 tile, whose tile rows right of the
image are decoded and dropped. Goal: at most 1.0x tifffile."""
import ctypes
import io
import os
import tempfile

import numpy as np

from case import Case


def cases():
    try:
        from PIL import Image
    except ImportError:
        return []
    import pyzenv

    tmp = tempfile.mkdtemp(prefix="zn_bench_images_")
    rng = np.random.default_rng(3)
    # Smooth content with some texture, as photographs have.
    yy, xx = np.mgrid[0:4096, 0:4096]
    base = ((np.sin(xx / 97.0) + np.cos(yy / 61.0)) * 60 + 128).astype(np.uint8)
    noise = rng.integers(0, 16, (4096, 4096), dtype=np.uint8)
    grey = (base + noise).astype(np.uint8)
    colour = np.dstack([grey, np.roll(grey, 7, axis=1), 255 - grey]).astype(np.uint8)

    def mat_of(a):
        cn = a.shape[2] if a.ndim == 3 else 1
        m = pyzenv.Mat(a.shape[0], a.shape[1], 8 * (cn - 1))
        c = np.ascontiguousarray(a)  # held: a copy must outlive the move
        ctypes.memmove(int(m.data), c.ctypes.data, c.nbytes)
        return m

    def array_of(m, shape):
        out = np.empty(shape, np.uint8)
        ctypes.memmove(out.ctypes.data, int(m.data), out.nbytes)
        return out

    def pil_array(path, cn):
        with Image.open(path) as im:
            a = np.asarray(im)
        return a[..., ::-1] if cn == 3 else a

    def same_file_pixels(tol):
        def check(a, b):
            pa, pb = pil_array(a[0], a[1]), pil_array(b[0], b[1])
            if pa.shape != pb.shape:
                return "shapes %s and %s" % (pa.shape, pb.shape)
            d = np.abs(pa.astype(int) - pb.astype(int)).max()
            return None if d <= tol else "pixels differ by %d" % d
        return check

    formats = [("PNG", ".png", {"compress_level": 1}),
               ("JPEG", ".jpg", {"quality": 95, "subsampling": 2}),
               ("TIFF", ".tif", {})]
    rows = []
    for size, a in (("4096x4096 8UC3", colour), ("4096x4096 8UC1", grey)):
        cn = 3 if a.ndim == 3 else 1
        m = mat_of(a[..., ::-1] if cn == 3 else a)  # Mats hold B, G, R
        arr = pyzenv._InputArray(m)
        for name, suffix, pil_args in formats:
            stem = os.path.join(tmp, "%s_%d" % (name, cn))
            src = stem + suffix
            Image.fromarray(a).save(src, **pil_args)
            mode = pyzenv.kImreadUnchanged

            def read_ours(src=src, shape=a.shape, mode=mode):
                return array_of(pyzenv.imread(src, mode), shape)

            def read_peer(src=src, cn=cn):
                return pil_array(src, cn)

            rows.append(Case("image_files", "imread %s" % name, read_ours, read_peer, "Pillow", size=size, goal=1.1))

            ours_path, peer_path = stem + "_ours" + suffix, stem + "_peer" + suffix
            # Our defaults are PNG level 1 and JPEG quality 95 (4:2:0).
            rows.append(Case("image_files", "imwrite %s" % name,
                             lambda p=ours_path, arr=arr, cn=cn: (pyzenv.imwrite(p, arr), p, cn)[1:],
                             lambda p=peer_path, a=a, kw=pil_args, cn=cn: (Image.fromarray(a).save(p, **kw), p, cn)[1:],
                             "Pillow", size=size, goal=1.1, compare=same_file_pixels(1 if name == "JPEG" else 0)))
    rows += lzw_rows(pyzenv, mat_of, rng, grey, colour)
    return rows


def text_page(rng, side):
    """Black strokes of letter-sized boxes in lines on white."""
    page = np.full((side, side), 255, np.uint8)
    glyphs = rng.integers(0, 2, (64, 12, 8), dtype=np.uint8).astype(bool)
    for y in range(64, side - 64, 40):
        x = 64
        while x < side - 200:
            if rng.random() < 0.15:  # a space
                x += 10
                continue
            page[y:y + 24, x:x + 16][np.kron(glyphs[rng.integers(0, 64)], np.ones((2, 2), bool))] = 0
            x += 18
    return page


def lzw_rows(pyzenv, mat_of, rng, grey, colour):
    try:
        import tifffile
    except ImportError:
        return []

    def tf(a, **kw):
        b = io.BytesIO()
        tifffile.imwrite(b, a, compression="lzw", **kw)
        return b.getvalue()

    def mat_array(m):
        cn = m.channels()
        out = np.empty((m.rows, m.cols) + ((cn,) if cn > 1 else ()), np.uint8)
        ctypes.memmove(out.ctypes.data, int(m.data), out.nbytes)
        return out[..., ::-1] if cn == 3 else out

    def same(a, b):
        a = mat_array(a)
        return None if a.shape == b.shape and np.array_equal(a, b) else "the pixels differ"

    side = 4096
    zero = np.zeros((side, side), np.uint8)
    noise = rng.integers(0, 256, (side, side), dtype=np.uint8)
    narrow = np.zeros((16384, 17), np.uint8)
    narrow[:, :] = (np.arange(16384)[:, None] // 64 + np.arange(17)) % 7 * 30
    pages = [("LZW all zero, strips of 64 rows", "4096x4096 8UC1", tf(zero, rowsperstrip=64)),
             ("LZW all zero, one strip", "4096x4096 8UC1", tf(zero, rowsperstrip=side)),
             ("LZW text on white", "4096x4096 8UC1", tf(text_page(rng, side), rowsperstrip=64)),
             ("LZW photo-like", "4096x4096 8UC1", tf(grey, rowsperstrip=64)),
             ("LZW photo-like, predictor", "4096x4096 8UC1", tf(grey, rowsperstrip=64, predictor=True)),
             ("LZW photo-like RGB", "4096x4096 8UC3", tf(colour, rowsperstrip=16, photometric="rgb")),
             ("LZW photo-like RGB, predictor", "4096x4096 8UC3",
              tf(colour, rowsperstrip=16, photometric="rgb", predictor=True)),
             ("LZW noise", "4096x4096 8UC1", tf(noise, rowsperstrip=64)),
             ("LZW 17 columns in one 16384x16384 tile", "17x16384 8UC1", tf(narrow, tile=(16384, 16384)))]
    rows = []
    for name, size, data in pages:
        src = pyzenv._InputArray(mat_of(np.frombuffer(data, np.uint8).reshape(1, -1)))
        rows.append(Case("image_files", name, lambda s=src: pyzenv.imdecode(s, pyzenv.kImreadUnchanged),
                         lambda d=data: tifffile.imread(io.BytesIO(d), maxworkers=1),
                         "tifffile + imagecodecs", size=size, compare=same, goal=1.0, one_thread=True))
    return rows
