"""Merging, splitting and mixing channels: round trips against NumPy, the
pointer runs, refused runs and element proxies after a split."""
import sys

import numpy as np
import pytest

import _pyzenv as z
import pyzenv
from tests.core.expr_helpers import read
from tests.helpers import TEST_EXT, run_python

if TEST_EXT not in sys.path:
    sys.path.insert(0, TEST_EXT)
import _zntest  # noqa: E402


IMG = np.random.default_rng(11).integers(0, 60000, (5, 6, 3)).astype(np.uint16)


def test_split_merge_round_trip(mat):
    v = pyzenv.ZnMatVec()
    assert z.split(mat(IMG), v) is None
    assert len(v) == 3
    for c in range(3):
        np.testing.assert_array_equal(read(v[c], np.uint16), IMG[..., c])
    out = pyzenv.Mat()
    assert z.merge(v, out) is None
    np.testing.assert_array_equal(read(out, np.uint16, 3), IMG)
    # Matrices of several channels merge channel after channel.
    w = pyzenv.ZnMatVec()
    w.push_back(mat(IMG))
    w.push_back(mat(IMG[..., :1]))
    z.merge(w, out)
    np.testing.assert_array_equal(read(out, np.uint16, 4), np.concatenate([IMG, IMG[..., :1]], axis=2))


def test_extract_and_insert(mat):
    one = pyzenv.Mat()
    z.extract_channel(mat(IMG), one, 2)
    np.testing.assert_array_equal(read(one, np.uint16), IMG[..., 2])
    target = mat(np.zeros_like(IMG))
    assert z.insert_channel(one, target, 1) is None
    got = read(target, np.uint16, 3)
    np.testing.assert_array_equal(got[..., 1], IMG[..., 2])
    assert not got[..., [0, 2]].any()
    for f, args in [(z.extract_channel, (mat(IMG), one, 3)), (z.insert_channel, (one, target, -1)),
                    (z.insert_channel, (mat(IMG), target, 0))]:
        with pytest.raises(ValueError):
            f(*args)
    with pytest.raises(TypeError, match="^in method 'extract_channel', argument 3 of type 'int'$"):
        z.extract_channel(mat(IMG), one, 2.0)
    with pytest.raises(ValueError, match="^invalid null reference in method 'insert_channel', argument 2"):
        z.insert_channel(one, None, 0)
    with pytest.raises(TypeError, match="^in method 'merge', argument 1 of type 'std::vector< zenv::Mat"):
        z.merge([one, one], pyzenv.Mat())
    with pytest.raises(TypeError, match="^split expected 2 arguments, got 1$"):
        z.split(one)


def test_mix_channels_pointer_form(mat):
    src = mat(IMG)
    dst = mat(np.full((5, 6, 2), 9, np.uint16))
    pairs = pyzenv.ZnVec4i(2, 0, -1, 1)
    assert z.mix_channels(src, 1, dst, 1, pairs(0), 2) is None
    got = read(dst, np.uint16, 2)
    np.testing.assert_array_equal(got[..., 0], IMG[..., 2])
    assert not got[..., 1].any()
    # Runs of a vector: channels counted across its matrices.
    sv, dv = pyzenv.ZnMatVec(), pyzenv.ZnMatVec()
    for c in range(3):
        sv.push_back(mat(IMG[..., c]))
    for c in range(2):
        dv.push_back(mat(np.zeros((5, 6), np.uint16)))
    z.mix_channels(sv[0], 3, dv[0], 2, pyzenv.ZnVec4i(2, 0, 1, 1)(0), 2)
    np.testing.assert_array_equal(read(dv[0], np.uint16), IMG[..., 2])
    np.testing.assert_array_equal(read(dv[1], np.uint16), IMG[..., 1])
    assert z.mix_channels(None, 0, None, 0, None, 0) is None
    for args in [(src, -1, dst, 1, pairs(0), 1), (src, 1, dst, 1, 5, 1), (src, 1, dst, 1, pairs(0))]:
        with pytest.raises(TypeError, match="overloaded function 'mix_channels'"):
            z.mix_channels(*args)
    with pytest.raises(ValueError):
        z.mix_channels(src, 1, dst, 1, pyzenv.ZnVec2i(7, 0)(0), 1)  # no source channel 7


def test_mix_channels_vector_form(mat):
    sv, dv = pyzenv.ZnMatVec(), pyzenv.ZnMatVec()
    sv.push_back(mat(IMG))
    dv.push_back(mat(np.zeros((5, 6), np.uint16)))
    z.mix_channels(sv, dv, _zntest.int_vector([1, 0]))
    np.testing.assert_array_equal(read(dv[0], np.uint16), IMG[..., 1])
    with pytest.raises(TypeError, match="overloaded function 'mix_channels'"):
        z.mix_channels(sv, dv, [1, 0])
    with pytest.raises(ValueError):
        z.mix_channels(sv, dv, _zntest.int_vector([1, 0, 2]))


MIX_SETUP = (
    "import pyzenv, _pyzenv as z\n"
    "a = pyzenv.Mat(2, 2, 0, pyzenv.ZnScalar(1)); b = pyzenv.Mat(2, 2, 0, pyzenv.ZnScalar(2))\n"
    "v = pyzenv.ZnMatVec(); v.push_back(a); v.push_back(b)\n"
    "p = pyzenv.ZnVec4i(0, 1, 1, 0)\n"
)


@pytest.mark.parametrize("code, text", [
    ("z.mix_channels(v[0], 3, a, 1, p(0), 1)", "in method 'mix_channels', argument 2 of type 'size_t': the count 3 "
                                               "exceeds the 2 matrices"),
    ("z.mix_channels(a, 1, v[1], 2, p(0), 1)", "in method 'mix_channels', argument 4 of type 'size_t': the count 2 "
                                               "exceeds the 1 matrices"),
    ("z.mix_channels(None, 1, a, 1, p(0), 1)", "in method 'mix_channels', argument 2 of type 'size_t': the count 1 "
                                               "exceeds the 0 matrices"),
    ("z.mix_channels(v[0], 2, v[0], 2, p(2), 2)", "in method 'mix_channels', argument 6 of type 'size_t': 2 pairs "
                                                  "need 4 ints, argument 5 reaches 2"),
    ("z.mix_channels(a, 1, b, 1, None, 1)", "in method 'mix_channels', argument 6 of type 'size_t': 1 pairs at a "
                                            "null address"),
])
def test_refused_runs(code, text):
    rc, out, err = run_python(MIX_SETUP + f"try:\n    {code}\nexcept ValueError as e:\n    print(e)\n")
    assert rc == 0, err
    assert out.startswith(text)


def test_element_proxies_after_split_are_copies():
    rc, out, err = run_python(
        "import numpy as np, pyzenv, _pyzenv as z\n"
        "v = pyzenv.ZnMatVec(); v.push_back(pyzenv.Mat(2, 2, 0, pyzenv.ZnScalar(5)))\n"
        "e = v[0]\n"
        "z.split(pyzenv.Mat(3, 3, 16, pyzenv.ZnScalar(1, 2, 3)), v)\n"
        "v = None\n"
        "import gc; gc.collect()\n"
        "print(len([0]), e.rows, e.cols, e.channels())\n")
    assert rc == 0, err
    assert out.split() == ["1", "2", "2", "1"]
