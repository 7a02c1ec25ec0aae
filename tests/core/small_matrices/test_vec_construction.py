"""Construction of the ZnVec classes: the seventeen constructors, their
dispatch, the checks of the value lists, the element conversions and the
pointer constructor's reach."""
import math

import pytest

import _pyzenv
import pyzenv
from .vecx_helpers import VEC_CLASSES, count_text, overload_text, values, vec_info, vec_prototypes

INT_RANGE = {"b": (0, 255), "c": (-128, 127), "s": (-32768, 32767), "w": (0, 65535),
             "i": (-2**31, 2**31 - 1)}
# k -> (condition line) of the value-list constructors
VALUE_LINES = {2: 456, 3: 464, 4: 472, 5: 480, 6: 488, 7: 497, 8: 506, 9: 515, 10: 525, 14: 545}


def new(name, *args):
    return getattr(pyzenv, name)(*args)


@pytest.mark.parametrize("name", VEC_CLASSES)
def test_overload_text_lists_the_seventeen_prototypes(name):
    entry = "new_" + name
    with pytest.raises(TypeError) as info:
        getattr(_pyzenv, entry)(*([1] * 11))
    assert str(info.value) == overload_text(entry, vec_prototypes(name))


@pytest.mark.parametrize("name", ["ZnVec3b", "ZnVec2w", "ZnVec4c", "ZnVec1d"])
def test_more_than_fourteen_arguments(name):
    entry = "new_" + name
    with pytest.raises(TypeError) as info:
        getattr(_pyzenv, entry)(*([1] * 15))
    assert str(info.value) == count_text(entry, 14, 15, vec_prototypes(name))


@pytest.mark.parametrize("count", [11, 12, 13])
def test_eleven_to_thirteen_values_have_no_constructor(count, quiet):
    with pytest.raises(TypeError, match="Wrong number or type"):
        pyzenv.ZnVec4s(*([1] * count))


@pytest.mark.parametrize("name,args,expected", [
    ("ZnVec3b", (), [0, 0, 0]),
    ("ZnVec3b", (7,), [7, 0, 0]),
    ("ZnVec3b", (True,), [1, 0, 0]),
    ("ZnVec3b", (7, 8), [7, 8, 0]),
    ("ZnVec3b", (1, 2, 3), [1, 2, 3]),
    ("ZnVec4c", (1, -2), [1, -2, 0, 0]),
    ("ZnVec2c", (5, 6), [5, 6]),
    ("ZnVec1s", (-32768,), [-32768]),
    ("ZnVec1w", (65535,), [65535]),
    ("ZnVec2s", (True, False), [1, 0]),
    ("ZnVec4w", (1, 2, 3), [1, 2, 3, 0]),
    ("ZnVec4w", (0, 1, 65534, 65535), [0, 1, 65534, 65535]),
    ("ZnVec4i", (7,), [7, 0, 0, 0]),
    ("ZnVec3i", (-2**31,), [-2**31, 0, 0]),
    ("ZnVec4i", (True, False, 2, 3), [1, 0, 2, 3]),
    ("ZnVec4f", (1.5,), [1.5, 0.0, 0.0, 0.0]),
    ("ZnVec2f", (3,), [3.0, 0.0]),
    ("ZnVec4f", (1, 2, 3, 4), [1.0, 2.0, 3.0, 4.0]),
    ("ZnVec2f", (3.4028234663852886e38,), [3.4028234663852886e38, 0.0]),
    ("ZnVec1d", (1e308,), [1e308]),
    ("ZnVec4d", (1, 2.5, True), [1.0, 2.5, 1.0, 0.0]),
])
def test_values_then_zeros(name, args, expected, quiet):
    n = vec_info(name)[0]
    v = new(name, *args)
    got = values(v, n)
    assert got == expected
    assert all(type(x) is type(y) for x, y in zip(got, expected))


def test_float_values_round_to_float():
    v = pyzenv.ZnVec3f(0.1, float("inf"), float("nan"))
    assert v[0] == 0.100000001490116119384765625
    assert v[1] == math.inf and math.isnan(v[2])


@pytest.mark.parametrize("name", VEC_CLASSES)
def test_more_values_than_elements_fail_the_base_check(name, check_fails):
    n, _, full, _ = vec_info(name)
    function = "zenv::Matx<%s,%d,1>::Matx" % (full, n)
    for k in (n + 1, 14):
        check_fails(lambda: new(name, *([1] * k)), VALUE_LINES[k], "channels >= %d" % k, function)


