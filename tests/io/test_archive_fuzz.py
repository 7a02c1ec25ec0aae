"""Damaged archives of every type with a record, cut at each byte, with bits
flipped and with huge counts, read in a subprocess whose address space is
capped: every read succeeds or raises RuntimeError or ValueError, and
nothing reaches the standard error stream."""
import os

from tests.helpers import run_python


def test_damaged_archives_fail_cleanly():
    cases = os.path.join(os.path.dirname(__file__), "archive_fuzz_cases.py")
    rc, out, err = run_python("import runpy; runpy.run_path(%r, run_name='__main__')" % cases)
    assert (rc, err) == (0, "")
    assert out.splitlines()[-1] == "done 0", out
