"""TIFF pages of the layouts only some writers make, written byte by byte:
samples in separate planes and tiles, both alphas, palettes, fewer than 8
bits, white as 0, CMYK, orientation tags; what each read mode makes of them
(the depth first, then the channels, then the orientation); damaged pages
and limits refused with ValueError before the work. The runner's gate
compares every layout with tifffile and Pillow."""
import hashlib
import io
import lzma
import struct
import zlib

import imagecodecs
import numpy as np
import pytest
import tifffile
from PIL import Image

import _pyzenv as z
import pyzenv
from tests.io.test_image_files import array_of, byte_vector, ia, mat_of, params, vector_bytes
from tests.helpers import TEST_EXT, run_python
from tests.io.tiff_bytes import LONG, SHORT, lzw_codes, lzw_pack, tiff_file, with_count, with_tag


def decode(data, mode=z.kImreadUnchanged):
    return array_of(pyzenv.imdecode(byte_vector(data), mode))


def read(tmp_path, data, mode=z.kImreadUnchanged):
    """The page read from a file and decoded from memory, which must agree."""
    path = tmp_path / "p.tif"
    path.write_bytes(data)
    got = array_of(pyzenv.imread(str(path), mode))
    mem = decode(data, mode)
    assert got.dtype == mem.dtype and np.array_equal(got, mem)
    return got


def planes(a):
    """Samples (rows, cols, n) as n planes of bytes (native 16-bit order)."""
    return [np.ascontiguousarray(a[..., i]).tobytes() for i in range(a.shape[2])]


def rgb_page(a, extra=None, tags=()):
    """An RGB(A) page of a's samples (R, G, B order), one strip per plane."""
    bits = a.dtype.itemsize * 8
    t = {258: (SHORT, [bits] * a.shape[2]), 262: (SHORT, [2]), 277: (SHORT, [a.shape[2]]), 284: (SHORT, [2])}
    if extra is not None:
        t[338] = (SHORT, [extra])
    t.update(dict(tags))
    return tiff_file(a.shape[1], a.shape[0], t, planes(a))


RNG = np.random.default_rng(65)


def test_default_mode_reads_signed_and_float_pages(tmp_path):
    # The depth comes first: 8U, then grey -> B, G, R.
    for a in (np.array([[-300, -1, 0, 77], [255, 256, 1000, 32767]], np.int16),
              np.array([[-0.5, 0.5, 1.5, 254.5], [255.4, np.nan, np.inf, -np.inf]], np.float32)):
        path = str(tmp_path / "s.tif")
        assert pyzenv.imwrite(path, ia(mat_of(a)))
        got = array_of(pyzenv.imread(path))
        want = np.clip(np.rint(np.nan_to_num(a.astype(np.float64), nan=0, posinf=255, neginf=0)), 0, 255)
        assert got.dtype == np.uint8 and np.array_equal(got, np.dstack([want] * 3).astype(np.uint8))
        assert array_of(pyzenv.imread(path, z.kImreadAnyDepth | z.kImreadColor)).dtype == a.dtype


def test_planar_16_bit_rgb_keeps_its_depth(tmp_path):
    a = RNG.integers(0, 65536, (5, 7, 3), dtype=np.uint16)
    data = rgb_page(a)
    for mode in (z.kImreadUnchanged, z.kImreadAnyDepth | z.kImreadColor):
        assert np.array_equal(read(tmp_path, data, mode), a[..., ::-1])
    assert np.array_equal(read(tmp_path, data, z.kImreadColor), np.clip(np.rint(a[..., ::-1] / 256), 0, 255))


@pytest.mark.parametrize("extra", [1, 2])  # associated, unassociated
@pytest.mark.parametrize("planar", [1, 2])
def test_alpha_comes_as_stored(tmp_path, extra, planar):
    a = np.zeros((3, 4, 4), np.uint8)
    a[..., 0], a[..., 3] = 200, 51  # R 200, A 51
    data = rgb_page(a, extra) if planar == 2 else tiff_file(
        4, 3, {258: (SHORT, [8] * 4), 262: (SHORT, [2]), 277: (SHORT, [4]), 338: (SHORT, [extra])}, [a.tobytes()])
    assert read(tmp_path, data)[0, 0].tolist() == [0, 0, 200, 51]
    assert read(tmp_path, data, z.kImreadColor)[0, 0].tolist() == [0, 0, 200]


