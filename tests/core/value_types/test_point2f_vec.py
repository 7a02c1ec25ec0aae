"""ZnPoint2fVec as the float-point entries use it: element views into the
vector's storage."""
import gc

import pytest

import _pyzenv as m
import pyzenv as z


def test_element_views_point_into_the_storage():
    v = z.ZnPoint2fVec(3)
    e = v[-1]
    assert isinstance(e, z.ZnPoint2f) and not e.thisown
    e.x = 2.5
    assert v[2].x == 2.5
    v.front().y = -1
    assert v[0].y == -1.0
    assert e.__swig_container is v


def test_index_errors_and_slices():
    v = z.ZnPoint2fVec(4)
    for i in (4, -5):
        with pytest.raises(IndexError) as err:
            v[i]
        assert str(err.value) == "index out of range"
    v[1].x = 7
    s = v[1:3]
    assert isinstance(s, z.ZnPoint2fVec) and s.thisown and len(s) == 2 and s[0].x == 7
    s[0].x = 8
    assert v[1].x == 7  # the slice is a copy
    with pytest.raises(IndexError):
        z.ZnPoint2fVec().front()


def test_element_view_keeps_its_vector():
    v = z.ZnPoint2fVec(2)
    e = v[1]
    del v
    gc.collect()
    e.x = 3
    assert e.x == 3 and len(e.__swig_container) == 2
    with pytest.raises(TypeError) as err:
        m.ZnPoint2fVec___getitem__(None, 0)
    assert str(err.value) == "in method 'ZnPoint2fVec___getitem__', argument 1 of type 'std::vector< zenv::Point2f > const *'"
