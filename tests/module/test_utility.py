"""The library's utility functions: library calls (versions, threads, ticks,
CPU features, allocation, the placeholder array) and the inline helpers of
core/utility with their edge values, checks and argument rules."""
import math
import re
import struct

import pytest

import _pyzenv as z
import pyzenv
from tests.helpers import run_python

INT_MIN = -2**31
U64 = 2**64


def from_bits(bits):
    return struct.unpack("<d", struct.pack("<Q", bits))[0]


# ---- library calls ---------------------------------------------------------

def test_version_string_joins_its_parts():
    text = z.get_version_string()
    assert isinstance(text, str)
    assert re.fullmatch(r"\d+\.\d+\.\d+", text)
    assert text == "%d.%d.%d" % (z.get_version_major(), z.get_version_minor(), z.get_version_revision())


@pytest.fixture
def default_threads():
    yield
    z.set_thread_num(-1)


def test_default_thread_count_is_the_hardware_concurrency():
    rc, out, err = run_python("import _pyzenv as z; print(z.get_thread_num(), z.get_thread_maximum_num())")
    assert rc == 0, err
    num, most = out.split()
    assert int(num) == int(most) >= 1


@pytest.mark.usefixtures("default_threads")
def test_thread_settings():
    most = z.get_thread_maximum_num()
    z.set_thread_num(1)
    assert z.get_thread_num() == 1
    z.set_thread_num(0)
    assert z.get_thread_num() == 1  # sequential
    z.set_thread_num(10**6)
    assert z.get_thread_num() == most
    z.set_thread_num(-5)
    assert z.get_thread_num() == most
    assert z.get_thread_id() == 0  # the interpreter's thread is no worker


def test_tick_count_is_monotonic_nanoseconds():
    first = z.get_tick_count()
    second = z.get_tick_count()
    assert isinstance(first, int) and second >= first
    assert z.get_tick_frequency() == 1e9


def test_cpu_test_is_a_bool():
    assert z.check_cpu_intrins() in (True, False)


@pytest.mark.parametrize("entry,arg,exc,text", [
    ("set_thread_num", "2", TypeError, "in method 'set_thread_num', argument 1 of type 'int'"),
    ("set_thread_num", 2**31, OverflowError, "in method 'set_thread_num', argument 1 of type 'int'"),
    ("fast_malloc", -1, OverflowError, "in method 'fast_malloc', argument 1 of type 'size_t'"),
    ("fast_malloc", U64, OverflowError, "in method 'fast_malloc', argument 1 of type 'size_t'"),
    ("fast_malloc", 1.0, TypeError, "in method 'fast_malloc', argument 1 of type 'size_t'"),
    ("alloc_singleton_buffer", -1, OverflowError, "in method 'alloc_singleton_buffer', argument 1 of type 'size_t'"),
    ("alloc_singleton_new_buffer", "1", TypeError,
     "in method 'alloc_singleton_new_buffer', argument 1 of type 'size_t'"),
    ("fast_free", 5, TypeError, "in method 'fast_free', argument 1 of type 'void *'"),
    ("get_elem_size", 2**31, OverflowError, "in method 'get_elem_size', argument 1 of type 'int'"),
])
def test_argument_errors(entry, arg, exc, text):
    with pytest.raises(exc) as err:
        getattr(z, entry)(arg)
    assert str(err.value) == text


@pytest.mark.parametrize("entry,args", [
    ("get_version_string", (1,)), ("get_thread_num", (1,)), ("no_array", (None,)),
    ("set_thread_num", ()), ("fast_free", ()), ("floor", (1.0, 2.0)),
])
def test_fixed_arity_is_refused_by_the_interpreter(entry, args):
    with pytest.raises(TypeError, match=r"takes (no|exactly one) argument"):
        getattr(z, entry)(*args)


def test_fast_malloc_blocks_are_freed_once():
    p = z.fast_malloc(100)
    assert "void *" in repr(p) and not p.own()
    assert int(p) % 64 == 0
    assert z.fast_free(p) is None
    with pytest.raises(ValueError, match="argument 1 is not a live block from fast_malloc"):
        z.fast_free(p)


