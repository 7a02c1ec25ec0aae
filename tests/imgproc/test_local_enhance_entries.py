"""The entries of local enhancement: constants, argument conversions and
texts, None and deleted records, the float pointer pairs."""
import numpy as np
import pytest

import _pyzenv as z
import pyzenv
from tests.helpers import exported_copy_members, run_python

PREFIX = "ImgEnhancementLEPParam_"
SELF, CONST_SELF = "zenv::ImgEnhancementLEPParam *", "zenv::ImgEnhancementLEPParam const *"
# setting, type of its value, values per call
SETTINGS = [("detail_feat_size", "int", 1), ("rough_feat_size", "int", 1), ("detail_enhance_scale", "float", 1),
            ("rough_enhance_scale", "float", 1), ("base_keep_rate", "float", 1),
            ("clip_type", "zenv::ImgEnhancementLEPParam::ClipType", 1), ("cdf_keep_rate", "float", 2),
            ("fs_keep_rate", "float", 2)]
GOOD = {"int": 3, "float": 0.5, "zenv::ImgEnhancementLEPParam::ClipType": 1}


def floats():
    v = pyzenv.ZnVec2f(-1, -1)
    return v, v(0), v(1)


def raises(exc, text, f, *args):
    with pytest.raises(exc) as e:
        f(*args)
    assert str(e.value) == text


def test_constants_follow_each_other_in_the_module():
    assert (z.ImgEnhancementLEPParam_kClipByCDFRate, z.ImgEnhancementLEPParam_kClipByFullScaleRate) == (0, 1)
    assert (pyzenv.ImgEnhancementLEPParam.kClipByCDFRate, pyzenv.ImgEnhancementLEPParam.kClipByFullScaleRate) == (0, 1)
    keys = list(vars(z))
    i = keys.index("ImgEnhancementLEPParam_kClipByCDFRate")
    assert keys[i + 1] == "ImgEnhancementLEPParam_kClipByFullScaleRate"


def test_values_reach_the_library_converted():
    p = pyzenv.ImgEnhancementLEPParam()
    assert z.ImgEnhancementLEPParam_set_clip_type(p, z.ImgEnhancementLEPParam_kClipByFullScaleRate) is True
    assert p.get_clip_type() == 1 and type(p.get_clip_type()) is int
    assert z.ImgEnhancementLEPParam_set_clip_type(p, 7) is False and p.get_clip_type() == 1
    assert z.ImgEnhancementLEPParam_set_clip_type(p, -2**31) is False
    assert z.ImgEnhancementLEPParam_set_detail_enhance_scale(p, 2) is True
    assert p.get_detail_enhance_scale() == 2.0 and type(p.get_detail_enhance_scale()) is float
    assert z.ImgEnhancementLEPParam_set_rough_enhance_scale(p, True) is True and p.get_rough_enhance_scale() == 1.0
    assert z.ImgEnhancementLEPParam_set_base_keep_rate(p, 0.1) is True
    assert p.get_base_keep_rate() == np.float32(0.1)       # widened from the stored float
    assert z.ImgEnhancementLEPParam_set_base_keep_rate(p, float("inf")) is False   # converted, then refused
    assert z.ImgEnhancementLEPParam_set_detail_feat_size(p, True) is True and p.get_detail_feat_size() == 1
    assert z.ImgEnhancementLEPParam_set_fs_keep_rate(p, 0, 0.75) is True
    v, lo, hi = floats()
    assert z.ImgEnhancementLEPParam_get_fs_keep_rate(p, lo, hi) is None
    assert (v[0], v[1]) == (0.0, 0.75)
    # Argument 2 gets the first value, argument 3 the second.
    assert z.ImgEnhancementLEPParam_get_fs_keep_rate(p, hi, lo) is None
    assert (v[0], v[1]) == (0.75, 0.0)


