"""Inversion, solving and the static factories of the small-matrix classes."""
import math

import numpy as np
import pytest

import _pyzenv as z
import pyzenv

from .vecx_helpers import MATX_CLASSES, matx_info, matx_values, overload_text

INV_CLASSES = [c for c in MATX_CLASSES if c != "ZnMatx41d"]
LIB = {"f": "float", "d": "double"}


def cls(name):
    return getattr(pyzenv, name)


def vec(name, *values):
    m, t = matx_info(name)
    return getattr(pyzenv, "ZnVec%d%s" % (m, name[8]))(*values)


def row_values(obj, m, letter):
    """The values of a 1 x m row result, read back through the transposing
    constructor of the column class."""
    return matx_values(cls("ZnMatx%d1%s" % (m, letter))(obj, pyzenv.Matx_TOp()))


# --- inv ------------------------------------------------------------------------

@pytest.mark.parametrize("name", ["ZnMatx11f", "ZnMatx11d"])
@pytest.mark.parametrize("method", [(), (0,), (3,), (1,), (4,), (16,)])
def test_one_by_one_inverse(name, method):
    r = cls(name)(4).inv(*method)
    assert type(r) is cls(name) and matx_values(r) == [0.25]


@pytest.mark.parametrize("name", ["ZnMatx11f", "ZnMatx11d"])
@pytest.mark.parametrize("method", [0, 3, 1])
def test_one_by_one_failure_gives_zero(name, method):
    assert matx_values(cls(name)(0).inv(method)) == [0.0]


@pytest.mark.parametrize("name", [c for c in INV_CLASSES if matx_info(c)[0] > 1])
@pytest.mark.parametrize("method", [1, 4, 16])
def test_column_pseudo_inverse(name, method):
    m, t = matx_info(name)
    values = list(range(1, m + 1))
    r = cls(name)(*values).inv(method)
    got = row_values(r, m, name[8])
    want = np.array(values, float) / sum(v * v for v in values)
    assert np.allclose(got, want, rtol=1e-6)


@pytest.mark.parametrize("name", [c for c in INV_CLASSES if matx_info(c)[0] > 1])
@pytest.mark.parametrize("method", [0, 2, 3])
def test_column_inverse_by_square_methods_is_zero(name, method):
    m, _ = matx_info(name)
    r = cls(name)(*range(1, m + 1)).inv(method)
    assert row_values(r, m, name[8]) == [0.0] * m


def test_inverse_row_is_an_owned_pointer_object():
    r = pyzenv.ZnMatx21f(3, 4).inv()
    assert not isinstance(r, pyzenv.ZnMatx21f) and "Matx12f *" in repr(r) and r.own()
    back = pyzenv.ZnMatx21f(pyzenv.ZnMatx21f(3, 4).inv(1), pyzenv.Matx_TOp())
    assert np.allclose(matx_values(back), [0.12, 0.16])


def test_inverse_flag_argument():
    m = pyzenv.ZnMatx21d(1, 2)
    assert row_values(z.ZnMatx21d_inv(m, 1, None), 2, "d") == row_values(z.ZnMatx21d_inv(m, 1), 2, "d")
    text = overload_text("ZnMatx21d_inv", ["zenv::Matx< double,2,1 >::inv(int,bool *) const",
                                           "zenv::Matx< double,2,1 >::inv(int) const",
                                           "zenv::Matx< double,2,1 >::inv() const"])
    for args in [(m, 0, True), (m, 0, 1.5), (), (m, 2**31)]:
        with pytest.raises(TypeError) as info:
            z.ZnMatx21d_inv(*args)
        assert str(info.value) == text
    with pytest.raises(TypeError) as info:
        z.ZnMatx21d_inv(m, 0, None, 0)
    assert str(info.value) == "ZnMatx21d_inv expected at most 3 arguments, got 4\nAdditional information:\n" + text


def test_inverse_of_an_unknown_method_raises():
    with pytest.raises(ValueError):
        pyzenv.ZnMatx31f(1, 2, 3).inv(99)


def test_vectors_stand_in_for_their_column():
    assert row_values(z.ZnMatx31f_inv(pyzenv.ZnVec3f(0, 0, 2), 1), 3, "f") == [0.0, 0.0, 0.5]


# --- solve ----------------------------------------------------------------------

@pytest.mark.parametrize("name", ["ZnMatx11f", "ZnMatx11d"])
@pytest.mark.parametrize("method", [0, 3, 1, 4, 16])
def test_one_by_one_solve(name, method):
    r = cls(name)(2).solve(vec(name, 6), method)
    assert type(r).__name__ == "ZnVec1" + name[8] and math.isclose(r[0], 3.0, rel_tol=1e-6)


@pytest.mark.parametrize("name", ["ZnMatx11f", "ZnMatx11d"])
@pytest.mark.parametrize("method", [0, 3])
def test_one_by_one_solve_failure(name, method):
    r = cls(name)(0).solve(vec(name, 6), method)
    assert r[0] == 0


@pytest.mark.parametrize("name", [c for c in INV_CLASSES if matx_info(c)[0] > 1])
@pytest.mark.parametrize("method, ok", [(1, True), (4, True), (16, True), (0, False), (3, False), (2, False)])
def test_column_solve(name, method, ok):
    m, _ = matx_info(name)
    a = list(range(1, m + 1))
    b = [2 * v + (0.5 if i == 0 else 0) for i, v in enumerate(a)]
    x = cls(name)(*a).solve(vec(name, *b), method)
    want = np.dot(a, b) / np.dot(a, a) if ok else 0.0
    assert math.isclose(x[0], want, rel_tol=1e-6)


