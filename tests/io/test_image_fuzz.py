"""Damaged image files (cut at every byte, bits flipped, huge headers, IFD
loops, decompression bombs), label texts and image-set texts, read in a
subprocess whose address space is capped: each gives a result, False,
ValueError or OSError in time, and nothing reaches the standard error
stream."""
import os

from tests.helpers import TEST_EXT, run_python


def test_damaged_inputs_fail_cleanly():
    cases = os.path.join(os.path.dirname(__file__), "image_fuzz_cases.py")
    rc, out, err = run_python("import runpy, sys; sys.argv = ['x', %r]; runpy.run_path(%r, run_name='__main__')"
                              % (TEST_EXT, cases))
    assert (rc, err) == (0, "")
    lines = out.splitlines()
    assert lines[-1] == "done 0" and lines[-2].startswith("slow 0"), out
