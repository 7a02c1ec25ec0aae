"""The parallel loop over C++ bodies of the test extension, and scalars
written as raw elements into pointer objects of known extent."""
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


@pytest.fixture
def threads():
    before = z.get_thread_num()
    yield z.set_thread_num
    z.set_thread_num(before)


@pytest.mark.parametrize("nthreads", [1, 4])
@pytest.mark.parametrize("lo, hi, stripes", [(0, 1000, -1), (-7, 93, 4), (5, 6, 100.0), (0, 50, 1e9), (3, 3, 2)])
def test_parallel_for_covers_the_range_once(threads, nthreads, lo, hi, stripes):
    threads(nthreads)
    for make in (_zntest.loop_body, _zntest.loop_body_lambda):
        body = make(lo, hi)
        assert z.parallel_for_(pyzenv.Range(lo, hi), body, stripes) is True
        counts, parts = _zntest.loop_body_hits(body)
        assert counts == [1] * (hi - lo)
        assert parts <= max(hi - lo, 1)
    body = _zntest.loop_body(lo, hi)
    assert z.parallel_for_(pyzenv.Range(lo, hi), body) is True
    assert _zntest.loop_body_hits(body)[0] == [1] * (hi - lo)


def test_throwing_body_stops_the_loop(threads):
    threads(1)
    body = _zntest.loop_body(0, 100, 57)
    with pytest.raises(RuntimeError, match="loop body failed at index 57"):
        z.parallel_for_(pyzenv.Range(0, 100), body, 100)
    counts, parts = _zntest.loop_body_hits(body)
    assert counts == [1] * 57 + [0] * 43 and parts == 58
    threads(4)
    with pytest.raises(RuntimeError, match="loop body failed at index 3"):
        z.parallel_for_(pyzenv.Range(0, 100), _zntest.loop_body(0, 100, 3), 100)


def test_loop_body_call_and_dispatch():
    body = _zntest.loop_body(0, 10)
    assert z.ParallelLoopBody___call__(body, pyzenv.Range(2, 5)) is True
    assert _zntest.loop_body_hits(body) == ([0, 0, 1, 1, 1, 0, 0, 0, 0, 0], 1)
    r = pyzenv.Range(0, 10)
    for args in [(r, None), (r, pyzenv.Mat()), (None, body), (r,), (r, body, "x")]:
        with pytest.raises(TypeError, match="overloaded function 'parallel_for_'"):
            z.parallel_for_(*args)
    with pytest.raises(TypeError, match="^parallel_for_ expected at most 3 arguments, got 4\nAdditional"):
        z.parallel_for_(r, body, 1, 1)


@pytest.mark.parametrize("type_, unroll, values", [
    (0, 0, [7]),                              # 8UC1
    (16, 0, [7, 255, 0]),                     # 8UC3: 300 and -5 saturate
    (16, 7, [7, 255, 0, 7, 255, 0, 7]),       # repeated after the channels
    (11, 4, [7, -32768, 7, -32768]),          # 16SC2
    (30, 0, [7.25, 300.5, -5.0, 1e40]),       # 64FC4
    (13, 0, [7.25, 300.5]),                   # 32FC2
    (20, 5, [7, 300, -5, 7, 300]),            # 32SC3
])
def test_scalar_to_raw_data(type_, unroll, values):
    s = pyzenv.ZnScalar(7.25, 300.5, -5, 1e40) if type_ in (30, 13) else pyzenv.ZnScalar(7.25, 300.5, -5, 1)
    if type_ == 11:
        s = pyzenv.ZnScalar(7.25, -1e9, 3, 4)
    dtype = {0: np.uint8, 1: np.int8, 3: np.int16, 4: np.int32, 5: np.float32, 6: np.float64}[type_ & 7]
    buf = pyzenv.Mat(1, 16, type_ & 7, pyzenv.ZnScalar(99))
    args = (s, buf.data, type_) + ((unroll,) if unroll else ())
    assert z.scalar_to_raw_data(*args) is None
    got = read(buf, dtype)[0]
    want = np.array(values, np.float64)
    if dtype == np.float32:
        want = want.astype(np.float32)
    np.testing.assert_array_equal(got[:len(values)], want)
    assert (got[len(values):] == 99).all()


