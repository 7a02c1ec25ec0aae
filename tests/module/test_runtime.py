"""Rules every wrapper shares: None or a freed object as self, delete of
owned and borrowed proxies, views that keep their owner alive."""
import sys

import pytest

import _pyzenv as m
import pyzenv
from tests.helpers import run_python


@pytest.mark.parametrize("entry,type_text", [
    ("Exception_what", "zenv::exceptions::Exception const *"),
    ("Exception_name", "zenv::exceptions::Exception const *"),
    ("Exception_err_code", "zenv::exceptions::Exception const *"),
    ("Exception_get_info", "zenv::exceptions::Exception const *"),
    ("GeometryException_what", "lumenfold::geometry::Exception const *"),
    ("GeometryException_get_info", "lumenfold::geometry::Exception const *"),
])
def test_none_as_self_raises(entry, type_text):
    with pytest.raises(TypeError) as err:
        getattr(m, entry)(None)
    assert str(err.value) == "in method '%s', argument 1 of type '%s'" % (entry, type_text)


def test_delete_none_is_quiet():
    assert m.delete_Exception(None) is None
    assert m.delete_GeometryException(None) is None


def test_use_after_delete_raises():
    e = m.new_MathError("m", "f", "file", 1)
    m.delete_MathError(e)
    with pytest.raises(TypeError, match="argument 1 of type 'zenv::exceptions::Exception const"):
        m.Exception_what(e)
    assert m.delete_MathError(e) is None  # a second delete frees nothing


def test_view_keeps_owner_alive_and_delete_waits_for_it():
    e = pyzenv.IOError("kept", "f", "file", 1)
    this = e.this
    before = sys.getrefcount(this)
    info = e.get_info()
    assert sys.getrefcount(this) == before + 1
    del info
    assert sys.getrefcount(this) == before


def test_views_outliving_their_owner_do_not_crash():
    code = """
import gc, _pyzenv as m, pyzenv
e = pyzenv.IOError("kept", "f", "file", 1)
info = e.get_info()
del e; gc.collect()                  # the view keeps the exception alive
e2 = m.new_MathError("m", "f", "file", 1)
info2 = m.Exception_get_info(e2)
m.delete_MathError(e2)               # freed only when info2 goes
try:
    m.Exception_what(e2)
except TypeError as x:
    print("raised", x)
del info2, info; gc.collect()
print("ok")
"""
    rc, out, err = run_python(code)
    assert rc == 0, err
    assert out.splitlines() == [
        "raised in method 'Exception_what', argument 1 of type 'zenv::exceptions::Exception const *'", "ok"]


def test_dealloc_of_owned_proxy_frees_through_delete():
    rc, out, err = run_python(
        "import pyzenv\nfor i in range(20000):\n    e = pyzenv.MathError('m' * 100, 'f', 'file', i)\nprint('ok')")
    assert rc == 0 and out.strip() == "ok", err


def test_a_raised_library_error_is_not_kept_past_the_next_call():
    import gc
    import weakref

    class Marker:
        pass

    def fail_with(marker):
        m.fast_malloc(2**62)  # the library refuses: MemoryError with its code

    marker = Marker()
    alive = weakref.ref(marker)
    with pytest.raises(MemoryError) as err:
        fail_with(marker)
    assert err.value.code == -20001
    del err, marker
    m.exception_enabled()
    gc.collect()
    assert alive() is None
