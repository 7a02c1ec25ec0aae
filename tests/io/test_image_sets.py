"""Image sets: round trips through the file and the text, refusals that
change nothing, shared and copied pixels, and the entries' texts."""
import ctypes

import numpy as np
import pytest

import _pyzenv as z
import pyzenv


def mat(rows, cols, typ, seed):
    m = pyzenv.Mat(rows, cols, typ)
    n = rows * cols * m.elem_size()
    ctypes.memmove(int(m.data), np.random.default_rng(seed).integers(0, 256, n, dtype=np.uint8).tobytes(), n)
    return m


def data(m):
    return ctypes.string_at(int(m.data), m.rows * m.cols * m.elem_size())


def images():
    return [mat(3, 4, 0, 1), mat(5, 2, 16, 2), mat(2, 2, 5 + 8 * 6, 3)]


def test_round_trips(tmp_path):
    s = pyzenv.ZnImage()
    assert s.set_images(pyzenv.ZnMatVec(images())) is True
    text = s.serialize_to_string()
    assert text.startswith("ZNIMAGE ") and text.isascii()
    for back in (pyzenv.ZnImage(), pyzenv.ZnImage()):
        pass
    t = pyzenv.ZnImage()
    assert t.parse_from_string(text) is True
    path = str(tmp_path / "set.tif")
    assert s.save_to_file(path) is True
    f = pyzenv.ZnImage()
    assert f.parse_from_file(path) is True
    for other in (t, f):
        got = other.get_images()
        assert len(got) == 3
        for a, b in zip(images(), got):
            assert (a.rows, a.cols, a.type()) == (b.rows, b.cols, b.type()) and data(a) == data(b)
    empty = pyzenv.ZnImage()
    assert empty.save_to_file(path) and f.parse_from_file(path) and len(f.get_images()) == 0


def test_get_images_shares_and_clone_copies():
    s = pyzenv.ZnImage()
    s.set_images(pyzenv.ZnMatVec(images()))
    a, b = s.get_images(), s.get_images()
    assert int(a[0].data) == int(b[0].data)
    a.push_back(pyzenv.Mat(1, 1, 0))
    assert len(s.get_images()) == 3
    c = s.clone()
    assert int(c.get_images()[0].data) != int(a[0].data)
    z.delete_ZnImage(s)
    assert len(c.get_images()) == 3


@pytest.mark.parametrize("bad", [pyzenv.Mat(), z.new_Mat])
def test_set_images_refuses_what_a_page_cannot_hold(bad):
    s = pyzenv.ZnImage()
    s.set_images(pyzenv.ZnMatVec(images()))
    import sys
    from tests.helpers import TEST_EXT
    sys.path.insert(0, TEST_EXT)
    import _zntest
    m = bad if isinstance(bad, pyzenv.Mat) else z.new_Mat(_zntest.int_vector([2, 2, 2]), 0)
    assert s.set_images(pyzenv.ZnMatVec([mat(2, 2, 0, 9), m])) is False
    assert len(s.get_images()) == 3


@pytest.mark.parametrize("text", ["", "ZNIMAGE", "ZNIMAGE 4\nAAA", "ZNIMAGE 3\nAAAA", "XNIMAGE 0\n", "ZNIMAGE -1\n",
                                  "ZNIMAGE 8\nSUkqAAgAAAA=", "ZNIMAGE 3\n!!!!"])
def test_bad_texts_change_nothing(text):
    s = pyzenv.ZnImage()
    s.set_images(pyzenv.ZnMatVec(images()))
    before = s.serialize_to_string()
    assert s.parse_from_string(text) is False
    assert s.serialize_to_string() == before


def test_texts_of_entries(tmp_path):
    with pytest.raises(TypeError) as err:
        z.ZnImage_set_images(pyzenv.ZnImage(), [pyzenv.Mat()])
    assert str(err.value) == ("in method 'ZnImage_set_images', argument 2 of type "
                              "'std::vector< zenv::Mat,std::allocator< zenv::Mat > > const &'")
    with pytest.raises(ValueError) as err:
        z.ZnImage_set_images(pyzenv.ZnImage(), None)
    assert str(err.value).startswith("invalid null reference in method 'ZnImage_set_images', argument 2")
    with pytest.raises(ValueError) as err:
        z.ZnImage_parse_from_file(pyzenv.ZnImage(), None)
    assert str(err.value) == ("invalid null reference in method 'ZnImage_parse_from_file', argument 2 of type "
                              "'std::string const &'")
    with pytest.raises(TypeError) as err:
        z.ZnImage_parse_from_string(pyzenv.ZnImage(), "\udcff")
    assert str(err.value) == "in method 'ZnImage_parse_from_string', argument 2 of type 'std::string const &'"
    assert z.delete_ZnImage(None) is None
    bad = tmp_path / "bad.tif"
    bad.write_bytes(b"II*\0garbage")
    assert pyzenv.ZnImage().parse_from_file(str(bad)) is False
