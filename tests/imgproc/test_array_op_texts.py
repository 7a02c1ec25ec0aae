"""The calling frame of the array operations, from one table of forms: count
texts, no-match texts, argument and null-reference texts, and the dispatch
probes that pick one form over another."""
import numpy as np
import pytest

import _pyzenv as z
import pyzenv
from tests.imgproc.array_op_forms import METH_O, ONE_FORM, OVERLOADED, is_reference, no_match_text
from tests.imgproc.ops_helpers import ia, ioa, oa, over, pointers


def mat(v=1, dtype=np.uint8, shape=(2, 3)):
    return over(np.full(shape, v, dtype))


def raises_text(exc, text, fn, *args):
    with pytest.raises(exc) as err:
        fn(*args)
    assert str(err.value) == text
    return err


# ---- counts and the no-match text --------------------------------------------------

@pytest.mark.parametrize("name", sorted(OVERLOADED))
def test_overloaded_counts_and_no_match(name):
    most, _ = OVERLOADED[name]
    fn = getattr(z, name)
    text = no_match_text(name)
    raises_text(TypeError, text, fn)
    extra = [None] * (most + 1)
    raises_text(TypeError, "%s expected at most %d arguments, got %d\nAdditional information:\n%s"
                % (name, most, most + 1, text), fn, *extra)
    # None in every place of every count selects no form.
    for count in range(1, most + 1):
        if name == "min_max_loc" and count in (2, 3, 4, 5) or name == "min_max_idx" and count >= 2:
            continue  # None passes the pointer tests there
        raises_text(TypeError, text, fn, *[None] * count)


_INTS = ("int", "zenv::CmpTypes", "zenv::BorderTypes", "zenv::FlipFlags", "zenv::VerticalRotateFlags",
         "zenv::SortFlags")


def _valid(ptype):
    m = mat()
    if ptype in _INTS:
        return 0
    if ptype.startswith("std::vector< zenv::Mat"):
        return pyzenv.ZnMatVec()
    return {"zenv::Mat const &": m, "zenv::Mat &": m, "zenv::InputArray": ia(m), "zenv::OutputArray": oa(m),
            "double": 2.0, "float const *": pyzenv.ZnVec4f()(0)}[ptype]


def _wrong(ptype):
    return "x" if ptype == "double" else 2.0 if ptype in _INTS else 5


@pytest.mark.parametrize("name", sorted(ONE_FORM))
def test_one_form_counts_and_argument_texts(name):
    ptypes = ONE_FORM[name]
    fn = getattr(z, name)
    n = len(ptypes)
    if name in METH_O:
        with pytest.raises(TypeError) as err:
            fn()
        assert "expected" not in str(err.value) and "argument" in str(err.value)
        with pytest.raises(TypeError):
            fn(mat(), mat())
    else:
        raises_text(TypeError, "%s expected %d arguments, got %d" % (name, n, n - 1), fn, *[None] * (n - 1))
        raises_text(TypeError, "%s expected %d arguments, got %d" % (name, n, n + 1), fn, *[None] * (n + 1))
    for i, ptype in enumerate(ptypes):
        args = [_valid(p) for p in ptypes]
        args[i] = _wrong(ptype)
        raises_text(TypeError, "in method '%s', argument %d of type '%s'" % (name, i + 1, ptype), fn, *args)
        if is_reference(ptype):
            args[i] = None
            raises_text(ValueError, "invalid null reference in method '%s', argument %d of type '%s'"
                        % (name, i + 1, ptype), fn, *args)


def test_compare_kind_out_of_range_and_unknown_kind():
    a = ia(mat())
    raises_text(OverflowError, "in method 'compare', argument 4 of type 'zenv::CmpTypes'",
                z.compare, a, a, oa(mat()), 2 ** 40)
    # Any 32-bit kind reaches the library, which refuses an unknown one.
    with pytest.raises(ValueError, match="Unknown comparison kind 7"):
        z.compare(a, a, oa(mat()), 7)


def test_scale_add_double_texts():
    raises_text(TypeError, "in method 'scale_add', argument 2 of type 'double'", z.scale_add, mat(), 10 ** 400,
                mat(), mat())
    raises_text(ValueError, "invalid null reference in method 'scale_add', argument 4 of type 'zenv::Mat &'",
                z.scale_add, mat(), 2.0, mat(), None)


# ---- dispatch probes ---------------------------------------------------------------------