def test_orientation_is_the_read_modes_for_every_page(tmp_path):
    a = np.arange(4 * 6 * 3, dtype=np.uint8).reshape(4, 6, 3)
    data = rgb_page(a, tags={274: (SHORT, [6])})
    stored = a[..., ::-1]
    for mode in (z.kImreadUnchanged, z.kImreadColor | z.kImreadIgnoreOrientation):
        assert np.array_equal(read(tmp_path, data, mode), stored)
    assert np.array_equal(read(tmp_path, data, z.kImreadColor), np.rot90(stored, -1))  # 90 degrees clockwise


@pytest.mark.parametrize("compressed", [False, True])
def test_tiles_in_separate_planes(tmp_path, compressed):
    a = RNG.integers(0, 256, (20, 24, 3), dtype=np.uint8)
    tiles = []
    for plane in range(3):
        for y in range(0, 20, 16):
            for x in range(0, 24, 16):
                t = np.zeros((16, 16), np.uint8)
                part = a[y:y + 16, x:x + 16, plane]
                t[:part.shape[0], :part.shape[1]] = part
                tiles.append(zlib.compress(t.tobytes()) if compressed else t.tobytes())
    tags = {258: (SHORT, [8] * 3), 262: (SHORT, [2]), 277: (SHORT, [3]), 284: (SHORT, [2]),
            259: (SHORT, [8 if compressed else 1])}
    assert np.array_equal(read(tmp_path, tiff_file(24, 20, tags, tiles, tile=(16, 16))), a[..., ::-1])


def test_stored_channels_and_samples_are_kept(tmp_path):
    bits = np.array([[1, 0, 1, 1, 0, 0, 0, 1, 1]], np.uint8)
    one = tiff_file(9, 1, {258: (SHORT, [1]), 262: (SHORT, [1])}, [np.packbits(bits).tobytes()])
    assert np.array_equal(read(tmp_path, one), bits * 255)
    white = tiff_file(9, 1, {258: (SHORT, [1]), 262: (SHORT, [0])}, [np.packbits(bits).tobytes()])
    assert np.array_equal(read(tmp_path, white), (1 - bits) * 255)
    nibbles = np.array([[0, 5, 15]], np.uint8)
    four = tiff_file(3, 1, {258: (SHORT, [4]), 262: (SHORT, [1])}, [bytes([0x05, 0xF0])])
    assert np.array_equal(read(tmp_path, four), nibbles * 17)
    cmap = np.zeros((3, 16), np.uint16)
    cmap[:, 5] = [0xFF00, 0x8000, 0x0100]  # R, G, B of entry 5
    pal = tiff_file(3, 1, {258: (SHORT, [4]), 262: (SHORT, [3]), 320: (SHORT, list(cmap.ravel()))},
                    [bytes([0x05, 0x50])])
    assert read(tmp_path, pal).tolist() == [[[0, 0, 0], [1, 128, 255], [1, 128, 255]]]
    grey2 = RNG.integers(0, 256, (3, 5, 2), dtype=np.uint8)
    planar = tiff_file(5, 3, {258: (SHORT, [8, 8]), 262: (SHORT, [1]), 277: (SHORT, [2]), 284: (SHORT, [2])},
                       planes(grey2))
    assert np.array_equal(read(tmp_path, planar), grey2)
    assert np.array_equal(read(tmp_path, planar, z.kImreadAnyColor), grey2[..., 0])
    twelve = tiff_file(2, 1, {258: (SHORT, [12]), 262: (SHORT, [1])}, [bytes([0xABC >> 4, 0xC1, 0x23])])
    got = read(tmp_path, twelve)
    assert got.dtype == np.uint16 and got.tolist() == [[0xABC, 0x123]]


