"""What decoding takes from memory and what it gives back, each measured in
a subprocess: a damaged TIFF page decodes to the same image (or the same
ValueError) whatever the heap held before, and a PNG, JPEG or TIFF header
claiming a huge image is refused before its memory is taken."""
import functools
import io
import lzma
import re
import struct
import zlib

import imagecodecs
import numpy as np
import tifffile
from PIL import Image

from tests.helpers import ROOT, TEST_EXT, run_python
from tests.io.test_tiff_pages import RNG, damaged, decode, tf
from tests.io.tiff_bytes import LONG, SHORT, lzw_repeated, packbits_repeated, tiff_file, with_long, with_tag

# The decoder's answer for each file and read mode, twice, with the heap
# scribbled between (blocks of many sizes taken, filled and freed).
DECODE_TWICE = r'''
import ctypes, hashlib, sys
sys.path.insert(0, %(ext)r)
import pyzenv, _zntest

libc = ctypes.CDLL(None)
libc.malloc.restype, libc.malloc.argtypes = ctypes.c_void_p, [ctypes.c_size_t]
libc.free.argtypes = [ctypes.c_void_p]


def scribble(byte):
    sizes = [n for n in (16, 100, 700, 3000, 9000, 40000, 120000) for _ in range(16)]
    blocks = [libc.malloc(n) for n in sizes]
    for p, n in zip(blocks, sizes):
        ctypes.memset(p, byte, n)
    for p in blocks:
        libc.free(p)


def answer(data, mode):
    try:
        m = pyzenv.imdecode(_zntest.uchar_vector(list(data)), mode)
    except ValueError as e:
        return "ValueError: %%s" %% e
    pixels = ctypes.string_at(int(m.data), m.total() * m.elem_size())
    return "%%d x %%d type %%d %%s" %% (m.rows, m.cols, m.type(), hashlib.sha1(pixels).hexdigest())


for name, path in %(files)r:
    data = open(path, "rb").read()
    for mode in (-1, 1):
        first = answer(data, mode)
        scribble(0x5A)
        second = answer(data, mode)
        scribble(0xC3)
        print("%%s, mode %%d\t%%s\t%%s" %% (name, mode, first, second))
'''


def streams_beyond_their_blocks():
    """Pages whose blocks' streams hold more than the blocks, written by
    tifffile: a one-strip page whose length tag lost a row, and 1-bit
    samples whose strips hold spare bytes."""
    a = RNG.integers(0, 65536, (49, 40), dtype=np.uint16)
    files = [("%s strip of 49 rows in a page of 48" % c, with_tag(tf(a, compression=c, rowsperstrip=49), 257, 48))
             for c in ("zlib", "lzma", "zstd")]
    for samples in (3, 5):
        bits = RNG.integers(0, 2, (37, 53, samples)).astype(bool)
        files.append(("1-bit, %d samples, Deflate" % samples,
                      tf(bits, compression="zlib", bitspersample=1, photometric="minisblack", planarconfig="contig",
                         rowsperstrip=9)))
    return files


def test_damaged_pages_decode_alike_whatever_the_heap_held(tmp_path):
    cases = [(name, data) for name, data, _ in damaged()] + streams_beyond_their_blocks()
    files = []
    for i, (name, data) in enumerate(cases):
        path = tmp_path / ("%d.tif" % i)
        path.write_bytes(data)
        files.append((name, str(path)))
    runs = []
    # glibc fills what malloc hands out with the complement of the byte,
    # and what free takes back with the byte itself.
    for perturb in ("90", "195"):
        rc, out, err = run_python(DECODE_TWICE % {"ext": TEST_EXT, "files": files}, env={"MALLOC_PERTURB_": perturb})
        assert (rc, err) == (0, "")
        runs.append([line.split("\t") for line in out.splitlines()])
    assert len(runs[0]) == 2 * len(cases)
    for (name, first, second), (_, again, third) in zip(*runs):
        assert first == second == again == third, name


def png_claiming(width, height):
    """A small RGBA PNG written by Pillow whose header claims width x height
    (its check value mended)."""
    out = io.BytesIO()
    Image.fromarray(RNG.integers(0, 256, (9, 9, 4), dtype=np.uint8)).save(out, format="PNG")
    b = bytearray(out.getvalue())
    assert b[12:16] == b"IHDR"
    b[16:24] = struct.pack(">II", width, height)
    b[29:33] = struct.pack(">I", zlib.crc32(bytes(b[12:29])))
    return bytes(b)


def jpeg_claiming(width, height, progressive):
    """A small JPEG written by Pillow whose frame header claims width x
    height."""
    out = io.BytesIO()
    Image.fromarray(RNG.integers(0, 256, (16, 16, 3), dtype=np.uint8)).save(out, format="JPEG",
                                                                           progressive=progressive)
    b = bytearray(out.getvalue())
    sof = b.find(b"\xff\xc2" if progressive else b"\xff\xc0")
    b[sof + 5:sof + 9] = struct.pack(">HH", height, width)
    return bytes(b)


