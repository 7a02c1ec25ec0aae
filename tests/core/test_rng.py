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


# --- adapter forms, the process-wide fill and shuffle -------------------------

FILL_TEXT = overload_text(
    "RNG_fill",
    "zenv::RNG::fill(zenv::InputOutputArray,int,zenv::InputArray,zenv::InputArray,bool)",
    "zenv::RNG::fill(zenv::InputOutputArray,int,zenv::InputArray,zenv::InputArray)",
    "zenv::RNG::fill(zenv::Mat &,int,zenv::Mat const &,zenv::Mat const &,bool)",
    "zenv::RNG::fill(zenv::Mat &,int,zenv::Mat const &,zenv::Mat const &)")


@pytest.fixture
def fill_args():
    """A 3 x 4 destination array with its Mat, and the bounds 0 and 50 as
    Mats (their arrays are kept alive with them)."""
    dst = np.zeros((3, 4), np.uint8)
    lo, hi = np.array([[0]], np.uint8), np.array([[50]], np.uint8)
    return dst, pyzenv.from_numpy(dst), pyzenv.from_numpy(lo), pyzenv.from_numpy(hi), (lo, hi)


@pytest.mark.parametrize("form", ["mat", "adapter", "mat_flag", "adapter_flag", "output_bounds"])
def test_fill_forms_reach_the_same_fill(fill_args, form):
    dst, m, lo, hi, _ = fill_args
    io = pyzenv._InputOutputArray(m)
    args = {
        "mat": (m, 0, lo, hi),
        "adapter": (io, 0, pyzenv._InputArray(lo), pyzenv._InputArray(hi)),
        "mat_flag": (m, 0, lo, hi, True),
        "adapter_flag": (io, 0, pyzenv._InputArray(lo), pyzenv._InputArray(hi), False),
        "output_bounds": (io, 0, pyzenv._OutputArray(lo), pyzenv._InputOutputArray(hi)),
    }[form]
    z.RNG_fill(pyzenv.RNG(), *args)
    model = Model(DEFAULT)
    assert dst.ravel().tolist() == [model.uniform_int(0, 50) for _ in range(12)]


@pytest.mark.parametrize("form", ["mat_with_adapters", "int_flag", "none_array", "none_bound"])
def test_fill_form_refusals(fill_args, form):
    dst, m, lo, hi, _ = fill_args
    io = pyzenv._InputOutputArray(m)
    args = {
        "mat_with_adapters": (m, 0, pyzenv._InputArray(lo), pyzenv._InputArray(hi)),
        "int_flag": (m, 0, lo, hi, 1),
        "none_array": (None, 0, lo, hi),
        "none_bound": (io, 0, pyzenv._InputArray(lo), None),
    }[form]
    with pytest.raises(TypeError) as info:
        z.RNG_fill(pyzenv.RNG(), *args)
    assert str(info.value) == FILL_TEXT


def seeded_randu_bytes(threads):
    code = f"""
import numpy as np, pyzenv
pyzenv.set_thread_num({threads})
pyzenv.set_rng_seed(1234)
dst = np.zeros((64, 48, 3), np.uint8)
lo, hi = np.array([[0, 10, 20]], np.uint8), np.array([[255, 100, 30]], np.uint8)
pyzenv.randu(pyzenv._InputOutputArray(pyzenv.from_numpy(dst)),
             pyzenv._InputArray(pyzenv.from_numpy(lo)), pyzenv._InputArray(pyzenv.from_numpy(hi)))
print(dst.tobytes().hex())
"""
    rc, out, err = run_python(code)
    assert rc == 0, err
    return out.strip()


def test_seeded_randu_is_identical_across_runs_and_thread_counts():
    one, eight, again = seeded_randu_bytes(1), seeded_randu_bytes(8), seeded_randu_bytes(8)
    assert one == eight == again
    m = Model(1234)
    want = bytes(m.uniform_int(lo, hi) for _ in range(64 * 48) for lo, hi in ((0, 255), (10, 100), (20, 30)))
    assert bytes.fromhex(one) == want


def test_randn_draws_from_the_process_generator():
    saved = pyzenv.the_rng().state
    try:
        pyzenv.set_rng_seed(99)
        dst = np.zeros((5, 5), np.uint8)
        mean, sd = np.array([[100]], np.uint8), np.array([[30]], np.uint8)
        pyzenv.randn(pyzenv._InputOutputArray(pyzenv.from_numpy(dst)), pyzenv._InputArray(pyzenv.from_numpy(mean)),
                     pyzenv._InputArray(pyzenv.from_numpy(sd)))
        m = Model(99)
        assert dst.ravel().tolist() == [saturate_u8(100 + 30 * m.gaussian(1.0)) for _ in range(25)]
        assert pyzenv.the_rng().state == m.state
    finally:
        pyzenv.the_rng().state = saved