def test_scalar_to_raw_data_dispatch():
    s = pyzenv.ZnScalar(1, 2, 3, 4)
    p = pyzenv.ZnVec4d(0, 0, 0, 0)(0)
    z.scalar_to_raw_data(s, p, 30)  # any pointer type: a double * over four doubles
    for args in [(s, 0, 0), (s, p, 1.0), ((1, 2, 3, 4), p, 0), (s, p)]:
        with pytest.raises(TypeError, match="overloaded function 'scalar_to_raw_data'"):
            z.scalar_to_raw_data(*args)


@pytest.mark.parametrize("target, type_, unroll, text", [
    ("None", 0, 0, "invalid null reference in method 'scalar_to_raw_data', argument 2 of type 'void *'"),
    ("pyzenv.Mat(2, 2, 0)", 0, 0, "in method 'scalar_to_raw_data', argument 2 of type 'void *': the call writes 1 "
                                  "bytes, the pointer is known to reach 0"),
    ("pyzenv.ZnVec2d(0, 0)(1)", 6, 2, "in method 'scalar_to_raw_data', argument 2 of type 'void *': the call writes "
                                      "16 bytes, the pointer is known to reach 8"),
    ("pyzenv.ZnVec4f(0, 0, 0, 0)(0)", 30, 0, "in method 'scalar_to_raw_data', argument 2 of type 'void *': the call "
                                             "writes 32 bytes"),
    ("old", 0, 0, "in method 'scalar_to_raw_data', argument 2 of type 'void *': the call writes 1 bytes, the "
                  "pointer is known to reach 0"),
    # an element, a member and a detached element of a class: raw writes
    # never reach their bytes
    ("z.Point2fVec_back(pyzenv.LineString2f(pyzenv.Point2f(0.5, 2.5), pyzenv.Point2f(0, -1)))", 3, 2,
     "in method 'scalar_to_raw_data', argument 2 of type 'void *': the call writes 2 bytes, the pointer is known "
     "to reach 0"),
    ("z.Circle2f_center_get(pyzenv.Circle2f())", 0, 0, "in method 'scalar_to_raw_data', argument 2 of type "
                                                      "'void *': the call writes 1 bytes, the pointer is known to "
                                                      "reach 0"),
    ("(v := pyzenv.LineString2f(pyzenv.Point2f(1, 2), pyzenv.Point2f(3, 4)), e := z.Point2fVec_back(v), "
     "z.Point2fVec_clear(v), e)[-1]", 0, 0, "in method 'scalar_to_raw_data', argument 2 of type 'void *': the "
                                            "call writes 1 bytes, the pointer is known to reach 0"),
])
def test_scalar_to_raw_data_refuses_unknown_or_short_targets(target, type_, unroll, text):
    rc, out, err = run_python(
        "import pyzenv, _pyzenv as z\n"
        "old = z.alloc_singleton_new_buffer(64); z.alloc_singleton_buffer(1 << 20)\n"
        f"t = {target}\n"
        f"try:\n    z.scalar_to_raw_data(pyzenv.ZnScalar(1, 2, 3, 4), t, {type_}, {unroll})\n"
        "except ValueError as e:\n    print(e)\n")
    assert rc == 0, err
    assert out.startswith(text)


@pytest.mark.parametrize("write, text", [
    ("z.scalar_to_raw_data(z.new_ZnScalar(), el, 3, 2)",
     "in method 'scalar_to_raw_data', argument 2 of type 'void *': the call writes 2 bytes, the pointer is known to "
     "reach 0"),
    ("z.Mat_set_to(z.new_Mat(1, 2, 4, el), z.new_ZnScalar(7, 7, 7, 7))",
     "in method 'new_Mat', argument 4 of type 'void *' reaches fewer bytes than the elements"),
])
def test_raw_writes_refuse_objects_of_a_class_with_the_extension_alone(write, text):
    """Without the proxy classes imported the type still says that an element
    of a point list is an object of a class: a raw write over it is refused
    as with them, and the point stays whole."""
    rc, out, err = run_python(
        "import sys, _pyzenv as z\n"
        "line = z.new_LineString2i()\n"
        "z.Point2iVec_push_back(line, z.new_Point2i(3, 4))\n"
        "el = z.Point2iVec___getitem__(line, 0)\n"
        f"try:\n    {write}\n    print('accepted')\n"
        "except ValueError as e:\n    print(e)\n"
        "print(z.circularity_geom(el), z.Point2i_x_get(el), z.Point2i_y_get(el))\n"
        "assert 'pyzenv' not in sys.modules\n")
    assert rc == 0, err
    lines = out.splitlines()
    assert lines[0] == text and lines[1].split()[1:] == ["3", "4"]
