"""Fixtures of the small-vector and small-matrix tests."""
import pytest

from .vecx_helpers import IMPL


@pytest.fixture
def check_fails(capfd):
    """check_fails(call, line, condition, function): the call fails the
    library check at `line` of core/impl/types.impl, writes its line to
    standard error and raises the check's RuntimeError."""

    def run(call, line, condition, function):
        capfd.readouterr()
        with pytest.raises(RuntimeError) as info:
            call()
        err = info.value
        assert str(err) == "CHECK %s FAIL" % condition
        assert (err.code, err.func, err.file, err.line) == (-20007, function, IMPL, line)
        assert capfd.readouterr().err == "fatal[%s(%d)]: CHECK %s FAIL.\n" % (IMPL, line, condition)

    return run


@pytest.fixture
def quiet(capfd):
    """Nothing may reach standard error while the test runs."""
    capfd.readouterr()
    yield
    assert capfd.readouterr().err == ""
