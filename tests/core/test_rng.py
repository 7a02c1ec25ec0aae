"""The multiply-with-carry generator against a Python model of its
arithmetic, the argument rules of its entries and the process-wide generator."""
import math

import numpy as np
import pytest

import _pyzenv as z
import pyzenv
from tests.helpers import run_python

MULT = 4164903690
DEFAULT = 4294967295
STUCK = MULT * 2**32 - 1
STATES = [DEFAULT, 1, 123456789, 2**63 + 12345, 18446744073709551615]
DRAWS = 10000


class Model:
    """The generator's arithmetic in Python integers and IEEE floats."""

    def __init__(self, state):
        self.state = state

    def next(self):
        self.state = (self.state & 0xFFFFFFFF) * MULT + (self.state >> 32)
        return self.state & 0xFFFFFFFF

    def bounded(self, n):
        return self.next() % n if n else 0

    def uniform_int(self, a, b):
        if a == b:
            return a
        u = (a + self.next() % ((b - a) & 0xFFFFFFFF)) & 0xFFFFFFFF
        return u - 2**32 if u >= 2**31 else u

    def unit_float(self):
        return np.float32(self.next()) * np.float32(2.0**-32)

    def uniform_float(self, a, b):
        a, b = np.float32(a), np.float32(b)
        return float(self.unit_float() * (b - a) + a)

    def unit_double(self):
        hi = self.next()
        return float((hi << 32) | self.next()) * 2.0**-64

    def uniform_double(self, a, b):
        return self.unit_double() * (b - a) + a

    def gaussian(self, sigma):
        while True:
            x = 2.0 * self.unit_double() - 1.0
            y = 2.0 * self.unit_double() - 1.0
            s = x * x + y * y
            if s < 1.0 and s != 0.0:
                return x * math.sqrt(-2.0 * math.log(s) / s) * sigma


def rng(state=DEFAULT):
    r = pyzenv.RNG()
    r.state = state
    return r


# --- arithmetic against the model -----------------------------------------

MEMBERS = {
    "next": (lambda r: r.next(), lambda m: m.next()),
    "call": (lambda r: r(), lambda m: m.next()),
    "call_bounded": (lambda r: r(1000003), lambda m: m.bounded(1000003)),
    "uniform_int": (lambda r: r.uniform(-7, 2**31 - 1), lambda m: m.uniform_int(-7, 2**31 - 1)),
    "uniform_float": (lambda r: r.uniform(-1.5, 2.25), lambda m: m.uniform_float(-1.5, 2.25)),
    "uniform_double": (lambda r: r.uniform(0.5, 1e300), lambda m: m.uniform_double(0.5, 1e300)),
    "gaussian": (lambda r: r.gaussian(2.5), lambda m: m.gaussian(2.5)),
}


@pytest.mark.parametrize("state", STATES)
@pytest.mark.parametrize("member", sorted(MEMBERS))
def test_draws_match_the_model(member, state):
    draw, model_draw = MEMBERS[member]
    r, m = rng(state), Model(state)
    got = [draw(r) for _ in range(DRAWS)]
    want = [model_draw(m) for _ in range(DRAWS)]
    assert got == want
    assert r.state == m.state


def test_documented_draws():
    r = pyzenv.RNG()
    assert [r.next() for _ in range(4)] == [130063606, 3003295397, 3870020839, 1350273629]
    r = pyzenv.RNG()
    r.next()
    assert r.state == 17888125135374818550
    r = pyzenv.RNG()
    assert r(10) == 6
    r = pyzenv.RNG()
    assert r(0) == 0 and r.next() == 130063606
    cases = [((0, 10), 6), ((0, 1), 0), ((10, 5), 130063616), ((0.0, 1.0), 0.030282793566584587)]
    for args, want in cases:
        assert pyzenv.RNG().uniform(*args) == want
    r = pyzenv.RNG()
    assert r.uniform(5, 5) == 5 and r.state == DEFAULT
    r = pyzenv.RNG()
    r.uniform(0, 1)
    assert r.state != DEFAULT
    r = pyzenv.RNG()
    assert r.uniform(0.5, 1e300) == 0.03028279326373227 * (1e300 - 0.5) + 0.5
    assert r.state == 541702396729009829


def test_fixed_states():
    r = rng(STUCK)
    assert [r.next() for _ in range(3)] == [4294967295] * 3
    assert r.uniform(0.0, 1.0) == 1.0 and r.state == STUCK
    r = rng(0)
    assert r.uniform(3, 7) == 3 and r.uniform(0.0, 1.0) == 0.0 and r.state == 0