@pytest.mark.parametrize("size", [0, 1000, 1 << 16])
def test_stale_pointer_does_not_free_a_later_block_at_its_address(size):
    stale = [z.fast_malloc(size) for _ in range(32)]
    for p in stale:
        z.fast_free(p)
    fresh = {int(q): q for q in (z.fast_malloc(size) for _ in range(32))}
    reused = [p for p in stale if int(p) in fresh]
    try:
        if not reused:
            pytest.skip("the allocator gave no freed address again")
        for p in reused:
            with pytest.raises(ValueError, match="not a live block from fast_malloc"):
                z.fast_free(p)
    finally:
        for q in fresh.values():
            z.fast_free(q)  # each block's own object still frees it


def test_fast_malloc_of_zero_bytes_gives_a_block():
    p, q = z.fast_malloc(0), z.fast_malloc(0)
    assert int(p) != int(q)
    z.fast_free(p)
    z.fast_free(q)


def test_fast_malloc_failure_raises_memory_error():
    with pytest.raises(MemoryError) as err:
        z.fast_malloc(U64 - 1)
    assert err.value.code == -20001 and err.value.func == "zenv::fast_malloc"


def test_fast_free_of_none_is_a_no_op():
    assert z.fast_free(None) is None


def test_fast_free_refuses_pointers_that_are_not_live_blocks():
    import numpy as np
    scratch = z.alloc_singleton_buffer(16)
    mat = pyzenv.from_numpy(np.zeros((2, 2), np.uint8))
    for other in (scratch, mat.data, z.no_array(), mat):
        with pytest.raises(ValueError, match="not a live block from fast_malloc"):
            z.fast_free(other)


def test_scratch_buffer_is_shared_until_it_must_grow():
    first = z.alloc_singleton_new_buffer(64)
    assert int(z.alloc_singleton_buffer(10)) == int(first)
    assert int(z.alloc_singleton_buffer(64)) == int(first)
    grown = z.alloc_singleton_buffer(1 << 20)
    assert int(z.alloc_singleton_buffer(1)) == int(grown)
    assert int(grown) % 64 == 0


def test_no_array_is_a_borrowed_shared_placeholder():
    a = z.no_array()
    assert isinstance(a, pyzenv._InputOutputArray)
    assert isinstance(a, pyzenv._OutputArray) and isinstance(a, pyzenv._InputArray)
    assert not a.thisown
    address = int(a.this)
    assert int(z.no_array().this) == address
    z.delete__InputOutputArray(a)  # a borrowed proxy frees nothing, but lets go
    assert int(z.no_array().this) == address
    with pytest.raises(TypeError, match="argument 1 of type 'zenv::_InputOutputArray \\*'"):
        z.delete__InputOutputArray(5)


# ---- inline helpers: element size, alignment, rounding up ------------------

@pytest.mark.parametrize("type_,size", [
    (0, 1), (16, 3), (30, 32), (7, 2), (4, 4), (6, 8),
    (0x42FF4005, 4),          # the flag word of a one-float header: high bits ignored
    (0xFF8 | 6, 4096),        # 512 channels of doubles
    (-1, 1024),               # depth 7, 512 channels
])
def test_get_elem_size(type_, size):
    assert z.get_elem_size(type_) == size


@pytest.mark.parametrize("sz,n,result", [
    (10, 4, 12), (16, 4, 16), (10, 0, 0), (0, 8, 0), (U64 - 1, 8, 0),
    (5, INT_MIN, U64 - 2**31),  # -n in 32 bits is INT_MIN again, sign-extended
    (2**40 + 1, 1, 2**40 + 1),
])
def test_align_size(sz, n, result):
    assert z.align_size(sz, n) == result


@pytest.mark.parametrize("a,b,result", [
    (10, 4, 3), (0, 4, 0), (7, 1, 7), (2**31 - 1, 2, 2**30),
    (5, 2**32 - 1, 0),              # the 32-bit sum wraps
    (2**31, 4, 2**29),              # a >= 2^31 takes the size_t overload
    (2**40, 2**32 - 1, 257),
    (U64 - 1, 2, 0),                # the 64-bit sum wraps
])
def test_div_up(a, b, result):
    assert z.div_up(a, b) == result


@pytest.mark.parametrize("a,b,result", [
    (10, 4, 12), (12, 4, 12), (0, 4, 0), (-4, 4, -4), (-5, 3, -4),
    (2**31 - 1, 2**32 - 1, 0),       # wraps in 32 bits
    (2**31, 3, 2**31 + 1),          # size_t overload
    (U64 - 1, 2, 0),                # wraps in 64 bits
])
def test_round_up(a, b, result):
    assert z.round_up(a, b) == result


