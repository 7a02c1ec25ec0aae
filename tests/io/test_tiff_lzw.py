"""LZW pages of the old, bit-reversed kind, written by this file's own
encoder (codes with the first bit the lowest, each wider code taken when
the table needs it, a block beginning by clearing the table): every sample
kind, strips and tiles (also wider than the image), separate planes, both
predictors, both byte orders, the other fill order, several pages, a page
mixing both kinds of blocks, tables used to their last code or never
cleared; each read as tifffile (with imagecodecs) reads it. Damaged
streams end no process and give one answer."""
import ctypes
import hashlib
import io
import struct

import numpy as np
import pytest
import tifffile

import pyzenv
from tests.helpers import TEST_EXT, run_python
from tests.io.test_image_files import array_of, byte_vector

SHORT, LONG = 3, 4


# ---- the old codes --------------------------------------------------------------

def old_lzw(data, clear=True, end=True):
    """The old LZW codes of `data`: 256 first, codes of 9 to 12 bits packed
    from the lowest bit of each byte on, a code one bit wider as soon as the
    table holds a code that needs it; the table cleared when it holds 4096
    codes (or, with clear=False, kept full from then on); 257 last (unless
    end=False)."""
    out, acc, nbits, width = bytearray(), 0, 0, 9

    def put(code):
        nonlocal acc, nbits
        acc |= code << nbits
        nbits += width
        while nbits >= 8:
            out.append(acc & 0xFF)
            acc >>= 8
            nbits -= 8

    table, free = {}, 258
    put(256)
    w = None
    for b in data:
        if w is not None and (w, b) in table:
            w = table[(w, b)]
            continue
        if w is not None:
            put(w)
            if free < 4096:
                table[(w, b)] = free
                free += 1
                # The decoder's table is one code behind: it holds free - 1.
                if free - 1 == 1 << width and width < 12:
                    width += 1
            if free == 4096 and clear:
                put(256)
                table, free, width = {}, 258, 9
        w = b
    if w is not None:
        put(w)
        if free < 4096 and free == 1 << width and width < 12:
            width += 1
    if end:
        put(257)
    if nbits:
        out.append(acc & 0xFF)
    return bytes(out)


def test_the_encoder_is_read_by_imagecodecs():
    # imagecodecs refuses a table kept full (so does libtiff, after 1024
    # codes more).
    import imagecodecs
    rng = np.random.default_rng(1)
    for data in (bytes(3000), bytes(rng.integers(0, 256, 20000, dtype=np.uint8)),
                 bytes(rng.integers(0, 3, 30000, dtype=np.uint8))):
        stream = old_lzw(data)
        assert stream[0] == 0 and stream[1] & 1
        assert imagecodecs.lzw_decode(stream) == data


# ---- pages ------------------------------------------------------------------------

def predicted(rows, predictor, spp, order):
    """Rows (n, samples) of one block's samples in the file's byte order,
    after the predictor."""
    if predictor == 2:
        d = rows.copy()
        d[:, spp:] = rows[:, spp:] - rows[:, :-spp]
        return d.astype(d.dtype.newbyteorder(order)).tobytes()
    if predictor == 3:
        size = rows.dtype.itemsize
        big = rows.astype(rows.dtype.newbyteorder(">")).view(np.uint8).reshape(len(rows), -1, size)
        planes = np.ascontiguousarray(np.moveaxis(big, 2, 1)).reshape(len(rows), -1)
        d = planes.copy()
        d[:, spp:] = planes[:, spp:] - planes[:, :-spp]
        return d.tobytes()
    return rows.astype(rows.dtype.newbyteorder(order)).tobytes()


def blocks_of(a, tile, rows_per_strip, planar, predictor, order, bits):
    """The blocks of samples (height, width, samples): strips or tiles, each
    plane's after the previous plane's, each as the bytes of its rows."""
    h, w, s = a.shape
    planes = [a[..., i:i + 1] for i in range(s)] if planar else [a]
    bw, bh = tile or (w, rows_per_strip)
    out = []
    for p in planes:
        spp = p.shape[2]
        for y in range(0, h, bh):
            for x in range(0, w, bw):
                block = np.zeros((bh if tile else min(bh, h - y), bw, spp), a.dtype)
                part = p[y:y + bh, x:x + bw]
                block[:part.shape[0], :part.shape[1]] = part
                rows = block.reshape(len(block), -1)
                if bits < 8:
                    out.append(np.packbits(np.unpackbits(rows[..., None], axis=2)[..., 8 - bits:].reshape(
                        len(rows), -1), axis=1).tobytes())
                else:
                    out.append(predicted(rows, predictor, spp, order))
    return out