def _probes():
    m, d = mat(4), mat()
    i, o, io = ia(m), oa(d), ioa(mat())
    p2i, zp = pyzenv.Point2i(), pyzenv.ZnPoint()
    vec, (p0, p1) = pointers(pyzenv.ZnVec2d, 2)
    _, (i0, i1) = pointers(pyzenv.ZnVec2i, 2)
    s1, s2 = pyzenv.ZnScalar(), pyzenv.ZnScalar()
    region = pyzenv.MultiPolygon2i()
    big = 10 ** 400
    ok, no = None, TypeError
    return [
        # arithmetic: adapters only, numbers where the form takes them
        ("add", (i, i, o), ok), ("add", (i, i, o, i), ok), ("add", (i, i, o, i, -1), ok),
        ("add", (i, i, o, i, 2 ** 31), no), ("add", (m, m, d), no), ("add", (i, i, i), no),
        ("add", (io, io, io, io), ok), ("add", (i, i, o, 1.0), no), ("add", (i, i), no),
        ("multiply", (i, i, o, 2), ok), ("multiply", (i, i, o, True, -1), ok),
        ("divide", (2, i, o), ok), ("divide", (i, i, o, 5), ok), ("divide", (0.5, i, o, 5), ok),
        ("divide", (0.5, i, o, 1.5), no), ("divide", (i, i, o, big), no),
        ("add_weighted", (m, 0.5, m, 0.5, 0, d), ok), ("add_weighted", (m, 0.5, m, 0.5, 0, d, -1), ok),
        ("add_weighted", (m, 0.5, m, 0.5, 0, None), no),
        # mathematical functions
        ("sqrt", (m,), no), ("sqrt", (m, None), no), ("sqrt", (None, d), no), ("sqrt", (i, o), no),
        ("pow", (m, 2, d), ok), ("pow", (m, big, d), no),
        # extremes: expression forms, number forms, the two destinations
        ("min", (m, 3), pyzenv.MatExpr), ("min", (3, m), pyzenv.MatExpr), ("min", (m, True), pyzenv.MatExpr),
        ("min", (m, m), pyzenv.MatExpr), ("min", (m, m, d), ok), ("min", (i, i, o), ok), ("min", (m, m, o), no),
        ("min", (None, m), no), ("min", (2.0, 3.0), no), ("max", (i, i, d), no),
        # bitwise
        ("bitwise_and", (i, i, o, None), no), ("bitwise_and", (m, m, d), no), ("bitwise_not", (i, o, i), ok),
        # range checks
        ("check_range", (m,), True), ("check_range", (m, False, None), True), ("check_range", (m, 1), no),
        ("check_range", (m, True, (1, 2)), no), ("check_range", (m, False, zp, 0.0), True),
        ("check_range", (m, True, p2i, 0.0, 1.0), False), ("check_range", (m, True, None, 0, 1), False),
        ("patch_nans", (m, 5), ok), ("patch_nans", (None,), no),
        # statistics
        ("sum", (m, None), no), ("sum", (m, region), pyzenv.ZnScalar), ("sum", (m, zp), no),
        ("mean", (None,), no),
        ("mean_std_dev", (m, mat(), mat()), ok), ("mean_std_dev", (m, s1, s2), ok),
        ("mean_std_dev", (m, mat(), s1), no), ("mean_std_dev", (m, mat(), mat(), region), no),
        ("mean_std_dev", (m, s1, s2, mat()), ok), ("mean_std_dev", (m, s1, s2, region), ok),
        ("mean_std_dev", (m, s1), no),
        # extremes and their places
        ("min_max_loc", (m, None), ok), ("min_max_loc", (m, 1.0, 2.0), no), ("min_max_loc", (m, p0, p1), ok),
        ("min_max_loc", (m, p0, p1, zp, zp), ok), ("min_max_loc", (m, p0, p1, p2i, p2i), ok),
        ("min_max_loc", (m, p0, p1, zp, p2i), no), ("min_max_loc", (m, None, None, None, None), ok),
        ("min_max_loc", (m, p0, None, p2i, p2i), no), ("min_max_loc", (m, p0, p1, p2i, p2i, m), ok),
        ("min_max_loc", (m, None, p1, zp, None, m), ok), ("min_max_loc", (m, None, p1, p2i, p2i, m), no),
        ("min_max_loc", (m, p0, p1, p2i, p2i, region), ok), ("min_max_loc", (m, p0, p1, zp, zp, region), no),
        ("min_max_idx", (m, p0, p1, i0, i1), ok), ("min_max_idx", (m, p0, p1, zp, zp), no),
        ("min_max_idx", (m, p0, p1, i0, i1, m), ok),
        # norms: the one-array form takes a norm type second, the two-array form an array
        ("norm", (i,), float), ("norm", (i, 2), float), ("norm", (i, True), float), ("norm", (i, io), float),
        ("norm", (i, o), float), ("norm", (i, i, 2), float), ("norm", (i, 2, i), float), ("norm", (m,), no),
        ("norm", (i, None), no), ("norm", (i, 2.0), no),
        ("normalize", (i, io), ok), ("normalize", (i, io, 2), ok), ("normalize", (i, o), no), ("normalize", (i, i), no),
        ("normalize", (i, io, 1, 0, 2, -1, i), ok),
        # joining: three matrices are two; a matrix or None and an int the run form
        ("hconcat", (m, m, d), ok), ("hconcat", (m, 1, d), ok), ("hconcat", (None, 0, d), ok),
        ("hconcat", (m, 2.0, d), no), ("hconcat", (m, m), no), ("hconcat", (m, 2 ** 31, d), no),
        ("repeat", (m, 1, 2), pyzenv.Mat), ("repeat", (m, 1, 2, d), ok),
        ("copy_make_border", (m, d, 1, 1, 1, 1, z.kBorderConstant), ok),
        ("copy_make_border", (m, d, 1, 1, 1, 1, 0, (1, 2, 3, 4)), no),
        ("copy_to", (i, o), ok), ("copy_to", (i, o, mat(1)), ok), ("copy_to", (m, o), no),
        ("reduce", (m, d, 0, z.kReduceSum), ok), ("reduce", (m, d, 0, z.kReduceSum, 6), ok),
        ("swap", (m, mat()), ok), ("swap", (m, pyzenv.MatExpr()), no), ("swap", (None, None), no),
        ("convert_scale_abs", (m, d, True, 3), ok), ("convert_scale_abs", (m, d, "x"), no),
        ("phase", (mat(1, np.float32), mat(1, np.float32), d, 1), no),
        ("mix_channels", (None, 0, None, 0, None, 0), ok), ("mix_channels", (m, -1, d, 1, i0, 1), no),
        ("scalar_to_raw_data", (s1, 0, 0), no), ("scalar_to_raw_data", (s1, p0, 1.0), no),
        ("parallel_for_", (pyzenv.Range(0, 1), m), no),
    ]


