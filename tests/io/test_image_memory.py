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
import pytest
import tifffile
from PIL import Image

from tests.helpers import ROOT, TEST_EXT, run_python
from tests.io.test_tiff_pages import RNG, damaged, decode, tf
from tests.io.tiff_bytes import (LONG, SHORT, jbig_stream, jpeg_scans, lzw_repeated, packbits_repeated, reversed_bits,
                                 tiff_file, with_long, with_tag)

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
# taking the machine's. With room, the address space is capped that many
# MiB above what the process holds once the library's threads have decoded
# a page, so that memory taken without being touched counts too.
MEASURE = r'''
import sys
sys.path.insert(0, %(root)r)
from tests.helpers import cap_address_space
cap_address_space(6 << 30)
sys.path.insert(0, %(ext)r)
import pyzenv, _zntest
pyzenv.set_thread_num(%(threads)d)


def status(key):
    with open("/proc/self/status") as f:
        return next(int(line.split()[1]) for line in f if line.startswith(key))


def peak():
    return status("VmHWM")


if %(room)d:
    pyzenv.imdecode(_zntest.uchar_vector(list(%(warm)r)), -1)
    cap_address_space((status("VmSize") << 10) + (%(room)d << 20))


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
    print("%%s\t%%d\t%%s" %% (name, (peak() - before) // 1024, answer.replace("\n", " ")))
'''


def test_huge_headers_are_refused_before_their_memory_is_taken(tmp_path):
    for (name, grown, answer), (_, _, text) in zip(measure(tmp_path, HEADERS), HEADERS):
        assert int(grown) < 64, (name, grown, answer)
        assert answer.startswith("ValueError") and re.search(text, answer), (name, answer)


def measure(tmp_path, cases, threads=1, room=0):
    """[name, MiB grown, answer] of each (name, data, ...) decoded in turn
    (with room: in an address space capped that many MiB above what the
    process holds)."""
    files = []
    for i, case in enumerate(cases):
        path = tmp_path / ("%d.bin" % i)
        path.write_bytes(case[1])
        files.append((case[0], str(path)))
    warm = tf(RNG.integers(0, 256, (64, 64), dtype=np.uint8), compression="zlib", rowsperstrip=4)
    rc, out, err = run_python(MEASURE % {"root": ROOT, "ext": TEST_EXT, "files": files, "threads": threads,
                                         "room": room, "warm": warm})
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


def progressive_frame(mode, size):
    """Pillow's progressive JPEG of 16 x 16 (chroma not subsampled) whose
    frame header claims size x size."""
    out = io.BytesIO()
    Image.fromarray(np.full((16, 16, 3) if mode == "RGB" else (16, 16), 90, np.uint8)).save(
        out, format="JPEG", progressive=True, subsampling=0)
    b = bytearray(out.getvalue())
    sof = b.find(b"\xff\xc2")
    b[sof + 5:sof + 9] = struct.pack(">HH", size, size)
    return bytes(b)


def jpeg_tags(samples):
    tags = {258: (SHORT, [8] * samples), 259: (SHORT, [7]), 262: (SHORT, [6 if samples == 3 else 1]),
            277: (SHORT, [samples])}
    if samples == 3:
        tags[530] = (SHORT, [1, 1])  # YCbCr not subsampled
    return tags


def jbig_page(width, height, stream, fill):
    return tiff_file(width, height, {258: (SHORT, [1]), 259: (SHORT, [34661]), 262: (SHORT, [0]),
                                     266: (SHORT, [fill])}, [reversed_bits(stream) if fill == 1 else stream])


def claiming_jbig(xd, yd):
    """A JBIG stream's header claiming xd x yd, and a little data."""
    return bytes([0, 0, 1, 0]) + struct.pack(">III", xd, yd, 128) + bytes(4) + bytes(16)


def newlen_jbig(bits, claimed):
    """libjbig's stream of the bits with its header claiming `claimed` rows
    and a NEWLEN marker segment giving the rows it has (variable length)."""
    b = bytearray(jbig_stream(bits))
    b[8:12] = struct.pack(">I", claimed)
    b[19] |= 0x20
    return bytes(b) + b"\xff\x05" + struct.pack(">I", bits.shape[0])


WIDE = 1 << 24
REFUSED = "to decode, more than the page allows"