def test_solve_arguments():
    m = pyzenv.ZnMatx21d(1, 2)
    with pytest.raises(TypeError, match=r"^in method 'ZnMatx21d_solve', argument 2 of type "
                                        r"'zenv::Vec< double,2 > const &'$"):
        z.ZnMatx21d_solve(m, pyzenv.ZnMatx21d(1, 2), 0)
    with pytest.raises(ValueError, match=r"^invalid null reference in method 'ZnMatx21d_solve', argument 2 of type "
                                         r"'zenv::Vec< double,2 > const &'$"):
        z.ZnMatx21d_solve(m, None, 0)
    with pytest.raises(TypeError, match=r"^ZnMatx21d_solve expected 3 arguments, got 2$"):
        z.ZnMatx21d_solve(m, pyzenv.ZnVec2d(1, 2))
    with pytest.raises(OverflowError, match=r"^in method 'ZnMatx21d_solve', argument 3 of type 'int'$"):
        z.ZnMatx21d_solve(m, pyzenv.ZnVec2d(1, 2), 2**31)
    with pytest.raises(TypeError, match=r"^in method 'ZnMatx21d_solve', argument 1 of type "
                                        r"'zenv::Matx< double,2,1 > const \*'$"):
        z.ZnMatx21d_solve(pyzenv.ZnMatx21f(1, 2), pyzenv.ZnVec2d(1, 2), 0)


def test_41d_has_no_inverse_or_solver():
    assert not hasattr(z, "ZnMatx41d_inv") and not hasattr(z, "ZnMatx41d_solve")


# --- factories ------------------------------------------------------------------

@pytest.mark.parametrize("name", MATX_CLASSES)
def test_constant_factories(name):
    m, _ = matx_info(name)
    c = cls(name)
    assert matx_values(c.all(2.5)) == [2.5] * m
    assert matx_values(c.all(7)) == [7.0] * m
    assert matx_values(c.zeros()) == [0.0] * m
    assert matx_values(c.ones()) == [1.0] * m
    assert matx_values(c.eye()) == [1.0] + [0.0] * (m - 1)
    a, b = c.zeros(), c.zeros()
    a.val = c.ones().val
    assert matx_values(b) == [0.0] * m and a.thisown and b.thisown


def test_all_ranges():
    with pytest.raises(OverflowError, match=r"^in method 'ZnMatx31f_all', argument 1 of type 'float'$"):
        pyzenv.ZnMatx31f.all(1e39)
    with pytest.raises(TypeError, match=r"^in method 'ZnMatx31f_all', argument 1 of type 'float'$"):
        pyzenv.ZnMatx31f.all("x")
    assert matx_values(pyzenv.ZnMatx31d.all(1e39)) == [1e39] * 3


def model_draws(state, count, kind, a, b, single):
    from tests.core.test_rng import Model
    m = Model(state)
    out = []
    for _ in range(count):
        if kind == "randu":
            v = m.uniform_float(a, b) if single else m.uniform_double(a, b)
        else:
            v = a + b * m.gaussian(1.0)
            v = float(np.float32(v)) if single else v
        out.append(v)
    return out, m.state


@pytest.mark.parametrize("name", MATX_CLASSES)
@pytest.mark.parametrize("kind", ["randu", "randn"])
def test_random_factories_draw_from_the_process_generator(name, kind):
    m, _ = matx_info(name)
    saved = pyzenv.the_rng().state
    try:
        pyzenv.set_rng_seed(42)
        r = getattr(cls(name), kind)(0.1, 3)
        single = name.endswith("f")
        a = float(np.float32(0.1)) if single else 0.1
        want, state = model_draws(42, m, kind, a, 3.0, single)
        assert type(r) is cls(name) and r.thisown
        assert np.allclose(matx_values(r), want, rtol=1e-6 if single else 1e-15)
        assert pyzenv.the_rng().state == state
    finally:
        pyzenv.the_rng().state = saved


def test_random_factory_arguments():
    with pytest.raises(TypeError, match=r"^ZnMatx31f_randu expected 2 arguments, got 3$"):
        z.ZnMatx31f_randu(1, 2, 3)
    with pytest.raises(TypeError, match=r"^in method 'ZnMatx21f_randn', argument 1 of type 'float'$"):
        z.ZnMatx21f_randn("x", 1.5)
    with pytest.raises(OverflowError, match=r"^in method 'ZnMatx21f_randu', argument 2 of type 'float'$"):
        z.ZnMatx21f_randu(0, 1e39)
    with pytest.raises(TypeError, match=r"^in method 'ZnMatx21d_randn', argument 2 of type 'double'$"):
        z.ZnMatx21d_randn(0, "x")


@pytest.mark.parametrize("call, count", [
    (lambda: pyzenv.ZnMatx31d(0, 0, 0).inv(4), 3),
    (lambda: pyzenv.ZnMatx21f(1, 2).inv(0), 2),
    (lambda: pyzenv.ZnMatx41f(1, 2, 3, 4).inv(2), 4),
    (lambda: pyzenv.ZnMatx11d(0).inv(1), 1),
    (lambda: pyzenv.ZnMatx21d(1, 2).solve(pyzenv.ZnVec2d(1, 2), 0), 1),
    (lambda: pyzenv.ZnMatx31f(1, 2, 3).solve(pyzenv.ZnVec3f(1, 2, 3), 3), 1),
])
def test_failures_give_zeros_without_a_check_line(capfd, call, count):
    r = call()
    if type(r) in (pyzenv.ZnMatx11d, pyzenv.ZnVec1d, pyzenv.ZnVec1f):
        got = matx_values(r) if type(r) is pyzenv.ZnMatx11d else [r[0]]
    else:
        got = row_values(r, count, "f" if "f *" in repr(r) else "d")
    assert got == [0.0] * count
    assert capfd.readouterr().err == ""