@pytest.mark.parametrize("call,line,condition,func", [
    (lambda: z.align_size(10, 3), 282, "(n & (n - 1)) == 0", "zenv::align_size"),
    (lambda: z.align_size(0, -3), 282, "(n & (n - 1)) == 0", "zenv::align_size"),
    (lambda: z.div_up(-1, 4), 294, "a >= 0", "zenv::div_up"),
    (lambda: z.div_up(-5, 3), 294, "a >= 0", "zenv::div_up"),
    (lambda: z.div_up(INT_MIN, 0), 294, "a >= 0", "zenv::div_up"),  # the check comes first
])
def test_inline_checks(capfd, call, line, condition, func):
    with pytest.raises(RuntimeError) as err:
        call()
    e = err.value
    assert str(e) == "CHECK %s FAIL" % condition
    assert (e.code, e.func, e.file, e.line) == (-20007, func, "core/utility", line)
    assert capfd.readouterr().err == "fatal[core/utility(%d)]: CHECK %s FAIL.\n" % (line, condition)


@pytest.mark.parametrize("call", [
    lambda: z.div_up(5, 0), lambda: z.div_up(2**40, 0), lambda: z.div_up(0, 0),
    lambda: z.round_up(5, 0), lambda: z.round_up(-5, 0), lambda: z.round_up(2**40, 0),
])
def test_zero_divisor_raises_zero_division_error(call):
    with pytest.raises(ZeroDivisionError):
        call()


def prototypes(name):
    return ("Wrong number or type of arguments for overloaded function '%s'.\n"
            "  Possible C/C++ prototypes are:\n"
            "    zenv::%s(int,unsigned int)\n"
            "    zenv::%s(size_t,unsigned int)\n" % (name, name, name))


@pytest.mark.parametrize("name", ["div_up", "round_up"])
@pytest.mark.parametrize("args", [(), (1,), (U64, 1), (1, -1), (1, 2**32), (1.0, 2), (None, 2), (True, None)])
def test_overload_mismatch_lists_the_prototypes(name, args):
    with pytest.raises(TypeError) as err:
        getattr(z, name)(*args)
    assert str(err.value) == prototypes(name)


@pytest.mark.parametrize("name", ["div_up", "round_up"])
def test_too_many_arguments(name):
    with pytest.raises(TypeError) as err:
        getattr(z, name)(1, 2, 3)
    assert str(err.value) == ("%s expected at most 2 arguments, got 3\nAdditional information:\n" % name
                              + prototypes(name))


def test_bool_is_an_int_for_the_dispatcher():
    assert z.div_up(True, True) == 1


@pytest.mark.parametrize("args,exc,text", [
    ((-1, 8), OverflowError, "in method 'align_size', argument 1 of type 'size_t'"),
    ((1, 2**31), OverflowError, "in method 'align_size', argument 2 of type 'int'"),
    ((1, 2.0), TypeError, "in method 'align_size', argument 2 of type 'int'"),
])
def test_align_size_argument_errors(args, exc, text):
    with pytest.raises(exc) as err:
        z.align_size(*args)
    assert str(err.value) == text


def test_align_size_takes_exactly_two_arguments():
    with pytest.raises(TypeError, match=r"^align_size expected 2 arguments, got 3$"):
        z.align_size(1, 2, 3)


# ---- inline helpers: floor, ceil, round, NaN and infinity ------------------

@pytest.mark.parametrize("x,fl,ce,ro", [
    (2.5, 2, 3, 2), (-2.5, -3, -2, -2), (-0.5, -1, 0, 0), (0.5, 0, 1, 0), (1.5, 1, 2, 2),
    (-1.5, -2, -1, -2), (-2.0, -2, -2, -2), (2.0, 2, 2, 2), (7, 7, 7, 7), (True, 1, 1, 1),
    (2147483647.0, 2147483647, 2147483647, 2147483647), (-2147483648.0, INT_MIN, INT_MIN, INT_MIN),
    # Outside the int range and NaN: what the processor's conversion gives.
    (float("nan"), INT_MIN, INT_MIN, INT_MIN),
    (-3e9, 2147483647, INT_MIN, INT_MIN),
    (3e9, INT_MIN, -2147483647, INT_MIN),
    (float("inf"), INT_MIN, -2147483647, INT_MIN),
    (2147483647.5, 2147483647, INT_MIN, INT_MIN),
])
def test_floor_ceil_round(x, fl, ce, ro):
    assert (z.floor(x), z.ceil(x), z.round(x)) == (fl, ce, ro)


