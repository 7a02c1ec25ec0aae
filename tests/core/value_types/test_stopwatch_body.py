"""StopWatch and ParallelLoopBody."""
import ctypes

import pytest

import _pyzenv as m
import pyzenv as z


def test_stopwatch_states():
    w = z.StopWatch()
    assert w.is_runing() is True
    a = w.elapsed_miliseconds()
    assert type(a) is float and a >= 0.0
    assert w.elapsed_miliseconds() >= a  # still running: never goes back
    w.stop()
    assert w.is_runing() is False
    stopped = w.elapsed_microseconds()
    stopped_ms = w.elapsed_miliseconds()
    assert w.elapsed_microseconds() == stopped and w.elapsed_miliseconds() == stopped_ms
    assert stopped_ms == pytest.approx(stopped / 1000.0)
    w.stop()  # stopping a stopped watch changes nothing
    assert w.elapsed_microseconds() == stopped
    w.start()
    assert w.is_runing() and w.elapsed_microseconds() >= stopped
    w.start()
    assert w.is_runing()
    w.reset()
    assert w.is_runing() is False and w.elapsed_miliseconds() == 0.0 and w.elapsed_microseconds() == 0.0
    w.restart()
    assert w.is_runing() is True
    w.stop()
    assert w.elapsed_microseconds() >= 0.0


@pytest.mark.parametrize("entry,t", [
    ("StopWatch_start", "zenv::StopWatch *"), ("StopWatch_reset", "zenv::StopWatch *"),
    ("StopWatch_is_runing", "zenv::StopWatch const *"),
    ("StopWatch_elapsed_microseconds", "zenv::StopWatch const *"),
    ("StopWatch_elapsed_miliseconds", "zenv::StopWatch const *"),
])
def test_stopwatch_self_errors(entry, t):
    for bad in (None, z.Range()):
        with pytest.raises(TypeError) as err:
            getattr(m, entry)(bad)
        assert str(err.value) == "in method '%s', argument 1 of type '%s'" % (entry, t)


def test_stopwatch_construction_and_deletion():
    with pytest.raises(TypeError) as err:
        m.new_StopWatch(1)
    assert "takes no arguments (1 given)" in str(err.value)
    w = z.StopWatch()
    assert m.delete_StopWatch(w) is None
    with pytest.raises(TypeError):
        w.stop()
    assert m.delete_StopWatch(None) is None
    with pytest.raises(TypeError) as err:
        m.delete_StopWatch(z.Range())
    assert str(err.value) == "in method 'delete_StopWatch', argument 1 of type 'zenv::StopWatch *'"


def test_parallel_loop_body_has_no_constructor():
    assert not hasattr(m, "new_ParallelLoopBody")
    assert not hasattr(m, "ParallelLoopBodyLambdaWrapper_swigregister")
    with pytest.raises(AttributeError):
        z.ParallelLoopBody()


@pytest.mark.parametrize("body", [None, "range", 5])
def test_parallel_loop_body_call_refuses_a_bad_body(body):
    if body == "range":
        body = z.Range()
    with pytest.raises(TypeError) as err:
        m.ParallelLoopBody___call__(body, z.Range(0, 4))
    assert str(err.value) == "in method 'ParallelLoopBody___call__', argument 1 of type 'zenv::ParallelLoopBody const *'"
    with pytest.raises(TypeError) as err:
        m.ParallelLoopBody___call__(body)
    assert str(err.value) == "ParallelLoopBody___call__ expected 2 arguments, got 1"
    assert m.delete_ParallelLoopBody(None) is None
    with pytest.raises(TypeError) as err:
        m.delete_ParallelLoopBody(z.Range())
    assert str(err.value) == "in method 'delete_ParallelLoopBody', argument 1 of type 'zenv::ParallelLoopBody *'"


@pytest.mark.parametrize("rng,exc,text", [
    (None, ValueError,
     "invalid null reference in method 'ParallelLoopBody___call__', argument 2 of type 'zenv::Range const &'"),
    ("freed", ValueError,
     "invalid null reference in method 'ParallelLoopBody___call__', argument 2 of type 'zenv::Range const &'"),
    (5, TypeError, "in method 'ParallelLoopBody___call__', argument 2 of type 'zenv::Range const &'"),
    ("criteria", TypeError, "in method 'ParallelLoopBody___call__', argument 2 of type 'zenv::Range const &'"),
])
def test_parallel_loop_body_call_range_errors(rng, exc, text):
    # no entry makes a body; the range is converted after the body, so a null body
    # still shows the range's own errors
    if rng == "freed":
        rng = z.Range(0, 4)
        m.delete_Range(rng)
    elif rng == "criteria":
        rng = z.TermCriteria()
    with pytest.raises(exc) as err:
        m.ParallelLoopBody___call__(None, rng)
    assert str(err.value) == text


@pytest.mark.parametrize("symbol", [
    "_ZN4zenv9StopWatchaSERKS0_",  # StopWatch::operator=
    "_ZN4zenv16ParallelLoopBodyC1Ev", "_ZN4zenv16ParallelLoopBodyC1ERKS0_", "_ZN4zenv16ParallelLoopBodyaSERKS0_",
])
def test_inline_members_are_exported_by_the_module(symbol):
    assert hasattr(ctypes.CDLL(m.__file__), symbol)