@pytest.mark.parametrize("entry", ["randu", "randn"])
def test_randu_randn_argument_errors(entry, fill_args):
    _, m, lo, hi, _ = fill_args
    f = getattr(z, entry)
    with pytest.raises(TypeError, match=rf"^{entry} expected 3 arguments, got 2$"):
        f(pyzenv._InputOutputArray(m), pyzenv._InputArray(lo))
    with pytest.raises(ValueError, match=rf"^invalid null reference in method '{entry}', argument 1 of type "
                                         r"'zenv::InputOutputArray'$"):
        f(None, pyzenv._InputArray(lo), pyzenv._InputArray(hi))
    with pytest.raises(TypeError, match=rf"^in method '{entry}', argument 1 of type 'zenv::InputOutputArray'$"):
        f(m, pyzenv._InputArray(lo), pyzenv._InputArray(hi))


def shuffle_model(values, swaps, model):
    values = list(values)
    n = len(values)
    for _ in range(swaps):
        i, j = model.bounded(n), model.bounded(n)
        values[i], values[j] = values[j], values[i]
    return values


# round(30 * factor) swaps, halves to even: 0.25 gives 7.5 -> 8, 0.05 gives 1.5 -> 2.
@pytest.mark.parametrize("factor, swaps", [(1, 30), (2, 60), (0.25, 8), (0.05, 2), (1 / 12, 2), (-1.0, 0)])
def test_rand_shuffle_swaps_whole_elements(factor, swaps):
    dst = np.arange(90, dtype=np.uint8).reshape(5, 6, 3)
    elements = [tuple(px) for px in dst.reshape(-1, 3).tolist()]
    pyzenv.rand_shuffle(pyzenv._InputOutputArray(pyzenv.from_numpy(dst)), factor, pyzenv.RNG(7))
    got = [tuple(px) for px in dst.reshape(-1, 3).tolist()]
    assert sorted(got) == elements
    assert got == shuffle_model(elements, swaps, Model(7))


def test_rand_shuffle_without_a_generator_uses_the_process_generator():
    saved = pyzenv.the_rng().state
    try:
        for gen in ((), (None,)):
            pyzenv.set_rng_seed(11)
            dst = np.arange(20, dtype=np.uint8)
            pyzenv.rand_shuffle(pyzenv._InputOutputArray(pyzenv.from_numpy(dst.reshape(4, 5))), 1.0, *gen)
            assert dst.tolist() == shuffle_model(range(20), 20, Model(11))
        r = pyzenv.the_rng()
        pyzenv.set_rng_seed(11)
        dst = np.arange(20, dtype=np.uint8)
        pyzenv.rand_shuffle(pyzenv._InputOutputArray(pyzenv.from_numpy(dst.reshape(4, 5))), 2, r)
        assert dst.tolist() == shuffle_model(range(20), 40, Model(11))
    finally:
        pyzenv.the_rng().state = saved


SHUFFLE_TEXT = overload_text("rand_shuffle", "zenv::rand_shuffle(zenv::InputOutputArray,double,zenv::RNG *)",
                             "zenv::rand_shuffle(zenv::InputOutputArray,double)",
                             "zenv::rand_shuffle(zenv::InputOutputArray)")


@pytest.mark.parametrize("factor", [float("nan"), 2.0**26 / 20 + 1])
def test_rand_shuffle_refuses_bad_factors(factor):
    dst = np.arange(20, dtype=np.uint8)
    with pytest.raises(ValueError, match="iter_factor"):
        pyzenv.rand_shuffle(pyzenv._InputOutputArray(pyzenv.from_numpy(dst.reshape(4, 5))), factor)
    assert dst.tolist() == list(range(20))


def test_rand_shuffle_dispatch():
    io = pyzenv._InputOutputArray(pyzenv.from_numpy(np.zeros((2, 2), np.uint8)))
    for args in [(), (None,), (io, 2.0, 5), (io, "x")]:
        with pytest.raises(TypeError) as info:
            z.rand_shuffle(*args)
        assert str(info.value) == SHUFFLE_TEXT
    with pytest.raises(TypeError) as info:
        z.rand_shuffle(io, 1.0, pyzenv.RNG(), 0)
    assert str(info.value) == "rand_shuffle expected at most 3 arguments, got 4\nAdditional information:\n" + SHUFFLE_TEXT