def tiff_claiming(width, height, compression):
    """A small tifffile page of one strip whose tags claim width x height
    in one strip."""
    data = tf(RNG.integers(0, 256, (16, 16), dtype=np.uint8), compression=compression, rowsperstrip=16)
    for tag, value in ((256, width), (257, height), (278, height)):
        data = with_long(data, tag, value)
    return data


SIZES = [(2**31 - 1, 1), (1, 2**31 - 1), (65535, 65535), (400_000_000, 1)]
# libjpeg reads frames of at most 65500 x 65500.
HEADERS = [("PNG %d x %d" % s, png_claiming(*s), r"2\^28 pixels") for s in SIZES] + \
    [("JPEG 65500 x 65500%s" % (" progressive" if p else ""), jpeg_claiming(65500, 65500, p), r"2\^28 pixels")
     for p in (False, True)] + \
    [("TIFF %d x %d%s" % (s + (" Deflate" if c else "",)), tiff_claiming(*s, c),
      r"2\^28 pixels" if c else "cut short") for s in SIZES[:3] for c in (None, "zlib")]

# The growth of the peak resident memory while each file is decoded, in
# MiB (the peak reset before each), and the answer; the address space
# capped so that a decoder that takes the memory first fails instead of
# taking the machine's.
MEASURE = r'''
import sys
sys.path.insert(0, %(root)r)
from tests.helpers import cap_address_space
cap_address_space(6 << 30)
sys.path.insert(0, %(ext)r)
import pyzenv, _zntest
pyzenv.set_thread_num(%(threads)d)


def peak():
    with open("/proc/self/status") as f:
        return next(int(line.split()[1]) for line in f if line.startswith("VmHWM"))


for name, path in %(files)r:
    vector = _zntest.uchar_vector(list(open(path, "rb").read()))
    with open("/proc/self/clear_refs", "w") as f:
        f.write("5")
    before = peak()
    try:
        pyzenv.imdecode(vector, -1)
        answer = "decoded"
    except (ValueError, MemoryError) as e:
        answer = "%%s: %%s" %% (type(e).__name__, e)
    print("%%s\t%%d\t%%s" %% (name, (peak() - before) // 1024, answer))
'''


def test_huge_headers_are_refused_before_their_memory_is_taken(tmp_path):
    for (name, grown, answer), (_, _, text) in zip(measure(tmp_path, HEADERS), HEADERS):
        assert int(grown) < 64, (name, grown, answer)
        assert answer.startswith("ValueError") and re.search(text, answer), (name, answer)


def measure(tmp_path, cases, threads=1):
    """[name, MiB grown, answer] of each (name, data, ...) decoded in turn."""
    files = []
    for i, case in enumerate(cases):
        path = tmp_path / ("%d.bin" % i)
        path.write_bytes(case[1])
        files.append((case[0], str(path)))
    rc, out, err = run_python(MEASURE % {"root": ROOT, "ext": TEST_EXT, "files": files, "threads": threads})
    assert (rc, err) == (0, "")
    lines = [line.split("\t") for line in out.splitlines()]
    assert [line[0] for line in lines] == [case[0] for case in cases]
    return lines


def huge_blocks():
    """Small pages whose blocks claim far more than their images: one pixel
    in tiles of 16384 x 16384 (5 samples in planes of their own or
    together; 8, 16 and 64 bits), each tile's stream empty or holding
    1 MiB; strips far longer than the page; a strip's width edited to
    2,621,440. Each with the answer expected: decoded or the ValueError's
    text."""
    empty = {8: zlib.compress(b""), 5: imagecodecs.lzw_encode(b""), 34925: lzma.compress(b""),
             50000: imagecodecs.zstd_encode(b"")}
    row = bytes(range(256)) * 4096  # more than a row of a tile
    some = {8: zlib.compress(row), 5: imagecodecs.lzw_encode(row), 34925: lzma.compress(row),
            50000: imagecodecs.zstd_encode(row)}
    files = []
    for bits, kind in ((8, 1), (16, 1), (64, 3)):
        for planar in (1, 2):
            for compression in sorted(empty):
                tags = {258: (SHORT, [bits] * 5), 259: (SHORT, [compression]), 277: (SHORT, [5]),
                        284: (SHORT, [planar]), 339: (SHORT, [kind] * 5)}
                n = 5 if planar == 2 else 1
                name = "1 x 1, %d-bit, planar %d, compression %d, tiles 16384 x 16384" % (bits, planar, compression)
                files.append((name + ", empty", tiff_file(1, 1, tags, [empty[compression]] * n, tile=(16384, 16384)),
                              "end before|Not enough data|cut short|not terminated"))
                files.append((name + ", 1 MiB each", tiff_file(1, 1, tags, [some[compression]] * n,
                                                              tile=(16384, 16384)), None))
    for compression in (8, 34925, 50000):
        bomb = {8: zlib.compress, 34925: lzma.compress, 50000: imagecodecs.zstd_encode}[compression](bytes(64 << 20))
        files.append(("1 x 1, a strip of 2^31 - 1 rows holding 64 MiB, compression %d" % compression,
                      tiff_file(1, 1, {258: (SHORT, [8]), 259: (SHORT, [compression]), 278: (LONG, [2**31 - 1])},
                                [bomb]), None))
    for compression in ("lzw", "zstd"):
        page = tf(RNG.integers(0, 256, (48, 16, 3), dtype=np.uint8), compression=compression, rowsperstrip=48)
        files.append(("a strip's width edited to 2,621,440, %s" % compression, with_long(page, 256, 2621440),
                      "end before|Not enough data|cut short|not terminated"))
    return files + [(name, data, None) for name, data, _ in narrow_tall()]