@pytest.mark.parametrize("name, args, expected", _probes(), ids=lambda v: v if isinstance(v, str) else "")
def test_dispatch_probes(name, args, expected):
    fn = getattr(z, name)
    if expected is TypeError:
        raises_text(TypeError, no_match_text(name), fn, *args)
        return
    result = fn(*args)
    if isinstance(expected, type):
        assert isinstance(result, expected)
        assert all(result is not a for a in args)
    else:
        assert result is expected


@pytest.mark.parametrize("name, args, at, ptype", [
    ("sqrt", lambda g, m: (m, g), 2, "zenv::Mat &"),
    ("sum", lambda g, m: (g,), 1, "zenv::Mat const &"),
    ("check_range", lambda g, m: (g, True), 1, "zenv::Mat const &"),
    ("patch_nans", lambda g, m: (g,), 1, "zenv::Mat &"),
])
def test_null_holding_proxies_pass_the_tests_and_reach_the_null_reference_text(name, args, at, ptype):
    gone = pyzenv.Mat()
    z.delete_Mat(gone)
    raises_text(ValueError, "invalid null reference in method '%s', argument %d of type '%s'" % (name, at, ptype),
                getattr(z, name), *args(gone, mat()))


@pytest.mark.parametrize("value, expected", [
    (0, 0), (255, 255), (-1, 1), (-128, 128), (-129, 129), (-32768, 32768), (4294967296, 4294967296),
    (2 ** 64 - 1, 2 ** 64 - 1), (True, 1)])
def test_abs_of_numbers(value, expected):
    r = z.abs(value)
    assert r == expected and type(r) is int


@pytest.mark.parametrize("value", [-32769, 2 ** 64, 2.5, None, "1"])
def test_abs_refuses_what_no_integer_form_takes(value):
    raises_text(TypeError, no_match_text("abs"), z.abs, value)


def test_abs_of_arrays_gives_new_expressions():
    m = over(np.array([[-3, 4]], np.int16))
    e1 = z.abs(m)
    e2 = z.abs(e1)
    assert isinstance(e1, pyzenv.MatExpr) and isinstance(e2, pyzenv.MatExpr) and e1.this != e2.this
    raises_text(TypeError, "abs expected at most 1 arguments, got 2\nAdditional information:\n" + no_match_text("abs"),
                z.abs, 1, 2)
