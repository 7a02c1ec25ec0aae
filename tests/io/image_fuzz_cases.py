"""Damaged image files, label texts and image-set texts, decoded in a
process of their own with its address space capped: each gives a result,
False, ValueError or OSError; anything else is printed as a failure. Run by
tests/io/test_image_fuzz.py."""
import ctypes
import io
import os
import random
import struct
import sys
import time
import zlib

import numpy as np
import pyzenv as p
import tifffile

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))))
from tests.helpers import cap_address_space  # noqa: E402

cap_address_space(6 << 30)
sys.path.insert(0, sys.argv[1])
import _zntest  # noqa: E402


def byte_vector(data=b""):
    """A std::vector<uchar> pointer object over the bytes."""
    return _zntest.uchar_vector(list(data))


def vector_bytes(ptr):
    return bytes(_zntest.number_vector_values(ptr))

failures = []
slow = []


def mat(rows, cols, typ, seed):
    m = p.Mat(rows, cols, typ)
    n = rows * cols * m.elem_size()
    ctypes.memmove(int(m.data), random.Random(seed).randbytes(n), n)
    return m


def encoded(suffix, m, *params):
    buf = byte_vector(b"")
    assert p.imencode(suffix, p._InputArray(m), buf, _zntest.int_vector(list(params)))
    return vector_bytes(buf)


def attempt(what, data):
    start = time.monotonic()
    try:
        p.imdecode(byte_vector(bytes(data)), -1)
        p.imdecode(byte_vector(bytes(data)), 1)
    except (ValueError, OSError):
        pass
    except BaseException as e:  # noqa: B902
        failures.append("%s: %s %s" % (what, type(e).__name__, e))
    if time.monotonic() - start > 5:
        slow.append(what)


rng = random.Random(7)
files = [
    ("png 8UC3", encoded(".png", mat(9, 11, 16, 1))),
    ("png 16UC4", encoded(".png", mat(7, 5, 26, 2))),
    ("jpeg 8UC3", encoded(".jpg", mat(16, 24, 16, 3))),
    ("jpeg progressive", encoded(".jpg", mat(16, 24, 0, 4), 2, 1)),
    ("tiff 32FC3", encoded(".tif", mat(6, 7, 21, 5))),
    ("tiff lzw 16SC2", encoded(".tif", mat(6, 7, 11, 6), 259, 5)),
    ("tiff deflate 8UC1", encoded(".tif", mat(30, 40, 0, 7), 259, 8)),
]


def by_tifffile(a, **kw):
    out = io.BytesIO()
    tifffile.imwrite(out, a, **kw)
    return out.getvalue()


# The blocks the reader decodes itself, with the predictors, as tifffile
# writes them.
grey = np.random.default_rng(8).integers(0, 4096, (20, 24), dtype=np.uint16)
files += [
    ("tiff deflate predictor 16U (tifffile)", by_tifffile(grey, compression="zlib", predictor=2, rowsperstrip=7)),
    ("tiff lzma big-endian (tifffile)", by_tifffile(grey, compression="lzma", byteorder=">", rowsperstrip=7)),
    ("tiff zstd float predictor tiles (tifffile)",
     by_tifffile(grey.astype(np.float32), compression="zstd", predictor=3, tile=(16, 16))),
]
for name, data in files:
    for cut in range(len(data)):
        attempt("%s cut at %d" % (name, cut), data[:cut])
    for _ in range(300):
        flipped = bytearray(data)
        for _ in range(rng.randint(1, 6)):
            flipped[rng.randrange(len(flipped))] ^= 1 << rng.randrange(8)
        attempt("%s bits flipped" % name, flipped)

# Huge headers: a PNG and a JPEG claiming 65535 x 65535 pixels, a TIFF
# claiming 2^31 - 1 columns; a deflate bomb; an IFD loop.
def png_chunk(kind, body):
    return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF)