# Narrow images of 16384 rows in one LZW or PackBits tile of 16384 x 16384
# (whose rows the image needs whole, though of each only its few pixels):
# (compression, width, bits, samples, predictor). libtiff knows no
# predictor for PackBits (tifffile undoes one).
NARROW = [(5, 1, 8, 1, 1), (5, 3, 16, 3, 2), (5, 16, 8, 3, 2), (5, 16, 16, 1, 1), (32773, 3, 8, 1, 1),
          (32773, 16, 8, 3, 1), (32773, 1, 16, 1, 1)]


@functools.lru_cache(maxsize=None)
def narrow_tall():
    """[(name, file, the pixels tifffile reads)] of the NARROW pages, whose
    tiles repeat a block of 64 rows, random in the image's columns and 0
    beyond (tifffile reads the block in a tile of its own), and of narrow
    JPEG pages."""
    out = []
    for compression, width, bits, samples, predictor in NARROW:
        dtype = np.uint8 if bits == 8 else np.uint16
        block = np.zeros((64, 16384, samples), dtype)
        block[:, :width] = RNG.integers(0, 1 << bits, (64, width, samples), dtype=dtype)
        stream = (lzw_repeated if compression == 5 else packbits_repeated)
        tags = {258: (SHORT, [bits] * samples), 259: (SHORT, [compression]), 262: (SHORT, [2 if samples == 3 else 1]),
                277: (SHORT, [samples]), 317: (SHORT, [predictor])}
        one = tiff_file(width, 64, tags, [stream(block.tobytes(), 1)], tile=(16384, 64))
        pixels = np.tile(tifffile.imread(io.BytesIO(one)), (256, 1, 1)[:2 if samples == 1 else 3])
        name = "%d x 16384, %d-bit, %d samples, predictor %d, compression %d, a tile of 16384 x 16384" % (
            width, bits, samples, predictor, compression)
        out.append((name, tiff_file(width, 16384, tags, [stream(block.tobytes(), 256)], tile=(16384, 16384)), pixels))
    # JPEG, which libtiff decodes: tiles 16384 wide over a few columns
    # (tifffile writes them whole), in either byte order, BigTIFF, planes.
    for width, height, samples, kw in ((16, 2048, 3, dict(photometric="ycbcr")),
                                       (5, 8192, 1, dict(bigtiff=True)),
                                       (7, 4096, 3, dict(photometric="rgb", planarconfig="separate", byteorder=">"))):
        a = (RNG.integers(0, 128, (height, width, 1)) + np.arange(samples) * 40).astype(np.uint8)
        a = np.moveaxis(a, -1, 0) if kw.get("planarconfig") else a[..., 0] if samples == 1 else a
        buf = io.BytesIO()
        tifffile.imwrite(buf, a, tile=(height, 16384), compression="jpeg", **kw)
        pixels = tifffile.imread(io.BytesIO(buf.getvalue()))
        name = "%d x %d, %d samples, JPEG, a tile of 16384 x %d, %s" % (width, height, samples, height, kw)
        out.append((name, buf.getvalue(), np.moveaxis(pixels, 0, -1) if kw.get("planarconfig") else pixels))
    return out


def test_small_files_claiming_huge_blocks_take_little_memory(tmp_path):
    cases = huge_blocks()
    for (name, grown, answer), (_, _, text) in zip(measure(tmp_path, cases, threads=8), cases):
        assert int(grown) < 64, (name, grown, answer)
        assert answer == "decoded" if text is None else re.search(text, answer), (name, answer)


def test_narrow_pages_in_huge_tiles_read_as_tifffile_reads_them():
    for name, data, pixels in narrow_tall():
        got = decode(data)
        assert np.array_equal(got, pixels[..., ::-1] if pixels.ndim == 3 else pixels), name
