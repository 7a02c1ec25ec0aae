"""The two exception families, their switches and hooks."""
import pytest

import _pyzenv as m
import pyzenv

SUBCLASSES = [
    ("UnknownError", -20000), ("MemoryError", -20001), ("IOError", -20002), ("ArgumentsError", -20003),
    ("LogicError", -20004), ("MathError", -20005), ("UnimplementedERROR", -20006),
    ("GeneralZenvAssertException", -20007), ("GeneralZenvErrorException", -20008),
    ("PlatformEnvironmentError", -20009),
]

NEW_EXCEPTION_PROTOTYPES = (
    "Wrong number or type of arguments for overloaded function 'new_Exception'.\n"
    "  Possible C/C++ prototypes are:\n"
    "    zenv::exceptions::Exception::Exception()\n"
    "    zenv::exceptions::Exception::Exception(int,std::string const &,std::string const &,std::string const &,int)\n"
)


@pytest.mark.parametrize("name,code", SUBCLASSES)
def test_vision_subclasses(name, code):
    e = getattr(m, "new_" + name)("msg", "func", "file", 7)
    assert m.Exception_err_code(e) == code
    assert m.Exception_what(e) == "msg"
    assert m.Exception_name(e) == name
    assert "ExceptionInfo" in repr(m.Exception_get_info(e))
    with pytest.raises(TypeError, match=r"in method 'new_%s', argument 4 of type 'int'" % name):
        getattr(m, "new_" + name)("m", "f", "file", "7")
    assert getattr(m, "delete_" + name)(e) is None


def test_base_constructors_and_texts():
    e = m.new_Exception(-1, "grün", "f", "file", 3)
    assert m.Exception_what(e) == "grün"
    assert m.Exception_err_code(m.new_Exception()) == -20000
    with pytest.raises(ValueError) as err:
        m.new_Exception(0, None, "f", "file", 1)
    assert str(err.value) == "invalid null reference in method 'new_Exception', argument 2 of type 'std::string const &'"
    with pytest.raises(TypeError) as err:
        m.new_Exception(1, 2)
    assert str(err.value) == NEW_EXCEPTION_PROTOTYPES
    with pytest.raises(TypeError) as err:
        m.new_Exception(1, "a", "b", "c", 2, 3)
    assert str(err.value) == ("new_Exception expected at most 5 arguments, got 6\nAdditional information:\n"
                              + NEW_EXCEPTION_PROTOTYPES)
    with pytest.raises(TypeError):
        m.new_Exception(2**31, "a", "b", "c", 1)  # only fails the dispatcher's test


def test_geometry_family():
    g = m.new_GeometryException()
    assert (m.GeometryException_err_code(g), m.GeometryException_what(g)) == (-20000, "")
    assert m.GeometryException_err_code(m.new_WktReadError("m", "f", "file", 1)) == -20000
    assert m.GeometryException_err_code(m.new_HardwareError("m", "f", "file", 1)) == -20001
    assert m.GeometryException_what(m.new_GeometryException(5, "x", "f", "g", 1)) == "x"
    with pytest.raises(TypeError, match="overloaded function 'new_GeometryException'"):
        m.new_GeometryException(1)
    # the two families never stand in for each other
    with pytest.raises(TypeError):
        m.Exception_err_code(g)
    with pytest.raises(TypeError) as err:
        m.handle_error(g)
    assert str(err.value) == "in method 'handle_error', argument 1 of type 'zenv::exceptions::Exception &'"
    with pytest.raises(ValueError) as err:
        m.geo_handle_error(None)
    assert str(err.value) == ("invalid null reference in method 'geo_handle_error', argument 1 of type "
                              "'lumenfold::geometry::Exception &'")
    assert m.geo_handle_error(m.new_WktReadError("m", "f", "file", 1)) is None
    assert m.geo_enable_exception() is None


def test_switch():
    try:
        assert m.exception_enabled() is True
        m.enable_exception(False)
        assert m.exception_enabled() is False
        m.enable_exception()
        assert m.exception_enabled() is True
    finally:
        m.enable_exception(True)
    with pytest.raises(TypeError) as err:
        m.enable_exception(0)
    assert str(err.value) == (
        "Wrong number or type of arguments for overloaded function 'enable_exception'.\n"
        "  Possible C/C++ prototypes are:\n"
        "    zenv::exceptions::enable_exception(bool)\n"
        "    zenv::exceptions::enable_exception()\n")
    with pytest.raises(TypeError, match=r"^enable_exception expected at most 1 arguments, got 2\nAdditional"):
        m.enable_exception(True, True)


def test_proxies():
    e = pyzenv.MathError("m", "f", "file", 7)
    assert isinstance(e, pyzenv.Exception)
    assert e.err_code() == -20005 and e.what() == "m"
    assert m.handle_error(e) is None
