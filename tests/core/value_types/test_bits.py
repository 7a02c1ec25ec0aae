"""The bit-cast unions and float16_t."""
import math
import struct

import numpy as np
import pytest

import _pyzenv as m
import pyzenv as z

NAN, INF = float("nan"), float("inf")


def f32_from_bits(b):
    return struct.unpack("<f", struct.pack("<I", b))[0]


def test_new_unions_are_zero():
    assert (z.zn16suf().i, z.zn16suf().u) == (0, 0)
    assert (z.zn32suf().i, z.zn32suf().u, z.zn32suf().f) == (0, 0, 0.0)
    assert (z.zn64suf().i, z.zn64suf().u, z.zn64suf().f) == (0, 0, 0.0)


def test_reinterpretation():
    x = z.zn32suf()
    x.f = 1.0
    assert (x.u, x.i) == (1065353216, 1065353216)
    x.i = -1
    assert x.u == 4294967295 and math.isnan(x.f)
    x.f = 0.1
    assert x.f == 0.10000000149011612 and x.u == 0x3DCCCCCD
    h = z.zn16suf()
    h.u = 65535
    assert h.i == -1
    h.i = -32768
    assert h.u == 32768
    d = z.zn64suf()
    d.f = -0.0
    assert (d.u, d.i) == (9223372036854775808, -9223372036854775808)
    d.u = 2 ** 64 - 1
    assert d.i == -1 and math.isnan(d.f)


@pytest.mark.parametrize("entry,value,exc,text", [
    ("zn16suf_i_set", 32768, OverflowError, "in method 'zn16suf_i_set', argument 2 of type 'short'"),
    ("zn16suf_u_set", -1, OverflowError, "in method 'zn16suf_u_set', argument 2 of type 'ushort'"),
    ("zn16suf_u_set", 1.0, TypeError, "in method 'zn16suf_u_set', argument 2 of type 'ushort'"),
    ("zn32suf_i_set", 2 ** 31, OverflowError, "in method 'zn32suf_i_set', argument 2 of type 'int'"),
    ("zn32suf_u_set", 2 ** 32, OverflowError, "in method 'zn32suf_u_set', argument 2 of type 'unsigned int'"),
    ("zn32suf_f_set", 1e39, OverflowError, "in method 'zn32suf_f_set', argument 2 of type 'float'"),
    ("zn32suf_f_set", "1", TypeError, "in method 'zn32suf_f_set', argument 2 of type 'float'"),
    ("zn64suf_i_set", 2 ** 63, OverflowError, "in method 'zn64suf_i_set', argument 2 of type 'int64'"),
    ("zn64suf_u_set", 2 ** 64, OverflowError, "in method 'zn64suf_u_set', argument 2 of type 'uint64'"),
    ("zn64suf_u_set", -1, OverflowError, "in method 'zn64suf_u_set', argument 2 of type 'uint64'"),
    ("zn64suf_f_set", 10 ** 400, TypeError, "in method 'zn64suf_f_set', argument 2 of type 'double'"),
])
def test_setter_ranges(entry, value, exc, text):
    u = getattr(z, entry.split("_")[0])()
    with pytest.raises(exc) as err:
        getattr(m, entry)(u, value)
    assert str(err.value) == text


def test_union_extremes_and_self():
    x = z.zn32suf()
    x.f = INF
    assert x.f == INF and x.u == 0x7F800000
    d = z.zn64suf()
    d.i = -2 ** 63
    assert d.u == 2 ** 63
    assert m.zn16suf_i_set(None, 5) is None
    with pytest.raises(TypeError) as err:
        m.zn64suf_f_get(None)
    assert str(err.value) == "in method 'zn64suf_f_get', argument 1 of type 'zn64suf *'"
    with pytest.raises(TypeError) as err:
        m.zn16suf_i_set(z.zn32suf(), 1)
    assert str(err.value) == "in method 'zn16suf_i_set', argument 1 of type 'zn16suf *'"
    with pytest.raises(TypeError) as err:
        m.delete_zn32suf(z.zn64suf())
    assert str(err.value) == "in method 'delete_zn32suf', argument 1 of type 'zn32suf *'"
    with pytest.raises(TypeError):
        m.new_zn16suf(1)


