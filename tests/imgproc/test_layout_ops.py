"""Joining, repeating and bordering against NumPy; regions with and without
kBorderIsolated; the pointer forms' runs."""
import numpy as np
import pytest

import _pyzenv as z
import pyzenv
from tests.core.expr_helpers import read
from tests.helpers import run_python


def vec(*mats):
    v = pyzenv.ZnMatVec()
    for m in mats:
        v.push_back(m)
    return v


A = np.arange(6, dtype=np.int16).reshape(2, 3)
B = np.arange(100, 104, dtype=np.int16).reshape(2, 2)
C = np.arange(200, 209, dtype=np.int16).reshape(3, 3)


def test_concatenation_forms(mat):
    out = pyzenv.Mat()
    assert z.hconcat(mat(A), mat(B), out) is None
    np.testing.assert_array_equal(read(out, np.int16), np.hstack([A, B]))
    z.hconcat(vec(mat(A), mat(B), mat(A)), out)
    np.testing.assert_array_equal(read(out, np.int16), np.hstack([A, B, A]))
    z.vconcat(mat(A), mat(C), out)
    np.testing.assert_array_equal(read(out, np.int16), np.vstack([A, C]))
    v = vec(mat(A), mat(C), mat(A))
    z.vconcat(v[0], len(v), out)
    np.testing.assert_array_equal(read(out, np.int16), np.vstack([A, C, A]))
    z.vconcat(v[1], 2, out)
    np.testing.assert_array_equal(read(out, np.int16), np.vstack([C, A]))
    z.hconcat(mat(A), 1, out)
    np.testing.assert_array_equal(read(out, np.int16), A)
    z.hconcat(None, 0, out)
    assert out.empty()
    # The output may be one of the inputs.
    m = mat(A).clone()
    z.hconcat(m, m, m)
    np.testing.assert_array_equal(read(m, np.int16), np.hstack([A, A]))


def test_concatenation_refusals(mat):
    out = pyzenv.Mat()
    with pytest.raises(ValueError):
        z.hconcat(mat(A), mat(C), out)  # rows differ
    with pytest.raises(ValueError):
        z.vconcat(mat(A), mat(A.astype(np.int32)), out)  # types differ
    for args in [(mat(A), 2.0, out), (mat(A), mat(B)), ([mat(A)], out), ()]:
        with pytest.raises(TypeError, match="overloaded function 'hconcat'"):
            z.hconcat(*args)
    with pytest.raises(TypeError, match="^hconcat expected at most 3 arguments, got 4\nAdditional information:\n"):
        z.hconcat(mat(A), mat(A), out, out)


@pytest.mark.parametrize("code, text", [
    ("z.hconcat(v[0], 3, out)", "in method 'hconcat', argument 2 of type 'int': the count 3 exceeds the 2 matrices"),
    ("z.vconcat(v[1], 2, out)", "in method 'vconcat', argument 2 of type 'int': the count 2 exceeds the 1 matrices"),
    ("z.hconcat(a, 2, out)", "in method 'hconcat', argument 2 of type 'int': the count 2 exceeds the 1 matrices"),
    ("z.hconcat(None, 1, out)", "in method 'hconcat', argument 2 of type 'int': the count 1 exceeds the 0 matrices"),
    ("z.vconcat(a, -1, out)", "in method 'vconcat', argument 2 of type 'int': the count must not be negative"),
])
def test_refused_runs(code, text):
    rc, out, err = run_python(
        "import pyzenv, _pyzenv as z\n"
        "a = pyzenv.Mat(2, 2, 0, pyzenv.ZnScalar(1)); out = pyzenv.Mat()\n"
        "v = pyzenv.ZnMatVec(); v.push_back(a); v.push_back(a)\n"
        f"try:\n    {code}\nexcept ValueError as e:\n    print(e)\n")
    assert rc == 0, err
    assert out.startswith(text)


