import pytest


def _overload_text(name, prototypes):
    return ("Wrong number or type of arguments for overloaded function '%s'.\n"
            "  Possible C/C++ prototypes are:\n" % name + "".join("    %s\n" % p for p in prototypes))


def _count_text(name, most, given, prototypes):
    return ("%s expected at most %d arguments, got %d\nAdditional information:\n" % (name, most, given)
            + _overload_text(name, prototypes))


@pytest.fixture
def overload_text():
    """The TypeError text of an overloaded entry that no form matches."""
    return _overload_text


@pytest.fixture
def count_text():
    """The TypeError text of an overloaded entry given too many arguments:
    the count message, then the no-match text."""
    return _count_text