@pytest.mark.parametrize("k", sorted(VALUE_LINES))
def test_every_value_count_has_its_line(k, check_fails):
    check_fails(lambda: pyzenv.ZnVec1i(*range(k)), VALUE_LINES[k], "channels >= %d" % k,
                "zenv::Matx<int,1,1>::Matx")


@pytest.mark.parametrize("name,args", [
    ("ZnVec3b", (256,)), ("ZnVec3b", (-1,)), ("ZnVec3b", (1.5,)), ("ZnVec3b", ("a",)),
    ("ZnVec3b", (b"a",)), ("ZnVec3b", (pyzenv.ZnVec3c(),)), ("ZnVec3b", (1, 2, 300)),
    ("ZnVec1b", (1, 2, 300)), ("ZnVec2c", (1, 2, 3.5)), ("ZnVec3c", (128,)), ("ZnVec3c", (pyzenv.ZnVec3b(),)),
    ("ZnVec1s", (32768,)), ("ZnVec1w", (-1,)), ("ZnVec1w", (65536,)), ("ZnVec2s", (1.0, 2)),
    ("ZnVec1s", ("a",)), ("ZnVec2s", (1, 2, 70000)), ("ZnVec3i", (2.0,)), ("ZnVec3i", ("1",)),
    ("ZnVec3i", (2**31,)), ("ZnVec2f", (1e39,)), ("ZnVec2f", (10**39,)), ("ZnVec1d", (10**400,)),
    ("ZnVec3f", (None, 1.0)), ("ZnVec2d", (1.0, None)), ("ZnVec3f", (1, 2, 3, 4, 5, 1e39)),
    ("ZnVec2b", (pyzenv.ZnVec2c(),)), ("ZnVec2w", (pyzenv.ZnVec3w(),)), ("ZnVec3d", (pyzenv.ZnVec3f(),)),
    # no sequence selects the initializer-list constructor
    ("ZnVec3i", ([1, 2, 3],)), ("ZnVec2d", ((1.0, 2.0),)), ("ZnVec3b", (bytearray(b"abc"),)),
])
def test_refused_arguments_end_in_the_overload_error(name, args, quiet):
    with pytest.raises(TypeError) as info:
        new(name, *args)
    assert str(info.value).startswith("Wrong number or type of arguments for overloaded function 'new_%s'" % name)


# ---- char elements --------------------------------------------------------

@pytest.mark.parametrize("name,arg,expected", [
    ("ZnVec3c", "A", [65, 0, 0]),
    ("ZnVec3c", "", [0, 0, 0]),
    ("ZnVec3c", None, [0, 0, 0]),
    ("ZnVec3c", -5, [-5, 0, 0]),
    ("ZnVec3c", "AB", [65, 66, 0]),
    ("ZnVec3c", "ABCD", [65, 66, 67]),
    ("ZnVec1c", "ABC", [65]),
    ("ZnVec2c", "ABC", [65, 66]),
    ("ZnVec4c", "ABC", [65, 66, 67, 0]),
    ("ZnVec1c", "\u00e9", [-61]),
    ("ZnVec2c", "\u00e9", [-61, -87]),
    ("ZnVec3c", "\u00e9", [-61, -87, 0]),
])
def test_char_classes_take_text(name, arg, expected):
    assert values(new(name, arg), vec_info(name)[0]) == expected


def test_a_str_too_short_for_the_text_constructor_is_refused():
    # "AB" and its zero byte are three bytes; a ZnVec4c reads four
    with pytest.raises(ValueError) as info:
        pyzenv.ZnVec4c("AB")
    assert str(info.value) == ("in method 'new_ZnVec4c', argument 1 of type 'char const *': "
                               "the pointer reaches 3 elements, 4 are read")


@pytest.mark.parametrize("arg", ["\udcff", b"A", 1.0])
def test_char_classes_refuse_other_objects(arg):
    with pytest.raises(TypeError, match="Wrong number or type"):
        pyzenv.ZnVec3c(arg)


def test_char_element_references_are_read_within_their_vector():
    c = pyzenv.ZnVec3c(65, 0, 67)
    # a reference to a text of at most one byte is an element value
    assert values(pyzenv.ZnVec3c(c(0)), 3) == [65, 0, 0]
    assert values(pyzenv.ZnVec3c(c(1)), 3) == [0, 0, 0]
    # a longer text goes to the text constructor, which copies three bytes
    c = pyzenv.ZnVec3c(65, 66, 67)
    assert values(pyzenv.ZnVec3c(c(0)), 3) == [65, 66, 67]
    # the last element has no terminator within its vector: it is read as
    # text, never beyond the vector
    assert values(pyzenv.ZnVec1c(c(2)), 1) == [67]
    with pytest.raises(ValueError, match="reaches 1 elements, 2 are read"):
        pyzenv.ZnVec2c(c(2))