@pytest.mark.parametrize("state", [0, STUCK])
def test_gaussian_refuses_a_fixed_state(state):
    with pytest.raises(ValueError, match="no normal deviate"):
        rng(state).gaussian(1.0)


# --- construction, state and comparison -------------------------------------

def test_construction_and_state():
    assert pyzenv.RNG().state == DEFAULT and pyzenv.RNG(0).state == DEFAULT
    assert pyzenv.RNG() == pyzenv.RNG(0)
    assert pyzenv.RNG(True).state == 1
    r = pyzenv.RNG(5)
    z.RNG_state_set(r, 0)
    assert r.state == 0
    z.RNG_state_set(r, 18446744073709551615)
    assert z.RNG_state_get(r) == 18446744073709551615
    assert z.RNG_state_set(None, 5) is None
    assert z.delete_RNG(None) is None


@pytest.mark.parametrize("value, exc", [(-1, OverflowError), (2**64, OverflowError), (1.5, TypeError)])
def test_state_set_refusals(value, exc):
    with pytest.raises(exc, match=r"^in method 'RNG_state_set', argument 2 of type 'uint64'$"):
        z.RNG_state_set(pyzenv.RNG(), value)


@pytest.mark.parametrize("other", [5, None, "x"])
def test_eq_with_other_objects_is_not_implemented(other):
    assert z.RNG___eq__(pyzenv.RNG(), other) is NotImplemented
    assert z.RNG___eq__(pyzenv.RNG()) is NotImplemented


def overload_text(name, *protos):
    return ("Wrong number or type of arguments for overloaded function '%s'.\n  Possible C/C++ prototypes are:\n" % name
            + "".join("    %s\n" % p for p in protos))


NEW_TEXT = overload_text("new_RNG", "zenv::RNG::RNG()", "zenv::RNG::RNG(uint64)")
CALL_TEXT = overload_text("RNG___call__", "zenv::RNG::operator ()()", "zenv::RNG::operator ()(unsigned int)")
UNIFORM_TEXT = overload_text("RNG_uniform", "zenv::RNG::uniform(int,int)", "zenv::RNG::uniform(float,float)",
                             "zenv::RNG::uniform(double,double)")


@pytest.mark.parametrize("call, text", [
    (lambda: z.new_RNG(-1), NEW_TEXT),
    (lambda: z.new_RNG(2**64), NEW_TEXT),
    (lambda: z.new_RNG(1.0), NEW_TEXT),
    (lambda: z.RNG___call__(pyzenv.RNG(), -1), CALL_TEXT),
    (lambda: z.RNG___call__(pyzenv.RNG(), 2**32), CALL_TEXT),
    (lambda: z.RNG_uniform(pyzenv.RNG(), 1), UNIFORM_TEXT),
    (lambda: z.RNG_uniform(pyzenv.RNG(), "a", 1), UNIFORM_TEXT),
])
def test_overload_refusals(call, text):
    with pytest.raises(TypeError) as info:
        call()
    assert str(info.value) == text


def test_count_error_carries_the_overload_text():
    with pytest.raises(TypeError) as info:
        z.new_RNG(1, 2)
    assert str(info.value) == "new_RNG expected at most 1 arguments, got 2\nAdditional information:\n" + NEW_TEXT


@pytest.mark.parametrize("a, b, form", [
    (0, 10, "int"),
    (-2**31, 2**31 - 1, "int"),
    (True, 3, "int"),
    (1, 2.5, "float"),
    (0.0, 1.0, "float"),
    (2**31, 2**32, "float"),
    (0.5, 1e300, "double"),
    (-1e39, 0.0, "double"),
])
def test_uniform_selection(a, b, form):
    m = Model(DEFAULT)
    want = {"int": lambda: m.uniform_int(a, b), "float": lambda: m.uniform_float(a, b),
            "double": lambda: m.uniform_double(a, b)}[form]()
    got = pyzenv.RNG().uniform(a, b)
    assert got == want and type(got) is (int if form == "int" else float)


@pytest.mark.parametrize("entry, args", [
    ("RNG_next", ()), ("RNG___call__", ()), ("RNG___call__", (3,)), ("RNG_uniform", (0, 1)),
    ("RNG_gaussian", (1.0,)), ("RNG_state_get", ()),
])
def test_none_as_self_raises(entry, args):
    with pytest.raises(TypeError, match=r"argument 1 of type 'zenv::RNG \*'"):
        getattr(z, entry)(None, *args)