png_huge = (b"\x89PNG\r\n\x1a\n" + png_chunk(b"IHDR", struct.pack(">IIBBBBB", 65535, 65535, 8, 2, 0, 0, 0))
            + png_chunk(b"IDAT", zlib.compress(b"\0" * 100000, 9)) + png_chunk(b"IEND", b""))
attempt("png huge header", png_huge)
png_bomb = (b"\x89PNG\r\n\x1a\n" + png_chunk(b"IHDR", struct.pack(">IIBBBBB", 8000, 8000, 8, 0, 0, 0, 0))
            + png_chunk(b"IDAT", zlib.compress(b"\0" * (8001 * 8000), 9)) + png_chunk(b"IEND", b""))
attempt("png bomb", png_bomb)
# Beyond 2^28 pixels: refused from the header, before anything is inflated.
png_over = (b"\x89PNG\r\n\x1a\n" + png_chunk(b"IHDR", struct.pack(">IIBBBBB", 17000, 16000, 8, 0, 0, 0, 0))
            + png_chunk(b"IDAT", zlib.compress(b"\0" * 17001 * 64, 9)) + png_chunk(b"IEND", b""))
try:
    p.imdecode(byte_vector(png_over), -1)
    failures.append("png over the pixel limit: decoded")
except ValueError:
    pass
jpeg = bytearray(files[2][1])
at = jpeg.find(b"\xff\xc0")
jpeg[at + 5:at + 9] = struct.pack(">HH", 65500, 65500)
attempt("jpeg huge header", jpeg)
tiff = bytearray(files[4][1])
ifd = struct.unpack("<I", tiff[4:8])[0]
attempt("tiff ifd loop", tiff[:ifd + 2 + 12 * struct.unpack("<H", tiff[ifd:ifd + 2])[0]] + struct.pack("<I", ifd))
for entry in range(struct.unpack("<H", tiff[ifd:ifd + 2])[0]):
    e = ifd + 2 + 12 * entry
    if struct.unpack("<H", tiff[e:e + 2])[0] == 256:
        huge = bytearray(tiff)
        huge[e + 8:e + 12] = struct.pack("<I", 2**31 - 1)
        attempt("tiff huge width", huge)

# Label texts.
lab = p.Label()
good = ('{"dataset_type":1,"img_size":{"width":1,"height":2},"name":"n","score":0.5,"regions":[{"polygon":'
        '{"outer":[{"x":1,"y":2}],"inners":[]},"angle":0,"score":0,"key_points":[],"name":"","ext_info":{}}],'
        '"masks":[],"hardcases":[],"origin_result":"","ext_info":{}}')
assert lab.parse_from_data(good)
texts = [good[:k] for k in range(len(good))]
texts += ["[" * 100000, "{" * 100000, '{"a":' * 100000, '{"score":1e999999}', "\ufffd", "1" * 100000,
          good.replace("0.5", "1" + "0" * 400), good.replace("0.5", "0x10"), good.replace('"n"', '"\\ud800"')]
for _ in range(300):
    t = bytearray(good.encode())
    t[rng.randrange(len(t))] ^= 1 << rng.randrange(8)
    texts.append(bytes(t))
for t in texts:
    try:
        data = t if isinstance(t, bytes) else t.encode("utf-8", "surrogatepass")
        result = lab.parse_from_data(_zntest.string_pointer(data))
        assert result in (True, False)
    except BaseException as e:  # noqa: B902
        failures.append("label text: %s %s" % (type(e).__name__, e))

# Image-set texts.
s = p.ZnImage()
s.set_images(p.ZnMatVec([mat(3, 4, 0, 9), mat(2, 2, 16, 10)]))
good_set = s.serialize_to_string()
for k in range(0, len(good_set), 3):
    for t in (good_set[:k], good_set[:k] + "A" + good_set[k + 1:]):
        try:
            assert s.parse_from_string(t) in (True, False)
        except BaseException as e:  # noqa: B902
            failures.append("set text: %s %s" % (type(e).__name__, e))

print("\n".join(failures[:20]))
print("slow", len(slow), slow[:3])
print("done", len(failures))