FORMATS = {"u": 1, "i": 2, "f": 3}


def page_of(a, tile=None, rows_per_strip=7, planar=False, predictor=1, order="<", bits=None, photometric=None,
            encode=old_lzw, fill=1):
    """(width, height, tags, blocks, tile) of a page of a's samples in old
    LZW blocks (`encode` of each block's bytes)."""
    a = a if a.ndim == 3 else a[..., None]
    h, w, s = a.shape
    bits = bits or a.dtype.itemsize * 8
    if photometric is None:
        photometric = 2 if s >= 3 else 1
    tags = {258: (SHORT, [bits] * s), 259: (SHORT, [5]), 262: (SHORT, [photometric]), 277: (SHORT, [s]),
            339: (SHORT, [FORMATS[a.dtype.kind]] * s)}
    if s > (3 if photometric == 2 else 1):
        tags[338] = (SHORT, [2] * (s - (3 if photometric == 2 else 1)))
    if planar:
        tags[284] = (SHORT, [2])
    if predictor != 1:
        tags[317] = (SHORT, [predictor])
    if fill != 1:
        tags[266] = (SHORT, [fill])
    if not tile:
        tags[278] = (LONG, [rows_per_strip])
    blocks = [encode(b) for b in blocks_of(a, tile, rows_per_strip, planar, predictor, order, bits)]
    return w, h, tags, blocks, tile


def tiff(pages, order="<"):
    """The bytes of a file of the pages [(width, height, tags, blocks,
    tile)], each page's blocks before its directory."""
    out = bytearray(b"II*\0" if order == "<" else b"MM\0*") + bytes(4)
    link = 4
    for width, height, tags, blocks, tile in pages:
        tags = dict(tags)
        tags[256], tags[257] = (LONG, [width]), (LONG, [height])
        offsets = []
        for block in blocks:
            offsets.append(len(out))
            out += block + b"\0" * (len(block) & 1)
        counts = [len(b) for b in blocks]
        if tile:
            tags[322], tags[323], tags[324], tags[325] = (LONG, [tile[0]]), (LONG, [tile[1]]), (LONG, offsets), \
                (LONG, counts)
        else:
            tags[273], tags[279] = (LONG, offsets), (LONG, counts)
        ifd = len(out)
        out[link:link + 4] = struct.pack(order + "I", ifd)
        spill = ifd + 2 + 12 * len(tags) + 4
        entries, extra = b"", b""
        for tag in sorted(tags):
            typ, values = tags[tag]
            body = struct.pack(order + "%d%s" % (len(values), "H" if typ == SHORT else "I"), *values)
            if len(body) <= 4:
                entries += struct.pack(order + "HHI", tag, typ, len(values)) + body.ljust(4, b"\0")
            else:
                entries += struct.pack(order + "HHII", tag, typ, len(values), spill + len(extra))
                extra += body + b"\0" * (len(body) & 1)
        out += struct.pack(order + "H", len(tags)) + entries
        link = len(out)
        out += bytes(4) + extra
    return bytes(out)


# ---- the peer -----------------------------------------------------------------------