def libtiff_claims():
    """Small pages whose blocks make the decoders libtiff runs claim far more
    than the pages' images, each with the answer expected (the ValueError's
    text, or decoded): JPEG frames libjpeg buffers whole (progressive, or
    in a scan per component), CCITT tiles 2^24 pixels wide, JBIG streams
    claiming 2^30 x 2^30, WebP, LERC and SGILog tiles of 8000 x 8000; and
    pages whose decoders take their images' size or less."""
    cases = [("1 x 1 RGB in a tile of 16384 x 16384, a progressive frame of its size",
              tiff_file(1, 1, jpeg_tags(3), [progressive_frame("RGB", 16384)], tile=(16384, 16384)), REFUSED),
             ("1 x 1 grey in a tile of 16384 x 16384, a progressive frame of its size",
              tiff_file(1, 1, jpeg_tags(1), [progressive_frame("L", 16384)], tile=(16384, 16384)), REFUSED),
             ("1 x 1 RGB in a tile of 16384 x 16384, a frame of its size in a scan per component",
              tiff_file(1, 1, {**jpeg_tags(3), 262: (SHORT, [2])}, [jpeg_scans(16384, 16384, 3, data=False)],
                        tile=(16384, 16384)), REFUSED),
             ("100 x 100 RGB in a tile of 2048 x 2048, a frame in a scan per component",
              tiff_file(100, 100, {**jpeg_tags(3), 262: (SHORT, [2])}, [jpeg_scans(2048, 2048, 3)],
                        tile=(2048, 2048)), REFUSED),
             ("2048 x 2048 RGB in one strip, a frame in a scan per component",
              tiff_file(2048, 2048, {**jpeg_tags(3), 262: (SHORT, [2])}, [jpeg_scans(2048, 2048, 3)]), None)]
    for compression, options in ((2, None), (32771, None), (3, 0), (3, 1), (4, None)):
        tags = {258: (SHORT, [1]), 259: (SHORT, [compression]), 262: (SHORT, [0])}
        if options is not None:
            tags[292] = (LONG, [options])
        cases.append(("1 x 1 in a tile of %d x 16, compression %d, options %s" % (WIDE, compression, options),
                      tiff_file(1, 1, tags, [b"\xff" * 32], tile=(WIDE, 16)), REFUSED))
    for fill in (1, 2):
        cases.append(("1 x 1, a JBIG stream claiming 2^30 x 2^30, fill order %d" % fill,
                      jbig_page(1, 1, claiming_jbig(1 << 30, 1 << 30), fill), REFUSED))
    bits = RNG.random((16, 64)) < 0.3
    cases.append(("64 x 16, a JBIG stream claiming 2^24 rows until its NEWLEN",
                  jbig_page(64, 16, newlen_jbig(bits, 1 << 24), 1), None))
    webp = imagecodecs.webp_encode(np.full((16, 16, 3), 90, np.uint8), lossless=True)
    lerc = imagecodecs.lerc_encode(np.full((16, 16), 9, np.uint8))
    for name, tags, block in (
            ("WebP", {258: (SHORT, [8] * 3), 259: (SHORT, [50001]), 262: (SHORT, [2]), 277: (SHORT, [3])}, webp),
            ("LERC", {258: (SHORT, [8]), 259: (SHORT, [34887]), 262: (SHORT, [1])}, lerc),
            ("SGILog", {258: (SHORT, [16]), 259: (SHORT, [34676]), 262: (SHORT, [32844]), 339: (SHORT, [2])},
             bytes(64))):
        cases.append(("1 x 1 in a %s tile of 8000 x 8000" % name, tiff_file(1, 1, tags, [block], tile=(8000, 8000)),
                      REFUSED))
    return cases


@pytest.mark.parametrize("threads", [1, 8])
def test_small_pages_whose_libtiff_decoders_claim_far_more_are_refused_before(tmp_path, threads):
    cases = libtiff_claims()
    for (name, grown, answer), (_, _, text) in zip(measure(tmp_path, cases, threads, room=96), cases):
        assert int(grown) < 64, (name, grown, answer)
        assert answer == "decoded" if text is None else (answer.startswith("ValueError") and text in answer), \
            (name, answer)


def peer_pages():
    """[(name, file, the pixels a peer reads)] of pages whose decoders libtiff
    runs with buffers checked before: CCITT pages Pillow writes (wider than
    tall), WebP, LERC and JPEG tiles tifffile writes, JBIG streams of
    libjbig in either fill order and with a NEWLEN marker."""
    bits = RNG.random((40, 3000)) < 0.1
    out = []
    for compression in ("group4", "group3", "tiff_ccitt"):
        buf = io.BytesIO()
        Image.fromarray(bits).save(buf, format="TIFF", compression=compression)
        with Image.open(io.BytesIO(buf.getvalue())) as im:
            out.append(("Pillow's " + compression, buf.getvalue(), np.asarray(im.convert("L"))))
    rgb = RNG.integers(0, 256, (200, 300, 3), dtype=np.uint8)
    for compression, a in (("webp", rgb), ("jpeg", rgb), ("lerc", RNG.random((200, 300)).astype(np.float32))):
        buf = io.BytesIO()
        tifffile.imwrite(buf, a, tile=(256, 256), compression=compression, photometric="rgb" if a.ndim == 3 else None)
        pixels = tifffile.imread(io.BytesIO(buf.getvalue()))
        out.append(("tifffile's " + compression + " tiles", buf.getvalue(), pixels[..., ::-1] if a.ndim == 3 else pixels))
    small = RNG.random((40, 200)) < 0.3
    for fill in (1, 2):
        out.append(("JBIG, fill order %d" % fill, jbig_page(200, 40, jbig_stream(small), fill), (1 - small) * 255))
    out.append(("JBIG with a NEWLEN", jbig_page(200, 40, newlen_jbig(small, 0xFFFFFF), 2), (1 - small) * 255))
    return out


def test_pages_libtiff_decodes_read_as_their_peers_read_them():
    for name, data, pixels in peer_pages():
        assert np.array_equal(decode(data), pixels), name