def test_cmyk_is_stored_as_inks_and_read_as_colour(tmp_path):
    inks = np.array([[[0, 0, 0, 0], [255, 0, 0, 0], [0, 0, 0, 255], [100, 50, 25, 60]]], np.uint8)
    data = tiff_file(4, 1, {258: (SHORT, [8] * 4), 262: (SHORT, [5]), 277: (SHORT, [4])}, [inks.tobytes()])
    assert np.array_equal(read(tmp_path, data), inks)
    light = lambda i, k: ((255 - i) * (255 - k) + 127) // 255  # noqa: E731
    c, m, y, k = (int(v) for v in inks[0, 3])
    assert read(tmp_path, data, z.kImreadColor).tolist() == [
        [[255, 255, 255], [255, 255, 0], [0, 0, 0], [light(y, k), light(m, k), light(c, k)]]]
    assert read(tmp_path, data, z.kImreadGrayscale).shape == (1, 4)


def tf(a, **kw):
    """The bytes of a tifffile-written file of a."""
    out = io.BytesIO()
    tifffile.imwrite(out, a, **kw)
    return out.getvalue()


SMOOTH = ((np.arange(48)[:, None] * 5 + np.arange(40) * 3) % 256).astype(np.uint8)


def noisy_last_block(data, n=40, seed=3):
    """The file with noise over the last n bytes of its last strip or tile."""
    page = tifffile.TiffFile(io.BytesIO(data)).pages[0]
    end = page.dataoffsets[-1] + page.databytecounts[-1]
    b = bytearray(data)
    b[end - n:end] = np.random.default_rng(seed).integers(0, 256, n, dtype=np.uint8).tobytes()
    return bytes(b)


def cut_last_block(data, n):
    """The file with its last strip's byte count n less."""
    page = tifffile.TiffFile(io.BytesIO(data)).pages[0]
    counts = list(page.databytecounts)
    counts[-1] -= n
    tag = page.tags[279 if 279 in page.tags else 325]
    b = bytearray(data)
    packed = struct.pack("<%d%s" % (len(counts), "H" if tag.dtype == SHORT else "I"), *counts)
    b[tag.valueoffset:tag.valueoffset + len(packed)] = packed
    return bytes(b)


def jpeg_page(data):
    """A grey TIFF page whose one strip is the JPEG stream."""
    return tiff_file(16, 16, {258: (SHORT, [8]), 262: (SHORT, [1]), 259: (SHORT, [7])}, [data])


