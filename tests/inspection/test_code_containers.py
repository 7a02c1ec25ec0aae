"""The two containers of code results (the family's common entries are tested
over every row of containers/instances.i): their elements' copies, views and
defaults, and the element texts."""
import pytest

import pyzenv

V = {pyzenv.ZnBarcodeResultVec: (pyzenv.BarcodeResult, "std::vector< zenv::BarcodeResult >"),
     pyzenv.ZnCode2DResultVec: (pyzenv.Code2DResult, "std::vector< zenv::Code2DResult >")}
CLASSES = list(V)


def default_fields(r):
    if isinstance(r, pyzenv.BarcodeResult):
        return (r.score, r.code_string, r.error_msg, r.barcode_type, r.region.size.w)
    return (r.valid, r.code_string, len(r.boundary))


@pytest.mark.parametrize("cls", CLASSES)
def test_defaults_by_count_and_resize(cls):
    elem = V[cls][0]
    a = cls(3)
    b = cls()
    b.resize(3)
    assert [default_fields(r) for r in a] == [default_fields(r) for r in b] == [default_fields(elem())] * 3


@pytest.mark.parametrize("cls", CLASSES)
def test_copies_and_views(cls):
    elem = V[cls][0]
    r = elem()
    r.code_string = "one"
    v = cls()
    v.append(r)
    r.code_string = "changed"
    assert v[0].code_string == "one"
    popped_before = cls(v)
    iterated = [e for e in v]
    v[0].code_string = "two"
    assert v[0].code_string == v.front().code_string == "two"
    assert iterated[0].code_string == "one" and popped_before.pop().code_string == "one"
    v.append(r)
    v[1] = v[1]
    assert v[1].code_string == "changed"
    v.insert(v.begin(), v[1])
    assert [e.code_string for e in v] == ["changed", "two", "changed"]


@pytest.mark.parametrize("cls", CLASSES)
def test_element_texts(cls):
    elem, w = V[cls]
    other = pyzenv.Code2DResult() if elem is pyzenv.BarcodeResult else pyzenv.BarcodeResult()
    v = cls()
    name = cls.__name__
    with pytest.raises(ValueError) as e:
        v.append(None)
    assert str(e.value) == "invalid null reference in method '%s_append', argument 2 of type '%s::value_type const &'" % (name, w)
    with pytest.raises(TypeError) as e:
        v.append(other)
    assert str(e.value) == "in method '%s_append', argument 2 of type '%s::value_type const &'" % (name, w)
    with pytest.raises(TypeError) as e:
        cls([elem(), None])
    assert str(e.value) == "in method 'new_%s', argument 1 of type '%s const &'" % (name, w)
    with pytest.raises(ValueError) as e:
        cls(None)
    assert str(e.value) == "invalid null reference in method 'new_%s', argument 1 of type '%s const &'" % (name, w)
    with pytest.raises(TypeError, match="Wrong number or type of arguments for overloaded function 'new_%s'" % name):
        cls(2, None)