# ---- the pointer constructor ------------------------------------------------

def test_pointer_constructor_copies_from_an_element_onward():
    v = pyzenv.ZnVec3w(1, 2, 3)
    assert values(pyzenv.ZnVec3w(v(0)), 3) == [1, 2, 3]
    assert values(pyzenv.ZnVec1w(v(2)), 1) == [3]
    assert values(pyzenv.ZnVec2w(v(1)), 2) == [2, 3]
    copy = pyzenv.ZnVec3w(v(0))
    v[0] = 9
    assert copy[0] == 1


@pytest.mark.parametrize("name,source,index", [
    ("ZnVec3w", "ZnVec3w", 1), ("ZnVec3b", "ZnVec3b", 2), ("ZnVec4i", "ZnVec3i", 0),
    ("ZnVec2d", "ZnVec1d", 0),
])
def test_pointer_constructor_refuses_a_reference_that_reaches_too_few_elements(name, source, index):
    n = vec_info(name)[0]
    src = new(source)
    have = vec_info(source)[0] - index
    with pytest.raises(ValueError) as info:
        new(name, src(index))
    full = vec_info(name)[2]
    assert str(info.value) == ("in method 'new_%s', argument 1 of type '%s const *': "
                               "the pointer reaches %d elements, %d are read" % (name, full, have, n))


@pytest.mark.parametrize("name", ["ZnVec3b", "ZnVec2s", "ZnVec1w", "ZnVec4i", "ZnVec3f", "ZnVec2d"])
def test_pointer_constructor_refuses_none(name):
    full = vec_info(name)[2]
    with pytest.raises(ValueError) as info:
        new(name, None)
    assert str(info.value) == "invalid null reference in method 'new_%s', argument 1 of type '%s const *'" % (name, full)


def test_pointer_constructor_takes_only_its_element_type():
    w = pyzenv.ZnVec3w(1, 2, 3)
    with pytest.raises(TypeError, match="Wrong number or type"):
        pyzenv.ZnVec3s(w(0))
    with pytest.raises(TypeError, match="Wrong number or type"):
        pyzenv.ZnVec3f(pyzenv.ZnVec3d()(0))


def test_pointer_constructor_reads_a_matrix_val():
    m = pyzenv.ZnMatx31f(1, 2, 3)
    assert values(pyzenv.ZnVec3f(m.val), 3) == [1.0, 2.0, 3.0]
    with pytest.raises(ValueError, match="reaches 3 elements, 4 are read"):
        pyzenv.ZnVec4f(m.val)


def test_element_reference_outlives_its_proxy():
    import gc
    v = pyzenv.ZnVec3b(1, 2, 3)
    p = v(0)
    del v
    gc.collect()
    pyzenv.ZnVec3b(7, 7, 7)  # reuse of freed storage would show here
    assert values(pyzenv.ZnVec3b(p), 3) == [1, 2, 3]


# ---- copies, sums and differences ------------------------------------------

@pytest.mark.parametrize("name", ["ZnVec2b", "ZnVec3c", "ZnVec2w", "ZnVec3i", "ZnVec4f", "ZnVec3d"])
def test_copy_is_independent(name):
    n = vec_info(name)[0]
    src = new(name, *range(1, n + 1))
    copy = new(name, src)
    assert values(copy, n) == values(src, n)
    src[0] = 9
    assert values(copy, n)[0] == 1


def test_copy_keeps_the_bits_of_floats():
    src = pyzenv.ZnVec4f(-0.0, float("nan"))
    copy = pyzenv.ZnVec4f(src)
    assert math.copysign(1.0, copy[0]) == -1.0 and math.isnan(copy[1])


