"""Python ints as C numbers: small ones are read in place, larger ones by the
interpreter; both give the same values, and out-of-range values (negative
ones for unsigned types included) raise OverflowError with the same text."""
import pytest

import _pyzenv as z
import pyzenv

INT_TEXT = "in method 'Point2i_x_set', argument 2 of type 'lumenfold::geometry::Point2i::Elem'"


@pytest.mark.parametrize("value", [0, 1, -1, 2**30 - 1, 2**30, -(2**30) + 1, -(2**30), -(2**30) - 1,
                                   2**31 - 1, -(2**31), True, False])
def test_ints_either_side_of_one_digit(value):
    p = pyzenv.Point2i(0, 0)
    p.x = value
    assert p.x == value and type(p.x) is int


@pytest.mark.parametrize("value", [2**31, -(2**31) - 1, 2**64, -(2**64)])
def test_ints_out_of_range(value):
    p = pyzenv.Point2i(0, 0)
    with pytest.raises(OverflowError) as err:
        p.x = value
    assert str(err.value) == INT_TEXT


@pytest.mark.parametrize("value", [-1, -(2**30), -(2**30) - 1, 2**64])
def test_unsigned_refuses_negative_and_too_large_values(value):
    with pytest.raises(OverflowError) as err:
        z.fast_malloc(value)
    assert str(err.value) == "in method 'fast_malloc', argument 1 of type 'size_t'"


@pytest.mark.parametrize("value", [0, -7, 2**30 - 1, 2**30, 2**53 + 1, -(2**53) - 1, 2**70])
def test_ints_as_doubles_round_as_python_does(value):
    t = pyzenv.TermCriteria()
    t.epsilon = value
    assert t.epsilon == float(value)
