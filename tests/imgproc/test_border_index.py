"""The border-index function against numpy.pad's modes, its refusals and its
argument conversions."""
import numpy as np
import pytest

import _pyzenv as z

PAD_MODE = {
    z.kBorderReplicate: "edge",
    z.kBorderReflect: "symmetric",
    z.kBorderReflect101: "reflect",
    z.kBorderWrap: "wrap",
}


@pytest.mark.parametrize("mode", sorted(PAD_MODE))
@pytest.mark.parametrize("length", [1, 2, 3, 7])
def test_positions_match_numpy_pad(mode, length):
    expected = np.pad(np.arange(length), 2 * length, mode=PAD_MODE[mode])
    got = [z.border_interpolate(p, length, mode) for p in range(-2 * length, 3 * length)]
    assert got == expected.tolist()
    # The isolated bit concerns regions only.
    assert z.border_interpolate(-1, length, mode | z.kBorderIsolated) == expected[2 * length - 1]


@pytest.mark.parametrize("length", [1, 5])
def test_constant_has_no_source_outside(length):
    got = [z.border_interpolate(p, length, z.kBorderConstant) for p in range(-2 * length, 3 * length)]
    assert got == [-1] * (2 * length) + list(range(length)) + [-1] * (2 * length)


def test_far_positions_do_not_overflow():
    big = 2**31 - 1
    assert z.border_interpolate(-2**31, big, z.kBorderReflect101) == 2**31 - 4
    assert z.border_interpolate(-2**31, big, z.kBorderWrap) == big - 1
    assert z.border_interpolate(big, 2**30 + 1, z.kBorderReflect) == 2


@pytest.mark.parametrize("length, mode", [(0, z.kBorderReplicate), (-3, z.kBorderWrap), (5, z.kBorderTransparent),
                                          (5, 99), (5, -1)])
def test_refusals(length, mode):
    with pytest.raises(ValueError) as e:
        z.border_interpolate(0, length, mode)
    assert e.value.code == -20003


@pytest.mark.parametrize("args, exc, text", [
    ((2**31, 10, 0), OverflowError, "in method 'border_interpolate', argument 1 of type 'int'"),
    ((1.0, 10, 0), TypeError, "in method 'border_interpolate', argument 1 of type 'int'"),
    ((1, 2**31, 0), OverflowError, "in method 'border_interpolate', argument 2 of type 'int'"),
    ((1, 10, "a"), TypeError, "in method 'border_interpolate', argument 3 of type 'zenv::BorderTypes'"),
    ((1, 10), TypeError, "border_interpolate expected 3 arguments, got 2"),
])
def test_argument_errors(args, exc, text):
    with pytest.raises(exc) as e:
        z.border_interpolate(*args)
    assert str(e.value) == text


def test_bool_is_an_int():
    assert z.border_interpolate(True, 10, z.kBorderConstant) == 1
