"""Image files and images in memory: round trips by format, depth and
channels, colour order against Pillow, read modes, write parameters, paths
(Unicode, escaped bytes, NULs, missing directories), and the entries' texts."""
import base64
import ctypes
import io
import os
import sys

import numpy as np
import pytest
import tifffile

import _pyzenv as z
import pyzenv
from tests.helpers import TEST_EXT

sys.path.insert(0, TEST_EXT)
import _zntest  # noqa: E402

from PIL import Image as PIL  # noqa: E402  (Pillow is the peer of these tests)


def byte_vector(data=b""):
    """A std::vector<uchar> pointer object over the bytes."""
    return _zntest.uchar_vector(list(data))


def vector_bytes(ptr):
    return bytes(_zntest.number_vector_values(ptr))

DTYPES = [np.uint8, np.int8, np.uint16, np.int16, np.int32, np.float32, np.float64, np.float16]


def mat_of(arr):
    """A Mat holding a copy of the array (rows, cols[, channels])."""
    arr = np.ascontiguousarray(arr)
    depth = DTYPES.index(arr.dtype.type)
    cn = arr.shape[2] if arr.ndim == 3 else 1
    m = pyzenv.Mat(arr.shape[0], arr.shape[1], depth + 8 * (cn - 1))
    ctypes.memmove(int(m.data), arr.ctypes.data, arr.nbytes)
    return m


def array_of(m):
    depth = m.type() & 7
    cn = m.channels()
    shape = (m.rows, m.cols) + ((cn,) if cn > 1 else ())
    out = np.empty(shape, DTYPES[depth])
    assert m.is_continuous()
    ctypes.memmove(out.ctypes.data, int(m.data), out.nbytes)
    return out


def ia(m):
    return pyzenv._InputArray(m)


def params(*values):
    return _zntest.int_vector(list(values))


def random_image(shape, dtype, seed=1):
    rng = np.random.default_rng(seed)
    if np.dtype(dtype).kind == "f":
        return rng.standard_normal(shape).astype(dtype)
    info = np.iinfo(dtype)
    return rng.integers(info.min, info.max, shape, dtype=dtype, endpoint=True)


# ---- Round trips --------------------------------------------------------------

@pytest.mark.parametrize("suffix", [".png", ".tif"])
@pytest.mark.parametrize("dtype", [np.uint8, np.uint16])
@pytest.mark.parametrize("cn", [1, 2, 3, 4])
def test_lossless_round_trips(tmp_path, suffix, dtype, cn):
    a = random_image((13, 17, cn) if cn > 1 else (13, 17), dtype)
    path = str(tmp_path / ("img" + suffix))
    assert pyzenv.imwrite(path, ia(mat_of(a))) is True
    assert np.array_equal(array_of(pyzenv.imread(path, z.kImreadUnchanged)), a)


@pytest.mark.parametrize("dtype", DTYPES)
@pytest.mark.parametrize("cn", [1, 3, 4, 7])
@pytest.mark.parametrize("compression", [1, 5, 8, 32773])
def test_tiff_keeps_every_depth(dtype, cn, compression):
    a = random_image((9, 11, cn) if cn > 1 else (9, 11), dtype)
    buf = byte_vector(b"")
    assert pyzenv.imencode(".tiff", ia(mat_of(a)), buf, params(z.kImwriteTiffCompression, compression)) is True
    back = array_of(pyzenv.imdecode(buf, z.kImreadUnchanged))
    assert back.dtype == a.dtype and np.array_equal(back.view(np.uint8), a.view(np.uint8))


