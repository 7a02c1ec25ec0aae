import pytest


def _overload_text(name, prototypes):
    return ("Wrong number or type of arguments for overloaded function '%s'.\n"
            "  Possible C/C++ prototypes are:\n" % name + "".join("    %s\n" % p for p in prototypes))


@pytest.fixture
def overload_text():
    """The TypeError text of an overloaded entry that no form matches."""
    return _overload_text