def damaged():
    a = RNG.integers(0, 256, (64, 64), dtype=np.uint8)
    buf = byte_vector(b"")
    assert pyzenv.imencode(".tif", ia(mat_of(a)), buf, params(z.kImwriteTiffCompression, 5))
    lzw = vector_bytes(buf)
    noisy = bytearray(lzw)
    noisy[100:164] = RNG.integers(0, 256, 64, dtype=np.uint8).tobytes()
    assert pyzenv.imencode(".jpg", ia(mat_of(a[:16, :16])), buf)
    jpeg = vector_bytes(buf)
    small = np.zeros((64, 64), np.uint8)
    # A palette page of one Deflate strip whose tags claim 16000 x 16000.
    pal = tiff_file(64, 64, {258: (SHORT, [8]), 262: (SHORT, [3]), 259: (SHORT, [8]),
                             320: (SHORT, list(range(768)))}, [zlib.compress(small.tobytes())])
    huge = with_tag(with_tag(with_tag(pal, 256, 16000), 257, 16000), 278, 16000)
    return [
        ("compression 0", with_tag(lzw, 259, 0), "compression"),
        ("compression 9999", with_tag(lzw, 259, 9999), "compression"),
        ("compression 65535", with_tag(lzw, 259, 65535), "compression"),
        ("file cut short", lzw[:len(lzw) // 2], ""),
        ("noise in LZW data", bytes(noisy), ""),
        ("JPEG data cut short (a libjpeg warning)", jpeg_page(jpeg[:len(jpeg) * 2 // 3]), "JPEG"),
        ("palette claiming 16000 x 16000", huge, ""),
        ("raw claiming 2^31 - 1 columns", with_tag(tiff_file(2, 2, {258: (SHORT, [8])}, [b"abcd"]), 256, 2**31 - 1),
         "cut short"),
    ] + [
        # Streams their own decoders report invalid (zlib: "incorrect data
        # check", "invalid distance"; lzma: "Corrupt input data"; zstd:
        # "Data corruption detected") or cut before their end.
        ("noise over the last Deflate strip", noisy_last_block(tf(SMOOTH, compression="zlib", rowsperstrip=8)),
         "Deflate"),
        ("noise over the last Deflate strip, 16 bits",
         noisy_last_block(tf(SMOOTH.astype(np.uint16) * 257, compression="zlib", rowsperstrip=8)), "Deflate"),
        ("noise over the last Deflate tile",
         noisy_last_block(tf(SMOOTH, compression="zlib", tile=(16, 16)), seed=5), "Deflate"),
        ("noise over the last LZMA strip", noisy_last_block(tf(SMOOTH, compression="lzma", rowsperstrip=8)), "LZMA"),
        ("noise over the last Zstandard strip", noisy_last_block(tf(SMOOTH, compression="zstd", rowsperstrip=8)),
         "Zstandard"),
        ("noise over the last LZW strip", noisy_last_block(tf(SMOOTH, compression="lzw", rowsperstrip=8)), ""),
        ("Deflate strip without its check value", cut_last_block(tf(SMOOTH, compression="zlib", rowsperstrip=8), 4),
         "Deflate data are cut short"),
        ("no strip offsets", with_count(tf(SMOOTH, rowsperstrip=48), 273, 0), "lacks strips"),
        ("1 strip offset of 6", with_count(tf(SMOOTH, rowsperstrip=8), 273, 1), "lacks strips"),
        ("no strip offsets, Deflate", with_count(tf(SMOOTH, compression="zlib"), 273, 0), "lacks strips"),
        ("no tile offsets", with_count(tf(SMOOTH, tile=(16, 16)), 324, 0), "lacks tiles"),
    ]


@pytest.mark.parametrize("index", range(len(damaged())), ids=[d[0] for d in damaged()])
def test_damaged_pages_raise(tmp_path, index):
    _, data, text = damaged()[index]
    for mode in (z.kImreadUnchanged, z.kImreadColor):
        with pytest.raises(ValueError, match="TIFF.*" + text):
            decode(data, mode)
        with pytest.raises(ValueError, match="TIFF.*" + text):
            read(tmp_path, data, mode)


@pytest.mark.parametrize("compression", ["zlib", "lzma", "zstd"])
def test_a_strip_holding_more_rows_than_the_page_gives_the_first(tmp_path, compression):
    # tifffile writes the 49 rows in one strip; the length tag then says 48.
    a = RNG.integers(0, 65536, (49, 40), dtype=np.uint16)
    data = with_tag(tf(a, compression=compression, rowsperstrip=49), 257, 48)
    assert np.array_equal(read(tmp_path, data), a[:48])
    if compression == "zlib":
        with Image.open(io.BytesIO(data)) as im:
            assert np.array_equal(np.asarray(im), a[:48])


COMPRESS = {8: zlib.compress, 34925: lambda b: lzma.compress(b, preset=1), 50000: imagecodecs.zstd_encode}


@pytest.mark.parametrize("compression", sorted(COMPRESS))
def test_padded_and_long_strips_read_as_their_peers_read_them(tmp_path, compression):
    # A last strip padded to the full 64 rows where the page has 1 more; one
    # strip of 1000 rows under a length of 37: only the rows of the page are
    # decoded.
    pack = COMPRESS[compression]
    rgb = RNG.integers(0, 65536, (128, 4096, 3), dtype=np.uint16)
    padded = tiff_file(4096, 65, {258: (SHORT, [16] * 3), 259: (SHORT, [compression]), 262: (SHORT, [2]),
                                  277: (SHORT, [3]), 278: (SHORT, [64])},
                       [pack(rgb[:64].tobytes()), pack(rgb[64:].tobytes())])
    grey = RNG.integers(0, 256, (1000, 2048), dtype=np.uint8)
    long = tiff_file(2048, 37, {258: (SHORT, [8]), 259: (SHORT, [compression]), 278: (LONG, [1000])},
                     [pack(grey.tobytes())])
    assert np.array_equal(tifffile.imread(io.BytesIO(padded)), rgb[:65])
    assert np.array_equal(read(tmp_path, padded), rgb[:65, :, ::-1])
    if compression == 34925:  # imagecodecs' Deflate and Zstandard want the exact size
        assert np.array_equal(tifffile.imread(io.BytesIO(long)), grey[:37])
    assert np.array_equal(read(tmp_path, long), grey[:37])


@pytest.mark.parametrize("seed", [3, 4])
def test_noise_past_the_bytes_of_a_tile_is_not_decoded(seed):
    # The noise over the last tile's stream lies past its rows' bytes (a
    # stream that goes on): read as libtiff reads it, through Pillow.
    data = noisy_last_block(tf(SMOOTH, compression="zlib", tile=(16, 16)), seed=seed)
    with Image.open(io.BytesIO(data)) as im:
        assert np.array_equal(decode(data), np.asarray(im))


def test_a_stream_far_longer_than_its_block_is_decoded_no_further():
    # 16 bytes of samples, then 64 MiB more in the same stream: decoding
    # stops after the 16.
    a = RNG.integers(0, 256, (4, 4), dtype=np.uint8)
    data = tiff_file(4, 4, {258: (SHORT, [8]), 259: (SHORT, [8])}, [zlib.compress(a.tobytes() + bytes(64 << 20))])
    assert np.array_equal(decode(data), a)


@pytest.mark.parametrize("predictor,dtype", [(1, np.float32), (2, np.uint16), (3, np.float32), (3, np.float64)])
@pytest.mark.parametrize("compression", ["zlib", "lzma", "zstd", "lzw"])
def test_tiles_beyond_the_image(tmp_path, compression, predictor, dtype):
    # Tiles of 32 x 32 over 40 x 50 pixels: the right and bottom tiles are
    # decoded only as far as the image takes them, row by row.
    a = (RNG.standard_normal((40, 50, 3)) * 1000).astype(dtype)
    data = tf(a, compression=compression, predictor=predictor, tile=(32, 32), planarconfig="contig",
              photometric="minisblack")
    assert np.array_equal(read(tmp_path, data), a)


@pytest.mark.parametrize("samples", [2, 3, 4, 5])
def test_bilevel_samples_in_strips_with_spare_bytes(tmp_path, samples):
    # tifffile packs each sample's bits of a row into bytes of their own: its
    # strips hold more bytes than the rows of interleaved samples take.
    bits = RNG.integers(0, 2, (37, 53, samples)).astype(bool)
    for compression in (None, "zlib", "lzma"):
        data = tf(bits, compression=compression, bitspersample=1, photometric="minisblack", planarconfig="contig",
                  rowsperstrip=9)
        want = tifffile.imread(io.BytesIO(data)) * np.uint8(255)
        assert np.array_equal(read(tmp_path, data), want), compression


@pytest.mark.parametrize("compression,encode", [(8, zlib.compress), (5, imagecodecs.lzw_encode),
                                                (32773, imagecodecs.packbits_encode)])
def test_streams_in_the_other_fill_order(tmp_path, compression, encode):
    # libtiff reverses the bits of each byte of the stream before it decodes.
    a = RNG.integers(0, 256, (6, 10), dtype=np.uint8)
    flip = bytes(int("{:08b}".format(v)[::-1], 2) for v in range(256))
    stream = encode(a.tobytes()).translate(flip)
    data = tiff_file(10, 6, {258: (SHORT, [8]), 259: (SHORT, [compression]), 266: (SHORT, [2])}, [stream])
    assert np.array_equal(read(tmp_path, data), a)


def packbits_page(photometric, end, rows_per_strip=5):
    """A 12 x 5 page of 8-bit R, G, B or Y, Cb, Cr samples (not subsampled)
    in one PackBits strip whose last run is `end`: a literal run going on
    60 bytes past the bytes the page takes, a repeat run doing so, or a
    literal run cut short before them; and the samples."""
    a = RNG.integers(0, 256, (rows_per_strip, 12, 3), dtype=np.uint8)
    a[4, 8:] = 77
    raw, block = a.tobytes(), 5 * 12 * 3
    if end == "repeat":
        stream = imagecodecs.packbits_encode(raw[:block - 12]) + bytes([257 - 72, 77])
    else:
        stream = imagecodecs.packbits_encode(raw[:block - 20]) + bytes([79]) + raw[block - 20:block] + bytes(60)
        stream = stream[:-70] if end == "cut" else stream
    tags = {258: (SHORT, [8] * 3), 259: (SHORT, [32773]), 262: (SHORT, [photometric]), 277: (SHORT, [3]),
            278: (LONG, [rows_per_strip])}
    if photometric == 6:
        tags[530] = (SHORT, [1, 1])
    return tiff_file(12, 5, tags, [stream]), a[:5]


@pytest.mark.parametrize("photometric", [2, 6])  # RGB; YCbCr without JPEG, which libtiff converts
@pytest.mark.parametrize("end,rows_per_strip", [("literal", 5), ("repeat", 5), ("literal", 8), ("repeat", 8)])
def test_a_packbits_run_past_the_block_reads_on_every_road_as_pillow_reads_it(tmp_path, photometric, end,
                                                                               rows_per_strip):
    data, samples = packbits_page(photometric, end, rows_per_strip)
    with Image.open(io.BytesIO(data)) as im:
        peer = np.asarray(im.convert("RGB"))
    if photometric == 2:
        assert np.array_equal(peer, samples)
    assert np.array_equal(read(tmp_path, data), peer[..., ::-1])


@pytest.mark.parametrize("photometric", [2, 6])
def test_a_packbits_run_cut_short_is_refused_on_every_road(photometric):
    with pytest.raises(ValueError):
        decode(packbits_page(photometric, "cut")[0])


def test_jpeg_in_tiff_reads_as_the_jpeg():
    a = RNG.integers(0, 256, (16, 16), dtype=np.uint8)
    buf = byte_vector(b"")
    assert pyzenv.imencode(".jpg", ia(mat_of(a)), buf)
    assert np.array_equal(decode(jpeg_page(vector_bytes(buf))), decode(vector_bytes(buf)))


def test_a_progressive_jpeg_is_measured_before_it_is_buffered():
    buf = byte_vector(b"")
    assert pyzenv.imencode(".jpg", ia(mat_of(np.zeros((16, 16), np.uint8))), buf,
                           params(z.kImwriteJpegProgressive, 1))
    data = bytearray(vector_bytes(buf))
    sof = data.find(b"\xff\xc2")
    data[sof + 5:sof + 9] = struct.pack(">HH", 20000, 20000)
    # libjpeg would first buffer every coefficient (and fail on the missing
    # data): the size is refused before.
    with pytest.raises(ValueError, match=r"2\^28"):
        decode(bytes(data))


@pytest.mark.parametrize("name,code", [("\ud800.png", "U+D800"), ("a\udfff.tif", "U+DFFF")])
def test_a_lone_surrogate_is_named_by_its_code_point(name, code):
    with pytest.raises(ValueError) as err:
        pyzenv.imread(name)
    assert "(%s)" % code in str(err.value)



# Each 8-bit grey page's answer in a process of its own: its pixels'
# digest, or the exception.
ANSWERS = r'''
import ctypes, hashlib, sys
sys.path.insert(0, %(ext)r)
import numpy as np, pyzenv, _zntest
for path in %(paths)r:
    try:
        m = pyzenv.imdecode(_zntest.uchar_vector(list(open(path, "rb").read())), -1)
        a = np.empty((m.rows, m.cols), np.uint8)
        ctypes.memmove(a.ctypes.data, int(m.data), a.nbytes)
        print(hashlib.sha1(a.tobytes()).hexdigest())
    except Exception as e:
        print("%%s: %%s" %% (type(e).__name__, e))
'''


def mutated_streams():
    """[(name, page)]: a 24 x 20 grey page in LZW or PackBits tiles of
    16 x 16 (the right ones wider than the image) whose second tile's
    stream is cut, stripped or given codes, runs or noise it cannot
    hold."""
    a = RNG.integers(0, 4, (32, 32), dtype=np.uint8) * 60
    tiles = [a[y:y + 16, x:x + 16].tobytes() for y in (0, 16) for x in (0, 16)]
    rng = np.random.default_rng(84)
    pages = []

    def page(compression, name, second, encode):
        blocks = [encode(t) for t in tiles]
        blocks[1] = second
        pages.append(("%s: %s" % (compression, name),
                      tiff_file(24, 20, {258: (SHORT, [8]), 259: (SHORT, [compression])}, blocks, tile=(16, 16))))

    stream = imagecodecs.lzw_encode(tiles[1])
    codes = lzw_codes(stream)
    c, w = [k for k, _ in codes], [k for _, k in codes]
    lzw = {"as written": stream, "cut to half": stream[:len(stream) // 2], "cut to 2 bytes": stream[:2],
           "empty": b"", "without its end": lzw_pack(c[:-1], w[:-1]), "without its clear": lzw_pack(c[1:], w[1:]),
           "two clears": lzw_pack([256] + c, [9] + w),
           "a code beyond the table": lzw_pack(c[:5] + [270] + c[6:], w),
           "the code being defined": lzw_pack(c[:5] + [262] + c[6:], w),
           "a string after a clear": lzw_pack(c[:1] + [258] + c[2:], w),
           "random bytes": rng.integers(0, 256, 40, dtype=np.uint8).tobytes()}
    for seed in range(6):
        noisy = bytearray(stream)
        at = 2 + seed * (len(stream) - 4) // 6
        noisy[at:at + 2] = np.random.default_rng(seed).integers(0, 256, 2, dtype=np.uint8).tobytes()
        lzw["noise %d" % seed] = bytes(noisy)
    for name, second in lzw.items():
        page(5, name, second, imagecodecs.lzw_encode)
    runs = imagecodecs.packbits_encode(tiles[1])
    packbits = {"as written": runs, "cut to half": runs[:len(runs) // 2], "cut to 1 byte": runs[:1], "empty": b"",
                "a run past the end": runs + b"\x81\x07", "a literal run past the end": runs[:-3] + b"\x7f\x01",
                "a repeat without its byte": runs[:-2] + b"\x81", "no-op runs": b"\x80\x80" + runs + b"\x80",
                "one run over the whole tile": b"\x81\x05\x81\x05", "random bytes":
                rng.integers(0, 256, 40, dtype=np.uint8).tobytes()}
    for name, second in packbits.items():
        page(32773, name, second, imagecodecs.packbits_encode)
    return pages


def test_mutated_lzw_and_packbits_streams_read_as_tifffile_reads_them_or_raise(tmp_path):
    pages = mutated_streams()
    paths = []
    for i, (name, data) in enumerate(pages):
        paths.append(str(tmp_path / ("%d.tif" % i)))
        open(paths[-1], "wb").write(data)
    rc, out, err = run_python(ANSWERS % {"ext": TEST_EXT, "paths": paths})
    assert (rc, err) == (0, "")
    written = {}
    for (name, data), answer in zip(pages, out.splitlines()):
        try:
            peer = hashlib.sha1(tifffile.imread(io.BytesIO(data)).tobytes()).hexdigest()
        except Exception:
            # A stream that goes on beyond its tile is taken, its rest not
            # decoded (imagecodecs decodes it all, and tifffile refuses the
            # bytes).
            peer = written[name.split(":")[0]] if name.endswith("a run past the end") else None
        if name.endswith("as written"):
            written[name.split(":")[0]] = peer
        assert answer == peer or (answer.startswith("ValueError: ") and name.endswith(STOPS)), (name, answer)


# The mutations that may end a read: a stream cut or without its clear
# code (as for tifffile, or with fewer pixels), a code beyond the table,
# noise.
STOPS = ("cut to half", "cut to 2 bytes", "cut to 1 byte", "empty", "without its clear", "a code beyond the table",
         "the code being defined", "a string after a clear", "random bytes", "a literal run past the end",
         "without its byte") + tuple("noise %d" % seed for seed in range(6))