def as_stored(page):
    """tifffile's samples of a page as the module stores them: (height,
    width[, samples]), B, G, R of colour pages, fewer than 8 bits spread
    over 0-255."""
    a = page.asarray()
    if page.planarconfig == 2 and page.samplesperpixel > 1:
        a = np.moveaxis(a, 0, -1)
    bits = page.bitspersample
    if bits < 8:
        a = (a.astype(np.uint16) * 255 // ((1 << bits) - 1)).astype(np.uint8)
    if page.photometric == 2:
        a = a.copy()
        a[..., [0, 2]] = a[..., [2, 0]]
    return np.ascontiguousarray(a)


def peer_pages(data):
    with tifffile.TiffFile(io.BytesIO(data)) as f:
        return [as_stored(p) for p in f.pages]


def decode(data):
    return array_of(pyzenv.imdecode(byte_vector(data), pyzenv.kImreadUnchanged))


def same(a, b):
    return a.dtype == b.dtype and a.shape == b.shape and a.tobytes() == b.tobytes()


RNG = np.random.default_rng(98)


def samples(shape, dtype, kind="noise"):
    if kind == "smooth":
        yy, xx = np.mgrid[0:shape[0], 0:shape[1]]
        base = (np.sin(xx / 5.0) + np.cos(yy / 3.0)) * 40 + 90
        if len(shape) == 3:
            base = np.dstack([base + 7 * i for i in range(shape[2])])
        return (base + RNG.integers(0, 3, shape)).astype(dtype)
    if np.dtype(dtype).kind == "f":
        return (RNG.standard_normal(shape) * 300).astype(dtype)
    info = np.iinfo(dtype)
    return RNG.integers(info.min, info.max, shape, dtype=dtype, endpoint=True)


# (name, samples, page_of's arguments)
PAGES = [
    ("uint8 grey, strips", lambda: samples((37, 53), np.uint8, "smooth"), {}),
    ("int8 grey, one strip", lambda: samples((37, 53), np.int8), dict(rows_per_strip=37)),
    ("uint16 grey, big-endian", lambda: samples((37, 53), np.uint16), dict(order=">")),
    ("int16 grey, predictor", lambda: samples((37, 53), np.int16, "smooth"), dict(predictor=2)),
    ("int32 grey, predictor, big-endian", lambda: samples((20, 30), np.int32, "smooth"), dict(predictor=2, order=">")),
    ("float16 grey, float predictor", lambda: samples((20, 30), np.float16), dict(predictor=3)),
    ("float32 grey, float predictor, tiles", lambda: samples((37, 53), np.float32, "smooth"),
     dict(predictor=3, tile=(16, 16))),
    ("float64 grey, float predictor, big-endian", lambda: samples((20, 30), np.float64), dict(predictor=3, order=">")),
    ("4-bit grey", lambda: samples((37, 53), np.uint8) % 16, dict(bits=4)),
    ("1-bit grey", lambda: samples((37, 53), np.uint8) % 2, dict(bits=1)),
    ("uint8 RGB, predictor", lambda: samples((37, 53, 3), np.uint8, "smooth"), dict(predictor=2)),
    ("uint8 RGB, separate planes, tiles", lambda: samples((37, 53, 3), np.uint8), dict(planar=True, tile=(16, 32))),
    ("uint16 RGBA, predictor, big-endian", lambda: samples((37, 53, 4), np.uint16, "smooth"),
     dict(predictor=2, order=">")),
    ("float32 RGB, separate planes, float predictor", lambda: samples((20, 30, 3), np.float32),
     dict(planar=True, predictor=3)),
    ("uint8 grey, tiles wider than the image", lambda: samples((40, 20), np.uint8, "smooth"), dict(tile=(64, 16))),
    ("uint16 grey, predictor, tiles wider than the image", lambda: samples((40, 20), np.uint16, "smooth"),
     dict(tile=(64, 16), predictor=2)),
    ("float32 grey, float predictor, tiles wider than the image", lambda: samples((40, 20), np.float32),
     dict(tile=(64, 16), predictor=3)),
    ("uint8 grey, the other fill order",
     lambda: samples((37, 53), np.uint8, "smooth"),
     dict(fill=2, encode=lambda b: old_lzw(b).translate(bytes(int("{:08b}".format(v)[::-1], 2) for v in range(256))))),
    # Blocks of more than 4096 codes: the table used to its last code and
    # cleared, or kept full.
    ("uint8 noise, one strip of 200 rows", lambda: samples((200, 256), np.uint8), dict(rows_per_strip=200)),
    ("uint8 zero, one strip of 400 rows", lambda: np.zeros((400, 512), np.uint8), dict(rows_per_strip=400)),
]


@pytest.mark.parametrize("name,make,kw", PAGES, ids=[p[0] for p in PAGES])
def test_old_lzw_pages_read_as_tifffile_reads_them(name, make, kw):
    kw = dict(kw)
    order = kw.get("order", "<")
    data = tiff([page_of(make(), **kw)], order)
    [want] = peer_pages(data)
    assert same(decode(data), want)


@pytest.mark.parametrize("dtype", [np.uint8, np.uint16])
def test_a_table_kept_full_gives_the_samples(dtype):
    # No peer reads these: the codes go on with the table full, as the
    # encoder kept it.
    a = samples((200, 256), dtype)
    data = tiff([page_of(a, rows_per_strip=200, encode=lambda b: old_lzw(b, clear=False))])
    assert same(decode(data), a)


def test_several_pages_and_a_page_of_both_kinds_of_blocks(tmp_path):
    import imagecodecs
    grey = samples((37, 53), np.uint8, "smooth")
    rgb = samples((20, 30, 3), np.uint16)
    # The strips alternate between the two kinds of codes.
    turns = iter(range(100))
    both = page_of(samples((37, 53), np.int16, "smooth"), predictor=2,
                   encode=lambda b: old_lzw(b) if next(turns) % 2 else imagecodecs.lzw_encode(b))
    data = tiff([page_of(grey), page_of(rgb, planar=True, tile=(16, 16)), both])
    want = peer_pages(data)
    assert same(decode(data), want[0])
    path = tmp_path / "pages.tif"
    path.write_bytes(data)
    pages = pyzenv.ZnImage()
    assert pages.parse_from_file(str(path)) is True
    got = [array_of(m) for m in pages.get_images()]
    assert len(got) == 3 and all(same(g, w) for g, w in zip(got, want))


# ---- damaged streams ----------------------------------------------------------------

# Each page decoded twice in a process of its own: the digests of its pixels,
# or the exception.
ANSWERS = r'''
import ctypes, hashlib, sys
sys.path.insert(0, %(ext)r)
import pyzenv, _zntest
for path in %(paths)r:
    data = open(path, "rb").read()
    answers = []
    for _ in range(2):
        try:
            m = pyzenv.imdecode(_zntest.uchar_vector(list(data)), -1)
            answers.append(hashlib.sha1(ctypes.string_at(int(m.data), m.rows * m.cols * m.elem_size())).hexdigest())
        except Exception as e:
            answers.append("%%s: %%s" %% (type(e).__name__, e))
    print(" | ".join(answers))
'''


def damaged_pages():
    """[(name, page, whether a refusal is right)]: a 40 x 20 grey page in
    old LZW tiles of 64 x 16 whose second tile's stream is cut, given noise,
    codes beyond the table or no end."""
    a = samples((40, 20), np.uint8, "smooth")
    tiles = blocks_of(a[..., None], (64, 16), None, False, 1, "<", 8)
    stream = old_lzw(tiles[1])
    mutations = {"as written": (stream, False), "cut to half": (stream[:len(stream) // 2], True),
                 "cut to 2 bytes": (stream[:2], True), "without its end": (old_lzw(tiles[1], end=False), False),
                 "a code beyond the table": (stream[:6] + b"\xff\xff" + stream[8:], True)}
    rng = np.random.default_rng(7)
    for seed in range(8):
        noisy = bytearray(stream)
        at = 2 + seed * (len(stream) - 4) // 8
        noisy[at:at + 3] = rng.integers(0, 256, 3, dtype=np.uint8).tobytes()
        mutations["noise %d" % seed] = (bytes(noisy), True)
    pages = []
    for name, (second, may_refuse) in mutations.items():
        blocks = [old_lzw(t) for t in tiles]
        blocks[1] = second
        w, h, tags, _, tile = page_of(a, tile=(64, 16))
        pages.append((name, tiff([(w, h, tags, blocks, tile)]), may_refuse))
    return pages


def test_damaged_old_lzw_streams_give_one_answer(tmp_path):
    pages = damaged_pages()
    paths = []
    for i, (_, data, _) in enumerate(pages):
        paths.append(str(tmp_path / ("%d.tif" % i)))
        open(paths[-1], "wb").write(data)
    rc, out, err = run_python(ANSWERS % {"ext": TEST_EXT, "paths": paths})
    assert (rc, err) == (0, "")
    for (name, data, may_refuse), line in zip(pages, out.splitlines()):
        first, second = line.split(" | ")
        assert first == second, name
        try:
            [peer] = peer_pages(data)
            peer = hashlib.sha1(peer.tobytes()).hexdigest()
        except Exception:  # noqa: BLE001  (tifffile refuses it)
            peer = None
        assert first == peer or (may_refuse and first.startswith("ValueError: ")), (name, first)