@pytest.mark.parametrize("cn", [1, 3])
def test_jpeg_round_trip_is_close(tmp_path, cn):
    yy, xx = np.mgrid[0:64, 0:80]
    a = ((xx * 3 + yy * 2) % 256).astype(np.uint8)
    if cn == 3:
        a = np.dstack([a, 255 - a, (a // 2)]).astype(np.uint8)
    path = str(tmp_path / "img.jpg")
    assert pyzenv.imwrite(path, ia(mat_of(a)), params(z.kImwriteJpegQuality, 100))
    back = array_of(pyzenv.imread(path, z.kImreadUnchanged))
    # Colour is written with its chroma at half the resolution each way (4:2:0).
    assert back.shape == a.shape and np.abs(back.astype(int) - a).mean() < (2 if cn == 1 else 4)


@pytest.mark.parametrize("suffix,fmt", [(".png", "PNG"), (".tif", "TIFF"), (".jpg", "JPEG")])
def test_mats_are_bgr_and_files_rgb(tmp_path, suffix, fmt):
    bgr = np.zeros((8, 8, 3), np.uint8)
    bgr[..., 0], bgr[..., 1], bgr[..., 2] = 10, 128, 240  # B, G, R
    path = str(tmp_path / ("c" + suffix))
    pyzenv.imwrite(path, ia(mat_of(bgr)))
    with PIL.open(path) as im:
        rgb = np.asarray(im.convert("RGB"))
    assert np.abs(rgb.astype(int) - bgr[..., ::-1]).max() <= 2
    PIL.fromarray(bgr[..., ::-1].copy()).save(str(tmp_path / ("p" + suffix)), format=fmt)
    back = array_of(pyzenv.imread(str(tmp_path / ("p" + suffix))))
    assert np.abs(back.astype(int) - bgr).max() <= 2


def rgb_of(bgr):
    """The file order R, G, B(, A) of a Mat's B, G, R(, A) channels."""
    return bgr[..., [2, 1, 0, 3][:bgr.shape[2]]]


def tiff_pages(data):
    """[(photometric, samples)] of every page, as tifffile reads them."""
    with tifffile.TiffFile(io.BytesIO(data)) as f:
        return [(int(page.photometric), page.asarray()) for page in f.pages]


def same_bits(a, b):
    """Equal types, shapes and bits (NaN payloads included)."""
    a, b = np.ascontiguousarray(a), np.ascontiguousarray(b)
    return a.dtype == b.dtype and a.shape == b.shape and a.tobytes() == b.tobytes()


@pytest.mark.parametrize("dtype", DTYPES)
@pytest.mark.parametrize("cn", [3, 4])
@pytest.mark.parametrize("compression", [1, 8])
def test_tiff_colour_pages_of_every_depth_are_written_rgb(tmp_path, dtype, cn, compression):
    bgr = random_image((6, 5, cn), dtype, seed=cn)
    path = str(tmp_path / "c.tif")
    assert pyzenv.imwrite(path, ia(mat_of(bgr)), params(z.kImwriteTiffCompression, compression)) is True
    data = open(path, "rb").read()
    [(photometric, samples)] = tiff_pages(data)
    assert photometric == 2 and same_bits(samples, rgb_of(bgr))
    for back in (pyzenv.imread(path, z.kImreadUnchanged), pyzenv.imdecode(byte_vector(data), z.kImreadUnchanged)):
        assert same_bits(array_of(back), bgr)
    # Several pages: an image set's file.
    images = pyzenv.ZnImage()
    assert images.set_images(pyzenv.ZnMatVec([mat_of(bgr), mat_of(bgr[::-1].copy())]))
    assert images.save_to_file(path)
    pages = tiff_pages(open(path, "rb").read())
    assert [p for p, _ in pages] == [2, 2] and same_bits(pages[1][1], rgb_of(bgr[::-1]))


@pytest.mark.parametrize("dtype", DTYPES)
@pytest.mark.parametrize("cn", [3, 4])
@pytest.mark.parametrize("layout", [{}, {"tile": (16, 16), "compression": "zlib"}, {"planarconfig": "separate"}])
def test_a_peers_tiff_colour_pages_read_and_written_back_keep_their_colours(tmp_path, dtype, cn, layout):
    rgb = random_image((6, 5, cn), dtype, seed=7)
    out = io.BytesIO()
    extra = {"extrasamples": ["unassalpha"]} if cn == 4 else {}
    planes = layout.get("planarconfig") == "separate"
    tifffile.imwrite(out, np.moveaxis(rgb, -1, 0) if planes else rgb, photometric="rgb", **layout, **extra)
    path = tmp_path / "peer.tif"
    path.write_bytes(out.getvalue())
    for m in (pyzenv.imread(str(path), z.kImreadUnchanged), pyzenv.imdecode(byte_vector(out.getvalue()), -1)):
        assert same_bits(array_of(m), rgb_of(rgb))
    images = pyzenv.ZnImage()
    assert images.parse_from_file(str(path))
    [bgr] = images.get_images()
    assert same_bits(array_of(bgr), rgb_of(rgb))
    buf = byte_vector(b"")
    assert pyzenv.imencode(".tif", ia(bgr), buf) is True
    [(photometric, samples)] = tiff_pages(vector_bytes(buf))
    assert photometric == 2 and same_bits(samples, rgb)


@pytest.mark.parametrize("dtype", DTYPES)
def test_colour_pages_written_as_grey_with_extra_samples_read_as_stored(dtype):
    # The form of 3- and 4-channel Mats of the other depths in files written
    # before, and a peer's grey page with two further samples.
    a = random_image((4, 3, 3), dtype, seed=3)
    out = io.BytesIO()
    tifffile.imwrite(out, a, photometric="minisblack", planarconfig="contig")
    assert same_bits(array_of(pyzenv.imdecode(byte_vector(out.getvalue()), z.kImreadUnchanged)), a)
    images = pyzenv.ZnImage()
    assert images.parse_from_string("ZNIMAGE %d\n%s" % (len(out.getvalue()), base64.b64encode(out.getvalue()).decode()))
    assert same_bits(array_of(images.get_images()[0]), a)


# ---- Read modes -----------------------------------------------------------------

def test_read_modes(tmp_path):
    a = random_image((6, 7, 4), np.uint16)
    path = str(tmp_path / "m.png")
    pyzenv.imwrite(path, ia(mat_of(a)))
    cases = {
        z.kImreadUnchanged: (np.uint16, 4),
        z.kImreadGrayscale: (np.uint8, 1),
        z.kImreadColor: (np.uint8, 3),
        z.kImreadAnyDepth: (np.uint16, 1),
        z.kImreadAnyColor: (np.uint8, 3),
        z.kImreadAnyDepth | z.kImreadColor: (np.uint16, 3),
    }
    for mode, (dtype, cn) in cases.items():
        m = pyzenv.imread(path, mode)
        assert (DTYPES[m.type() & 7], m.channels()) == (dtype, cn), mode
    colour = array_of(pyzenv.imread(path, z.kImreadColor))
    assert np.array_equal(colour, (a[..., :3] / 256.0).round().clip(0, 255).astype(np.uint8)) or \
        np.abs(colour.astype(int) - a[..., :3] // 256).max() <= 1
    with pytest.raises(ValueError, match="GDAL"):
        pyzenv.imread(path, z.kImreadLoadGdal)


def test_orientation_is_applied_unless_asked_not_to(tmp_path):
    a = np.zeros((4, 6, 3), np.uint8)
    a[0, 0] = 255  # the stored top-left pixel
    path = str(tmp_path / "o.jpg")
    exif = PIL.Exif()
    exif[0x0112] = 6  # rotate 90 degrees clockwise to display
    PIL.fromarray(a).save(path, quality=100, exif=exif)
    shown = pyzenv.imread(path)
    assert (shown.rows, shown.cols) == (6, 4)
    assert array_of(shown)[0, 3].max() > 200  # top-left went to the top-right
    kept = pyzenv.imread(path, z.kImreadColor | z.kImreadIgnoreOrientation)
    assert (kept.rows, kept.cols) == (4, 6)
    assert (pyzenv.imread(path, z.kImreadUnchanged).rows) == 4


# ---- Write parameters -------------------------------------------------------------

def test_png_parameters(tmp_path):
    a = (random_image((32, 32), np.uint8) > 128).astype(np.uint8) * 255
    m = ia(mat_of(a))
    small, big = byte_vector(b""), byte_vector(b"")
    assert pyzenv.imencode(".png", m, small, params(z.kImwritePngCompression, 9, z.kImwritePngBilevel, 1))
    assert pyzenv.imencode(".png", m, big, params(z.kImwritePngCompression, 0))
    assert len(vector_bytes(small)) < len(vector_bytes(big))
    assert np.array_equal(array_of(pyzenv.imdecode(small, z.kImreadGrayscale)), a)


@pytest.mark.parametrize("values", [
    (z.kImwriteJpegQuality, 101), (z.kImwriteJpegQuality,), (999, 1),
    (z.kImwritePngCompression, -1), (z.kImwriteTiffCompression, 7),
    (z.kImwritePngStrategy, 5), (z.kImwriteJpegRstInterval, 65536),
])
def test_refused_parameters(tmp_path, values):
    path = tmp_path / "x.png"
    with pytest.raises(ValueError):
        pyzenv.imwrite(str(path), ia(mat_of(np.zeros((2, 2), np.uint8))), params(*values))
    assert not path.exists()


def test_what_a_format_cannot_hold_is_false_and_writes_nothing(tmp_path):
    old = tmp_path / "old.jpg"
    old.write_bytes(b"kept")
    assert pyzenv.imwrite(str(old), ia(mat_of(np.zeros((2, 2), np.uint16)))) is False
    assert old.read_bytes() == b"kept"
    assert pyzenv.imwrite(str(tmp_path / "x.bmp"), ia(mat_of(np.zeros((2, 2), np.uint8)))) is False
    assert pyzenv.imwrite(str(tmp_path / "x.png"), ia(pyzenv.Mat())) is False
    assert not (tmp_path / "x.bmp").exists() and not (tmp_path / "x.png").exists()


# ---- Paths -------------------------------------------------------------------------

@pytest.mark.parametrize("name", ["\u00e9\u20ac\U0001f600.png", "sp ace.png", "\udcff\udc80.png"])
def test_names_reach_the_file_system_by_pythons_rule(tmp_path, name):
    a = random_image((3, 4), np.uint8)
    path = os.path.join(str(tmp_path), name)
    assert pyzenv.imwrite(path, ia(mat_of(a)))
    assert os.fsencode(name) in os.listdir(os.fsencode(str(tmp_path)))
    assert np.array_equal(array_of(pyzenv.imread(path, -1)), a)
    if "\udcff" not in name:
        assert np.array_equal(array_of(pyzenv.imread_ascii(path, -1)), a)


def test_path_refusals(tmp_path):
    m = ia(mat_of(np.zeros((2, 2), np.uint8)))
    with pytest.raises(ValueError, match="NUL"):
        pyzenv.imwrite(str(tmp_path / "a\0b.png"), m)
    with pytest.raises(ValueError, match="NUL"):
        pyzenv.imread(str(tmp_path / "a\0b.png"))
    assert os.listdir(str(tmp_path)) == []
    missing = str(tmp_path / "no" / "such" / "dir.png")
    with pytest.raises(OSError) as err:
        pyzenv.imwrite(missing, m)
    assert missing in str(err.value) and "No such file or directory" in str(err.value)
    with pytest.raises(OSError, match="Is a directory"):
        pyzenv.imread(str(tmp_path))
    with pytest.raises(ValueError):
        pyzenv.imread("\ud800.png")  # a surrogate no file name holds


def test_undecodable_content_names_the_format(tmp_path):
    bad = tmp_path / "bad.png"
    bad.write_bytes(b"\x89PNG\r\n\x1a\n" + b"\0" * 30)
    with pytest.raises(ValueError, match="PNG"):
        pyzenv.imread(str(bad))
    bad.write_bytes(b"just text")
    with pytest.raises(ValueError, match="no image format"):
        pyzenv.imread(str(bad))


# ---- Images in memory --------------------------------------------------------------

def test_imdecode_forms():
    a = random_image((5, 6, 3), np.uint8)
    buf = byte_vector(b"")
    assert pyzenv.imencode("png", ia(mat_of(a)), buf)
    data = vector_bytes(buf)
    raw = mat_of(np.frombuffer(data, np.uint8).reshape(1, -1))
    dst = pyzenv.Mat()
    for got in (pyzenv.imdecode(ia(raw), -1), pyzenv.imdecode(buf, -1), pyzenv.imdecode(ia(raw), -1, dst),
                pyzenv.imdecode(buf, 1, None)):
        assert np.array_equal(array_of(got), a)
    assert np.array_equal(array_of(dst), a)
    with pytest.raises(ValueError, match="8-bit"):
        pyzenv.imdecode(ia(mat_of(np.zeros((2, 2), np.uint16))), -1)
    assert pyzenv.imencode(".bmp", ia(raw), buf) is False and vector_bytes(buf) == b""


def test_have_image_reader_and_writer():
    for name in ["a.png", "A.PNG", "x.JPeG", "b.jpe", "c.TIF", "d.tiff", "e.jpg", "png", ".tif"]:
        assert pyzenv.have_image_reader(name) and pyzenv.have_image_writer(name)
    for name in ["a.bmp", "apng", "a.png.txt", "a.png/b", ""]:
        assert not pyzenv.have_image_reader(name)
    assert pyzenv.have_image_reader(_zntest.char_pointer(b"z.png")) is True
    with pytest.raises(ValueError) as err:
        pyzenv.have_image_reader(None)
    assert str(err.value) == ("invalid null reference in method 'have_image_reader', argument 1 of type "
                              "'std::wstring const &'")


# ---- Entries ----------------------------------------------------------------------

def no_match(name, prototypes):
    return ("Wrong number or type of arguments for overloaded function '%s'.\n  Possible C/C++ prototypes are:\n" % name
            + "".join("    %s\n" % p for p in prototypes))


IMREAD = no_match("imread", ["zenv::imread(std::wstring const &,zenv::ImreadModes)", "zenv::imread(std::wstring const &)"])
IMREAD_ASCII = no_match("imread_ascii", ["zenv::imread(zenv::String const &,zenv::ImreadModes)",
                                         "zenv::imread(zenv::String const &)"])
VEC = "std::vector< int,std::allocator< int > > const &"
IMWRITE = no_match("imwrite", ["zenv::imwrite(std::wstring const &,zenv::InputArray,%s)" % VEC,
                               "zenv::imwrite(std::wstring const &,zenv::InputArray)"])
BYTES = "std::vector< uchar,std::allocator< uchar > >"
IMENCODE = no_match("imencode", ["zenv::imencode(zenv::String const &,zenv::InputArray,%s &,%s)" % (BYTES, VEC),
                                 "zenv::imencode(zenv::String const &,zenv::InputArray,%s &)" % BYTES])
IMDECODE = no_match("imdecode", ["zenv::imdecode(zenv::InputArray,zenv::ImreadModes)",
                                 "zenv::imdecode(%s const &,zenv::ImreadModes)" % BYTES,
                                 "zenv::imdecode(zenv::InputArray,zenv::ImreadModes,zenv::Mat *)",
                                 "zenv::imdecode(%s const &,zenv::ImreadModes,zenv::Mat *)" % BYTES])
TILE = no_match("tile_images", [
    "zenv::tile_images(std::vector< zenv::Mat,std::allocator< zenv::Mat > > const &,zenv::Mat &,int const,"
    "zenv::TileOrder const,zenv::Scalar const &)",
    "zenv::tile_images(std::vector< zenv::Mat,std::allocator< zenv::Mat > > const &,zenv::Mat &,int const,"
    "zenv::TileOrder const)"])


def refusals():
    m = pyzenv.Mat(2, 2, 0)
    a, buf = ia(m), byte_vector(b"")
    return [
        (z.imread, (), IMREAD), (z.imread, ("p", 1.0), IMREAD), (z.imread, ("p", 2**31), IMREAD),
        (z.imread, (b"p",), IMREAD), (z.imread_ascii, ("\udcff",), IMREAD_ASCII),
        (z.imwrite, ("p", m), IMWRITE), (z.imwrite, ("p", a, [1, 90]), IMWRITE), (z.imwrite, ("p", None), IMWRITE),
        (z.imencode, ("t", a, []), IMENCODE), (z.imencode, ("t", a, bytearray(3)), IMENCODE),
        (z.imencode, ("t", a, None), IMENCODE), (z.imencode, ("t", m, buf), IMENCODE),
        (z.imdecode, (a,), IMDECODE), (z.imdecode, (None, 1), IMDECODE), (z.imdecode, (b"xx", 1), IMDECODE),
        (z.imdecode, (a, 1, 5), IMDECODE), (z.imdecode, (a, 2**31), IMDECODE),
        (z.tile_images, ([m], m, 2, 1), TILE), (z.tile_images, (pyzenv.ZnMatVec([m]), None, 2, 1), TILE),
        (z.tile_images, (pyzenv.ZnMatVec([m]), m, 2, 2**31), TILE),
        (z.tile_images, (pyzenv.ZnMatVec([m]), m, 2, 1, pyzenv.ZnVec4d()), TILE),
        (z.tile_images, (pyzenv.ZnMatVec([m]), m, 2), TILE),
    ]


@pytest.mark.parametrize("index", range(len(refusals())))
def test_dispatch_refusals(index):
    entry, args, text = refusals()[index]
    with pytest.raises(TypeError) as err:
        entry(*args)
    assert str(err.value) == text


@pytest.mark.parametrize("entry,args,most,text", [
    (z.imread, ("p", 1, 2), 2, IMREAD), (z.imdecode, (1, 1, 1, 1), 3, IMDECODE),
    (z.imencode, (1, 1, 1, 1, 1), 4, IMENCODE), (z.tile_images, (1,) * 6, 5, TILE),
])
def test_count_refusals(entry, args, most, text):
    with pytest.raises(TypeError) as err:
        entry(*args)
    assert str(err.value) == ("%s expected at most %d arguments, got %d\nAdditional information:\n"
                              % (entry.__name__, most, len(args))) + text


@pytest.mark.parametrize("call,text", [
    (lambda: z.imread(None), "invalid null reference in method 'imread', argument 1 of type 'std::wstring const &'"),
    (lambda: z.imread(None, 1), "invalid null reference in method 'imread', argument 1 of type 'std::wstring const &'"),
    (lambda: z.imread_ascii(None), "invalid null reference in method 'imread_ascii', argument 1 of type "
                                   "'zenv::String const &'"),
    (lambda: z.imwrite(None, ia(pyzenv.Mat())), "invalid null reference in method 'imwrite', argument 1 of type "
                                                "'std::wstring const &'"),
    (lambda: z.imencode(None, ia(pyzenv.Mat()), byte_vector(b"")),
     "invalid null reference in method 'imencode', argument 1 of type 'zenv::String const &'"),
])
def test_none_as_the_text(call, text):
    with pytest.raises(ValueError) as err:
        call()
    assert str(err.value) == text
