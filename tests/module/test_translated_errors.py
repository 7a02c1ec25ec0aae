"""Library and standard exceptions reach Python through each catch clause of
the wrappers, translated from the object that was caught (thrown once):
their type, text and, for library exceptions, `code`, `func`, `file` and
`line`."""
import os

import pytest

import _pyzenv as z
import pyzenv
from tests.helpers import ROOT

LIBRARY = [
    # (call, type, text, code, func, file); line checked as a positive int
    (lambda: z.div_up(-1, 4), RuntimeError, "CHECK a >= 0 FAIL", -20007, "zenv::div_up", "core/utility"),
    (lambda: z.fast_malloc(2**62), MemoryError, None, -20001, "zenv::fast_malloc", None),
    (lambda: pyzenv.RotatedRect(pyzenv.ZnPoint2f(0, 0), pyzenv.ZnPoint2f(1, 0), pyzenv.ZnPoint2f(3, 3)),
     ValueError, None, -20003, "zenv::RotatedRect::RotatedRect", None),
]

STANDARD = [
    (lambda: z.div_up(1, 0), ZeroDivisionError, "div_up: division by zero"),
    (lambda: pyzenv.Point2i(1, 1) / 0, ZeroDivisionError, None),  # through an operator wrapper
    (lambda: pyzenv.Matrix3f().at(3, 0), IndexError, None),
    (lambda: pyzenv.Radian(1).norm(0), ValueError, "Radian::norm: the period must be a positive finite number"),
    (lambda: z.RotatedRect_center_set(pyzenv.RotatedRect(), None), ValueError,
     "invalid null reference in method 'RotatedRect_center_set', argument 2 of type 'zenv::Point2f *'"),
]


@pytest.mark.parametrize("call,kind,text,code,func,file", LIBRARY)
def test_library_exceptions_carry_their_record(capfd, call, kind, text, code, func, file):
    with pytest.raises(kind) as err:
        call()
    e = err.value
    assert type(e) is kind and len(e.args) == 1 and e.args[0]
    if text is not None:
        assert str(e) == text
    assert (e.code, e.func) == (code, func)
    assert isinstance(e.file, str) and e.file and (file is None or e.file == file)
    assert isinstance(e.line, int) and e.line > 0
    assert e.__context__ is None and e.__cause__ is None
    capfd.readouterr()  # a failed check writes its line


@pytest.mark.parametrize("call,file", [
    (lambda: pyzenv.connected_components(pyzenv.Mat(4, 4, 0), pyzenv.Mat(), 5),
     "zenv/src/imgproc/runs/connected_components.cpp"),
    (lambda: pyzenv.cvt_color(pyzenv.Mat(4, 4, 0), pyzenv.Mat(), 9999), "zenv/src/imgproc/color/color.cpp"),
    (lambda: pyzenv.threshold(pyzenv.Mat(4, 4, 0), pyzenv.Mat(), 1, 2, 999), "zenv/src/imgproc/filter/threshold.cpp"),
    (lambda: pyzenv.centroid(pyzenv.Polygon2f()), "lumenfold/src/measure/measures.cpp"),
])
def test_library_errors_name_the_source_that_raised_them(call, file):
    # the path from the project root, of a file that exists
    with pytest.raises(Exception) as err:
        call()
    assert err.value.file == file
    assert os.path.isfile(os.path.join(ROOT, file))


@pytest.mark.parametrize("call,kind,text", STANDARD)
def test_standard_exceptions_keep_their_text(call, kind, text):
    with pytest.raises(kind) as err:
        call()
    e = err.value
    assert type(e) is kind and len(e.args) == 1 and e.args[0]
    if text is not None:
        assert str(e) == text
    assert not hasattr(e, "code")
    assert e.__context__ is None