class Real(float):
    pass


@pytest.mark.parametrize("entry", ["floor", "ceil", "round", "is_nan", "is_inf"])
def test_double_arguments(entry):
    f = getattr(z, entry)
    f(Real(1.25))  # a float subclass is a float
    for bad in (10**400, "1.0", None, 1j):
        with pytest.raises(TypeError) as err:
            f(bad)
        assert str(err.value) == "in method '%s', argument 1 of type 'double'" % entry


@pytest.mark.parametrize("bits,nan,inf", [
    (0x7FF8000000000000, 1, 0),  # quiet NaN
    (0xFFF8000000000000, 1, 0),  # negative NaN
    (0x7FF0000000000001, 1, 0),  # upper word 0x7FF00000, lower word not zero
    (0x7FF0000100000000, 1, 0),
    (0x7FF0000000000000, 0, 1),  # +inf
    (0xFFF0000000000000, 0, 1),  # -inf
    (0x7FEFFFFFFFFFFFFF, 0, 0),  # largest finite
    (0x8000000000000000, 0, 0),  # -0.0
    (0x0000000000000001, 0, 0),  # smallest subnormal
])
def test_is_nan_is_inf(bits, nan, inf):
    x = from_bits(bits)
    assert (z.is_nan(x), z.is_inf(x)) == (nan, inf)
    assert type(z.is_nan(x)) is int


# ---- inline helpers: character case ----------------------------------------

@pytest.mark.parametrize("c,lower,upper", [
    ("A", "a", "A"), ("z", "z", "Z"), ("a", "a", "A"), ("@", "@", "@"), ("[", "[", "["),
    (97, "a", "A"), (90, "z", "Z"), (0, "\x00", "\x00"), ("", "\x00", "\x00"), (None, "\x00", "\x00"),
    (127, "\x7f", "\x7f"),
    (-1, "\udcff", "\udcff"),    # byte 255, unchanged, decoded with surrogateescape
    (-128, "\udc80", "\udc80"),  # byte 128
    (-56, "\udcc8", "\udcc8"),   # byte 200: Latin-1 'È' in some locales, never converted
])
def test_char_case(c, lower, upper):
    assert z.char_tolower(c) == lower
    assert z.char_toupper(c) == upper


@pytest.mark.parametrize("entry", ["char_tolower", "char_toupper"])
@pytest.mark.parametrize("arg,exc", [
    ("ab", TypeError), ("\u00e9", TypeError), (b"a", TypeError), (1.0, TypeError),
    (128, OverflowError), (-129, OverflowError),
])
def test_char_argument_errors(entry, arg, exc):
    with pytest.raises(exc) as err:
        getattr(z, entry)(arg)
    assert str(err.value) == "in method '%s', argument 1 of type 'char'" % entry


@pytest.mark.parametrize("entry", ["char_tolower", "char_toupper"])
def test_char_pointer_objects_are_refused(entry):
    # an element pointer of a char vector: a text with no known end
    p = z.ZnVec2c___call__(pyzenv.ZnVec2c(65, 0), 0)
    assert "char *" in repr(p)
    with pytest.raises(TypeError) as err:
        getattr(z, entry)(p)
    assert str(err.value) == "in method '%s', argument 1 of type 'char'" % entry


def test_every_byte_outside_the_letters_is_unchanged():
    for v in range(-128, 128):
        b = v & 0xFF
        expect = chr(b) if b < 128 else chr(0xDC00 + b)
        if 65 <= b <= 90:
            assert z.char_tolower(v) == chr(b + 32) and z.char_toupper(v) == expect
        elif 97 <= b <= 122:
            assert z.char_toupper(v) == chr(b - 32) and z.char_tolower(v) == expect
        else:
            assert z.char_tolower(v) == expect and z.char_toupper(v) == expect


def test_module_entries_round_trip_with_math():
    for x in (-7.25, -0.0, 0.75, 123456.5):
        assert z.floor(x) == math.floor(x) and z.ceil(x) == math.ceil(x) and z.round(x) == round(x)
