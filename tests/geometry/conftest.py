import pytest


def _overload_text(name, prototypes):
    return ("Wrong number or type of arguments for overloaded function '%s'.\n"
            "  Possible C/C++ prototypes are:\n" % name + "".join("    %s\n" % p for p in prototypes))


@pytest.fixture
def overload_text():
    """The TypeError text of an overloaded entry that no form matches."""
    return _overload_text


@pytest.fixture
def arity_text():
    """The TypeError text of an overloaded entry given more arguments than its
    largest form takes."""
    def text(name, most, given, prototypes):
        return ("%s expected at most %d arguments, got %d\nAdditional information:\n" % (name, most, given)
                + _overload_text(name, prototypes))
    return text


def ctor(cls, *params):
    """A constructor prototype as the overload texts print it."""
    return "lumenfold::geometry::%s::%s(%s)" % (cls, cls, ",".join(params))


def member(cls, name):
    """A member typedef as the prototypes print it."""
    return "lumenfold::geometry::%s::%s" % (cls, name)