def test_repeat(mat):
    m = mat(A)
    r = z.repeat(m, 2, 3)
    assert isinstance(r, pyzenv.Mat) and r is not m
    np.testing.assert_array_equal(read(r, np.int16), np.tile(A, (2, 3)))
    del r
    np.testing.assert_array_equal(read(m, np.int16), A)
    out = pyzenv.Mat()
    assert z.repeat(m, 1, 2, out) is None
    np.testing.assert_array_equal(read(out, np.int16), np.tile(A, (1, 2)))
    for ny, nx in [(0, 1), (1, -2)]:
        with pytest.raises(ValueError):
            z.repeat(m, ny, nx)
    with pytest.raises(ValueError, match="ny is too large"):
        z.repeat(m, 2**25, 1)
    with pytest.raises(TypeError, match="overloaded function 'repeat'"):
        z.repeat(m, 2)


PAD = {z.kBorderReplicate: "edge", z.kBorderReflect: "symmetric", z.kBorderReflect101: "reflect",
       z.kBorderWrap: "wrap"}
SRC = np.arange(1, 21, dtype=np.uint8).reshape(4, 5)


@pytest.mark.parametrize("mode", sorted(PAD))
@pytest.mark.parametrize("sizes", [(1, 2, 3, 0), (4, 4, 6, 6), (9, 0, 0, 11)])
def test_borders_against_numpy_pad(mat, mode, sizes):
    t, b, l, r = sizes
    out = pyzenv.Mat()
    z.copy_make_border(mat(SRC), out, t, b, l, r, mode)
    want = np.pad(SRC, ((t, b), (l, r)), mode=PAD[mode])
    np.testing.assert_array_equal(read(out, np.uint8), want)


def test_constant_border_values(mat):
    src = np.arange(12, dtype=np.float32).reshape(2, 2, 3)
    out = pyzenv.Mat()
    z.copy_make_border(mat(src), out, 1, 0, 0, 1, z.kBorderConstant)
    np.testing.assert_array_equal(read(out, np.float32, 3), np.pad(src, ((1, 0), (0, 1), (0, 0))))
    z.copy_make_border(mat(src), out, 0, 1, 1, 0, z.kBorderConstant, pyzenv.ZnScalar(1, 2, 3.5, 4))
    got = read(out, np.float32, 3)
    assert (got[2] == [1, 2, 3.5]).all() and (got[:, 0] == [1, 2, 3.5]).all()
    np.testing.assert_array_equal(got[:2, 1:], src)
    for bad in [(mat(src), out, 1, 1, 1, 1, z.kBorderTransparent), (mat(src), out, 1, 1, 1, 1, 99),
                (mat(src), out, -1, 1, 1, 1, z.kBorderWrap)]:
        with pytest.raises(ValueError):
            z.copy_make_border(*bad)
    with pytest.raises(TypeError, match="overloaded function 'copy_make_border'"):
        z.copy_make_border(mat(src), out, 1, 1, 1, 1, 0, (1, 2, 3, 4))


@pytest.mark.parametrize("mode", [z.kBorderReflect101, z.kBorderReplicate, z.kBorderConstant, z.kBorderWrap])
def test_region_reads_its_parent_unless_isolated(mat, mode):
    parent = np.arange(1, 49, dtype=np.uint8).reshape(6, 8)
    whole = mat(parent)
    view = whole.roi(1, 2, 4, 3)  # columns 1..4, rows 2..4
    out = pyzenv.Mat()
    z.copy_make_border(view, out, 3, 3, 2, 5, mode)
    np_mode = {z.kBorderConstant: "constant"}.get(mode, PAD.get(mode))
    padded = np.pad(parent, 8, mode=np_mode)
    np.testing.assert_array_equal(read(out, np.uint8), padded[8 + 2 - 3:8 + 5 + 3, 8 + 1 - 2:8 + 5 + 5])
    z.copy_make_border(view, out, 3, 3, 2, 5, mode | z.kBorderIsolated)
    np.testing.assert_array_equal(read(out, np.uint8), np.pad(parent[2:5, 1:5], ((3, 3), (2, 5)), mode=np_mode))
