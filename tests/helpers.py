"""Shared helpers for the test suites."""
import os
import subprocess
import sys

# The repository root and the build tree's Python directory (another tree's
# with ZN_BUILD_PYTHON, as scripts/asan.sh sets it).
ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BUILD_PYTHON = os.environ.get("ZN_BUILD_PYTHON") or os.path.join(ROOT, "build", "python")
# The test-only extension _zntest (tests/cpp/zntest_ext.cpp), of the same
# build tree.
TEST_EXT = os.path.join(os.path.dirname(BUILD_PYTHON), "tests", "ext")
# The wrapper SWIG generated in that build tree, before its post-processing.
RAW_WRAPPER = os.path.join(os.path.dirname(BUILD_PYTHON), "module", "gen", "pyzenv_wrap.cxx")


def sanitized():
    """True in a process that runs with AddressSanitizer's runtime preloaded
    (scripts/asan.sh), and in the subprocesses it starts."""
    return "libasan" in os.environ.get("LD_PRELOAD", "")


def cap_address_space(limit):
    """Caps this process's address space at `limit` bytes, so that a runaway
    allocation fails instead of taking the machine's memory. Not under
    AddressSanitizer, whose shadow memory alone takes terabytes of address
    space (every mapping would fail); there a runaway allocation ends the
    process with the sanitizer's report instead."""
    if sanitized():
        return
    import resource
    resource.setrlimit(resource.RLIMIT_AS, (limit, limit))


def run_python(code, extra_path=(), env=None):
    """Runs `code` in a fresh interpreter that finds the built module; returns
    (returncode, stdout, stderr). For cases that must not take the test
    process down with them, or that need a pristine interpreter."""
    path = list(extra_path) + [BUILD_PYTHON]
    full_env = dict(os.environ)
    full_env["PYTHONPATH"] = os.pathsep.join(path)
    if env:
        full_env.update(env)
    proc = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, env=full_env, timeout=120)
    return proc.returncode, proc.stdout, proc.stderr


def exported_copy_members(library_file, mangled, destructor_file=None):
    """The copy constructor, copy assignment and complete-object destructor of
    the class whose mangled prefix is `mangled` (say "_ZN4zenv9Histogram"),
    as ctypes functions over object addresses, with the library they come
    from; the destructor from `destructor_file` when the class keeps it
    there. Returns (library, copy, assign, destroy)."""
    import ctypes
    lib = ctypes.CDLL(library_file)
    copy, assign = getattr(lib, mangled + "C1ERKS0_"), getattr(lib, mangled + "aSERKS0_")
    destroy = getattr(ctypes.CDLL(destructor_file) if destructor_file else lib, mangled + "D1Ev")
    copy.argtypes = assign.argtypes = [ctypes.c_void_p, ctypes.c_void_p]
    assign.restype, destroy.argtypes = ctypes.c_void_p, [ctypes.c_void_p]
    return lib, copy, assign, destroy


def load_patch_wrapper():
    """tools/patch_wrapper.py as a module, for tests of the wrapper's
    post-processing."""
    import importlib.util
    found = importlib.util.spec_from_file_location("patch_wrapper", os.path.join(ROOT, "tools", "patch_wrapper.py"))
    module = importlib.util.module_from_spec(found)
    found.loader.exec_module(module)
    return module


def overload_text(name, prototypes):
    """SWIG's overload failure text of `name` with its prototype list."""
    return (f"Wrong number or type of arguments for overloaded function '{name}'.\n  Possible C/C++ prototypes are:\n"
            + "".join(f"    {p}\n" for p in prototypes))


def check_overload_counts(fn, name, prototypes, most, fewest=0):
    """The overload text for too few arguments (None in each place) and the
    count text joined with it for one more than `most`."""
    import pytest
    for n in range(fewest, fewest + 1):
        with pytest.raises(TypeError) as e:
            fn(*([None] * n))
        assert str(e.value) == overload_text(name, prototypes)
    with pytest.raises(TypeError) as e:
        fn(*([None] * (most + 1)))
    assert str(e.value) == (f"{name} expected at most {most} arguments, got {most + 1}\n"
                            f"Additional information:\n" + overload_text(name, prototypes))