@pytest.mark.parametrize("value,bits", [
    (0.0, 0x0000), (-0.0, 0x8000), (1.0, 0x3C00), (-2.0, 0xC000), (0.5, 0x3800), (1 / 3, 0x3555),
    (65504.0, 0x7BFF), (65519.0, 0x7BFF), (65519.99, 0x7BFF), (65520.0, 0x7C00), (65535.0, 0x7C00),
    (65536.0, 0x7C00), (-1e5, 0xFC00), (INF, 0x7C00), (-INF, 0xFC00), (3e38, 0x7C00),
    (2 ** -14, 0x0400), (2 ** -24, 0x0001), (2 ** -25, 0x0000), (3 * 2 ** -25, 0x0002),
    (-(2 ** -24), 0x8001), (2 ** -26, 0x0000), (5 * 2 ** -26, 0x0001), (1023 * 2 ** -24, 0x03FF),
    (2 ** -14 - 2 ** -25, 0x0400), (2 ** -14 - 3 * 2 ** -26, 0x03FF),
    (1 + 2 ** -11, 0x3C00), (1 + 3 * 2 ** -11, 0x3C02), (1 + 2 ** -10, 0x3C01),
    (2048.5, 0x6800), (0.1, 0x2E66),
])
def test_float16_bits(value, bits):
    assert z.float16_t(value).bits() == bits


def test_float16_nans():
    assert z.float16_t(NAN).bits() == 0x7E00
    assert z.float16_t(-NAN).bits() == 0xFE00
    assert z.float16_t(f32_from_bits(0x7F800001)).bits() == 0x7E00  # payload dropped
    assert z.float16_t(f32_from_bits(0xFFC12345)).bits() == 0xFE00


def test_float16_matches_numpy_for_every_rounding_case():
    # numpy's half conversion is binary16 rounding to nearest, ties to even
    rng = np.random.default_rng(7)
    bits = rng.integers(0, 2 ** 32, 20000, dtype=np.uint64).astype(np.uint32)
    bits = np.concatenate([bits, np.arange(0x33000000, 0x33000000 + 2 ** 12, dtype=np.uint32),
                           np.arange(0x477FE000, 0x47800000, 16, dtype=np.uint32)])
    xs = bits.view(np.float32)
    xs = xs[~np.isnan(xs)]
    with np.errstate(over="ignore"):
        expected = xs.astype(np.float16).view(np.uint16)
    for x, want in zip(xs, expected):
        assert z.float16_t(float(x)).bits() == int(want), hex(int(x.view(np.uint32)))


def test_float16_double_rounds_twice():
    # the argument is first narrowed to float: 1 + 2^-11 + 2^-40 becomes 1 + 2^-11, a tie that goes to even
    assert z.float16_t(1 + 2 ** -11 + 2 ** -40).bits() == 0x3C00


def test_float16_constructors_and_statics(overload_text):
    assert z.float16_t().bits() == 0 and z.float16_t.zero().bits() == 0
    assert z.float16_t.fromBits(65535).bits() == 65535
    assert z.float16_t.fromBits(0x0001).bits() == 1
    assert z.float16_t(2).bits() == 0x4000
    prototypes = ["zenv::float16_t::float16_t()", "zenv::float16_t::float16_t(float)"]
    for args in [(1e39,), ("1",), (None,)]:
        with pytest.raises(TypeError) as err:
            m.new_float16_t(*args)
        assert str(err.value) == overload_text("new_float16_t", prototypes)
    with pytest.raises(TypeError) as err:
        m.new_float16_t(1.0, 2.0)
    assert str(err.value) == ("new_float16_t expected at most 1 arguments, got 2\nAdditional information:\n"
                              + overload_text("new_float16_t", prototypes))


@pytest.mark.parametrize("value,exc", [(65536, OverflowError), (-1, OverflowError), (1.0, TypeError)])
def test_from_bits_refusals(value, exc):
    with pytest.raises(exc) as err:
        m.float16_t_fromBits(value)
    assert str(err.value) == "in method 'float16_t_fromBits', argument 1 of type 'ushort'"


def test_float16_self_errors():
    with pytest.raises(TypeError) as err:
        m.float16_t_bits(None)
    assert str(err.value) == "in method 'float16_t_bits', argument 1 of type 'zenv::float16_t const *'"
    with pytest.raises(TypeError) as err:
        m.delete_float16_t(z.zn16suf())
    assert str(err.value) == "in method 'delete_float16_t', argument 1 of type 'zenv::float16_t *'"
    assert not hasattr(z.float16_t, "__float__")