@pytest.mark.parametrize("entry, args, exc, text", [
    ("set_detail_feat_size", (3.0,), TypeError, "argument 2 of type 'int'"),
    ("set_rough_feat_size", (2.5,), TypeError, "argument 2 of type 'int'"),
    ("set_detail_feat_size", (2**31,), OverflowError, "argument 2 of type 'int'"),
    ("set_base_keep_rate", (1e39,), OverflowError, "argument 2 of type 'float'"),
    ("set_rough_enhance_scale", (2**1024,), TypeError, "argument 2 of type 'float'"),
    ("set_rough_enhance_scale", (2**1024 // 3,), OverflowError, "argument 2 of type 'float'"),
    ("set_clip_type", (2**31,), OverflowError, "argument 2 of type 'zenv::ImgEnhancementLEPParam::ClipType'"),
    ("set_clip_type", ("x",), TypeError, "argument 2 of type 'zenv::ImgEnhancementLEPParam::ClipType'"),
    ("set_cdf_keep_rate", (0.1, "x"), TypeError, "argument 3 of type 'float'"),
    ("set_fs_keep_rate", (-1e39, 0.5), OverflowError, "argument 2 of type 'float'"),
    ("get_cdf_keep_rate", (0.5, 0.5), TypeError, "argument 2 of type 'float &'"),
    ("get_cdf_keep_rate", ("v0", 0.5), TypeError, "argument 3 of type 'float &'"),
    ("get_fs_keep_rate", ("d0", "v0"), TypeError, "argument 2 of type 'float &'"),
    ("get_fs_keep_rate", (None, "v0"), ValueError, "argument 2 of type 'float &'"),
    ("get_cdf_keep_rate", ("v0", None), ValueError, "argument 3 of type 'float &'"),
])
def test_argument_texts(entry, args, exc, text):
    p = pyzenv.ImgEnhancementLEPParam()
    v, d = pyzenv.ZnVec2f(), pyzenv.ZnVec2d()
    given = [{"v0": v(0), "d0": d(0)}.get(a, a) if isinstance(a, str) else a for a in args]
    name = PREFIX + entry
    prefix = "invalid null reference in method" if exc is ValueError else "in method"
    raises(exc, f"{prefix} '{name}', {text}", getattr(z, name), p, *given)
    # Nothing reached the record.
    assert (p.get_detail_feat_size(), p.get_base_keep_rate(), p.get_clip_type()) == (3, np.float32(0.7), 0)
    assert z.ImgEnhancementLEPParam_get_cdf_keep_rate(p, v(0), v(1)) is None
    assert (v[0], v[1]) == (np.float32(0.005), np.float32(0.995))


@pytest.mark.parametrize("f, args, text", [
    (z.ImgEnhancementLEPParam_set_cdf_keep_rate, (0.1,), "ImgEnhancementLEPParam_set_cdf_keep_rate expected 3 arguments, got 2"),
    (z.ImgEnhancementLEPParam_set_detail_feat_size, (), "ImgEnhancementLEPParam_set_detail_feat_size expected 2 arguments, got 1"),
    (z.ImgEnhancementLEPParam_set_clip_type, (1, 2), "ImgEnhancementLEPParam_set_clip_type expected 2 arguments, got 3"),
    (z.ImgEnhancementLEPParam_get_fs_keep_rate, ("v0",), "ImgEnhancementLEPParam_get_fs_keep_rate expected 3 arguments, got 2"),
    (z.ImgEnhancementLEPParam_get_detail_feat_size, (1,),
     "_pyzenv.ImgEnhancementLEPParam_get_detail_feat_size() takes exactly one argument (2 given)"),
    (z.delete_ImgEnhancementLEPParam, (1,), "_pyzenv.delete_ImgEnhancementLEPParam() takes exactly one argument (2 given)"),
])
def test_argument_counts(f, args, text):
    p = pyzenv.ImgEnhancementLEPParam()
    v = pyzenv.ZnVec2f()
    raises(TypeError, text, f, p, *[v(0) if a == "v0" else a for a in args])
    raises(TypeError, "_pyzenv.new_ImgEnhancementLEPParam() takes no arguments (1 given)", z.new_ImgEnhancementLEPParam, p)


def test_enhancement_entry_texts(img):
    m, d, p = img(np.zeros((3, 3), np.uint8)), pyzenv.Mat(), pyzenv.ImgEnhancementLEPParam()
    name = "img_enhancement_LEP"
    for args, exc, text in [
        ((None, d, p), ValueError, f"invalid null reference in method '{name}', argument 1 of type 'zenv::Mat const &'"),
        ((m, None, p), ValueError, f"invalid null reference in method '{name}', argument 2 of type 'zenv::Mat &'"),
        ((m, d, None), ValueError,
         f"invalid null reference in method '{name}', argument 3 of type 'zenv::ImgEnhancementLEPParam const &'"),
        ((m, d, pyzenv.Mat()), TypeError, f"in method '{name}', argument 3 of type 'zenv::ImgEnhancementLEPParam const &'"),
        ((p, d, p), TypeError, f"in method '{name}', argument 1 of type 'zenv::Mat const &'"),
        ((m, d), TypeError, f"{name} expected 3 arguments, got 2"),
        ((m, d, p, 1), TypeError, f"{name} expected 3 arguments, got 4"),
    ]:
        raises(exc, text, z.img_enhancement_LEP, *args)
    raises(TypeError, f"in method '{PREFIX}get_rough_feat_size', argument 1 of type '{CONST_SELF}'",
           z.ImgEnhancementLEPParam_get_rough_feat_size, m)
    with pytest.raises(TypeError, match="takes no keyword arguments"):
        z.img_enhancement_LEP(m, d, param=p)
    assert z.img_enhancement_LEP(m, d, p) is True and (d.rows, d.cols) == (3, 3)


@pytest.mark.parametrize("setting, kind, count", SETTINGS)
def test_none_as_the_record(setting, kind, count):
    v = pyzenv.ZnVec2f()
    setter, getter = getattr(z, PREFIX + "set_" + setting), getattr(z, PREFIX + "get_" + setting)
    raises(TypeError, f"in method '{PREFIX}set_{setting}', argument 1 of type '{SELF}'", setter, None,
           *[GOOD[kind]] * count)
    # The value is converted before the record is looked at.
    raises(TypeError, f"in method '{PREFIX}set_{setting}', argument {count + 1} of type '{kind}'", setter, None,
           *([GOOD[kind]] * (count - 1) + ["x"]))
    raises(TypeError, f"in method '{PREFIX}get_{setting}', argument 1 of type '{CONST_SELF}'", getter, None,
           *[v(0), v(1)][:2 if count == 2 else 0])
    assert z.delete_ImgEnhancementLEPParam(None) is None


def test_deleted_records_and_pointer_owners():
    code = """
import _pyzenv as z, pyzenv
P = "ImgEnhancementLEPParam_"
settings = %r
p = pyzenv.ImgEnhancementLEPParam()
q = p
assert z.delete_ImgEnhancementLEPParam(p) is None
print(z.delete_ImgEnhancementLEPParam(q))
v = pyzenv.ZnVec2f()
for name, value, count in settings:
    for entry, args in (("set_" + name, [value] * count), ("get_" + name, [v(0), v(1)][:2 if count == 2 else 0])):
        try:
            getattr(z, P + entry)(q, *args)
        except TypeError as e:
            print(e)
try:
    z.img_enhancement_LEP(pyzenv.Mat(), pyzenv.Mat(), q)
except ValueError as e:
    print(e)
# Pointer objects keep the vector they point into alive.
r = pyzenv.ImgEnhancementLEPParam()
lo, hi = pyzenv.ZnVec2f(1, 1)(0), pyzenv.ZnVec2f(1, 1)(1)
import gc; gc.collect()
z.ImgEnhancementLEPParam_get_cdf_keep_rate(r, lo, hi)
print(pyzenv.ZnVec1f(lo)[0], pyzenv.ZnVec1f(hi)[0])
"""
    settings = [(s, {"int": 3, "float": 0.5}.get(k, 1), c) for s, k, c in SETTINGS]
    rc, out, err = run_python(code % (settings,))
    assert rc == 0, err
    lines = out.splitlines()
    assert lines[0] == "None"
    expected = []
    for setting, _, _ in SETTINGS:
        expected.append(f"in method '{PREFIX}set_{setting}', argument 1 of type '{SELF}'")
        expected.append(f"in method '{PREFIX}get_{setting}', argument 1 of type '{CONST_SELF}'")
    expected.append("invalid null reference in method 'img_enhancement_LEP', argument 3 of type "
                    "'zenv::ImgEnhancementLEPParam const &'")
    assert lines[1:-1] == expected
    lo, hi = map(float, lines[-1].split())
    assert (lo, hi) == (float(np.float32(0.005)), float(np.float32(0.995)))


def test_copy_assignment_and_destructor_are_exported_and_copy_every_value():
    import ctypes
    mangled = "_ZN4zenv22ImgEnhancementLEPParam"
    lib, copy, assign, destroy = exported_copy_members(z.__file__, mangled)
    assert hasattr(lib, mangled + "D0Ev")
    p, q = pyzenv.ImgEnhancementLEPParam(), pyzenv.ImgEnhancementLEPParam()
    for setting, kind, count in SETTINGS:
        value = {"int": 9, "float": 0.25}.get(kind, 1)
        assert getattr(p, "set_" + setting)(*([value] if count == 1 else [0.125, 0.75])) is True
    held = (ctypes.c_double * 16)()      # room for the record
    copy(ctypes.addressof(held), int(p.this))
    assert assign(int(q.this), ctypes.addressof(held)) == int(q.this)
    destroy(ctypes.addressof(held))

    def values(r):
        out = []
        for setting, _, count in SETTINGS:
            if count == 1:
                out.append(getattr(r, "get_" + setting)())
            else:
                v = pyzenv.ZnVec2f()
                getattr(r, "get_" + setting)(v(0), v(1))
                out += [v[0], v[1]]
        return out
    assert values(q) == values(p) == [9, 9, 0.25, 0.25, 0.25, 1, 0.125, 0.75, 0.125, 0.75]


def test_bare_record_pointer_object():
    # The constructor's own result, with no proxy around it: named by its
    # type, taken by every entry, and cleared by delete like a proxy.
    code = """
import _pyzenv as z, pyzenv
r = z.new_ImgEnhancementLEPParam()
print(repr(r).split(" at ")[0])
print(z.ImgEnhancementLEPParam_set_detail_feat_size(r, 5), z.ImgEnhancementLEPParam_get_detail_feat_size(r))
m, d = pyzenv.Mat(2, 3, 0, pyzenv.ZnScalar(4)), pyzenv.Mat()
print(z.img_enhancement_LEP(m, d, r), d.rows, d.cols)
print(z.delete_ImgEnhancementLEPParam(r))
for call in (lambda: z.ImgEnhancementLEPParam_get_detail_feat_size(r), lambda: z.img_enhancement_LEP(m, d, r)):
    try:
        call()
    except (TypeError, ValueError) as e:
        print(type(e).__name__, e)
print(z.delete_ImgEnhancementLEPParam(r))
"""
    rc, out, err = run_python(code)
    assert rc == 0, err
    assert out.splitlines() == [
        "<Swig Object of type 'zenv::ImgEnhancementLEPParam *'", "True 5", "True 2 3", "None",
        f"TypeError in method '{PREFIX}get_detail_feat_size', argument 1 of type '{CONST_SELF}'",
        "ValueError invalid null reference in method 'img_enhancement_LEP', argument 3 of type "
        "'zenv::ImgEnhancementLEPParam const &'",
        "None"]