@pytest.mark.parametrize("name,a,b,total,difference", [
    ("ZnVec1b", [200], [100], [255], [100]),
    ("ZnVec1b", [10], [20], [30], [0]),
    ("ZnVec1c", [100], [100], [-56], [0]),
    ("ZnVec1c", [-128], [1], [-127], [127]),
    ("ZnVec1c", [127], [-1], [126], [-128]),
    ("ZnVec2s", [30000, -30000], [10000, -10000], [32767, -32768], [20000, -20000]),
    ("ZnVec2s", [-30000, 30000], [10000, -10000], [-20000, 20000], [-32768, 32767]),
    ("ZnVec2s", [5, 7], [7, 5], [12, 12], [-2, 2]),
    ("ZnVec2w", [65000, 1], [1000, 2], [65535, 3], [64000, 0]),
    ("ZnVec2w", [5, 40000], [7, 1], [12, 40001], [0, 39999]),
    ("ZnVec4w", [65535, 1, 40000, 0], [1, 1, 40000, 0], [65535, 2, 65535, 0], [65534, 0, 0, 0]),
    ("ZnVec2i", [2147483647, -5], [1, 5], [-2147483648, 0], [2147483646, -10]),
    ("ZnVec2i", [-2147483648, 1], [1, 3], [-2147483647, 4], [2147483647, -2]),
    ("ZnVec3i", [5, 5, 5], [1, 2, 3], [6, 7, 8], [4, 3, 2]),
    ("ZnVec2f", [16777216, 2.0**127], [1, 2.0**127], [16777216, math.inf], [16777215, 0]),
    ("ZnVec3d", [1.5, -2, 1e308], [0.25, 2, 1e308], [1.75, 0, math.inf], [1.25, -4, 0]),
])
def test_sum_and_difference_follow_the_element_rule(name, a, b, total, difference):
    va, vb = new(name, *a), new(name, *b)
    n = len(a)
    assert values(new(name, va, vb, pyzenv.Matx_AddOp()), n) == total
    assert values(new(name, va, vb, pyzenv.Matx_SubOp()), n) == difference
    assert values(va, n) == a


def test_one_vector_may_be_both_operands():
    v = pyzenv.ZnVec2w(40000, 3)
    assert values(pyzenv.ZnVec2w(v, v, pyzenv.Matx_AddOp()), 2) == [65535, 6]
    assert values(pyzenv.ZnVec2w(v, v, pyzenv.Matx_SubOp()), 2) == [0, 0]
    inf = pyzenv.ZnVec2f(float("inf"), 1)
    diff = pyzenv.ZnVec2f(inf, inf, pyzenv.Matx_SubOp())
    assert math.isnan(diff[0]) and diff[1] == 0.0


def test_column_matrices_pass_as_operands():
    v, m = pyzenv.ZnVec2d(5, 1), pyzenv.ZnMatx21d(2, 4)
    assert values(pyzenv.ZnVec2d(v, m, pyzenv.Matx_SubOp()), 2) == [3.0, -3.0]
    assert values(pyzenv.ZnVec2d(m, v, pyzenv.Matx_SubOp()), 2) == [-3.0, 3.0]
    f = pyzenv.ZnVec3f(pyzenv.ZnMatx31f(1, 2, 3), pyzenv.ZnMatx31f(1, 1, 1), pyzenv.Matx_AddOp())
    assert type(f) is pyzenv.ZnVec3f and values(f, 3) == [2.0, 3.0, 4.0]


@pytest.mark.parametrize("args", [
    lambda: (pyzenv.ZnVec3i(), pyzenv.ZnVec3i(), pyzenv.Matx_ScaleOp()),
    lambda: (pyzenv.ZnVec3i(), pyzenv.ZnVec3i(), None),
    lambda: (pyzenv.ZnVec3i(), None, pyzenv.Matx_AddOp()),
    lambda: (1, 2, pyzenv.Matx_AddOp()),
    lambda: (pyzenv.ZnVec3i(), pyzenv.ZnVec2i(), pyzenv.Matx_AddOp()),
    lambda: (pyzenv.ZnVec3i(), pyzenv.ZnVec3f(), pyzenv.Matx_SubOp()),
    lambda: (pyzenv.ZnVec3i(), pyzenv.ZnVec3i(), pyzenv.Matx_TOp()),
])
def test_sum_refuses_other_operands_and_tags(args, quiet):
    with pytest.raises(TypeError, match="Wrong number or type"):
        pyzenv.ZnVec3i(*args())


def test_new_returns_a_bare_owning_pointer_object():
    raw = _pyzenv.new_ZnVec2b(1, 2)
    assert type(raw).__name__ == "SwigPyObject"
    assert raw.own()
    v = pyzenv.ZnVec2b.__new__(pyzenv.ZnVec2b)
    _pyzenv.ZnVec2b_swiginit(v, raw)
    assert values(v, 2) == [1, 2]