def test_gaussian_arguments():
    with pytest.raises(TypeError, match=r"^in method 'RNG_gaussian', argument 2 of type 'double'$"):
        z.RNG_gaussian(pyzenv.RNG(), 10**400)
    with pytest.raises(TypeError, match=r"RNG_gaussian expected 2 arguments, got 1"):
        z.RNG_gaussian(pyzenv.RNG())


# --- the process-wide generator ---------------------------------------------

def test_the_rng_is_one_borrowed_generator():
    a, b = pyzenv.the_rng(), pyzenv.the_rng()
    assert a is not b
    saved = a.state
    try:
        z.RNG_state_set(a, 777)
        assert z.RNG_state_get(b) == 777 and z.RNG___eq__(a, b) is True
        del a
        assert b.state == 777
    finally:
        b.state = saved


@pytest.mark.parametrize("seed, state", [(0, DEFAULT), (True, 1), (5, 5), (-1, 2**64 - 1),
                                         (-2**31, 2**64 - 2**31), (2**31 - 1, 2**31 - 1)])
def test_set_rng_seed(seed, state):
    saved = pyzenv.the_rng().state
    try:
        pyzenv.set_rng_seed(seed)
        assert pyzenv.the_rng().state == state
    finally:
        pyzenv.the_rng().state = saved


@pytest.mark.parametrize("seed, exc", [(2**31, OverflowError), (1.0, TypeError)])
def test_set_rng_seed_refusals(seed, exc):
    with pytest.raises(exc, match=r"^in method 'set_rng_seed', argument 1 of type 'int'$"):
        pyzenv.set_rng_seed(seed)


def test_process_generator_starts_from_the_default_state():
    code = "import pyzenv; print(pyzenv.the_rng().state)"
    rc, out, err = run_python(code)
    assert rc == 0, err
    assert out.strip() == str(DEFAULT)


def test_deleting_the_process_generator_frees_nothing():
    code = """
import _pyzenv as z, pyzenv
p = pyzenv.the_rng()
z.delete_RNG(p)
try:
    p.next()
except TypeError as e:
    print("refused", e)
q = pyzenv.the_rng()
print(q.next(), q.next())
"""
    rc, out, err = run_python(code)
    assert rc == 0, err
    lines = out.splitlines()
    assert lines[0] == "refused in method 'RNG_next', argument 1 of type 'zenv::RNG *'"
    assert lines[1] == "130063606 3003295397"


# --- fill ---------------------------------------------------------------------

def mat_of(array):
    return pyzenv.from_numpy(np.ascontiguousarray(array, dtype=np.uint8))


def saturate_u8(v):
    return min(255, max(0, round(v))) if v == v else 0


@pytest.mark.parametrize("lo, hi, flag, want", [
    ([0], [100], False, lambda m, c: m.uniform_int(0, 100)),
    ([0, 10, 200], [10, 20, 255], False, lambda m, c: m.uniform_int([0, 10, 200][c], [10, 20, 255][c])),
    ([7], [7], False, lambda m, c: 7),
])
def test_fill_uniform_draws_one_value_per_element_in_row_major_order(lo, hi, flag, want):
    dst = np.zeros((4, 5, 3), np.uint8)
    m = Model(DEFAULT)
    expected = np.array([[[want(m, c) for c in range(3)] for _ in range(5)] for _ in range(4)], np.uint8)
    pyzenv.RNG().fill(pyzenv.from_numpy(dst), z.RNG_kUniform,
                      mat_of([lo]), mat_of([hi]), flag)
    assert np.array_equal(dst, expected)


def test_fill_normal_saturates():
    dst = np.zeros((6, 7), np.uint8)
    pyzenv.RNG().fill(pyzenv.from_numpy(dst), z.RNG_kNormal, mat_of([[128]]), mat_of([[200]]))
    m = Model(DEFAULT)
    expected = [saturate_u8(128 + 200 * m.gaussian(1.0)) for _ in range(42)]
    assert dst.ravel().tolist() == expected
    assert 0 in expected and 255 in expected


@pytest.mark.parametrize("dist, lo, hi", [(5, [0], [1]), (0, [0, 1], [5, 6]), (1, [0], [[1, 2]])])
def test_fill_refusals(dist, lo, hi):
    dst = np.zeros((2, 2, 3), np.uint8)
    with pytest.raises(ValueError):
        pyzenv.RNG().fill(pyzenv.from_numpy(dst), dist, mat_of([lo]), mat_of([hi]))
    assert not dst.any()


def test_fill_of_an_empty_array_draws_nothing():
    r = pyzenv.RNG()
    r.fill(pyzenv.Mat(), z.RNG_kUniform, mat_of([[0]]), mat_of([[9]]))
    assert r.state == DEFAULT
